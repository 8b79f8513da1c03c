// NEON twins of the YUV-to-RGB row kernels, 16 pixels (8 chroma pairs) per
// step in 16-bit lanes; the last width % 16 pixels take the scalar definition.
//
// Both arithmetics are exact in 16 bits. With 1192 = 8 x 149 and
// -2384 = 48 - 19 x 128, let m = 149 Y + 48 (unsigned, below 2^16); then
// (1192 (Y - 16)) >> 10 = (m >> 7) - 19. A chroma product P = c x splits
// into P = 1024 h + l (0 <= l < 1024), so with two products
//   split:   (P1 + P2 + 512) >> 10      = h1 + h2 + ((l1 + l2 + 512) >> 10)
//   one-sum: (L + P1 + P2) >> 10        = ((m + ((l1 + l2) >> 3)) >> 7) - 19 + h1 + h2
// the last because 8 (m & 127) + (l1 + l2) never crosses a multiple of 1024
// through the low 3 bits of l1 + l2 alone.
#include <cstddef>

#include "platform/neon.h"
#include "transform/yuv_rgb_kernels.h"

namespace zv::transform {
namespace {

constexpr int32_t kStep = 16;
constexpr int32_t kLuma = 1192;  // the luma scale of both coefficient sets

// Per-pair chroma part of one channel, spread to the lanes of 16 pixels.
struct Lanes {
  int16x8_t lo;  // pixels 0..7
  int16x8_t hi;  // pixels 8..15
};

inline Lanes spread(int16x8_t pair) {
  const int16x8x2_t z = vzipq_s16(pair, pair);
  return {z.val[0], z.val[1]};
}

// floor(a b / 65536). Through SIMDe the widening form compiles to one pmulhw;
// native NEON halves its doubling high multiply (a, b never both -32768).
inline int16x8_t mul_high(int16x8_t a, int16x8_t b) {
#if ZV_NEON_NATIVE
  return vshrq_n_s16(vqdmulhq_s16(a, b), 1);
#else
  return vcombine_s16(vshrn_n_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), 16),
                      vshrn_n_s32(vmull_s16(vget_high_s16(a), vget_high_s16(b)), 16));
#endif
}

// floor(x c / 1024) and (x c) mod 1024 for |x| <= 128 and |c| < 4096.
inline void split_product(int16x8_t x, int16x8_t c, int16x8_t* high, int16x8_t* low) {
  *low = vandq_s16(vmulq_s16(x, c), vdupq_n_s16(1023));
  *high = mul_high(vshlq_n_s16(x, 6), c);
}

struct Coeffs {
  int16x8_t cr_r;
  int16x8_t cr_g;
  int16x8_t cb_g;
  int16x8_t cb_b;
};

// Chroma terms of 8 pairs, with the luma offset -19 folded in. Split: the
// whole term per channel. One-sum: the high parts in r, g, b and the low
// parts >> 3 in lr, lg, lb.
template <YuvMath M>
struct PairTerms {
  Lanes r, g, b;
  Lanes lr, lg, lb;  // one-sum only
};

template <YuvMath M>
inline PairTerms<M> pair_terms(const Coeffs& k, int16x8_t cb, int16x8_t cr) {
  const int16x8_t off = vdupq_n_s16(-19);
  int16x8_t hg_b;
  int16x8_t lg_b;
  int16x8_t hg_r;
  int16x8_t lg_r;
  split_product(cb, k.cb_g, &hg_b, &lg_b);
  split_product(cr, k.cr_g, &hg_r, &lg_r);
  PairTerms<M> t{};
  if constexpr (M == YuvMath::kSplit) {
    const int16x8_t r = vqrdmulhq_s16(vshlq_n_s16(cr, 5), k.cr_r);
    const int16x8_t b = vqrdmulhq_s16(vshlq_n_s16(cb, 5), k.cb_b);
    const int16x8_t g_round =
        vshrq_n_s16(vaddq_s16(vaddq_s16(lg_b, lg_r), vdupq_n_s16(512)), 10);
    const int16x8_t g = vaddq_s16(vaddq_s16(hg_b, hg_r), g_round);
    t.r = spread(vaddq_s16(r, off));
    t.g = spread(vaddq_s16(g, off));
    t.b = spread(vaddq_s16(b, off));
  } else {
    int16x8_t hr;
    int16x8_t lr;
    int16x8_t hb;
    int16x8_t lb;
    split_product(cr, k.cr_r, &hr, &lr);
    split_product(cb, k.cb_b, &hb, &lb);
    t.r = spread(vaddq_s16(hr, off));
    t.g = spread(vaddq_s16(vaddq_s16(hg_b, hg_r), off));
    t.b = spread(vaddq_s16(hb, off));
    t.lr = spread(vshrq_n_s16(lr, 3));
    t.lg = spread(vshrq_n_s16(vaddq_s16(lg_b, lg_r), 3));
    t.lb = spread(vshrq_n_s16(lb, 3));
  }
  return t;
}

// Cb - 128 and Cr - 128 of the 8 pairs serving pixels x .. x + 15.
template <YuvChroma C>
inline void load_chroma(const uint8_t* chroma, const uint8_t* cr, int32_t x, int16x8_t* cb_out,
                        int16x8_t* cr_out) {
  const int16x8_t k128 = vdupq_n_s16(128);
  uint16x8_t cb_v;
  uint16x8_t cr_v;
  if constexpr (C == YuvChroma::kPlanar) {
    cb_v = vmovl_u8(vld1_u8(chroma + x / 2));
    cr_v = vmovl_u8(vld1_u8(cr + x / 2));
  } else {
    const uint16x8_t pairs = vreinterpretq_u16_u8(vld1q_u8(chroma + x));
    const uint16x8_t first = vandq_u16(pairs, vdupq_n_u16(0x00ff));
    const uint16x8_t second = vshrq_n_u16(pairs, 8);
    cb_v = C == YuvChroma::kNv12 ? first : second;
    cr_v = C == YuvChroma::kNv12 ? second : first;
  }
  *cb_out = vsubq_s16(vreinterpretq_s16_u16(cb_v), k128);
  *cr_out = vsubq_s16(vreinterpretq_s16_u16(cr_v), k128);
}

// One channel of 16 pixels from m = 149 Y + 48 and the spread chroma terms.
template <YuvMath M>
inline uint8x16_t channel(uint16x8_t m_lo, uint16x8_t m_hi, const Lanes& t, const Lanes& l) {
  uint16x8_t a_lo = m_lo;
  uint16x8_t a_hi = m_hi;
  if constexpr (M == YuvMath::kOneSum) {
    a_lo = vaddq_u16(a_lo, vreinterpretq_u16_s16(l.lo));
    a_hi = vaddq_u16(a_hi, vreinterpretq_u16_s16(l.hi));
  }
  const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vshrq_n_u16(a_lo, 7)), t.lo);
  const int16x8_t hi = vaddq_s16(vreinterpretq_s16_u16(vshrq_n_u16(a_hi, 7)), t.hi);
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
}

template <RgbLayout L>
inline void store_pixels(uint8_t* out, uint8x16_t r, uint8x16_t g, uint8x16_t b) {
  if constexpr (L == RgbLayout::kRgb) {
    uint8x16x3_t v;
    v.val[0] = r;
    v.val[1] = g;
    v.val[2] = b;
    vst3q_u8(out, v);
  } else {
    const uint8x16_t a = vdupq_n_u8(255);
    const uint8x16x2_t first = L == RgbLayout::kRgba ? vzipq_u8(r, g) : vzipq_u8(b, g);
    const uint8x16x2_t second = L == RgbLayout::kRgba ? vzipq_u8(b, a) : vzipq_u8(r, a);
    const uint16x8x2_t p0 = vzipq_u16(vreinterpretq_u16_u8(first.val[0]),
                                      vreinterpretq_u16_u8(second.val[0]));
    const uint16x8x2_t p1 = vzipq_u16(vreinterpretq_u16_u8(first.val[1]),
                                      vreinterpretq_u16_u8(second.val[1]));
    vst1q_u8(out, vreinterpretq_u8_u16(p0.val[0]));
    vst1q_u8(out + 16, vreinterpretq_u8_u16(p0.val[1]));
    vst1q_u8(out + 32, vreinterpretq_u8_u16(p1.val[0]));
    vst1q_u8(out + 48, vreinterpretq_u8_u16(p1.val[1]));
  }
}

// Converts 16 luma bytes with the spread chroma terms and stores 16 pixels.
template <YuvMath M, RgbLayout L>
inline void convert_16(const uint8_t* y, const PairTerms<M>& t, uint8_t* out) {
  const uint8x16x2_t wide = vzipq_u8(vld1q_u8(y), vdupq_n_u8(0));
  const uint16x8_t k149 = vdupq_n_u16(149);
  const uint16x8_t k48 = vdupq_n_u16(48);
  const uint16x8_t m_lo = vmlaq_u16(k48, vreinterpretq_u16_u8(wide.val[0]), k149);
  const uint16x8_t m_hi = vmlaq_u16(k48, vreinterpretq_u16_u8(wide.val[1]), k149);
  store_pixels<L>(out, channel<M>(m_lo, m_hi, t.r, t.lr), channel<M>(m_lo, m_hi, t.g, t.lg),
                  channel<M>(m_lo, m_hi, t.b, t.lb));
}

template <YuvMath M, YuvChroma C, RgbLayout L>
struct RowsNeon {
  static void run(const YuvRgbCoeffs& k, int32_t width, const uint8_t* y_a, const uint8_t* y_b,
                  const uint8_t* chroma, const uint8_t* cr, uint8_t* out_a, uint8_t* out_b) {
    int32_t x = 0;
    if (k.luma == kLuma) {
      const Coeffs kv = {vdupq_n_s16(static_cast<int16_t>(k.cr_r)),
                         vdupq_n_s16(static_cast<int16_t>(k.cr_g)),
                         vdupq_n_s16(static_cast<int16_t>(k.cb_g)),
                         vdupq_n_s16(static_cast<int16_t>(k.cb_b))};
      constexpr ptrdiff_t bpp = kRgbBytes<L>;
      for (; x <= width - kStep; x += kStep) {
        int16x8_t cb_v;
        int16x8_t cr_v;
        load_chroma<C>(chroma, cr, x, &cb_v, &cr_v);
        const PairTerms<M> t = pair_terms<M>(kv, cb_v, cr_v);
        convert_16<M, L>(y_a + x, t, out_a + x * bpp);
        if (y_b != nullptr) {
          convert_16<M, L>(y_b + x, t, out_b + x * bpp);
        }
      }
    }
    yuv_rows_scalar<M, C, L>(k, x, width, y_a, y_b, chroma, cr, out_a, out_b);
  }
};

}  // namespace

ZV_DEFINE_YUV_RGB_KERNELS(neon, RowsNeon)

}  // namespace zv::transform
