// Stored rows of a BMP or WBMP file, one at a time, from any input source:
// memory rows are read in place, the other kinds through a buffer of whole
// rows that is refilled when it runs out.
#ifndef ZORVI_CODECS_BMP_ROW_READER_H_
#define ZORVI_CODECS_BMP_ROW_READER_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"

namespace zv::codecs {

struct RowLayout {
  IoSource* source;      // borrowed
  int64_t data_offset;   // input offset of stored row 0
  int64_t line_bytes;    // L, bytes per stored row
  uint8_t* buffer;       // borrowed read buffer (non-memory kinds), or null
  int64_t buffer_bytes;  // a multiple of L
};

class RowReader {
 public:
  // Positions the reader at stored row `first_row`. Without a buffer, a
  // non-memory source gets its own of `own_buffer_bytes` (whole rows).
  // False when that buffer cannot be allocated (result 0).
  bool open(const RowLayout& layout, int64_t first_row, int64_t own_buffer_bytes);
  ~RowReader();
  RowReader() = default;
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // The next stored row (L bytes; a row cut short by the end of the input
  // is completed with zeros). False at the end of the input: result() is 1
  // when the input ended where its size says (memory: always), 5 otherwise.
  bool next(const uint8_t** row);
  int32_t result() const { return result_; }

 private:
  bool fill();

  RowLayout layout_{};
  uint8_t* owned_ = nullptr;
  int64_t memory_offset_ = 0;  // memory kinds: offset of the next row
  int64_t filled_ = 0;         // bytes in the buffer
  int64_t cursor_ = 0;         // offset of the next row in the buffer
  bool exhausted_ = false;     // the first row could not be reached
  int32_t result_ = 1;
};

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_BMP_ROW_READER_H_
