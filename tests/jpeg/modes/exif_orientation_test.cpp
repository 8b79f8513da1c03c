// Decodes with option 0x1000: for all eight Exif orientations, in both byte
// orders, the output equals a plain decode of the same file turned and
// mirrored. Oracles: the library's own rotation and flip (RGBA8888, NV21)
// and an independent pixel mapping (RGBA8888, RGB565). Also the record's
// own rotation bits on top, layouts that cannot be turned, and the exact
// canvas of a reduced decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/modes/exif_fixtures.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Input;
using zv::test::Kind;

// Checks that the decoder applies an Exif orientation by comparing two decodes of the same
// compressed image: one without the tag, one with an Exif segment inserted after the SOI. Both go
// through decode(), which returns the canvas and the state of the record after the call. The
// untagged result is then turned by mapped(), by transformed() or by both, and must match the
// tagged result byte for byte. Sizes named w and h are as stored; dw and dh are as shown, so the
// two swap for orientations 5 to 8.
constexpr uint32_t kRgb565 = 0;
constexpr uint32_t kRgba = 7;
constexpr uint32_t kNv21 = 18;
constexpr uint32_t kGray = 4;

struct Decoded {
  bool ok = false;
  // Holds the whole w x h canvas that was asked for, even when the decode reports a smaller exact
  // canvas in width and height.
  std::vector<uint8_t> pixels;
  uint32_t width = 0;   // the canvas the record reports (exact-canvas fits)
  uint32_t height = 0;
  uint32_t options_after = 0;
  int32_t error = 0;    // the error word right after the call
};

Decoded decode(const Bytes& jpeg, uint32_t format, uint32_t options, uint32_t w, uint32_t h) {
  Input in(Kind::kMemory, jpeg, format, options);
  // The buffer has exactly the canvas size for w x h, so the caller must pass the shown size. For
  // a quarter turn of a 40x24 image that is 24x40.
  zv::test::GuardedBuffer out(zv::test::ref_canvas_bytes(format, w, h));
  Decoded d;
  zv::platform::log_capture_begin();
  d.ok = ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), w, h) == 1;
  // Read before the capture ends and before the buffer checks, so that no later call can change
  // the error word.
  d.error = zv_get_error();
  zv::platform::log_capture_end();
  EXPECT_TRUE(out.intact()) << out.damage();
  d.pixels = out.contents();
  d.width = static_cast<uint32_t>(in.dec()->output_width);
  d.height = static_cast<uint32_t>(in.dec()->output_height);
  d.options_after = in.dec()->options;
  return d;
}

// Where stored pixel (x, y) of a w x h image is shown under orientation o.
void shown_at(uint32_t o, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* sx,
              uint32_t* sy) {
  // Coordinates count from the top left. With orientation 6 and a 40x24 image, stored (0, 0) is
  // shown at (23, 0) and stored (39, 0) at (23, 39): the top row becomes the right column, a
  // clockwise quarter turn.
  switch (o) {
    case 2: *sx = w - 1 - x; *sy = y; break;
    case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
    case 4: *sx = x; *sy = h - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = h - 1 - y; *sy = x; break;
    case 7: *sx = h - 1 - y; *sy = w - 1 - x; break;
    case 8: *sx = y; *sy = w - 1 - x; break;
    default: *sx = x; *sy = y; break;
  }
}

bool turns_quarter(uint32_t o) { return o >= 5 && o <= 8; }

// Pixel mapping of a packed image of `unit`-byte pixels.
std::vector<uint8_t> mapped(const std::vector<uint8_t>& stored, uint32_t o, uint32_t w, uint32_t h,
                            uint32_t unit) {
  std::vector<uint8_t> out(stored.size());
  // The row length of the shown image, needed to turn (dx, dy) into an offset. With orientation 6,
  // 40x24 and 4-byte pixels, stored (0, 1) at byte 160 goes to (22, 0) at byte 88.
  const uint32_t ow = turns_quarter(o) ? h : w;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t dx = 0;
      uint32_t dy = 0;
      shown_at(o, w, h, x, y, &dx, &dy);
      std::memcpy(&out[(size_t{dy} * ow + dx) * unit], &stored[(size_t{y} * w + x) * unit], unit);
    }
  }
  return out;
}

// The library's own transforms: mirror each row, then turn clockwise.
std::vector<uint8_t> transformed(std::vector<uint8_t> img, uint32_t o, uint32_t w, uint32_t h,
                                 uint32_t format) {
  // The image is taken by value because the transforms work in place and the caller reuses its
  // plain decode for the next orientation. The steps come from the library's own table, so
  // mapped() is the check that does not depend on that table.
  const zv::jpeg::OrientationSteps steps = zv::jpeg::orientation_steps(o);
  // The mirror has to come first. Mirroring and then turning by 90 gives orientation 7, while
  // turning first and then mirroring gives 5. The stored w and h also still describe the image at
  // both calls in this order.
  if (steps.mirror) {
    EXPECT_EQ(zorvi_flip_h(img.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                           static_cast<int32_t>(format)),
              1);
  }
  if (steps.degrees != 0) {
    EXPECT_EQ(zorvi_rotate(img.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                           static_cast<int32_t>(format), steps.degrees),
              1);
  }
  return img;
}

// An empty string means equal, so callers compare with "" and a failure prints the place. With
// 4-byte pixels and a width of 24, byte 100 is pixel 25, reported as (1, 1).
std::string first_pixel_difference(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want, uint32_t unit, uint32_t width) {
  if (got.size() != want.size()) return "size differs";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t p = i / unit;
      return "first difference at byte " + std::to_string(i) + ": pixel (" +
             std::to_string(p % width) + ", " + std::to_string(p / width) + ") of the luma or packed plane: got " +
             std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    }
  }
  return {};
}

TEST(ExifOrientation, EveryOrientationEqualsThePlainDecodeTurnedAndMirrored) {
  // The second size is odd both ways, so the half-size chroma does not divide evenly and the last
  // row and column get checked too.
  struct Size {
    uint32_t w, h;
  } sizes[] = {{40, 24}, {37, 21}};
  const uint32_t fit = kFitTopLeft;
  for (const Size& s : sizes) {
    const Bytes base = zv::test::small_jpeg(static_cast<int>(s.w), static_cast<int>(s.h));
    for (uint32_t format : {kRgba, kRgb565, kNv21}) {
      const Decoded plain = decode(base, format, fit, s.w, s.h);
      ASSERT_TRUE(plain.ok);
      for (uint32_t o = 1; o <= 8; ++o) {
        // Even orientations are written little-endian and odd ones big-endian, which covers both
        // byte orders without doubling the number of decodes.
        const bool le = o % 2 == 0;
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " format " << format
                                        << " orientation " << o << (le ? " II" : " MM"));
        const Bytes jpeg = zv::test::oriented_jpeg(base, o, le);
        const uint32_t dw = turns_quarter(o) ? s.h : s.w;
        const uint32_t dh = turns_quarter(o) ? s.w : s.h;
        const Decoded got = decode(jpeg, format, fit | kDecOptExifOrientation, dw, dh);
        ASSERT_TRUE(got.ok);
        // The rotation is applied to the output; the record keeps its options.
        EXPECT_EQ(got.options_after, fit | kDecOptExifOrientation);
        if (format != kRgb565) {
          EXPECT_EQ(first_pixel_difference(got.pixels, transformed(plain.pixels, o, s.w, s.h, format),
                                           format == kRgba ? 4 : 1, dw),
                    "")
              << "against the transforms";
        }
        // The mapping moves whole pixels of a fixed byte size. NV21 keeps its chroma in a second
        // plane shared by 2x2 blocks, so it is compared with the transforms alone.
        if (format != kNv21) {
          const uint32_t unit = format == kRgba ? 4 : 2;
          EXPECT_EQ(first_pixel_difference(got.pixels, mapped(plain.pixels, o, s.w, s.h, unit), unit, dw),
                    "")
              << "against the pixel mapping";
        }
      }
    }
  }
}

TEST(ExifOrientation, RecordRotationComposesAndOtherCasesDecodeOrFail) {
  const uint32_t w = 40;
  const uint32_t h = 24;
  const Bytes base = zv::test::small_jpeg(static_cast<int>(w), static_cast<int>(h));
  const Decoded plain = decode(base, kRgba, kFitTopLeft, w, h);
  ASSERT_TRUE(plain.ok);
  // The record's quarter turn follows the Exif orientation: mirror then 90
  // degrees is orientation 7; 90 and 90 make orientation 3.
  struct Case {
    uint32_t exif;
    // The single orientation that equals both turns together. Exif 8 is 270 degrees, and 90 more
    // completes the circle, giving 1. Exif 3 is 180, and 90 more makes 270, which is 8.
    uint32_t shown_as;
  } cases[] = {{2, 7}, {6, 3}, {8, 1}, {3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Exif " << c.exif << " and a record turn of 90");
    const uint32_t options = kFitTopLeft | kDecOptExifOrientation | kDecOptRotate90;
    // The canvas follows the combined result, not the Exif value. Exif 6 with a record turn of 90
    // is a half turn, so the canvas stays 40x24.
    const uint32_t dw = turns_quarter(c.shown_as) ? h : w;
    const uint32_t dh = turns_quarter(c.shown_as) ? w : h;
    const Decoded got = decode(zv::test::oriented_jpeg(base, c.exif, true), kRgba, options, dw, dh);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.options_after, options);
    EXPECT_EQ(first_pixel_difference(got.pixels, mapped(plain.pixels, c.shown_as, w, h, 4), 4, dw), "");
  }
  // No Exif segment, or orientation 1: the plain decode, in any layout.
  for (uint32_t format : {kRgba, kGray}) {
    const Decoded plain_any = decode(base, format, kFitTopLeft, w, h);
    for (const Bytes& jpeg : {base, zv::test::oriented_jpeg(base, 1, false)}) {
      const Decoded got = decode(jpeg, format, kFitTopLeft | kDecOptExifOrientation, w, h);
      // Success is compared with the untagged decode instead of being required, so the option must
      // not change the outcome for a layout whichever way that goes.
      EXPECT_EQ(got.ok, plain_any.ok);
      EXPECT_EQ(got.pixels, plain_any.pixels);
    }
  }
  // A layout the transforms cannot turn fails rather than come out sideways.
  const Decoded gray = decode(zv::test::oriented_jpeg(base, 6, true), kGray,
                              kFitTopLeft | kDecOptExifOrientation, h, w);
  EXPECT_FALSE(gray.ok);
  EXPECT_EQ(gray.error, kZvErrorDecodeFailed);
}

TEST(ExifOrientation, ExactCanvasOfAReducedDecodeIsTurnedWhole) {
  const uint32_t w = 40;
  const uint32_t h = 24;
  const Bytes base = zv::test::small_jpeg(static_cast<int>(w), static_cast<int>(h));
  for (uint32_t format : {kRgba, kRgb565}) {
    for (uint32_t o : {2u, 6u, 7u}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " orientation " << o);
      const uint32_t sw = 20;
      const uint32_t sh = 12;
      const Decoded plain = decode(base, format, kFitExactCanvas, sw, sh);
      ASSERT_TRUE(plain.ok);
      // The canvas is read back from the record because an exact-canvas decode may report other
      // dimensions than the 20x12 asked for.
      const uint32_t pw = plain.width;
      const uint32_t ph = plain.height;
      // Keeps the first pw x ph pixels, which mapped() needs as tightly packed rows. Bytes after
      // them are not part of the image.
      std::vector<uint8_t> stored(plain.pixels.begin(),
                                  plain.pixels.begin() + static_cast<long>(zv::test::ref_canvas_bytes(format, pw, ph)));
      const uint32_t dw = turns_quarter(o) ? sh : sw;
      const uint32_t dh = turns_quarter(o) ? sw : sh;
      const Decoded got =
          decode(zv::test::oriented_jpeg(base, o, false), format, kFitExactCanvas | kDecOptExifOrientation, dw, dh);
      ASSERT_TRUE(got.ok);
      const uint32_t unit = format == kRgba ? 4 : 2;
      // Turning swaps the sides but keeps the byte count, so the turned image fills the same
      // number of bytes at the start of its canvas.
      std::vector<uint8_t> head(got.pixels.begin(), got.pixels.begin() + static_cast<long>(stored.size()));
      EXPECT_EQ(first_pixel_difference(head, mapped(stored, o, pw, ph, unit), unit,
                                       turns_quarter(o) ? ph : pw),
                "");
    }
  }
}

}  // namespace
