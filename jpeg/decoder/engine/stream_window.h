// The stream window: up to 16384 bytes of compressed input through which the
// JPEG engine and the header probes read. Memory input (source kinds 1 and 5)
// is never copied: the buffer pointer moves along the caller's memory.
// Also the engine's 16-byte aligned blocks (KIVO_FakeMalloc / KIVO_FakeFree).
#ifndef ZORVI_JPEG_DECODER_ENGINE_STREAM_WINDOW_H_
#define ZORVI_JPEG_DECODER_ENGINE_STREAM_WINDOW_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/kivoj_engine.h"

constexpr int32_t kStreamWindowSize = 16384;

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

// Sets up `window` over `source` (already positioned) with `buffer` from
// KIVOJ_AllocateStreamBuffer. The caller keeps `buffer` for the release,
// since the window's own pointer moves: along the memory of memory input,
// inside the block as the entropy decoders read file and stream input.
void KIVOJ_SetupStreamWindow(KIVOJ_StreamWindow* window, IoSource* source, uint8_t* buffer);

// Signed 32-bit helpers (not used by the engine itself).
int32_t GCD(int32_t a, int32_t b);
int32_t LCM(int32_t a, int32_t b);
int32_t round_up_pow2(int32_t value, int32_t n);

#endif  // ZORVI_JPEG_DECODER_ENGINE_STREAM_WINDOW_H_
