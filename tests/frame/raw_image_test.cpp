// Raw image record: buffer size per colour format, limits, overflowing sizes
// and allocation failures. Alpha blend: refusals, placement, the closed-form
// per-channel result, and the NEON kernels against their scalar twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/blend_kernels.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "frame/raw_image.h"
#include "tests/common/buffers.h"
#include "tests/common/scalar.h"
#include "zorvi/zorvikivo_image.h"

namespace {

using zv::frame::BlendRowFn;

// Tests store this in the error word before a call and expect it back where the call must report
// nothing, which covers both success and the failures that return without a code.
constexpr int32_t kUntouched = 99;  // error-word sentinel

using Bytes = std::vector<uint8_t>;

// Takes the low byte of one generator draw per output byte. The generator is passed by reference,
// so successive calls continue one sequence; with the tests' fixed seeds, adding or reordering
// calls changes all data drawn afterwards.
Bytes random_bytes(size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Alpha bytes biased to the extremes 0 and 255.
void spice_alpha(Bytes& overlay, int pixel_bytes, int alpha_at, std::mt19937& rng) {
  // Steps from alpha byte to alpha byte, so colour bytes are never altered. Of the eight equally
  // likely values of r, 0 forces transparent and 1 forces opaque; the other six keep the random
  // alpha already there. One draw is used per pixel whatever the outcome.
  for (size_t i = alpha_at; i < overlay.size(); i += pixel_bytes) {
    const uint32_t r = rng() % 8;
    if (r == 0) overlay[i] = 0;
    if (r == 1) overlay[i] = 255;
  }
}

// The closed form: floor(b (256 - a) / 256) + floor(o (a + 1) / 256).
uint32_t expected_channel(uint32_t b, uint32_t o, uint32_t a) {
  // Both terms are floored separately, so summing before dividing could give one more. With b =
  // 200, o = 100, a = 128: 200 * 128 / 256 = 100 and 100 * 129 / 256 = 50, giving 150. At a = 0
  // the result is exactly b, at a = 255 exactly o. The sum is at most 255 * 257 / 256, below 256,
  // so narrowing to a byte needs no clamp.
  return b * (256 - a) / 256 + o * (a + 1) / 256;
}

// Closed-form reference of one whole blend on packed images.
void reference_blend(const Bytes& overlay, Bytes& base, int ow, int oh, int bw, int x, int y,
                     int mode) {
  for (int j = 0; j < oh; ++j) {
    for (int i = 0; i < ow; ++i) {
      // Pixel index, not byte index; it is scaled by the pixel size at each use. Rows follow each
      // other without padding, so bw serves as the stride. The overlay has its own index because
      // its rows are only ow pixels long.
      const size_t bi = (static_cast<size_t>(y + j) * bw + x + i);
      const size_t oi = static_cast<size_t>(j) * ow + i;
      if (mode == ZORVIKIVO_BLEND_RGB888) {
        // In this mode an overlay pixel is three colour bytes followed by alpha, while a base
        // pixel is three bytes without alpha.
        const uint8_t* o = &overlay[oi * 4];
        for (int c = 0; c < 3; ++c) base[bi * 3 + c] = expected_channel(base[bi * 3 + c], o[c], o[3]);
        continue;
      }
      // An overlay pixel here is a 16-bit colour, low byte first, then one alpha byte. The base
      // holds the same 16-bit colour alone.
      const uint8_t* o = &overlay[oi * 3];
      const uint32_t ov = o[0] | o[1] << 8;
      const uint32_t bv = base[bi * 2] | base[bi * 2 + 1] << 8;
      // Each field is shifted up to an 8-bit scale, blended, then shifted back down, dropping the
      // low bits. Red 25 under 12 at alpha 128 becomes 200 under 96: 100 + 48 = 148, and 148 >> 3
      // = 18. The vacated low bits stay zero, so 31 widens to 248, not 255.
      const uint32_t r = expected_channel((bv >> 11) << 3, (ov >> 11) << 3, o[2]) >> 3;
      const uint32_t g = expected_channel(((bv >> 5) & 63) << 2, ((ov >> 5) & 63) << 2, o[2]) >> 2;
      const uint32_t b = expected_channel((bv & 31) << 3, (ov & 31) << 3, o[2]) >> 3;
      const uint32_t out = r << 11 | g << 5 | b;
      base[bi * 2] = static_cast<uint8_t>(out);
      base[bi * 2 + 1] = static_cast<uint8_t>(out >> 8);
    }
  }
}

::testing::AssertionResult same_bytes(const uint8_t* got, const uint8_t* want, size_t n,
                                      int pixel_bytes) {
  // Stops at the first mismatch to keep the failure message short. With n = 0 neither pointer is
  // read, which the zero-count kernel case relies on. The pixel size only affects the pixel number
  // in the message.
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << " (pixel " << i / pixel_bytes << "): got "
             << int{got[i]} << ", want " << int{want[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

using zv::test::PageEndBuffer;
using zv::test::ScopedForceScalar;

// ---------------------------------------------------------------------------
// Raw image record

struct SizeCase {
  int32_t width, height, format;
  uint64_t bytes;
  // Format expected in the finished record: the requested one when it is recognised, otherwise 0.
  // The test also derives the expected known flag by comparing this with the requested format.
  int32_t stored_format;
};

TEST(RawImage, BufferSizePerFormatAndZeroFilledRecord) {
  // Odd dimensions exercise the rounding. For format 2 at 3 x 3, the 9 luma bytes are followed by
  // 2 chroma rows of 4 bytes, 17 in total. For format 17 at width 3, a row of 6 bytes rounds up to
  // 8. The last row sits exactly on the largest accepted width.
  const SizeCase cases[] = {
      {3, 3, 2, 9 + 4 * 2, 2},      // 4:2:0: chroma rows of the even-rounded width
      {3, 2, 17, 8 * 2, 17},        // YUYV: 2w rounded up to 4
      {1, 5, 17, 4 * 5, 17},
      {6, 4, 17, 12 * 4, 17},
      {5, 1, 18, 5 + 6 * 1, 18},
      {4, 4, 19, 16 + 4 * 2, 19},
      {7, 3, 0, 7 * 3 * 2, 0},
      {7, 3, 3, 42, 3},
      {7, 3, 14, 42, 14},
      {7, 3, 1, 7 * 3 * 3, 1},
      {7, 3, 6, 63, 6},
      {7, 3, 15, 63, 15},
      {7, 3, 4, 21, 4},
      {7, 3, 5, 7 * 3 * 4, 5},
      {7, 3, 7, 84, 7},
      {7, 3, 8, 84, 8},
      {7, 3, 9, 42, 0},             // not a raw format: w x h x 2, format 0
      {7, 3, 13, 42, 0},
      {7, 3, -1, 42, 0},
      {50000, 1, 7, 200000, 7},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
    // Starts false, so a recognised format passes only if the call really sets the flag.
    bool known = false;
    EXPECT_EQ(zv::frame::raw_image_buffer_size(c.width, c.height, c.format, &known), c.bytes);
    EXPECT_EQ(known, c.stored_format == c.format);
    zv_set_codec_error(kUntouched);
    ZORVIKIVO_RawInfo* raw = ZORVIKIVO_CreateRawInfo(c.width, c.height, c.format);
    ASSERT_NE(raw, nullptr);
    // An unrecognised format is reported but not refused: the error word is set, yet a record with
    // a usable buffer still comes back. Callers therefore cannot take a non-null result as proof
    // that the format was accepted.
    EXPECT_EQ(zv_get_codec_error(), known ? kUntouched : kZvCodecErrorBadColorFormat);
    EXPECT_EQ(raw->width, c.width);
    EXPECT_EQ(raw->height, c.height);
    EXPECT_EQ(raw->format, c.stored_format);
    EXPECT_EQ(raw->tag, 2);
    ASSERT_NE(raw->data, nullptr);
    const Bytes zeros(c.bytes, 0);
    EXPECT_EQ(std::memcmp(raw->data, zeros.data(), c.bytes), 0);
    ZORVIKIVO_DestroyRawInfo(raw);
  }
  // Destroying a null record has to be accepted as a no-op.
  ZORVIKIVO_DestroyRawInfo(nullptr);
}

TEST(RawImage, SizeLimitsAndAllocationFailures) {
  struct Limit {
    int32_t width, height, error;
  };
  // Two kinds of refusal. Zero or negative dimensions set the bad-size code, while dimensions
  // above 50000 return null and leave the error word alone. The 50001 rows pin the limit from
  // above.
  const Limit refused[] = {
      {0, 5, kZvCodecErrorBadSize},     {5, 0, kZvCodecErrorBadSize},
      {-3, 5, kZvCodecErrorBadSize},    {5, INT32_MIN, kZvCodecErrorBadSize},
      {50001, 5, kUntouched},           {5, 50001, kUntouched},
      {INT32_MAX, INT32_MAX, kUntouched},
  };
  for (const Limit& c : refused) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    zv_set_codec_error(kUntouched);
    EXPECT_EQ(ZORVIKIVO_CreateRawInfo(c.width, c.height, 7), nullptr);
    EXPECT_EQ(zv_get_codec_error(), c.error);
  }

  zv_set_codec_error(kUntouched);
  // The argument picks which allocation fails, counted from 1. The two cases thus also fix the
  // order: record first, pixel buffer second. Each failure reports differently, so swapping the
  // allocations would break the test.
  zv::frame::os_fail_malloc_at(1);  // the record
  EXPECT_EQ(ZORVIKIVO_CreateRawInfo(4, 4, 7), nullptr);
  EXPECT_EQ(zv_get_codec_error(), kZvCodecErrorMissingArgument);
  zv_set_codec_error(kUntouched);
  zv::frame::os_fail_malloc_at(2);  // the pixel buffer: no code
  EXPECT_EQ(ZORVIKIVO_CreateRawInfo(4, 4, 7), nullptr);
  EXPECT_EQ(zv_get_codec_error(), kUntouched);
  // Ends the injected failure so that it does not carry over into later tests. The checks above
  // are EXPECTs, so this line is reached even when one of them fails.
  zv::frame::os_fail_malloc_at(0);
}

TEST(RawImage, LargestSizesAreComputedWithoutWrapping) {
  bool known = false;
  // 32-bit products would wrap to a far smaller buffer on the ARM target.
  EXPECT_EQ(zv::frame::raw_image_buffer_size(50000, 50000, 7, &known), 10'000'000'000u);
  EXPECT_EQ(zv::frame::raw_image_buffer_size(50000, 50000, 1, &known), 7'500'000'000u);
  // 2.5e9 luma bytes plus half as many chroma bytes. This fits in 32 unsigned bits, though not in
  // a signed int, which is why format 2 is absent from the refusal list below.
  EXPECT_EQ(zv::frame::raw_image_buffer_size(50000, 50000, 2, &known), 3'750'000'000u);
  EXPECT_EQ(zv::frame::raw_image_buffer_size(50000, 50000, 17, &known), 5'000'000'000u);
  // 46341 is the smallest square side whose two-byte image exceeds 2^32 bytes. A wrapped product
  // would be 4294976562 - 4294967296 = 9266 bytes for an image of over two billion pixels.
  EXPECT_EQ(zv::frame::raw_image_buffer_size(46341, 46341, 0, &known), 4'294'976'562u);
  // Only where size_t has 32 bits is refusal certain. On wider targets these calls could really
  // try to allocate gigabytes, so they are not made.
  if (sizeof(size_t) == 4) {
    // Sizes size_t cannot hold are refused rather than allocated short.
    for (int32_t format : {7, 1, 17, 0}) {
      SCOPED_TRACE(format);
      EXPECT_EQ(ZORVIKIVO_CreateRawInfo(50000, 50000, format), nullptr);
    }
    EXPECT_EQ(ZORVIKIVO_CreateRawInfo(46341, 46341, 0), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Blend

TEST(Blend, RefusalsInOrderLeaveTheBaseUntouched) {
  // The overlay is opaque 0xFF and the base 0x11, so any pixel blended by mistake changes the base
  // and shows up in the comparison with the saved copy.
  Bytes overlay(4 * 4 * 4, 0xFF);
  Bytes base(10 * 6 * 3, 0x11);
  const Bytes before = base;
  struct Refusal {
    const char* name;
    bool null_overlay, null_base;
    int32_t ow, oh, bw, bh, x, y, mode;
    int32_t error;
  };
  // Rows with two faults fix the order of checks: null pointers, then mode, then bounds. The
  // wrapping rows need a sum wider than 32 bits, since INT32_MAX + 2 would turn negative and look
  // in range. The last row shows that bounds are checked before an empty overlay is accepted: 11 +
  // 0 is already past 10.
  const Refusal cases[] = {
      {"null overlay", true, false, 2, 2, 10, 6, 0, 0, 5, kZvCodecErrorMissingArgument},
      {"null base", false, true, 2, 2, 10, 6, 0, 0, 6, kZvCodecErrorMissingArgument},
      {"null before mode", true, true, 2, 2, 10, 6, 0, 0, 4, kZvCodecErrorMissingArgument},
      {"mode 4", false, false, 2, 2, 10, 6, 0, 0, 4, kZvCodecErrorBadBlendMode},
      {"mode 7", false, false, 2, 2, 10, 6, 0, 0, 7, kZvCodecErrorBadBlendMode},
      {"mode before bounds", false, false, 2, 2, 10, 6, 9, 0, 0, kZvCodecErrorBadBlendMode},
      {"one past the right edge", false, false, 4, 2, 10, 6, 7, 0, 5, kZvCodecErrorBadSize},
      {"one past the bottom", false, false, 2, 4, 10, 6, 0, 3, 6, kZvCodecErrorBadSize},
      {"negative x", false, false, 2, 2, 10, 6, -1, 0, 5, kZvCodecErrorBadSize},
      {"negative y", false, false, 2, 2, 10, 6, 0, -2, 5, kZvCodecErrorBadSize},
      {"x + width wraps", false, false, 2, 2, 10, 6, INT32_MAX, 0, 5, kZvCodecErrorBadSize},
      {"y + height wraps", false, false, 2, INT32_MAX, 10, 6, 0, 1, 6, kZvCodecErrorBadSize},
      {"empty overlay past the edge", false, false, 0, 2, 10, 6, 11, 0, 5, kZvCodecErrorBadSize},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    zv_set_codec_error(kUntouched);
    EXPECT_EQ(ZORVIKIVO_CODEC_Blend(c.null_overlay ? nullptr : overlay.data(),
                                    c.null_base ? nullptr : base.data(), c.ow, c.oh, c.bw, c.bh,
                                    c.x, c.y, c.mode),
              0);
    EXPECT_EQ(zv_get_codec_error(), c.error);
    EXPECT_EQ(base, before);
  }
  // An empty overlay inside the base: done, nothing changed, no code.
  for (auto [ow, oh] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{3, -4}}) {
    zv_set_codec_error(kUntouched);
    // Returns 1, as a finished blend does. A negative height counts as empty rather than as a bad
    // size.
    EXPECT_EQ(ZORVIKIVO_CODEC_Blend(overlay.data(), base.data(), ow, oh, 10, 6, 1, 1, 5), 1);
    EXPECT_EQ(zv_get_codec_error(), kUntouched);
    EXPECT_EQ(base, before);
  }
}

TEST(Blend, OverlayLandsOnExactlyItsRectangle) {
  // A 2 x 2 overlay at (3, 1) on a 5 x 4 base; 200 under 100 at alpha 128 gives 150.
  for (int mode : {ZORVIKIVO_BLEND_RGB888, ZORVIKIVO_BLEND_RGB565}) {
    SCOPED_TRACE(mode);
    const int bb = mode == ZORVIKIVO_BLEND_RGB888 ? 3 : 2;
    // RGB888: 200 under 100. RGB565: fields 25, 50, 25 (8-bit 200) under
    // 12, 25, 12 (96, 100, 96).
    const uint16_t b565 = 25 << 11 | 50 << 5 | 25;
    const uint16_t o565 = 12 << 11 | 25 << 5 | 12;
    // The 16-bit colours are stored low byte first, matching how the reference blend reads them.
    const Bytes base_pixel = mode == ZORVIKIVO_BLEND_RGB888
                                 ? Bytes{200, 200, 200}
                                 : Bytes{uint8_t(b565 & 0xFF), uint8_t(b565 >> 8)};
    const Bytes overlay_pixel = mode == ZORVIKIVO_BLEND_RGB888
                                    ? Bytes{100, 100, 100, 128}
                                    : Bytes{uint8_t(o565 & 0xFF), uint8_t(o565 >> 8), 128};
    Bytes base;
    Bytes overlay;
    for (int i = 0; i < 5 * 4; ++i) base.insert(base.end(), base_pixel.begin(), base_pixel.end());
    for (int i = 0; i < 2 * 2; ++i) {
      overlay.insert(overlay.end(), overlay_pixel.begin(), overlay_pixel.end());
    }
    const Bytes before = base;
    ASSERT_EQ(ZORVIKIVO_CODEC_Blend(overlay.data(), base.data(), 2, 2, 5, 4, 3, 1, mode), 1);
    for (int py = 0; py < 4; ++py) {
      for (int px = 0; px < 5; ++px) {
        // No upper bound on px is needed: the overlay covers columns 3 and 4, and 4 is the last
        // column of the base. An overlay ending exactly on the right edge must therefore be
        // accepted.
        const bool inside = px >= 3 && py >= 1 && py <= 2;
        const size_t at = (static_cast<size_t>(py) * 5 + px) * bb;
        // Works because every blended pixel here must differ from the uniform base. With equal
        // colours, a missed pixel could not be told from a blended one.
        const bool changed = std::memcmp(&base[at], &before[at], bb) != 0;
        EXPECT_EQ(changed, inside) << "pixel (" << px << ", " << py << ")";
        if (!inside) continue;
        if (mode == ZORVIKIVO_BLEND_RGB888) {
          EXPECT_EQ(base[at], 150);
        } else {
          // 200 and 96 -> 148 (field 18); 200 and 100 -> 150 (field 37).
          const uint16_t v = base[at] | base[at + 1] << 8;
          EXPECT_EQ(v, 18 << 11 | 37 << 5 | 18);
        }
      }
    }
  }
}

TEST(Blend, AlphaZeroKeepsTheBaseAndAlpha255CopiesTheOverlay) {
  std::mt19937 rng(7);
  // An odd width, so a kernel working in steps of 8 or 16 pixels also has leftover pixels to
  // handle.
  constexpr int kW = 37;
  for (int mode : {ZORVIKIVO_BLEND_RGB888, ZORVIKIVO_BLEND_RGB565}) {
    SCOPED_TRACE(mode);
    const int bb = mode == ZORVIKIVO_BLEND_RGB888 ? 3 : 2;
    const int ob = mode == ZORVIKIVO_BLEND_RGB888 ? 4 : 3;
    for (int alpha : {0, 255}) {
      SCOPED_TRACE(alpha);
      Bytes overlay = random_bytes(kW * ob, rng);
      // Alpha is the last byte of the overlay pixel in both layouts.
      for (int i = 0; i < kW; ++i) overlay[i * ob + ob - 1] = static_cast<uint8_t>(alpha);
      Bytes base = random_bytes(kW * bb, rng);
      Bytes want = base;
      if (alpha == 255) {
        // The colour bytes of the overlay have the same order as the base, so a plain copy of bb
        // bytes is the expected result. It is exact for RGB565 too, since widening a field and
        // narrowing it again returns the same value.
        for (int i = 0; i < kW; ++i) std::memcpy(&want[i * bb], &overlay[i * ob], bb);
      }
      ASSERT_EQ(ZORVIKIVO_CODEC_Blend(overlay.data(), base.data(), kW, 1, kW, 1, 0, 0, mode), 1);
      EXPECT_TRUE(same_bytes(base.data(), want.data(), want.size(), bb));
    }
  }
}

TEST(Blend, VectorAndScalarPathsEqualTheClosedFormAtEveryWidthAndPlace) {
  std::mt19937 rng(2026);
  // Clustered around multiples of 16, one below, equal and one above, to reach whole blocks as
  // well as short and long tails.
  const int widths[] = {1,  2,  3,  7,  15, 16, 17, 23, 31, 32, 33,
                        40, 47, 48, 49, 63, 64, 65, 100, 257};
  for (int mode : {ZORVIKIVO_BLEND_RGB888, ZORVIKIVO_BLEND_RGB565}) {
    const int bb = mode == ZORVIKIVO_BLEND_RGB888 ? 3 : 2;
    const int ob = mode == ZORVIKIVO_BLEND_RGB888 ? 4 : 3;
    for (int ow : widths) {
      for (auto [x, y, oh] : {std::tuple{0, 0, 1}, std::tuple{5, 2, 3}, std::tuple{1, 1, 2}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " width " << ow << " at (" << x
                                          << ", " << y << ") height " << oh);
        // The base is larger than the overlay by three columns on the right and one row below,
        // besides the x columns and y rows before it. The whole base is compared, so writes
        // outside the rectangle are caught as well.
        const int bw = ow + x + 3;
        const int bh = oh + y + 1;
        Bytes overlay = random_bytes(static_cast<size_t>(ow) * oh * ob, rng);
        spice_alpha(overlay, ob, ob - 1, rng);
        const Bytes base0 = random_bytes(static_cast<size_t>(bw) * bh * bb, rng);
        Bytes want = base0;
        reference_blend(overlay, want, ow, oh, bw, x, y, mode);
        for (bool scalar : {true, false}) {
          SCOPED_TRACE(scalar ? "scalar" : "vector");
          // Holds the kernel choice for this iteration only and has to stay alive across the blend
          // call.
          const ScopedForceScalar kernels(scalar);
          // The blend writes in place, so each path starts from its own copy of the same base.
          Bytes base = base0;
          ASSERT_EQ(ZORVIKIVO_CODEC_Blend(overlay.data(), base.data(), ow, oh, bw, bh, x, y, mode), 1);
          ASSERT_TRUE(same_bytes(base.data(), want.data(), want.size(), bb));
        }
      }
    }
  }
}

TEST(Blend, ImagesSharingMemoryGiveTheScalarResult) {
  std::mt19937 rng(11);
  for (int mode : {ZORVIKIVO_BLEND_RGB888, ZORVIKIVO_BLEND_RGB565}) {
    for (size_t shift : {0, 5, 64}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " overlay at base + " << shift);
      constexpr int kW = 40, kH = 3;
      // Sized for the largest case: 40 * 3 * 4 = 480 overlay bytes starting at offset 64 end
      // exactly at 544.
      const Bytes memory0 = random_bytes(kW * kH * 4 + 64, rng);
      Bytes results[2];
      for (bool scalar : {true, false}) {
        const ScopedForceScalar kernels(scalar);
        Bytes memory = memory0;
        ASSERT_EQ(ZORVIKIVO_CODEC_Blend(memory.data() + shift, memory.data(), kW, kH, kW, kH, 0,
                                        0, mode),
                  1);
        // Scalar goes to slot 0 and serves as the reference for slot 1. The full block is
        // compared, including bytes beyond the base image. The pixel size passed below is 1
        // because base and overlay pixels of different sizes overlap in it.
        results[scalar ? 0 : 1] = memory;
      }
      EXPECT_TRUE(same_bytes(results[1].data(), results[0].data(), results[0].size(), 1));
    }
  }
}

TEST(BlendKernels, NeonRowsEqualScalarTwinsUpToThePageEnd) {
  struct Pair {
    const char* name;
    BlendRowFn scalar, neon;
    int base_bytes, overlay_bytes;
  };
  const Pair pairs[] = {
      {"rgb888", zv::frame::blend_rgb888_row_c, zv::frame::blend_rgb888_row_neon, 3, 4},
      {"rgb565", zv::frame::blend_rgb565_row_c, zv::frame::blend_rgb565_row_neon, 2, 3},
  };
  std::mt19937 rng(99);
  for (const Pair& p : pairs) {
    // Covers the empty row, then every possible leftover count after zero, one and two full vector
    // steps, and finally three full steps with and without one extra pixel.
    for (int32_t n = 0; n <= 3 * zv::frame::kBlendVectorPixels + 1; ++n) {
      SCOPED_TRACE(::testing::Message() << p.name << " count " << n);
      Bytes overlay = random_bytes(static_cast<size_t>(n) * p.overlay_bytes, rng);
      spice_alpha(overlay, p.overlay_bytes, p.overlay_bytes - 1, rng);
      const Bytes base0 = random_bytes(static_cast<size_t>(n) * p.base_bytes, rng);
      Bytes want = base0;
      p.scalar(overlay.data(), want.data(), n);

      // Sized to the exact byte count, so the last pixel ends where the buffer ends. A kernel that
      // loads or stores a whole vector over a short tail would run past it, which a roomier heap
      // buffer could hide.
      PageEndBuffer ov(overlay.size());
      PageEndBuffer bs(base0.size());
      std::copy(overlay.begin(), overlay.end(), ov.data());
      std::copy(base0.begin(), base0.end(), bs.data());
      // Called directly rather than through the dispatcher, so the RGB888 NEON body is tested even
      // on targets where dispatch picks the scalar row for it.
      p.neon(ov.data(), bs.data(), n);
      ASSERT_TRUE(same_bytes(bs.data(), want.data(), want.size(), p.base_bytes));
    }
  }
}

// The blend family's one dispatch point obeys the force-scalar switch (on
// x86 the RGB888 row keeps its scalar twin, faster there than the NEON body
// through SIMDe).
TEST(BlendKernels, DispatchObeysTheForceScalarSwitch) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  const BlendRowFn vector_rgb888 = zv::frame::blend_rgb888_row_neon;
#else
  const BlendRowFn vector_rgb888 = zv::frame::blend_rgb888_row_c;
#endif
  for (bool scalar : {true, false}) {
    const ScopedForceScalar mode(scalar);
    const zv::frame::BlendKernels k = zv::frame::select_blend();
    // Compares function pointers, not pixels: both kernels give identical bytes, so output alone
    // could not reveal which one was selected.
    EXPECT_EQ(k.rgb888, scalar ? zv::frame::blend_rgb888_row_c : vector_rgb888);
    EXPECT_EQ(k.rgb565, scalar ? zv::frame::blend_rgb565_row_c : zv::frame::blend_rgb565_row_neon);
  }
}

}  // namespace
