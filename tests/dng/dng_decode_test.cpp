// The decode pipeline over builder-made DNGs: whole decodes into buffers of
// the crop's size, larger (centred, transparent border) and smaller (the
// crop's top-left), region decodes against the matching window of the
// whole decode, the cancel check points, the refusals and previews.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/common/buffers.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/libraw_oracle.h"
#include "dng/dng_color_space.h"
#include "dng/dng_render.h"
#include <algorithm>
#include <cmath>
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;
using zv::test::run_dng;
using zv::test::zeroed_info;

constexpr uint32_t kW = 40, kH = 30;

// A smooth 12-bit RGGB picture, with a default crop when asked.
zv::test::TiffFile picture_dng(bool crop, uint32_t compression = 1) {
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(y * kW + x) * 3];
      p[0] = static_cast<uint8_t>(20 + x * 5);
      p[1] = static_cast<uint8_t>(30 + y * 6);
      p[2] = static_cast<uint8_t>(200 - x * 2 - y);
    }
  const std::vector<uint16_t> mosaic = zv::test::mosaic_rggb(rgb.data(), kW, kH, 12);
  zv::test::RawLayout layout;
  layout.width = kW;
  layout.height = kH;
  layout.bits = 16;
  zv::test::RawSamples samples(mosaic.begin(), mosaic.end());
  zv::test::RawDescription raw;
  raw.whiteLevel = {4095};
  return zv::test::build_raw_dng(layout, samples, raw, [&](zv::test::TiffIfd& ifd) {
    if (crop) ifd.rationals(50719, {{4, 1}, {2, 1}}).rationals(50720, {{30, 1}, {24, 1}});
    if (compression != 1) ifd.shorts(259, {static_cast<uint16_t>(compression)});
  });
}

struct Rgba {
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  bool ok = false;
  int32_t code = 0;
  std::string log;
  const uint8_t* at(int32_t x, int32_t y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

Rgba decode_whole(const zv::test::TiffFile& file, int32_t w, int32_t h, int32_t cancel = 0) {
  DecoderOver d(file);
  decInfo info = zeroed_info();
  info.width = w;
  info.height = h;
  info.cancelFlag = cancel;
  Rgba out;
  out.w = w;
  out.h = h;
  out.px.assign(static_cast<size_t>(w) * h * 4, 0xEE);
  const auto r = run_dng([&] { out.ok = d->decode(out.px.data(), &info); });
  out.code = r.code;
  return out;
}

TEST(DngDecode, WholeDecodeFitsCentresAndClipsTheCrop) {
  const auto file = picture_dng(true);
  const Rgba exact = decode_whole(file, 30, 24);
  ASSERT_TRUE(exact.ok) << exact.code;
  for (size_t i = 3; i < exact.px.size(); i += 4) ASSERT_EQ(exact.px[i], 255) << i / 4;
  // The picture is rendered: red grows to the right, green downwards.
  EXPECT_LT(exact.at(0, 12)[0], exact.at(29, 12)[0]);
  EXPECT_LT(exact.at(15, 0)[1], exact.at(15, 23)[1]);

  // Larger: centred with the odd pixel right and below, border all zero.
  const Rgba big = decode_whole(file, 33, 27);
  ASSERT_TRUE(big.ok);
  for (int32_t y = 0; y < 27; ++y)
    for (int32_t x = 0; x < 33; ++x) {
      const bool inside = x >= 1 && x < 31 && y >= 1 && y < 25;
      for (int k = 0; k < 4; ++k) {
        const uint8_t want = inside ? exact.at(x - 1, y - 1)[k] : 0;
        ASSERT_EQ(big.at(x, y)[k], want) << "x " << x << " y " << y << " k " << k;
      }
    }
  // Smaller: the crop's top-left.
  const Rgba small = decode_whole(file, 10, 7);
  ASSERT_TRUE(small.ok);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(std::memcmp(small.at(x, y), exact.at(x, y), 4), 0) << x << "," << y;

  // Without a crop the whole image is copied.
  const Rgba whole = decode_whole(picture_dng(false), kW, kH);
  ASSERT_TRUE(whole.ok);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(std::memcmp(whole.at(x + 4, y + 2), exact.at(x, y), 4), 0) << x << "," << y;
}

TEST(DngDecode, CancelFlagOneStopsTwoDoesNot) {
  const auto file = picture_dng(true);
  const Rgba stopped = decode_whole(file, 30, 24, 1);
  EXPECT_FALSE(stopped.ok);
  for (uint8_t b : stopped.px) ASSERT_EQ(b, 0);
  EXPECT_TRUE(decode_whole(file, 30, 24, 2).ok);
  // The decoder's own flag also stops.
  DecoderOver d(file);
  decInfo info = zeroed_info();
  info.width = 30;
  info.height = 24;
  d->cancelFlag = 1;
  std::vector<uint8_t> px(30 * 24 * 4);
  EXPECT_FALSE(d->decode(px.data(), &info));
}

TEST(DngDecode, LosslessJpegMainImageIsRefusedAndCancels) {
  DecoderOver d(picture_dng(true, 7));
  decInfo info = zeroed_info();
  info.width = 30;
  info.height = 24;
  std::vector<uint8_t> px(30 * 24 * 4);
  const auto r = run_dng([&] { d->decode(px.data(), &info); });
  EXPECT_EQ(r.code, kDngErrBadFormat);
  EXPECT_NE(zv::test::texts(r.lines).find("ZorviDngReadImage::losslessJPEG"), std::string::npos);
  EXPECT_EQ(info.cancelFlag, 1);
}

TEST(DngDecode, HostileBufferSizesAndUserLevelsAreRefused) {
  const auto file = picture_dng(true);
  // A buffer size whose byte count wraps 32 bits is refused before the
  // buffer is touched.
  {
    DecoderOver d(file);
    decInfo info = zeroed_info();
    info.width = 40000;
    info.height = 30000;
    uint8_t guard[16];
    std::memset(guard, 0xEE, sizeof guard);
    const auto r = run_dng([&] { d->decode(guard, &info); });
    EXPECT_EQ(r.code, kDngErrOverflow);
    for (uint8_t b : guard) EXPECT_EQ(b, 0xEE);
  }
  // User black-level repeats outside the 8 x 8 table.
  {
    DecoderOver d(file);
    decInfo info = zeroed_info();
    info.width = 30;
    info.height = 24;
    info.UseInfo = 1;
    info.FileBlackLevelRepeatRows = info.FileBlackLevelRepeatCols = 1;
    info.UserBlackLevelRepeatRows = 9;
    info.UserBlackLevelRepeatCols = 1;
    std::vector<uint8_t> px(30 * 24 * 4);
    EXPECT_EQ(run_dng([&] { d->decode(px.data(), &info); }).code, kDngErrBadFormat);
  }
}

// LibRaw renders differently (no tone curve, no black toe, its own colour
// path), so the comparison undoes our documented steps: the grey output is
// taken back through the sRGB gamma, the default tone curve's inverse and
// the exposure ramp (black 0.005, white 1) and compared, in linear terms,
// with LibRaw's bilinear linear decode of the same file.
TEST(DngDecode, GreyRenderAgreesWithLibRawAfterTheDocumentedSteps) {
  if (!zv::test::have_libraw()) GTEST_SKIP() << "LibRaw not installed";
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) rgb[(y * kW + x) * 3 + k] = static_cast<uint8_t>(30 + x * 5 + y);
  const std::vector<uint16_t> mosaic = zv::test::mosaic_rggb(rgb.data(), kW, kH, 12);
  zv::test::RawLayout layout;
  layout.width = kW;
  layout.height = kH;
  zv::test::RawDescription raw;
  raw.whiteLevel = {4095};
  const auto file = zv::test::build_raw_dng(layout, zv::test::RawSamples(mosaic.begin(), mosaic.end()), raw);
  const Rgba ours = decode_whole(file, kW, kH);
  ASSERT_TRUE(ours.ok) << ours.code;
  const zv::test::LibRawImage lr = zv::test::libraw_bilinear(file.bytes);
  ASSERT_TRUE(lr.ok) << lr.error;
  ASSERT_EQ(lr.width, kW);
  const auto& gamma = ZorviDngSpace_sRGB::GET().getGammaFunction();
  const auto& tone = ZorviDngToneCurveArc3Default::GET();
  double worst = 0;
  for (uint32_t y = 2; y + 2 < kH; ++y)
    for (uint32_t x = 2; x + 2 < kW; ++x) {
      const uint8_t* p = ours.at(static_cast<int32_t>(x), static_cast<int32_t>(y));
      ASSERT_NEAR(p[0], p[1], 1) << x << "," << y;
      ASSERT_NEAR(p[2], p[1], 1) << x << "," << y;
      const double lin = gamma.evaluateInverse(p[1] / 255.0);
      const double camera = tone.evaluateInverse(lin) * (1.0 - 0.005) + 0.005;
      const double want = lr.rgb[(y * kW + x) * 3 + 1] / 65535.0;
      worst = std::max(worst, std::fabs(camera - want));
      // Near white the tone curve is steep: one output step spans up to 0.03.
      ASSERT_NEAR(camera, want, want <= 0.75 ? 0.02 : 0.04) << "first difference at x " << x << " y " << y;
    }
  RecordProperty("worst_linear_difference", std::to_string(worst));
}

// A region decode through a kept decoder, as the entry points run it.
Rgba decode_region(const zv::test::TiffFile& file, int32_t t, int32_t l, int32_t b, int32_t r) {
  DecoderOver kept(file);
  decInfo parseInfo = zeroed_info();
  Rgba out;
  if (kept->parseSize_for_RD(&parseInfo) != 1) return out;
  DecoderOver temp(file);
  DngRegionImageLoan loan(*kept, *temp);
  decInfo info = zeroed_info();
  info.rd_t = t;
  info.rd_l = l;
  info.rd_b = b;
  info.rd_r = r;
  info.width = r - l;
  info.height = b - t;
  out.w = info.width;
  out.h = info.height;
  out.px.assign(static_cast<size_t>(out.w) * out.h * 4, 0xEE);
  const auto res = run_dng([&] { out.ok = temp->decode_for_RD(out.px.data(), &info); });
  out.code = res.code;
  out.log = zv::test::texts(res.lines);
  return out;
}

TEST(DngDecode, RegionEqualsTheWindowOfTheWholeDecode) {
  // The reference is the whole image (no crop); region rectangles are
  // relative to the crop, which starts at (4, 2) when there is one.
  const Rgba whole = decode_whole(picture_dng(false), kW, kH);
  ASSERT_TRUE(whole.ok);
  for (bool crop : {true, false}) {
    const auto file = picture_dng(crop);
    const int32_t cx = crop ? 4 : 0, cy = crop ? 2 : 0;
    struct Box {
      int32_t t, l, b, r;
    };
    // Inside, at odd offsets, the whole crop, and reaching past the corner
    // of the crop (and, without a crop, of the image).
    const Box boxes[] = {{5, 7, 15, 20}, {3, 3, 12, 11}, {0, 0, 24, 30}, {-4, -6, 6, 8}, {20, 25, 28, 36}};
    for (const Box& box : boxes) {
      SCOPED_TRACE(::testing::Message() << "crop " << crop << " box " << box.t << "," << box.l << "," << box.b
                                        << "," << box.r);
      const Rgba region = decode_region(file, box.t, box.l, box.b, box.r);
      ASSERT_TRUE(region.ok) << region.code << " " << region.log;
      for (int32_t y = 0; y < region.h; ++y)
        for (int32_t x = 0; x < region.w; ++x) {
          const int32_t wx = x + box.l + cx, wy = y + box.t + cy;
          if (wx < 0 || wy < 0 || wx >= static_cast<int32_t>(kW) || wy >= static_cast<int32_t>(kH)) {
            ASSERT_EQ(region.at(x, y)[3], 0) << x << "," << y;
            continue;
          }
          ASSERT_EQ(std::memcmp(region.at(x, y), whole.at(wx, wy), 4), 0)
              << "first difference at x " << x << " y " << y << ": " << int(region.at(x, y)[0]) << " vs "
              << int(whole.at(wx, wy)[0]);
        }
    }
  }
}

TEST(DngDecode, RegionOutsideTheImageDecodesNothing) {
  const auto file = picture_dng(true);
  const Rgba r = decode_region(file, 500, 500, 520, 530);
  EXPECT_FALSE(r.ok && r.code == 0 && r.px[3] == 255);
  for (uint8_t b : r.px) ASSERT_EQ(b, 0);
}

TEST(DngDecode, ConvertRgbToRgbaCopiesTheTopLeftCorner) {
  const uint8_t src[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  uint8_t dst[4 * 1 * 4];
  std::memset(dst, 0xEE, sizeof dst);
  EXPECT_EQ(convertRGB2RGBA(dst, 4, 1, src, 3, 2), 3u);
  const uint8_t want[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dst, want, 16), 0);
}


namespace preview {

using zv::test::TiffFile;
using zv::test::TiffIfd;
using namespace zv::test;

// The raw picture with SubIFD previews: an uncompressed 8-bit RGB one
// first, then (when asked) a baseline JPEG one of 32 x 16 in two tiles.
struct PreviewFile {
  TiffFile file;
  std::vector<uint8_t> jpegPixels;  // libjpeg-turbo's decode, 32 x 16 RGB
};

PreviewFile preview_dng(bool withJpeg) {
  PreviewFile out;
  std::vector<Bytes> tiles;
  if (withJpeg) {
    out.jpegPixels.assign(32 * 16 * 3, 0);
    for (uint32_t t = 0; t < 2; ++t) {
      EncodeSpec spec;
      spec.width = 16;
      spec.height = 16;
      tiles.push_back(encode_jpeg(spec, make_test_pixels(16, 16, 3, t + 1)));
      const DecodedImage d = decode_jpeg(tiles.back());
      for (uint32_t y = 0; y < 16; ++y)
        std::memcpy(&out.jpegPixels[(y * 32 + t * 16) * 3], &d.pixels[y * 16 * 3], 16 * 3);
    }
  }
  std::vector<uint8_t> rgb8(kW * kH * 3);
  for (size_t i = 0; i < rgb8.size(); ++i) rgb8[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint16_t> mosaic = zv::test::mosaic_rggb(rgb8.data(), kW, kH, 12);
  zv::test::RawLayout layout;
  layout.width = kW;
  layout.height = kH;
  zv::test::RawDescription raw;
  raw.whiteLevel = {4095};
  out.file = zv::test::build_raw_dng(layout, zv::test::RawSamples(mosaic.begin(), mosaic.end()), raw, [&](TiffIfd& ifd) {
    TiffIfd& plain = ifd.child();
    std::vector<uint8_t> px(8 * 4 * 3, 77);
    plain.longs(254, {1}).longs(256, {8}).longs(257, {4}).shorts(258, {8, 8, 8}).shorts(259, {1}).shorts(262, {2})
        .shorts(277, {3}).longs(278, {4}).data_offsets(273, {TiffBytes(px.begin(), px.end())}).longs(279, {96});
    if (withJpeg) {
      TiffIfd& jpeg = ifd.child();
      std::vector<uint32_t> counts;
      for (const Bytes& b : tiles) counts.push_back(static_cast<uint32_t>(b.size()));
      jpeg.longs(254, {1}).longs(256, {32}).longs(257, {16}).shorts(258, {8, 8, 8}).shorts(259, {7}).shorts(262, {6})
          .shorts(277, {3}).longs(322, {16}).longs(323, {16})
          .data_offsets(324, std::vector<TiffBytes>(tiles.begin(), tiles.end())).longs(325, counts);
    }
  });
  return out;
}

TEST(DngPreview, JpegPreviewFirstElseRawRenderedSmall) {
  {
    const PreviewFile p = preview_dng(true);
    DecoderOver sizer(p.file);
    unsigned size[2];
    sizer->parsePreviewSize(size);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 16u);
    DecoderOver d(p.file);
    std::vector<uint8_t> out(40 * 20 * 4, 0xEE);
    const auto r = run_dng([&] { d->decodePreviewImage(out.data(), 40, 20); });
    ASSERT_FALSE(r.threw) << zv::test::texts(r.lines);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const uint8_t* px = &out[(y * 40 + x) * 4];
        if (x >= 32 || y >= 16) {
          ASSERT_EQ(px[3], 0) << x << "," << y;
          continue;
        }
        // Our JPEG decoder against libjpeg-turbo's islow decode.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], p.jpegPixels[(y * 32 + x) * 3 + k], 1) << x << "," << y;
        ASSERT_EQ(px[3], 255);
      }
  }
  {
    // No JPEG preview: the raw image is rendered at the requested size.
    const PreviewFile p = preview_dng(false);
    DecoderOver d(p.file);
    DngOwned<ZorviDngImage> img;
    const auto r = run_dng([&] { img.adopt(d->decodePreviewImage(20, 15)); });
    ASSERT_FALSE(r.threw) << zv::test::texts(r.lines);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->bounds.getWidth(), 20u);
    EXPECT_EQ(img->bounds.getHeight(), 15u);
    EXPECT_EQ(img->planes, 3u);
  }
}

}  // namespace preview

}  // namespace
