// NEON RGB-to-YCbCr rows, box filter and pair split. Pixels are taken 16 at a time as
// four vectors of four 32-bit pixels, split into channels with masks and
// shifts and converted in 32-bit lanes; the last width % 16 pixels take the
// scalar definition.
#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "platform/neon.h"

namespace zv::jpegenc {
namespace {

// Produces the same bytes as the scalar rows, 16 outputs at a time. For colour, xrgb_row loads 64
// bytes, convert4 turns every four pixels into three vectors of fixed-point sums, and pack16
// gathers sixteen result bytes for one store per plane. The vector loops run only while 16 whole
// outputs remain and scalar loops finish the row, so nothing is read or written beyond it.
constexpr uint32_t kStep = 16;

// The sums stay unshifted because pack16 joins the shift by 16 with its first narrowing.
struct Ycc4 {
  uint32x4_t y, cb, cr;  // results in bits 16..23
};

template <int kShift>
inline uint32x4_t channel(uint32x4_t px) {
  const uint32x4_t mask = vdupq_n_u32(0xFF);
  // vshrq_n_u32 takes shift counts from 1 to 32, so the channel at bit 0 needs its own branch, and
  // if constexpr keeps a shift by 0 from being instantiated.
  if constexpr (kShift == 0) {
    return vandq_u32(px, mask);
  } else {
    return vandq_u32(vshrq_n_u32(px, kShift), mask);
  }
}

template <int kRShift, int kBShift>
inline Ycc4 convert4(uint32x4_t px) {
  const uint32x4_t r = channel<kRShift>(px);
  const uint32x4_t g = channel<8>(px);
  const uint32x4_t b = channel<kBShift>(px);
  Ycc4 o;
  // The three weights add up to 65536, so white gives 255 * 65536 + 32768, which is 255 after the
  // shift.
  o.y = vmlaq_u32(vmlaq_u32(vmlaq_u32(vdupq_n_u32(32768), r, vdupq_n_u32(19595)), g,
                            vdupq_n_u32(38470)),
                  b, vdupq_n_u32(7471));
  const uint32x4_t bias = vdupq_n_u32((128u << 16) + 32767u);
  // The lanes are unsigned, yet the total never drops below zero: with r = g = 255 and b = 0 it is
  // 8421375 - 8355840 = 65535, giving 0. With only b = 255 it is 16777215, giving 255; a bias
  // larger by one would reach 256 and wrap to 0 in the byte.
  o.cb = vmlsq_u32(vmlsq_u32(vmlaq_u32(bias, b, vdupq_n_u32(32768)), r, vdupq_n_u32(11059)), g,
                   vdupq_n_u32(21709));
  o.cr = vmlsq_u32(vmlsq_u32(vmlaq_u32(bias, r, vdupq_n_u32(32768)), g, vdupq_n_u32(27439)), b,
                   vdupq_n_u32(5329));
  return o;
}

// Bits 16..23 of four vectors of four lanes as 16 bytes.
inline uint8x16_t pack16(uint32x4_t a, uint32x4_t b, uint32x4_t c, uint32x4_t d) {
  // The sums fit in 24 bits, so after the shift each lane is at most 255 and the second narrowing
  // drops only zeros.
  const uint16x8_t lo = vcombine_u16(vshrn_n_u32(a, 16), vshrn_n_u32(b, 16));
  const uint16x8_t hi = vcombine_u16(vshrn_n_u32(c, 16), vshrn_n_u32(d, 16));
  return vcombine_u8(vmovn_u16(lo), vmovn_u16(hi));
}

template <int kRShift, int kBShift>
void xrgb_row(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  uint32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const uint8_t* p = in + 4 * x;
    const Ycc4 a = convert4<kRShift, kBShift>(vreinterpretq_u32_u8(vld1q_u8(p)));
    const Ycc4 b = convert4<kRShift, kBShift>(vreinterpretq_u32_u8(vld1q_u8(p + 16)));
    const Ycc4 c = convert4<kRShift, kBShift>(vreinterpretq_u32_u8(vld1q_u8(p + 32)));
    const Ycc4 d = convert4<kRShift, kBShift>(vreinterpretq_u32_u8(vld1q_u8(p + 48)));
    vst1q_u8(y + x, pack16(a.y, b.y, c.y, d.y));
    vst1q_u8(cb + x, pack16(a.cb, b.cb, c.cb, d.cb));
    vst1q_u8(cr + x, pack16(a.cr, b.cr, c.cr, d.cr));
  }
  for (; x < width; ++x) {
    const uint8_t* p = in + 4 * x;
    // Dividing the shift by 8 turns it into a byte index, so 16 becomes byte 2.
    rgb_to_ycc(p[kRShift / 8], p[1], p[kBShift / 8], y + x, cb + x, cr + x);
  }
}

}  // namespace

// Pixels are little-endian words: byte 0 in bits 0..7.
void rgbx_ycc_row_neon(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  xrgb_row<0, 16>(width, in, y, cb, cr);
}

void bgrx_ycc_row_neon(uint32_t width, const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  xrgb_row<16, 0>(width, in, y, cb, cr);
}

void box_row_neon(uint32_t out_width, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  static const uint16_t kBias[8] = {1, 2, 1, 2, 1, 2, 1, 2};
  const uint16x8_t bias = vld1q_u16(kBias);
  uint32_t x = 0;
  for (; x + 16 <= out_width; x += 16) {
    // vpaddlq_u8 adds neighbouring bytes into 16-bit lanes; both rows together reach at most 1020,
    // so nothing overflows.
    const uint16x8_t s0 = vaddq_u16(vpaddlq_u8(vld1q_u8(a + 2 * x)), vpaddlq_u8(vld1q_u8(b + 2 * x)));
    const uint16x8_t s1 =
        vaddq_u16(vpaddlq_u8(vld1q_u8(a + 2 * x + 16)), vpaddlq_u8(vld1q_u8(b + 2 * x + 16)));
    // x is a multiple of 16 here, so the 1, 2 pattern of bias lines up with even and odd outputs,
    // as in the scalar tail.
    vst1q_u8(out + x, vcombine_u8(vshrn_n_u16(vaddq_u16(s0, bias), 2),
                                  vshrn_n_u16(vaddq_u16(s1, bias), 2)));
  }
  for (; x < out_width; ++x) {
    const uint32_t sum = a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1);
    out[x] = static_cast<uint8_t>(sum >> 2);
  }
}

void split_pairs_neon(uint32_t count, const uint8_t* pairs, uint8_t* first, uint8_t* second) {
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16x2_t v = vld2q_u8(pairs + 2 * i);
    vst1q_u8(first + i, v.val[0]);
    vst1q_u8(second + i, v.val[1]);
  }
  for (; i < count; ++i) {
    first[i] = pairs[2 * i];
    second[i] = pairs[2 * i + 1];
  }
}

}  // namespace zv::jpegenc
