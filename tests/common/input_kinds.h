// Decode-info records over the same bytes from every input kind: a path, the
// caller's memory, a caller FILE stream, stream callbacks (optionally
// delivering short reads) and memory owned by the record.
#ifndef ZORVI_TESTS_COMMON_INPUT_KINDS_H_
#define ZORVI_TESTS_COMMON_INPUT_KINDS_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace zv::test {

// Callback stream over a byte vector; `chunk` > 0 caps every read.
struct MemoryStream {
  const Bytes* data;
  int32_t pos = 0;
  int32_t chunk = 0;
};

inline int32_t stream_read(void* handle, void* buffer, int32_t count) {
  auto* s = static_cast<MemoryStream*>(handle);
  const int32_t left = static_cast<int32_t>(s->data->size()) - s->pos;
  int32_t n = count < left ? count : left;
  if (s->chunk > 0 && n > s->chunk) n = s->chunk;
  if (n <= 0) return 0;
  std::memcpy(buffer, s->data->data() + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return n;
}
inline int32_t stream_skip(void* handle, void*, int32_t count) {
  auto* s = static_cast<MemoryStream*>(handle);
  const int64_t to = static_cast<int64_t>(s->pos) + count;
  s->pos = static_cast<int32_t>(to < 0 ? 0
                                       : (to > static_cast<int64_t>(s->data->size())
                                              ? static_cast<int64_t>(s->data->size())
                                              : to));
  return s->pos;
}
inline int32_t stream_rewind(void* handle, void*, int32_t) {
  static_cast<MemoryStream*>(handle)->pos = 0;
  return 0;
}

enum class Kind { kPath, kMemory, kFile, kStream, kOwnedMemory };
inline constexpr Kind kKinds[] = {Kind::kPath, Kind::kMemory, Kind::kFile, Kind::kStream,
                                  Kind::kOwnedMemory};
inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kPath:
      return "path";
    case Kind::kMemory:
      return "memory";
    case Kind::kFile:
      return "FILE";
    case Kind::kStream:
      return "callbacks";
    case Kind::kOwnedMemory:
      return "owned memory";
  }
  return "?";
}

// A record over `bytes` of the given kind; closes what it opened. The bytes
// must outlive the record. `stream_chunk` caps the callback reads.
class Input {
 public:
  Input(Kind kind, const Bytes& bytes, uint32_t format, uint32_t options, int32_t stream_chunk = 0)
      : stream_{&bytes, 0, stream_chunk} {
    const int32_t size = static_cast<int32_t>(bytes.size());
    switch (kind) {
      case Kind::kPath:
        write_file(bytes);
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path_.c_str()), 0,
                                       static_cast<int32_t>(format), options);
        break;
      case Kind::kMemory:
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes.data()),
                                       size, static_cast<int32_t>(format), options);
        break;
      case Kind::kFile:
        write_file(bytes);
        file_ = std::fopen(path_.c_str(), "rb");
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_FILE, file_, size, static_cast<int32_t>(format),
                                       options);
        break;
      case Kind::kStream:
        dec_ =
            ZORVIKIVO_CreateDecInfoWithStream(&stream_, size, stream_read, stream_skip,
                                              stream_rewind, static_cast<int32_t>(format), options);
        break;
      case Kind::kOwnedMemory: {
        auto* copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_OWNED_MEMORY, copy, size,
                                       static_cast<int32_t>(format), options);
        if (dec_ == nullptr) ZORVIKIVO_OsFree(copy);
        break;
      }
    }
  }
  ~Input() {
    if (dec_ != nullptr) {
      KIVOJ_DestroyJpegInfo(dec_);
      ZORVIKIVO_DestroyDecInfo(dec_);
    }
    if (file_ != nullptr) std::fclose(file_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  DecInfo* dec() const { return dec_; }

 private:
  // The bytes as a file of a folder made for this record alone (only the
  // path and FILE kinds need one).
  void write_file(const Bytes& bytes) {
    dir_ = std::make_unique<TempDir>();
    path_ = dir_->write("in.jpg", bytes);
  }

  std::unique_ptr<TempDir> dir_;
  std::string path_;
  FILE* file_ = nullptr;
  MemoryStream stream_;
  DecInfo* dec_ = nullptr;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_INPUT_KINDS_H_
