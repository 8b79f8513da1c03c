// Input source: one record over a path, caller memory, a caller FILE stream,
// stream callbacks or memory owned by the decode-info record, with its own
// position and size. The record and the operations are declared in
// zorvi/zorvikivo.h (IoSource, ZORVIKIVO_Open_IO ... ZORVIKIVO_Close_IO).
#ifndef ZORVI_FRAME_IO_SOURCE_H_
#define ZORVI_FRAME_IO_SOURCE_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"

// Bytes per refill of the readers built on a source.
constexpr int32_t kIoChunkSize = 16384;

// Whence values of ZORVIKIVO_Seek_IO.
constexpr int32_t kIoSeekSet = 0;
constexpr int32_t kIoSeekCur = 1;
constexpr int32_t kIoSeekEnd = 2;

// Result of seek and read for refused requests and unrecognised kinds.
constexpr int32_t kIoFailed = -1;

inline bool io_is_memory_kind(uint32_t kind) {
  return kind == ZORVIKIVO_IO_MEMORY || kind == ZORVIKIVO_IO_OWNED_MEMORY;
}

#endif  // ZORVI_FRAME_IO_SOURCE_H_
