// A decoder over a built file, the file kept alive with it in an exact-size
// heap block (so that a read past the end is an ASan finding), for the
// container, size-query and maker-note tests.
#ifndef ZORVI_TESTS_DNG_DNG_CONTAINER_FIXTURE_H_
#define ZORVI_TESTS_DNG_DNG_CONTAINER_FIXTURE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "tests/common/dng_builder.h"

namespace zv::test {

class DecoderOver {
 public:
  explicit DecoderOver(const std::vector<uint8_t>& bytes, size_t prefix = SIZE_MAX)
      : size_(prefix < bytes.size() ? prefix : bytes.size()), bytes_(new uint8_t[size_ != 0 ? size_ : 1]) {
    if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
    decoder_ = std::make_unique<zv::dng::ZorviDngDecoder>(reinterpret_cast<char*>(bytes_.get()),
                                                          static_cast<unsigned>(size_));
  }
  explicit DecoderOver(const TiffFile& file) : DecoderOver(file.bytes) {}

  zv::dng::ZorviDngDecoder& operator*() const { return *decoder_; }
  zv::dng::ZorviDngDecoder* operator->() const { return decoder_.get(); }
  // parse on the decoder's own stream.
  bool parse() const { return decoder_->parse(decoder_->stream.get()); }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::unique_ptr<zv::dng::ZorviDngDecoder> decoder_;
};

// A zeroed parameter block.
inline zv::dng::decInfo zeroed_info() {
  zv::dng::decInfo info;
  std::memset(&info, 0, sizeof info);
  return info;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_DNG_DNG_CONTAINER_FIXTURE_H_
