// giflib reading and writing over memory, for the oracles built with giflib.
#ifndef ZORVI_TESTS_ORACLE_GIFLIB_MEMORY_IO_H_
#define ZORVI_TESTS_ORACLE_GIFLIB_MEMORY_IO_H_

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "tests/oracle/jpeg_oracle.h"

namespace zv::test {

// UserData of a reading GifFileType.
struct GifCursor {
  const Bytes* in;
  size_t pos;
};

// Output function of EGifOpen with a Bytes* as user data.
inline int gif_write_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Input function of DGifOpen with a GifCursor* as user data.
inline int gif_read_bytes(GifFileType* gif, GifByteType* data, int length) {
  auto* cur = static_cast<GifCursor*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(length), cur->in->size() - cur->pos);
  std::memcpy(data, cur->in->data() + cur->pos, n);
  cur->pos += n;
  return static_cast<int>(n);
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_GIFLIB_MEMORY_IO_H_
