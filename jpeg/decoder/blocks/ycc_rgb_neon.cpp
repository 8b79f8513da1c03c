// NEON forms of the YCbCr-to-RGB row converters, 16 pixels per step in
// 128-bit registers; the last width % 16 pixels take the scalar definition,
// so a row ends exactly at output_width.
//
// R' and B' use vqrdmulh on doubled chroma: (2 (2v) c + 2^15) >> 16 equals
// (v c + 2^13) >> 14 exactly, and |2v| <= 256 keeps it far from saturation.
// G' sums two products before rounding, so it is formed in 32-bit lanes from
// the rounding bias and narrowed with a saturating shift: (x + 2^14) >> 15
// (|G'| < 184, never saturating; the plain narrow maps to one x86 pack).
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "platform/neon.h"

namespace zv::jpeg {
namespace {

// One step fills a 128-bit register with luma bytes. The merged loops also rely on it being even,
// so that x / 2 lands exactly on the chroma sample of the step's first pixel.
constexpr uint32_t kStep = 16;

// Signed offsets to add to luma, one lane per chroma pair. They lie within -227..225, so 16-bit
// lanes hold them with room for the luma.
struct Terms {
  int16x8_t r, g, b;
};

// Chroma terms of 8 chroma pairs, given as u = Cb - 128 and v = Cr - 128.
inline Terms chroma_terms_uv(int16x8_t u, int16x8_t v) {
  // All four constants fit in int16_t, so these casts keep their values.
  const int16x8_t k_r = vdupq_n_s16(static_cast<int16_t>(kCrToR));
  const int16x8_t k_b = vdupq_n_s16(static_cast<int16_t>(kCbToB));
  const int16x4_t k_gu = vdup_n_s16(static_cast<int16_t>(kCbToG));
  const int16x4_t k_gv = vdup_n_s16(static_cast<int16_t>(kCrToG));
  // Half of 2^15. Starting both sums from it rounds the combined G' once; rounding each product
  // separately could differ from ycc_chroma by one.
  const int32x4_t round = vdupq_n_s32(1 << 14);
  Terms t;
  // Example: Cr = 228 gives v = 100 and a doubled lane of 200; (2 * 200 * 22971 + 32768) >> 16 =
  // 140, the same as (100 * 22971 + 8192) >> 14 in the scalar form.
  t.r = vqrdmulhq_s16(vaddq_s16(v, v), k_r);
  t.b = vqrdmulhq_s16(vaddq_s16(u, u), k_b);
  int32x4_t lo = vmlal_s16(round, vget_low_s16(u), k_gu);
  lo = vmlal_s16(lo, vget_low_s16(v), k_gv);
  int32x4_t hi = vmlal_s16(round, vget_high_s16(u), k_gu);
  hi = vmlal_s16(hi, vget_high_s16(v), k_gv);
  // The shift itself must not round, as the bias is already in the sum. With u = -28 and v = 100
  // the sum is -2007960, which shifts down to -62.
  t.g = vcombine_s16(vqshrn_n_s32(lo, 15), vqshrn_n_s32(hi, 15));
  return t;
}

// Chroma terms of 8 chroma pairs.
inline Terms chroma_terms(uint8x8_t cb, uint8x8_t cr) {
  // The widening subtraction is unsigned and wraps modulo 2^16; reading the lanes as signed
  // restores the difference. Cb = 100 gives 65508, which is -28.
  const uint8x8_t bias = vdup_n_u8(128);
  return chroma_terms_uv(vreinterpretq_s16_u16(vsubl_u8(cb, bias)),
                         vreinterpretq_s16_u16(vsubl_u8(cr, bias)));
}

// Chroma terms of 16 chroma pairs: samples 0..7 and 8..15, widened by
// zipping with zero.
inline void chroma_terms16(const uint8_t* cb, const uint8_t* cr, Terms* lo, Terms* hi) {
  const int16x8_t bias = vdupq_n_s16(128);
  // The sample must be the first zip operand: it then becomes the low byte of each 16-bit lane,
  // with zero above it. val[0] holds samples 0..7 and val[1] samples 8..15.
  const uint8x16x2_t u = vzipq_u8(vld1q_u8(cb), vdupq_n_u8(0));
  const uint8x16x2_t v = vzipq_u8(vld1q_u8(cr), vdupq_n_u8(0));
  *lo = chroma_terms_uv(vsubq_s16(vreinterpretq_s16_u8(u.val[0]), bias),
                        vsubq_s16(vreinterpretq_s16_u8(v.val[0]), bias));
  *hi = chroma_terms_uv(vsubq_s16(vreinterpretq_s16_u8(u.val[1]), bias),
                        vsubq_s16(vreinterpretq_s16_u8(v.val[1]), bias));
}

// Luma plus term stays within -227..480, so the 16-bit addition cannot overflow, and the unsigned
// narrowing does the clamping of ycc_sat: 200 + 140 = 340 becomes 255.
inline uint8x8_t add_sat(uint8x8_t y, int16x8_t t) {
  return vqmovun_s16(vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(y)), t));
}

// Sixteen pixels as separate colour planes; store16 puts them into the byte order of the layout.
struct Rgb16 {
  uint8x16_t r, g, b;
};

// 16 pixels from 16 lumas and the terms of pixels 0..7 and 8..15.
inline Rgb16 combine(uint8x16_t y, const Terms& lo, const Terms& hi) {
  const uint8x8_t y_lo = vget_low_u8(y);
  const uint8x8_t y_hi = vget_high_u8(y);
  return {vcombine_u8(add_sat(y_lo, lo.r), add_sat(y_hi, hi.r)),
          vcombine_u8(add_sat(y_lo, lo.g), add_sat(y_hi, hi.g)),
          vcombine_u8(add_sat(y_lo, lo.b), add_sat(y_hi, hi.b))};
}

// Terms of 8 pairs spread to 16 pixels: pair i serves pixels 2i and 2i + 1.
inline void spread(const Terms& t, Terms* lo, Terms* hi) {
  // Zipping a vector with itself repeats each lane: t0, t0, t1, t1 and so on. Pairs 0..3 thus land
  // in val[0] for pixels 0..7 and pairs 4..7 in val[1] for pixels 8..15, matching the x / 2 lookup
  // of the scalar form.
  const int16x8x2_t r = vzipq_s16(t.r, t.r);
  const int16x8x2_t g = vzipq_s16(t.g, t.g);
  const int16x8x2_t b = vzipq_s16(t.b, t.b);
  *lo = {r.val[0], g.val[0], b.val[0]};
  *hi = {r.val[1], g.val[1], b.val[1]};
}

// Writes exactly 16 pixels, which is 32, 48 or 64 bytes depending on the layout, so a caller needs
// 16 whole pixels of room left in the row.
template <YccLayout L>
inline void store16(uint8_t* out, const Rgb16& px) {
  constexpr YccPixelOrder o = ycc_pixel_order(L);
  if constexpr (L == YccLayout::kRgb565) {
    // Each channel moves to the top byte of its lane, so that the shift-and-insert steps below can
    // drop its low bits.
    const uint16x8_t r_lo = vshlq_n_u16(vmovl_u8(vget_low_u8(px.r)), 8);
    const uint16x8_t r_hi = vshlq_n_u16(vmovl_u8(vget_high_u8(px.r)), 8);
    const uint16x8_t g_lo = vshlq_n_u16(vmovl_u8(vget_low_u8(px.g)), 8);
    const uint16x8_t g_hi = vshlq_n_u16(vmovl_u8(vget_high_u8(px.g)), 8);
    const uint16x8_t b_lo = vshlq_n_u16(vmovl_u8(vget_low_u8(px.b)), 8);
    const uint16x8_t b_hi = vshlq_n_u16(vmovl_u8(vget_high_u8(px.b)), 8);
    // The first insert keeps the top 5 bits of R and places G below them; the second keeps those
    // 11 bits and places B in the last 5. For R, G, B = 200, 100, 50: 0xC800, then 0xCB20, then
    // 0xCB26, the value ycc_store_pixel packs.
    const uint16x8_t p_lo = vsriq_n_u16(vsriq_n_u16(r_lo, g_lo, 5), b_lo, 11);
    const uint16x8_t p_hi = vsriq_n_u16(vsriq_n_u16(r_hi, g_hi, 5), b_hi, 11);
    // Lane order is memory order on the little-endian targets.
    vst1q_u8(out, vreinterpretq_u8_u16(p_lo));
    vst1q_u8(out + 16, vreinterpretq_u8_u16(p_hi));
  } else if constexpr (o.bytes == 3) {
    // vst3q interleaves val[0], val[1], val[2] as bytes 0, 1, 2 of each pixel, so indexing by byte
    // position is all that separates RGB from BGR.
    uint8x16x3_t v;
    v.val[o.r] = px.r;
    v.val[o.g] = px.g;
    v.val[o.b] = px.b;
    vst3q_u8(out, v);
  } else {
    // Planes indexed by byte position within the pixel. The layouts that reach this branch all
    // have a 0xFF byte, so o.x is a valid index and all four entries get set.
    uint8x16_t p[4];
    p[o.r] = px.r;
    p[o.g] = px.g;
    p[o.b] = px.b;
    p[o.x] = vdupq_n_u8(0xFF);
    // Two zip stages interleave four planes: bytes first, giving p0 p1 and p2 p3 pairs, then
    // 16-bit units, giving p0 p1 p2 p3 for each pixel.
    const uint8x16x2_t a = vzipq_u8(p[0], p[1]);
    const uint8x16x2_t b = vzipq_u8(p[2], p[3]);
    const uint16x8x2_t lo =
        vzipq_u16(vreinterpretq_u16_u8(a.val[0]), vreinterpretq_u16_u8(b.val[0]));
    const uint16x8x2_t hi =
        vzipq_u16(vreinterpretq_u16_u8(a.val[1]), vreinterpretq_u16_u8(b.val[1]));
    // The stores cover pixels 0..3, 4..7, 8..11 and 12..15; lo must come before hi to keep them in
    // order.
    vst1q_u8(out, vreinterpretq_u8_u16(lo.val[0]));
    vst1q_u8(out + 16, vreinterpretq_u8_u16(lo.val[1]));
    vst1q_u8(out + 32, vreinterpretq_u8_u16(hi.val[0]));
    vst1q_u8(out + 48, vreinterpretq_u8_u16(hi.val[1]));
  }
}

// One row with a chroma sample for every pixel. The loop condition bounds the loads as well as the
// stores, so nothing past width is read.
template <YccLayout L>
void plain_row(uint32_t width, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
               uint8_t* out) {
  constexpr uint32_t kBytes = ycc_pixel_order(L).bytes;
  uint32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    Terms lo;
    Terms hi;
    chroma_terms16(cb + x, cr + x, &lo, &hi);
    store16<L>(out + x * kBytes, combine(vld1q_u8(y + x), lo, hi));
  }
  // x is an absolute position, so the row pointers go in unshifted. Width 35 leaves pixels 32..34
  // here; a multiple of 16 leaves none, and a width below 16 is done entirely here.
  ycc_row_scalar<L, false>(x, width, y, cb, cr, out);
}

// One row with a chroma sample for every two pixels. An odd width still needs the sample of its
// last pixel, (width + 1) / 2 in all.
template <YccLayout L>
void merged_row(uint32_t width, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                uint8_t* out) {
  constexpr uint32_t kBytes = ycc_pixel_order(L).bytes;
  uint32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    Terms lo;
    Terms hi;
    // Loads just 8 bytes from each chroma row, the amount 16 pixels use; a 16-byte load could run
    // past the end of a half-width row.
    spread(chroma_terms(vld1_u8(cb + x / 2), vld1_u8(cr + x / 2)), &lo, &hi);
    store16<L>(out + x * kBytes, combine(vld1q_u8(y + x), lo, hi));
  }
  ycc_row_scalar<L, true>(x, width, y, cb, cr, out);
}

// Takes the same arguments as rows_c, with input_row applied to the input planes only, so either
// can fill a table slot.
template <YccLayout L, bool kMerged>
void rows_neon(uint32_t width, uint8_t* const* const* input_buf, uint32_t input_row,
               uint8_t* const* output_buf, int32_t num_rows) {
  for (int32_t k = 0; k < num_rows; ++k) {
    const uint32_t row = input_row + static_cast<uint32_t>(k);
    if constexpr (kMerged) {
      merged_row<L>(width, input_buf[0][row], input_buf[1][row], input_buf[2][row],
                    output_buf[k]);
    } else {
      plain_row<L>(width, input_buf[0][row], input_buf[1][row], input_buf[2][row],
                   output_buf[k]);
    }
  }
}

// Two luma rows over one chroma row. The terms are computed and spread once per step, then
// combined with each luma row.
template <YccLayout L>
void h2v2_neon(uint32_t width, uint8_t* const* const* in, uint8_t* const* out) {
  constexpr uint32_t kBytes = ycc_pixel_order(L).bytes;
  const uint8_t* y0 = in[0][0];
  const uint8_t* cb = in[1][0];
  const uint8_t* cr = in[2][0];
  // The second luma row comes last in the input array, after Cb and Cr.
  const uint8_t* y1 = in[3][0];
  uint32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    Terms lo;
    Terms hi;
    spread(chroma_terms(vld1_u8(cb + x / 2), vld1_u8(cr + x / 2)), &lo, &hi);
    store16<L>(out[0] + x * kBytes, combine(vld1q_u8(y0 + x), lo, hi));
    store16<L>(out[1] + x * kBytes, combine(vld1q_u8(y1 + x), lo, hi));
  }
  ycc_h2v2_scalar<L>(x, width, y0, y1, cb, cr, out[0], out[1]);
}

// Indexed by YccLayout value, so the order must match the enumeration.
template <bool kMerged>
constexpr YccRowsFn kRows[kYccLayouts] = {
    rows_neon<YccLayout::kRgb, kMerged>,  rows_neon<YccLayout::kBgr, kMerged>,
    rows_neon<YccLayout::kRgbx, kMerged>, rows_neon<YccLayout::kBgrx, kMerged>,
    rows_neon<YccLayout::kXbgr, kMerged>, rows_neon<YccLayout::kXrgb, kMerged>,
    rows_neon<YccLayout::kRgb565, kMerged>};

// Filled by position in the member order plain, h2v1, h2v2. The merged RGB565 row function exists
// in kRows<true> but has no slot here, as those tables hold six layouts.
const YccRgbKernels kNeon = {
    {kRows<false>[0], kRows<false>[1], kRows<false>[2], kRows<false>[3], kRows<false>[4],
     kRows<false>[5], kRows<false>[6]},
    {kRows<true>[0], kRows<true>[1], kRows<true>[2], kRows<true>[3], kRows<true>[4],
     kRows<true>[5]},
    {h2v2_neon<YccLayout::kRgb>, h2v2_neon<YccLayout::kBgr>, h2v2_neon<YccLayout::kRgbx>,
     h2v2_neon<YccLayout::kBgrx>, h2v2_neon<YccLayout::kXbgr>, h2v2_neon<YccLayout::kXrgb>}};

}  // namespace

const YccRgbKernels& ycc_rgb_kernels_neon() { return kNeon; }

}  // namespace zv::jpeg

// The exported converters: the NEON forms.
#define ZV_YCC_ROWS_EXPORT(name, layout, merged)                                             \
  void name(uint32_t w, uint8_t* const* const* in, uint32_t row, uint8_t* const* out,        \
            int32_t n) {                                                                     \
    zv::jpeg::ycc_rgb_kernels_neon().merged[static_cast<int>(zv::jpeg::YccLayout::layout)]( \
        w, in, row, out, n);                                                                 \
  }
// The layout must not be kRgb565: its value 6 is one past the end of the h2v2 table.
#define ZV_YCC_H2V2_EXPORT(name, layout)                                                        \
  void name(uint32_t w, uint8_t* const* const* in, uint8_t* const* out) {                      \
    zv::jpeg::ycc_rgb_kernels_neon().h2v2[static_cast<int>(zv::jpeg::YccLayout::layout)](w, in, \
                                                                                         out);  \
  }

// The third argument names the table member to call, plain or h2v1, and the layout picks the entry
// in it.
ZV_YCC_ROWS_EXPORT(ycc_rgb_convert_neon, kRgb, plain)
ZV_YCC_ROWS_EXPORT(ycc_bgr_convert_neon, kBgr, plain)
ZV_YCC_ROWS_EXPORT(ycc_rgbx_convert_neon, kRgbx, plain)
ZV_YCC_ROWS_EXPORT(ycc_bgrx_convert_neon, kBgrx, plain)
ZV_YCC_ROWS_EXPORT(ycc_xbgr_convert_neon, kXbgr, plain)
ZV_YCC_ROWS_EXPORT(ycc_xrgb_convert_neon, kXrgb, plain)
ZV_YCC_ROWS_EXPORT(ycc_rgb565_convert_neon, kRgb565, plain)
ZV_YCC_ROWS_EXPORT(ycc_rgb_h2v1_merged_neon, kRgb, h2v1)
ZV_YCC_ROWS_EXPORT(ycc_bgr_h2v1_merged_neon, kBgr, h2v1)
ZV_YCC_ROWS_EXPORT(ycc_rgbx_h2v1_merged_neon, kRgbx, h2v1)
ZV_YCC_ROWS_EXPORT(ycc_bgrx_h2v1_merged_neon, kBgrx, h2v1)
ZV_YCC_ROWS_EXPORT(ycc_xbgr_h2v1_merged_neon, kXbgr, h2v1)
ZV_YCC_ROWS_EXPORT(ycc_xrgb_h2v1_merged_neon, kXrgb, h2v1)
ZV_YCC_H2V2_EXPORT(ycc_rgb_h2v2_merged_neon, kRgb)
ZV_YCC_H2V2_EXPORT(ycc_bgr_h2v2_merged_neon, kBgr)
ZV_YCC_H2V2_EXPORT(ycc_rgbx_h2v2_merged_neon, kRgbx)
ZV_YCC_H2V2_EXPORT(ycc_bgrx_h2v2_merged_neon, kBgrx)
ZV_YCC_H2V2_EXPORT(ycc_xbgr_h2v2_merged_neon, kXbgr)
ZV_YCC_H2V2_EXPORT(ycc_xrgb_h2v2_merged_neon, kXrgb)
