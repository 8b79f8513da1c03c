#include "codecs/bmp_row_reader.h"

#include <cstring>

#include "codecs/bmp_decoder.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace zv::codecs {

int64_t bmp_read_fully(IoSource* io, uint8_t* dst, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const int64_t left = n - done;
    const int32_t ask = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    const int32_t got = ZORVIKIVO_Read_IO(io, dst + done, ask);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

bool RowReader::open(const RowSpec& spec, int64_t first_row, int64_t own_buffer_bytes) {
  spec_ = spec;
  const int64_t start = spec.data_offset + first_row * spec.line_bytes;
  if (io_is_memory_kind(spec.source->kind)) {
    memory_offset_ = start;
    return true;
  }
  if (spec_.buffer == nullptr) {
    owned_ = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(own_buffer_bytes)));
    if (owned_ == nullptr) {
      result_ = kBmpRowsNoMemory;
      return false;
    }
    spec_.buffer = owned_;
    spec_.buffer_bytes = own_buffer_bytes;
  }
  // A position that cannot be reached reads as an input that ended early.
  if (start > INT32_MAX || ZORVIKIVO_Seek_IO(spec_.source, static_cast<int32_t>(start), kIoSeekSet) !=
                               static_cast<int32_t>(start)) {
    exhausted_ = true;
    result_ = kBmpRowsReadFailed;
  }
  return true;
}

RowReader::~RowReader() { ZORVIKIVO_OsFree(owned_); }

bool RowReader::fill() {
  if (exhausted_) return false;
  filled_ = bmp_read_fully(spec_.source, spec_.buffer, spec_.buffer_bytes);
  cursor_ = 0;
  if (filled_ <= 0) {
    filled_ = 0;
    const IoSource* io = spec_.source;
    result_ = io->position == io->size ? kBmpRowsDone : kBmpRowsReadFailed;
    return false;
  }
  // A row cut short by the end of the input is completed with zeros.
  const int64_t partial = filled_ % spec_.line_bytes;
  if (partial != 0) {
    std::memset(spec_.buffer + filled_, 0, static_cast<size_t>(spec_.line_bytes - partial));
    filled_ += spec_.line_bytes - partial;
  }
  return true;
}

bool RowReader::next(const uint8_t** row) {
  const int64_t l = spec_.line_bytes;
  if (io_is_memory_kind(spec_.source->kind)) {
    if (memory_offset_ < 0 || memory_offset_ + l > spec_.source->size) return false;
    *row = static_cast<const uint8_t*>(spec_.source->source) + memory_offset_;
    memory_offset_ += l;
    return true;
  }
  if (cursor_ + l > filled_ && !fill()) return false;
  *row = spec_.buffer + cursor_;
  cursor_ += l;
  return true;
}

}  // namespace zv::codecs
