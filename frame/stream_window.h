// The stream window: up to 16384 bytes of compressed input through which the
// JPEG engine and the header probes read. Memory input (source kinds 1 and 5)
// is never copied: the buffer pointer moves along the caller's memory.
// The 16-byte aligned blocks of the decoder (KIVO_FakeMalloc / KIVO_FakeFree,
// declared in zorvi/kivoj_engine.h) are in aligned_block.cpp.
#ifndef ZORVI_FRAME_STREAM_WINDOW_H_
#define ZORVI_FRAME_STREAM_WINDOW_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/kivoj_engine.h"

constexpr int32_t kStreamWindowSize = 16384;

// Results of KIVOJ_CheckBuffer.
enum WindowResult : int {
  kWindowDry = 0,       // nothing added, or the request cannot be met
  kWindowRefilled = 1,  // bytes were added
  kWindowEnough = 2,    // enough bytes were already there
};

struct KIVOJ_StreamWindow {
  IoSource* source;    // borrowed
  int32_t consumed;    // input bytes that entered the window, plus bytes skipped past it
  int32_t length;      // size of the source when the window was set up
  int32_t read_index;  // next unread byte in buffer
  int32_t available;   // unread bytes from read_index on
  uint8_t* buffer;     // window bytes: a 16384-byte block, or a position in the source memory
  // The block of file and stream kinds (borrowed): refills place their bytes
  // from its start, whatever readers did with `buffer` inside it. Memory
  // kinds leave it unused. Null: `buffer` is taken as the block start.
  uint8_t* block;
};

namespace zv::frame {

// Sets up `window` over `source` (already positioned) with `buffer` from
// KIVOJ_AllocateStreamBuffer. The caller keeps `buffer` for the release,
// since the window's own pointer moves: along the memory of memory input,
// inside the block as the entropy decoders read file and stream input.
void setup_stream_window(KIVOJ_StreamWindow* window, IoSource* source, uint8_t* buffer);

// Folds the read index into the read pointer, for readers that take the
// bytes at `buffer` on (the entropy decoders). Memory input moves the
// pointer along the memory; a file or stream window whose block starts at
// `home` moves its unread bytes there, so that the whole block lies after
// them for the refills. Without a home the pointer only moves.
void fold_read_index(KIVOJ_StreamWindow* window, uint8_t* home);

}  // namespace zv::frame

#endif  // ZORVI_FRAME_STREAM_WINDOW_H_
