// The set-up of strip decoding beyond the plain image: the embedded JPEG
// thumbnail that a direct set-up call with option bits 0-1 = 2 decodes in
// place of the image (with the fall-backs for a thumbnail that is missing,
// outside the input or corrupt), and the Exif orientation that the set-up
// adds to the rotation bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/modes/exif_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_iter.h"

namespace {

using zv::test::Bytes;
using zv::test::DecodeRecord;
using zv::test::ExifSpec;
using zv::test::build_exif;
using zv::test::exif_app1;
using zv::test::long_tag;
using zv::test::short_tag;
using zv::test::with_segments;

constexpr uint32_t kRgba = 7;
constexpr uint32_t kThumbnailRequest = 0x2;

// The main image with an Exif IFD1 JPEG thumbnail; `length` replaces the
// thumbnail's byte count (tag 514) when non-zero.
Bytes with_thumbnail(const Bytes& main, const Bytes& thumb, uint32_t length = 0) {
  ExifSpec spec;
  spec.ifd0 = {short_tag(0x0112, 1)};
  spec.ifd1 = {short_tag(259, 6)};
  spec.thumbnail = thumb;
  zv::test::ExifLayout layout = build_exif(spec);
  if (length != 0) {
    // JPEGInterchangeFormatLength is the third IFD1 entry.
    zv::test::TiffWriter w(true);
    w.bytes() = layout.tiff;
    w.put32(layout.ifd1 + 2 + 12 * 2 + 8, length);
    layout.tiff = w.bytes();
  }
  return with_segments(main, {exif_app1(layout.tiff)});
}

struct SetUpRun {
  int32_t init = 0;
  int32_t decode = 0;
  int32_t mode = 0;
  int32_t sample_size = 0;  // the record's after the set-up
  Bytes pixels;
};

// A direct set-up with `options`, then one call for the whole output of
// w x h (the size the set-up is expected to settle on).
SetUpRun set_up_and_decode(const Bytes& file, uint32_t options, uint32_t ask_w, uint32_t ask_h,
                        uint32_t w, uint32_t h, int32_t sample_size = 0) {
  SetUpRun out;
  DecodeRecord rec(file, kRgba);
  rec.dec->image_width = 96;
  rec.dec->image_height = 64;
  rec.dec->options |= options;
  rec.dec->sample_size = sample_size;
  out.init = ZORVIKIVO_InitJPEGIter(rec.dec, nullptr, ask_w, ask_h);
  out.mode = rec.dec->mode;
  out.sample_size = rec.dec->sample_size;
  if (out.init != 1) return out;
  zv::test::GuardedBuffer buf(zv::test::ref_canvas_bytes(kRgba, w, h));
  out.decode = ZORVIKIVO_DecodeJPEGIter(rec.dec, buf.data(), w, h, 0, h & ~1u);
  EXPECT_TRUE(buf.intact());
  out.pixels.assign(buf.data(), buf.data() + buf.size());
  return out;
}

TEST(StripSetUp, ThumbnailRequestDecodesTheEmbeddedThumbnail) {
  const Bytes main = zv::test::small_jpeg(96, 64);
  const Bytes thumb = zv::test::small_jpeg(16, 8);
  const Bytes file = with_thumbnail(main, thumb);
  const zv::test::DecodeResult expect = zv::test::decode_into(thumb, kRgba, 16, 8);
  ASSERT_EQ(expect.r, 1);

  // The caller's size gives way to the thumbnail's own.
  const SetUpRun got = set_up_and_decode(file, kThumbnailRequest, 96, 64, 16, 8);
  ASSERT_EQ(got.init, 1);
  EXPECT_EQ(got.mode, 6);
  EXPECT_EQ(got.decode, 1);
  EXPECT_TRUE(got.pixels == expect.pixels) << zv::test::first_difference(got.pixels, expect.pixels, 4);

  // The preparation bit turns the request off: the image itself is set up.
  const zv::test::DecodeResult image = zv::test::decode_into(file, kRgba, 96, 64);
  ASSERT_EQ(image.r, 1);
  const SetUpRun whole = set_up_and_decode(file, kThumbnailRequest | 0x1, 96, 64, 96, 64);
  ASSERT_EQ(whole.init, 1);
  EXPECT_EQ(whole.mode, 0);
  EXPECT_EQ(whole.decode, 1);
  EXPECT_TRUE(whole.pixels == image.pixels) << zv::test::first_difference(whole.pixels, image.pixels, 4);
}

size_t find(const Bytes& hay, const Bytes& needle) {
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  }
  return SIZE_MAX;
}

TEST(StripSetUp, ThumbnailRequestFallsBackToTheImage) {
  const Bytes main = zv::test::small_jpeg(96, 64);
  const Bytes thumb = zv::test::small_jpeg(16, 8);
  // A thumbnail whose frame header names no size cannot be set up.
  Bytes sizeless = thumb;
  const size_t sof = find(sizeless, Bytes{0xFF, 0xC0});
  ASSERT_NE(sof, SIZE_MAX);
  for (size_t i = sof + 5; i < sof + 9; ++i) sizeless[i] = 0;
  const size_t at = find(with_thumbnail(main, thumb), thumb);
  ASSERT_NE(at, SIZE_MAX);
  const size_t file_size = with_thumbnail(main, thumb).size();
  const uint32_t past_end = static_cast<uint32_t>(file_size - at + 1);

  const zv::test::DecodeResult image = zv::test::decode_into(main, kRgba, 96, 64);
  ASSERT_EQ(image.r, 1);
  const zv::test::DecodeResult small = zv::test::decode_into(main, kRgba, 24, 16);
  ASSERT_EQ(small.r, 1);

  struct Case {
    const char* name;
    Bytes file;
    int32_t sample_size;
    uint32_t w, h;  // the size the set-up settles on
    const Bytes* expect;
  };
  const Case cases[] = {
      {"no thumbnail", main, 0, 96, 64, &image.pixels},
      // Offset + length wraps 32 bits: the thumbnail is taken as absent.
      {"length wraps past the input", with_thumbnail(main, thumb, 0xFFFFFFF0u), 0, 96, 64, &image.pixels},
      {"length one past the input", with_thumbnail(main, thumb, past_end), 0, 96, 64, &image.pixels},
      {"no size anywhere", with_thumbnail(main, sizeless), 0, 96, 64, &image.pixels},
      // The thumbnail fails its set-up: the image at the target size.
      {"thumbnail set-up fails", with_thumbnail(main, sizeless), 4, 24, 16, &small.pixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetUpRun got = set_up_and_decode(c.file, kThumbnailRequest, 96, 64, c.w, c.h, c.sample_size);
    ASSERT_EQ(got.init, 1);
    EXPECT_EQ(got.mode, 0);
    EXPECT_EQ(got.decode, 1);
    EXPECT_TRUE(got.pixels == *c.expect) << zv::test::first_difference(got.pixels, *c.expect, 4);
  }

  // Noise after the thumbnail's SOI: whatever the set-up makes of it, the
  // strip call fails cleanly inside the caller's buffer.
  Bytes noise = thumb;
  for (size_t i = 2; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(0x5A ^ i);
  const SetUpRun got = set_up_and_decode(with_thumbnail(main, noise), kThumbnailRequest, 96, 64, 96, 64);
  EXPECT_NE(got.decode, 4);
}

TEST(StripSetUp, ThumbnailTargetFromTheSampleSize) {
  const Bytes main = zv::test::small_jpeg(96, 64);
  const Bytes thumb = zv::test::small_jpeg(48, 32);
  const zv::test::DecodeResult expect = zv::test::decode_into(thumb, kRgba, 24, 16);
  ASSERT_EQ(expect.r, 1);
  // The record's image size over the sample size; the sample size becomes 1.
  const SetUpRun got = set_up_and_decode(with_thumbnail(main, thumb), kThumbnailRequest, 96, 64, 24, 16, 4);
  ASSERT_EQ(got.init, 1);
  EXPECT_EQ(got.sample_size, 1);
  EXPECT_EQ(got.mode, 6);
  EXPECT_EQ(got.decode, 1);
  EXPECT_TRUE(got.pixels == expect.pixels) << zv::test::first_difference(got.pixels, expect.pixels, 4);
}

TEST(StripSetUp, ExifOrientationAddsItsRotation) {
  const Bytes jpeg = zv::test::small_jpeg(40, 24);
  struct Case {
    uint32_t orientation;
    uint32_t rotation;
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0x8}, {6, 0x4}, {8, 0xC}, {5, 0}};
  for (const Case& c : cases) {
    for (bool le : {true, false}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (le ? " II" : " MM"));
      const Bytes file = zv::test::oriented_jpeg(jpeg, c.orientation, le);
      DecodeRecord rec(file, kRgba, 0x1000);
      ASSERT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 40, 24), 1);
      EXPECT_EQ(rec.dec->options & 0xC, c.rotation);
      ZORVIKIVO_AbortJPEGIter(rec.dec);
    }
  }
  // Without the option the orientation is not read.
  const Bytes turned = zv::test::oriented_jpeg(jpeg, 6, true);
  DecodeRecord plain(turned, kRgba);
  ASSERT_EQ(ZORVIKIVO_PrepareJPEGIter(plain.dec, 40, 24), 1);
  EXPECT_EQ(plain.dec->options & 0xC, 0u);
}

TEST(StripSetUp, RotatedRecordsStripAsStored) {
  // The turned writers would place rows before and after a strip buffer:
  // strips come out as stored, the record keeps its rotation bits.
  const Bytes jpeg = zv::test::small_jpeg(40, 24);
  const zv::test::DecodeResult stored = zv::test::decode_into(jpeg, kRgba, 40, 24);
  ASSERT_EQ(stored.r, 1);
  const Bytes turned = zv::test::oriented_jpeg(jpeg, 3, true);
  struct Case {
    const char* name;
    const Bytes* file;
    uint32_t options;
    uint32_t rotation;  // left in the record
  };
  const Case cases[] = {{"Exif orientation 3", &turned, 0x1000, 0x8},
                        {"caller's quarter turn", &jpeg, 0x4, 0x4},
                        {"caller's half turn", &jpeg, 0x8, 0x8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRecord rec(*c.file, kRgba, c.options);
    ASSERT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 40, 24), 1);
    EXPECT_EQ(rec.dec->options & 0xC, c.rotation);
    zv::test::GuardedBuffer strip(zv::test::ref_canvas_bytes(kRgba, 40, 8));
    Bytes got;
    int32_t r = 4;
    for (int n = 0; n < 3 && r == 4; ++n) {
      r = ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 40, 8, ZV_STRIP_BUFFER, 8);
      EXPECT_TRUE(strip.intact());
      got.insert(got.end(), strip.data(), strip.data() + strip.size());
    }
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(got == stored.pixels) << zv::test::first_difference(got, stored.pixels, 4);
  }
}

}  // namespace
