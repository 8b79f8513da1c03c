// NEON bodies of the rotation and flip kernels. Transposes work on square
// tiles of one 128-bit row per unit row (16x16 bytes, 8x8 halfwords, 4x4
// words) with log2(n) rounds of vzipq pairing rows i and i + n/2; mirrors
// reverse 16 bytes at a time. Edges and short rows run the scalar twin.
#include "platform/neon.h"
#include "transform/rotate_kernels.h"

namespace zv::transform {
namespace {

constexpr int32_t kVectorBytes = 16;

// One zip round over n registers: out[2i], out[2i+1] = zip(in[i], in[i + n/2]).
inline void zip_round(uint8x16_t* r) {
  uint8x16_t t[16];
  for (int i = 0; i < 8; ++i) {
    const uint8x16x2_t z = vzipq_u8(r[i], r[i + 8]);
    t[2 * i] = z.val[0];
    t[2 * i + 1] = z.val[1];
  }
  for (int i = 0; i < 16; ++i) r[i] = t[i];
}
inline void zip_round(uint16x8_t* r) {
  uint16x8_t t[8];
  for (int i = 0; i < 4; ++i) {
    const uint16x8x2_t z = vzipq_u16(r[i], r[i + 4]);
    t[2 * i] = z.val[0];
    t[2 * i + 1] = z.val[1];
  }
  for (int i = 0; i < 8; ++i) r[i] = t[i];
}
inline void zip_round(uint32x4_t* r) {
  uint32x4_t t[4];
  for (int i = 0; i < 2; ++i) {
    const uint32x4x2_t z = vzipq_u32(r[i], r[i + 2]);
    t[2 * i] = z.val[0];
    t[2 * i + 1] = z.val[1];
  }
  for (int i = 0; i < 4; ++i) r[i] = t[i];
}

inline uint8x16_t load(const uint8_t* p, uint8x16_t) { return vld1q_u8(p); }
inline uint16x8_t load(const uint8_t* p, uint16x8_t) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
inline uint32x4_t load(const uint8_t* p, uint32x4_t) { return vreinterpretq_u32_u8(vld1q_u8(p)); }
inline void store(uint8_t* p, uint8x16_t v) { vst1q_u8(p, v); }
inline void store(uint8_t* p, uint16x8_t v) { vst1q_u8(p, vreinterpretq_u8_u16(v)); }
inline void store(uint8_t* p, uint32x4_t v) { vst1q_u8(p, vreinterpretq_u8_u32(v)); }

// One n x n tile of units, n = 16 / unit.
template <typename Vec, int32_t kUnit, int kRounds>
inline void transpose_tile(const uint8_t* s, ptrdiff_t src_stride, uint8_t* d,
                           ptrdiff_t dst_stride) {
  constexpr int32_t kN = kVectorBytes / kUnit;
  Vec r[kN];
  for (int32_t k = 0; k < kN; ++k) {
    r[k] = load(s + k * src_stride, Vec());
  }
  for (int round = 0; round < kRounds; ++round) {
    zip_round(r);
  }
  for (int32_t k = 0; k < kN; ++k) {
    store(d + k * dst_stride, r[k]);
  }
}

// Tiles of n x n units, visited in blocks of kBlockBytes x kBlockBytes so
// that a block touches few pages on either side; the edges that do not fill
// a tile go through the scalar twin.
constexpr int32_t kBlockBytes = 256;

template <typename Vec, int32_t kUnit, int kRounds>
void transpose_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                    int32_t width, int32_t height, TransposeFn scalar) {
  constexpr int32_t kN = kVectorBytes / kUnit;
  constexpr int32_t kBlock = kBlockBytes / kUnit;
  const int32_t tiled_w = width - width % kN;
  const int32_t tiled_h = height - height % kN;
  for (int32_t y0 = 0; y0 < tiled_h; y0 += kBlock) {
    const int32_t y1 = tiled_h - y0 < kBlock ? tiled_h : y0 + kBlock;
    for (int32_t x0 = 0; x0 < tiled_w; x0 += kBlock) {
      const int32_t x1 = tiled_w - x0 < kBlock ? tiled_w : x0 + kBlock;
      for (int32_t x = x0; x < x1; x += kN) {
        for (int32_t y = y0; y < y1; y += kN) {
          transpose_tile<Vec, kUnit, kRounds>(src + y * src_stride + x * kUnit, src_stride,
                                              dst + x * dst_stride + y * kUnit, dst_stride);
        }
      }
    }
    if (tiled_w < width) {
      scalar(src + y0 * src_stride + tiled_w * kUnit, src_stride,
             dst + tiled_w * dst_stride + y0 * kUnit, dst_stride, width - tiled_w, y1 - y0);
    }
  }
  if (tiled_h < height) {
    scalar(src + tiled_h * src_stride, src_stride, dst + tiled_h * kUnit, dst_stride, width,
           height - tiled_h);
  }
}

// Reverses the units of one 16-byte vector.
inline uint8x16_t reverse(uint8x16_t v) {
  v = vrev64q_u8(v);
  return vcombine_u8(vget_high_u8(v), vget_low_u8(v));
}
inline uint16x8_t reverse(uint16x8_t v) {
  v = vrev64q_u16(v);
  return vcombine_u16(vget_high_u16(v), vget_low_u16(v));
}
inline uint32x4_t reverse(uint32x4_t v) {
  v = vrev64q_u32(v);
  return vcombine_u32(vget_high_u32(v), vget_low_u32(v));
}

template <typename Vec, int32_t kUnit>
void mirror_neon(const uint8_t* src, uint8_t* dst, int32_t width, MirrorFn scalar) {
  constexpr int32_t kN = kVectorBytes / kUnit;
  int32_t i = 0;
  for (; i + kN <= width; i += kN) {
    store(dst + i * kUnit, reverse(load(src + (width - kN - i) * kUnit, Vec())));
  }
  // The units left are the first width - i of the source.
  scalar(src, dst + i * kUnit, width - i);
}

template <typename Vec, int32_t kUnit>
void mirror_in_place_neon(uint8_t* row, int32_t width, MirrorInPlaceFn scalar) {
  constexpr int32_t kN = kVectorBytes / kUnit;
  int32_t i = 0;
  int32_t j = width;
  while (j - i >= 2 * kN) {
    const Vec left = load(row + i * kUnit, Vec());
    const Vec right = load(row + (j - kN) * kUnit, Vec());
    store(row + i * kUnit, reverse(right));
    store(row + (j - kN) * kUnit, reverse(left));
    i += kN;
    j -= kN;
  }
  scalar(row + i * kUnit, j - i);
}

}  // namespace

void transpose_u8_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                       ptrdiff_t dst_stride, int32_t width, int32_t height) {
  transpose_neon<uint8x16_t, 1, 4>(src, src_stride, dst, dst_stride, width, height,
                                   transpose_u8_c);
}
void transpose_u16_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        ptrdiff_t dst_stride, int32_t width, int32_t height) {
  transpose_neon<uint16x8_t, 2, 3>(src, src_stride, dst, dst_stride, width, height,
                                   transpose_u16_c);
}
void transpose_u32_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        ptrdiff_t dst_stride, int32_t width, int32_t height) {
  transpose_neon<uint32x4_t, 4, 2>(src, src_stride, dst, dst_stride, width, height,
                                   transpose_u32_c);
}

void mirror_u8_neon(const uint8_t* src, uint8_t* dst, int32_t width) {
  mirror_neon<uint8x16_t, 1>(src, dst, width, mirror_u8_c);
}
void mirror_u16_neon(const uint8_t* src, uint8_t* dst, int32_t width) {
  mirror_neon<uint16x8_t, 2>(src, dst, width, mirror_u16_c);
}
void mirror_u32_neon(const uint8_t* src, uint8_t* dst, int32_t width) {
  mirror_neon<uint32x4_t, 4>(src, dst, width, mirror_u32_c);
}

void mirror_in_place_u8_neon(uint8_t* row, int32_t width) {
  mirror_in_place_neon<uint8x16_t, 1>(row, width, mirror_in_place_u8_c);
}
void mirror_in_place_u16_neon(uint8_t* row, int32_t width) {
  mirror_in_place_neon<uint16x8_t, 2>(row, width, mirror_in_place_u16_c);
}
void mirror_in_place_u32_neon(uint8_t* row, int32_t width) {
  mirror_in_place_neon<uint32x4_t, 4>(row, width, mirror_in_place_u32_c);
}

}  // namespace zv::transform
