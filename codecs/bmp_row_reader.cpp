/*
 * Hands out stored rows one by one, in place from memory or out of a buffer of whole rows for
 * other sources. A reader is opened at its first row, and each call to next then advances one
 * offset, going through fill when the buffer is used up. On a buffered source a refill overwrites
 * earlier rows, so a row pointer is good only until the following next. The loop that gathers
 * short reads also serves the header and RLE8 code.
 */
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

bool RowReader::open(const RowLayout& layout, int64_t first_row, int64_t own_buffer_bytes) {
  layout_ = layout;
  const int64_t start = layout.data_offset + first_row * layout.line_bytes;
  if (io_is_memory_kind(layout.source->kind)) {
    memory_offset_ = start;
    return true;
  }
  if (layout_.buffer == nullptr) {
    owned_ = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(own_buffer_bytes)));
    if (owned_ == nullptr) {
      result_ = kBmpRowsNoMemory;
      return false;
    }
    layout_.buffer = owned_;
    layout_.buffer_bytes = own_buffer_bytes;
  }
  // A position that cannot be reached reads as an input that ended early.
  if (start > INT32_MAX || ZORVIKIVO_Seek_IO(layout_.source, static_cast<int32_t>(start),
                                             kIoSeekSet) != static_cast<int32_t>(start)) {
    exhausted_ = true;
    result_ = kBmpRowsReadFailed;
  }
  return true;
}

RowReader::~RowReader() { ZORVIKIVO_OsFree(owned_); }

bool RowReader::fill() {
  if (exhausted_) return false;
  filled_ = bmp_read_fully(layout_.source, layout_.buffer, layout_.buffer_bytes);
  cursor_ = 0;
  if (filled_ <= 0) {
    filled_ = 0;
    const IoSource* io = layout_.source;
    // Stopping short of the recorded size is a read failure; stopping at it is a normal end.
    result_ = io->position == io->size ? kBmpRowsDone : kBmpRowsReadFailed;
    return false;
  }
  // A row cut short by the end of the input is completed with zeros.
  const int64_t partial = filled_ % layout_.line_bytes;
  if (partial != 0) {
    // Stays inside the buffer because buffer_bytes is a multiple of the row length.
    std::memset(layout_.buffer + filled_, 0, static_cast<size_t>(layout_.line_bytes - partial));
    filled_ += layout_.line_bytes - partial;
  }
  return true;
}

bool RowReader::next(const uint8_t** row) {
  const int64_t l = layout_.line_bytes;
  if (io_is_memory_kind(layout_.source->kind)) {
    // A memory row must be present in full; a shorter tail ends the input.
    if (memory_offset_ < 0 || memory_offset_ + l > layout_.source->size) return false;
    *row = static_cast<const uint8_t*>(layout_.source->source) + memory_offset_;
    memory_offset_ += l;
    return true;
  }
  if (cursor_ + l > filled_ && !fill()) return false;
  *row = layout_.buffer + cursor_;
  cursor_ += l;
  return true;
}

}  // namespace zv::codecs
