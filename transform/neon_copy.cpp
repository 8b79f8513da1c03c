// memcpy_neon: forward block copy that aligns the destination to 16 bytes,
// moves 32-byte blocks with a source prefetch that ramps up from 32 to 320
// bytes ahead, then finishes by the bits of the remaining count.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/neon.h"
#include "zorvi/zorvi_colorconvert.h"

namespace {

// Copies bytes between buffers that must not overlap, passing both pointers and the remaining
// count by reference through small fixed-size moves so that they advance together.
constexpr uint32_t kBlock = 32;
constexpr uint32_t kPrefetchStep = 32;
constexpr uint32_t kPrefetchMax = 320;

template <size_t N>
inline void move(uint8_t*& d, const uint8_t*& s, uint32_t& n) {
  std::memcpy(d, s, N);
  d += N;
  s += N;
  n -= static_cast<uint32_t>(N);
}

inline void move_block(uint8_t*& d, const uint8_t*& s, uint32_t& n) {
  const uint8x16_t a = vld1q_u8(s);
  const uint8x16_t b = vld1q_u8(s + 16);
  vst1q_u8(d, a);
  vst1q_u8(d + 16, b);
  d += kBlock;
  s += kBlock;
  n -= kBlock;
}

}  // namespace

extern "C" void* memcpy_neon(void* destination, const void* source, int32_t count) {
  if (count < 1 || destination == nullptr || source == nullptr) {
    return destination;
  }
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  auto n = static_cast<uint32_t>(count);
  if (n >= 16) {
    // Each test sees the pointer already moved by the one before. An address ending in 3 moves 1,
    // 4 and 8 bytes to reach 16; the most is 15, so n >= 16 cannot underflow.
    if (reinterpret_cast<uintptr_t>(d) & 1) move<1>(d, s, n);
    if (reinterpret_cast<uintptr_t>(d) & 2) move<2>(d, s, n);
    if (reinterpret_cast<uintptr_t>(d) & 4) move<4>(d, s, n);
    if (reinterpret_cast<uintptr_t>(d) & 8) move<8>(d, s, n);
    uint32_t distance = kPrefetchStep;
    // The bound keeps the prefetch address within the source or just at its end: after a block, at
    // least distance bytes remain.
    while (n >= kBlock + distance) {
      move_block(d, s, n);
      __builtin_prefetch(s + distance);
      if (distance < kPrefetchMax) {
        distance += kPrefetchStep;
      }
    }
    while (n >= kBlock) {
      move_block(d, s, n);
    }
    if (n >= 16) {
      vst1q_u8(d, vld1q_u8(s));
      d += 16;
      s += 16;
      n -= 16;
    }
  }
  // Fewer than 16 bytes remain, so the low bits of n name the moves: 13 is 8 + 4 + 1.
  if (n & 8) {
    move<4>(d, s, n);
    move<4>(d, s, n);
  }
  if (n & 4) move<4>(d, s, n);
  if (n & 2) move<2>(d, s, n);
  if (n & 1) move<1>(d, s, n);
  return destination;
}
