// NEON row kernels of the RGBA8888-to-YUV conversions: 16 pixels per luma
// step, 32 pixels (16 chroma samples) per chroma step; the rest of a row
// goes through the scalar twin.
//
// Channels are split without vld4: an RGBA pixel read as two 16-bit words
// is (R | G << 8, B | A << 8), and vuzpq_u16 separates the two words of
// eight pixels. The limited-range matrices multiply in 16-bit lanes (sums
// stay within 0..56228 unsigned for Y and -28560..28816 signed for chroma);
// the full-range matrix needs 32-bit lanes for its 12-bit coefficients.
// Even pixels (the chroma sites) are the first 32-bit lane of each pair,
// taken with vuzpq_u32.
#include "platform/neon.h"
#include "transform/rgba_to_yuv_coeffs.h"
#include "transform/rgba_to_yuv_kernels.h"

namespace zv::transform {
namespace {

inline uint32x4_t load4(const uint8_t* p) { return vreinterpretq_u32_u8(vld1q_u8(p)); }

struct Split16 {
  uint16x8_t r, g, b;
};

// Channels of eight pixels held in two vectors of four.
inline Split16 split16(uint32x4_t a, uint32x4_t b) {
  const uint16x8x2_t t = vuzpq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b));
  const uint16x8_t mask = vdupq_n_u16(0xFF);
  return {vandq_u16(t.val[0], mask), vshrq_n_u16(t.val[0], 8), vandq_u16(t.val[1], mask)};
}

// Low bytes of four vectors of 32-bit lanes, in lane order.
inline uint8x16_t narrow32(uint32x4_t a, uint32x4_t b, uint32x4_t c, uint32x4_t d) {
  const uint16x8_t ab = vuzpq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)).val[0];
  const uint16x8_t cd = vuzpq_u16(vreinterpretq_u16_u32(c), vreinterpretq_u16_u32(d)).val[0];
  return vuzpq_u8(vreinterpretq_u8_u16(ab), vreinterpretq_u8_u16(cd)).val[0];
}

template <YuvMatrix M>
struct Math;

// BT.601 and BT.709: 16-bit lanes, shift by 8.
template <YuvMatrix M>
struct Math16 {
  static constexpr YuvCoeffs k = kYuvCoeffs<M>;
  uint16x8_t yr = vdupq_n_u16(k.yr), yg = vdupq_n_u16(k.yg), yb = vdupq_n_u16(k.yb);
  int16x8_t ur = vdupq_n_s16(k.ur), ug = vdupq_n_s16(k.ug), ub = vdupq_n_s16(k.ub);
  int16x8_t vr = vdupq_n_s16(k.vr), vg = vdupq_n_s16(k.vg), vb = vdupq_n_s16(k.vb);
  uint16x8_t round_u = vdupq_n_u16(k.round);
  int16x8_t round_s = vdupq_n_s16(k.round);
  uint8x16_t offset = vdupq_n_u8(k.y_offset);
  uint8x16_t flip = vdupq_n_u8(0x80);

  uint16x8_t y_sum(const Split16& p) const {
    return vaddq_u16(vmlaq_u16(vmlaq_u16(vmulq_u16(p.r, yr), p.g, yg), p.b, yb), round_u);
  }
  int16x8_t c_sum(const Split16& p, int16x8_t cr_, int16x8_t cg_, int16x8_t cb_) const {
    const int16x8_t r = vreinterpretq_s16_u16(p.r);
    const int16x8_t g = vreinterpretq_s16_u16(p.g);
    const int16x8_t b = vreinterpretq_s16_u16(p.b);
    return vshrq_n_s16(vaddq_s16(vmlaq_s16(vmlaq_s16(vmulq_s16(r, cr_), g, cg_), b, cb_), round_s),
                       8);
  }
  // Y of 16 pixels.
  uint8x16_t luma(const uint32x4_t q[4]) const {
    const uint16x8_t lo = y_sum(split16(q[0], q[1]));
    const uint16x8_t hi = y_sum(split16(q[2], q[3]));
    // The high byte of each sum is the sum >> 8.
    return vaddq_u8(vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[1], offset);
  }
  // Cb and Cr of 16 pixels.
  void chroma(const uint32x4_t q[4], uint8x16_t* cb, uint8x16_t* cr) const {
    const Split16 lo = split16(q[0], q[1]);
    const Split16 hi = split16(q[2], q[3]);
    const int16x8_t u0 = c_sum(lo, ur, ug, ub);
    const int16x8_t u1 = c_sum(hi, ur, ug, ub);
    const int16x8_t v0 = c_sum(lo, vr, vg, vb);
    const int16x8_t v1 = c_sum(hi, vr, vg, vb);
    *cb = veorq_u8(vuzpq_u8(vreinterpretq_u8_s16(u0), vreinterpretq_u8_s16(u1)).val[0], flip);
    *cr = veorq_u8(vuzpq_u8(vreinterpretq_u8_s16(v0), vreinterpretq_u8_s16(v1)).val[0], flip);
  }
};

template <>
struct Math<YuvMatrix::kBt601> : Math16<YuvMatrix::kBt601> {};
template <>
struct Math<YuvMatrix::kBt709> : Math16<YuvMatrix::kBt709> {};

// Full range: 32-bit lanes, shift by 12, no rounding term.
template <>
struct Math<YuvMatrix::kFull> {
  static constexpr YuvCoeffs k = kYuvCoeffs<YuvMatrix::kFull>;
  uint32x4_t yr = vdupq_n_u32(k.yr), yg = vdupq_n_u32(k.yg), yb = vdupq_n_u32(k.yb);
  int32x4_t ur = vdupq_n_s32(k.ur), ug = vdupq_n_s32(k.ug), ub = vdupq_n_s32(k.ub);
  int32x4_t vr = vdupq_n_s32(k.vr), vg = vdupq_n_s32(k.vg), vb = vdupq_n_s32(k.vb);
  uint32x4_t mask = vdupq_n_u32(0xFF);
  uint8x16_t flip = vdupq_n_u8(0x80);

  struct Split32 {
    uint32x4_t r, g, b;
  };
  Split32 split(uint32x4_t v) const {
    return {vandq_u32(v, mask), vandq_u32(vshrq_n_u32(v, 8), mask),
            vandq_u32(vshrq_n_u32(v, 16), mask)};
  }
  uint32x4_t y4(uint32x4_t v) const {
    const Split32 p = split(v);
    return vshrq_n_u32(vmlaq_u32(vmlaq_u32(vmulq_u32(p.r, yr), p.g, yg), p.b, yb), 12);
  }
  uint32x4_t c4(uint32x4_t v, int32x4_t cr_, int32x4_t cg_, int32x4_t cb_) const {
    const Split32 p = split(v);
    const int32x4_t s = vmlaq_s32(
        vmlaq_s32(vmulq_s32(vreinterpretq_s32_u32(p.r), cr_), vreinterpretq_s32_u32(p.g), cg_),
        vreinterpretq_s32_u32(p.b), cb_);
    return vreinterpretq_u32_s32(vshrq_n_s32(s, 12));
  }
  uint8x16_t luma(const uint32x4_t q[4]) const {
    return narrow32(y4(q[0]), y4(q[1]), y4(q[2]), y4(q[3]));
  }
  void chroma(const uint32x4_t q[4], uint8x16_t* cb, uint8x16_t* cr) const {
    *cb = veorq_u8(narrow32(c4(q[0], ur, ug, ub), c4(q[1], ur, ug, ub), c4(q[2], ur, ug, ub),
                            c4(q[3], ur, ug, ub)),
                   flip);
    *cr = veorq_u8(narrow32(c4(q[0], vr, vg, vb), c4(q[1], vr, vg, vb), c4(q[2], vr, vg, vb),
                            c4(q[3], vr, vg, vb)),
                   flip);
  }
};

constexpr int kLumaStep = 16;
constexpr int kChromaStep = 32;

// The set's row kernels, as make_rgba_yuv_table takes them.
struct NeonRows {
  template <YuvMatrix M>
  static void luma(const uint8_t* rgba, int32_t width, uint8_t* y, uint8_t*, uint8_t*) {
    const Math<M> m;
    int32_t i = 0;
    for (; i + kLumaStep <= width; i += kLumaStep) {
      const uint8_t* p = rgba + 4 * static_cast<intptr_t>(i);
      const uint32x4_t q[4] = {load4(p), load4(p + 16), load4(p + 32), load4(p + 48)};
      vst1q_u8(y + i, m.luma(q));
    }
    rgba_yuv_kernels_c().luma[static_cast<int>(M)](rgba + 4 * static_cast<intptr_t>(i), width - i,
                                                   y + i, nullptr, nullptr);
  }

  template <YuvMatrix M, ChromaOrder O>
  static void chroma(const uint8_t* rgba, int32_t width, uint8_t* y, uint8_t* c0, uint8_t* c1) {
    const Math<M> m;
    int32_t i = 0;
    for (; i + kChromaStep <= width; i += kChromaStep) {
      const uint8_t* p = rgba + 4 * static_cast<intptr_t>(i);
      uint32x4_t q[8];
      for (int k = 0; k < 8; ++k) q[k] = load4(p + 16 * k);
      vst1q_u8(y + i, m.luma(q));
      vst1q_u8(y + i + kLumaStep, m.luma(q + 4));
      const uint32x4_t even[4] = {vuzpq_u32(q[0], q[1]).val[0], vuzpq_u32(q[2], q[3]).val[0],
                                  vuzpq_u32(q[4], q[5]).val[0], vuzpq_u32(q[6], q[7]).val[0]};
      uint8x16_t cb, cr;
      m.chroma(even, &cb, &cr);
      const int32_t c = i / 2;
      if constexpr (O == ChromaOrder::kPlanar) {
        vst1q_u8(c0 + c, cb);
        vst1q_u8(c1 + c, cr);
      } else {
        const uint8x16x2_t pairs = O == ChromaOrder::kCbCr ? vzipq_u8(cb, cr) : vzipq_u8(cr, cb);
        vst1q_u8(c0 + 2 * c, pairs.val[0]);
        vst1q_u8(c0 + 2 * c + 16, pairs.val[1]);
      }
    }
    const int32_t c = O == ChromaOrder::kPlanar ? i / 2 : i;
    rgba_yuv_kernels_c().chroma[static_cast<int>(M)][static_cast<int>(O)](
        rgba + 4 * static_cast<intptr_t>(i), width - i, y + i, c0 + c,
        O == ChromaOrder::kPlanar ? c1 + c : nullptr);
  }
};

constexpr RgbaYuvKernels kNeon = make_rgba_yuv_table<NeonRows>();

}  // namespace

const RgbaYuvKernels& rgba_yuv_kernels_neon() { return kNeon; }

}  // namespace zv::transform
