// The transparency rule on hand-computed pixels, for every way a PNG
// carries transparency, and the crop form of the column selection.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_reader.h"
#include "codecs/premultiply_kernels.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "tests/common/scalar.h"
#include "zorvi/zpng_decode.h"

namespace zv::test {
namespace {

// The 0x77 pre-fill makes bytes the decoder leaves alone show up in the comparison. The buffer has
// four bytes per pixel, so it suits only 32-bit formats. A failed decode is recorded with EXPECT
// and the buffer is still returned.
PngBytes decode(const PngBytes& png, int w, int h, int32_t format) {
  PngBytes out(static_cast<size_t>(w) * h * 4, 0x77);
  EXPECT_EQ(decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, out.data(), w,
                       h, 1, format),
            1);
  return out;
}

struct PixelCase {
  const char* what;
  PngFixture fixture;  // one row of pixels
  int32_t format;
  // Four bytes per pixel in the byte order of `format`, so a BGRA case lists blue first.
  std::vector<uint8_t> want;  // decoded bytes of the row
};

std::vector<PixelCase> pixel_cases() {
  std::vector<PixelCase> cases;
  {
    PngFixture f;
    f.width = 3;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // With alpha 128, 200 * 128 / 255 = 100.4 gives 100, 100 gives 50 and 50 gives 25. The second
    // pixel has nonzero colour under alpha 0, and that colour must vanish.
    f.samples = {200, 100, 50, 128, 9, 8, 7, 0, 10, 20, 30, 255};
    cases.push_back({"RGBA is premultiplied, alpha 0 is transparent black", f, ZPNG_FORMAT_RGBA8888,
                     {100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}});
  }
  {
    PngFixture f;
    f.width = 2;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    f.bit_depth = 16;
    // The low bytes are chosen to expose rounding: 200 << 8 | 0xFF must count as 200, since 201
    // would premultiply to 101. Alpha 0x00FF is nonzero in 16 bits but has a high byte of 0, so
    // its pixel becomes transparent black.
    f.samples = {200 << 8 | 0xFF, 100 << 8, 50 << 8 | 1, 128 << 8 | 0x80, 0x1234, 0x5678, 0x9ABC, 0x00FF};
    cases.push_back({"16-bit RGBA takes the high bytes, BGRA order", f, ZPNG_FORMAT_BGRA8888,
                     {25, 50, 100, 128, 0, 0, 0, 0}});
  }
  {
    PngFixture f;
    f.width = 4;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.trns_key = true;
    f.key.gray = 90;
    // 91 lies right beside the key. Sample 0 shows that opaque black keeps alpha 255 and stays
    // distinct from a keyed pixel.
    f.samples = {90, 91, 0, 90};
    cases.push_back({"gray key pixels become transparent black, others stay", f, ZPNG_FORMAT_RGBA8888,
                     {0, 0, 0, 0, 91, 91, 91, 255, 0, 0, 0, 255, 0, 0, 0, 0}});
  }
  // The last pixel, 3 2 1, comes out in BGRA as 1 2 3, the same bytes as the key. It must stay
  // opaque, so the key has to be compared in RGB order, before any swap.
  cases.push_back({"RGB key: only the key colour becomes transparent (BGRA)",
                   keyed_rgb_row(8, 1, 2, 3, {1, 2, 3, 1, 2, 4, 3, 2, 1}), ZPNG_FORMAT_BGRA8888,
                   {0, 0, 0, 0, 4, 2, 1, 255, 1, 2, 3, 255}});
  // All three pixels reduce to 0x10 0x20 0x30. The second differs from the key only in the low
  // byte of red, so matching after the reduction to 8 bits would make it transparent too.
  cases.push_back({"16-bit key matches all 16 bits, not the high bytes only",
                   keyed_rgb_row(16, 0x1001, 0x2002, 0x3003,
                                 {0x1001, 0x2002, 0x3003, 0x1000, 0x2002, 0x3003, 0x10FF, 0x20FF, 0x30FF}),
                   ZPNG_FORMAT_RGBA8888, {0, 0, 0, 0, 0x10, 0x20, 0x30, 255, 0x10, 0x20, 0x30, 255}});
  {
    PngFixture f;
    f.width = 3;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.bit_depth = 16;
    f.trns_key = true;
    f.key.gray = 0x4000;
    f.samples = {0x4000, 0x40FF, 0x4100};
    cases.push_back({"16-bit gray key", f, ZPNG_FORMAT_RGBA8888,
                     {0, 0, 0, 0, 0x40, 0x40, 0x40, 255, 0x41, 0x41, 0x41, 255}});
  }
  {
    PngFixture f;
    f.width = 4;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    f.bit_depth = 2;
    f.palette = {{200, 100, 50}, {10, 20, 30}, {255, 255, 255}};
    // Two alpha values serve three palette entries, and the entry without one, index 2, is opaque.
    f.trns_alpha = {128, 0};
    f.samples = {0, 1, 2, 3};  // index 3 lies past the palette
    cases.push_back({"palette alpha is premultiplied; an index past the palette is black", f,
                     ZPNG_FORMAT_RGBA8888,
                     {100, 50, 25, 128, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255}});
  }
  {
    PngFixture f;
    f.width = 2;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    f.samples = {200, 128, 77, 0};
    cases.push_back({"gray-alpha", f, ZPNG_FORMAT_RGBA8888, {100, 100, 100, 128, 0, 0, 0, 0}});
  }
  {
    PngFixture f;
    f.width = 4;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.bit_depth = 2;
    // The largest 2-bit sample is 3, and 255 / 3 = 85 is the step between levels.
    f.samples = {0, 1, 2, 3};
    cases.push_back({"2-bit gray scales by 85", f, ZPNG_FORMAT_RGBA8888,
                     {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}});
  }
  return cases;
}

TEST(PngTransparency, HandComputedPixels) {
  for (PixelCase& c : pixel_cases()) {
    SCOPED_TRACE(c.what);
    const PngBytes png = write_png(&c.fixture);
    ASSERT_FALSE(png.empty());
    // The height is passed as 1, so a new case must keep its fixture to a single row.
    const PngBytes got = decode(png, c.fixture.width, 1, c.format);
    EXPECT_EQ(first_difference(got, c.want, 4), "");
  }
}

TEST(PngTransparency, CropSelectionWritesOnlyItsWindow) {
  // Columns 11 .. 30 by 2 of a 40-wide row: columns 12, 14 .. 28 (9 pixels);
  // the tenth destination pixel stays.
  PngFixture f;
  f.width = 40;
  f.height = 1;
  f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int x = 0; x < f.width; ++x) {
    // Red holds the column number, so an output pixel tells which source column it came from.
    // Alpha 255 keeps premultiplication from changing it.
    for (uint16_t v : {static_cast<uint16_t>(x), uint16_t{1}, uint16_t{2}, uint16_t{255}}) f.samples.push_back(v);
  }
  const PngBytes png = write_png(&f);
  ZpngReader reader = nullptr;
  ZpngInfo info = nullptr;
  ASSERT_EQ(onDecodeZPNGInit(&reader, &info, png.data(), zpng_read_fn, static_cast<uint32_t>(png.size())), 1);
  // The crop function is handed this decoded RGBA row directly. The PNG above only supplies the
  // reader and info, which is where the row width must come from, as no argument carries it.
  std::vector<uint8_t> src(f.width * 4);
  for (int x = 0; x < f.width; ++x) {
    src[4 * x] = static_cast<uint8_t>(x);
    src[4 * x + 3] = 255;
  }
  GuardedBuffer dst(10 * 4, 0xEE);
  // The first column is 11 + 2 / 2 = 12. The window ends at 11 + 20 = 31, rounded down to 30 and
  // excluded, so 28 is the last column taken.
  EXPECT_EQ(substituteTranspColor_SampleSizeCrop(reader, info, dst.data(), src.data(), 11, 20, 2), 1);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(dst.data()[4 * k], 12 + 2 * k) << k;
  EXPECT_EQ(dst.data()[4 * 9], 0xEE);
  EXPECT_TRUE(dst.intact());
  // A window reaching past the row stops at the row's last step.
  GuardedBuffer edge(10 * 4, 0xEE);
  // The first column is 31 + 4 / 2 = 33, then 37. The next would be 41, past the end at 40, so
  // only two pixels are written.
  EXPECT_EQ(substituteTranspColor_SampleSizeCrop(reader, info, edge.data(), src.data(), 31, 20, 4), 1);
  EXPECT_EQ(edge.data()[0], 33);
  EXPECT_EQ(edge.data()[4], 37);
  EXPECT_EQ(edge.data()[8], 0xEE);  // 40 rounded down to a multiple of 4 ends the row
  EXPECT_TRUE(edge.intact());
  // A step of 0 and a null destination are each refused with result 0.
  EXPECT_EQ(substituteTranspColor_SampleSizeCrop(reader, info, dst.data(), src.data(), 0, 20, 0), 0);
  EXPECT_EQ(substituteTranspColor_SampleSizeCrop(reader, info, nullptr, src.data(), 0, 20, 2), 0);
  // The handles have no owner that frees them. The checks since the init use EXPECT, so a failure
  // there still reaches this release.
  zv::codecs::png_reader_destroy(&reader, &info);
}

TEST(PremultiplyKernel, VectorEqualsScalar) {
  // Every alpha value, then opaque runs (which the vector body skips), with
  // colour bytes that differ from pixel to pixel.
  constexpr int kPixels = 256 + 26 + 40;
  std::vector<uint8_t> src(4 * kPixels);
  for (int p = 0; p < kPixels; ++p) {
    for (int c = 0; c < 3; ++c) src[4 * p + c] = static_cast<uint8_t>((p * 73 + c * 101) ^ (p >> 3));
    // Above 255 only multiples of 13 get alpha 254. Pixels 264 to 271 are therefore all opaque,
    // while 256 to 263 contain one exception at 260.
    src[4 * p + 3] = static_cast<uint8_t>(p < 256 ? p : (p % 13 == 0 ? 254 : 255));
  }
  // The widths fall on and beside multiples of 8, to exercise whole vector steps and leftovers.
  // kPixels - 3 fits up to offset 3; offset 256 skips it below.
  for (int width : {0, 1, 7, 8, 9, 15, 16, 17, 24, 25, kPixels - 3}) {
    for (int offset : {0, 1, 3, 256}) {
      if (offset + width > kPixels) continue;
      const size_t n = 4 * static_cast<size_t>(width);
      // These buffers end right before an inaccessible page, so a read or write past the row
      // faults instead of passing unnoticed.
      PageEndBuffer in(n), out_c(n), out_v(n);
      std::memcpy(in.data(), src.data() + 4 * offset, n);
      zv::codecs::premultiply_rgba_row_c(in.data(), out_c.data(), width);
      zv::codecs::premultiply_rgba_row_neon(in.data(), out_v.data(), width);
      ASSERT_EQ(first_difference(out_v.data(), out_c.data(), n, 4), "")
          << "width " << width << " offset " << offset;
      // This overwrites the input, so it has to follow both out-of-place runs. The scalar output
      // remains the reference.
      zv::codecs::premultiply_rgba_row_neon(in.data(), in.data(), width);  // in place
      ASSERT_EQ(first_difference(in.data(), out_c.data(), n, 4), "")
          << "in place, width " << width << " offset " << offset;
    }
  }
  // In place, and the scalar rule on the corners.
  uint8_t px[8] = {255, 128, 1, 255, 255, 128, 1, 1};
  // Alpha 255 leaves colours unchanged. Under alpha 1, 128 / 255 = 0.502 rounds up to 1 and 1 /
  // 255 rounds down to 0.
  zv::codecs::select_premultiply_rgba()(px, px, 2);
  const uint8_t want[8] = {255, 128, 1, 255, 1, 1, 0, 1};
  EXPECT_EQ(first_difference(px, want, 8, 4), "");
  // Declared after the call above, so that call used the default choice; from here to the end of
  // the test the scalar kernel must be selected.
  ScopedForceScalar scalar;
  EXPECT_EQ(zv::codecs::select_premultiply_rgba(), zv::codecs::premultiply_rgba_row_c);
}

}  // namespace
}  // namespace zv::test
