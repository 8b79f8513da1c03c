// Gray, RGB, CMYK and YCCK files through ZORVIKIVO_DecodeJPEG: at full size
// in every output format against libjpeg-turbo's decode in the file's own
// colour space (islow, no fancy upsampling) passed through the library's
// colour formula; between the scales and enlarged against the resize model
// applied to our own decode at the transform scale; windows at every scale
// against the same region of our whole decode at that scale; refused colour
// spaces; damaged files at every scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "platform/log_capture.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::decode_into;
using Window = zv::test::DecodeWindow;
using zv::test::JpegColor;
using zv::test::ref_canvas_bytes;
using zv::test::ref_first_difference;
using zv::test::ref_rgb_canvas;
using zv::test::RgbPlanes;
using Result = zv::test::DecodeResult;

using Sampling = std::vector<std::pair<int, int>>;

constexpr uint32_t kEveryFormat[] = {0, 2, 3, 5, 7, 8, 9, 14, 15, 17, 18, 19};
constexpr uint32_t kWindowFormats[] = {0, 7, 8, 2, 18, 19};
constexpr uint32_t kRgba = 7;
constexpr uint32_t kFitStretch = ZV_FIT_STRETCH;

// The source kinds: how the file names its colour space.
enum class Source { kRgbAdobe, kRgbIds, kGray, kCmyk, kYcck };

const char* name_of(Source s) {
  switch (s) {
    case Source::kRgbAdobe: return "RGB with an Adobe marker";
    case Source::kRgbIds: return "RGB by component ids";
    case Source::kGray: return "gray";
    case Source::kCmyk: return "Adobe CMYK";
    case Source::kYcck: return "YCCK";
  }
  return "";
}

struct FileSpec {
  Source source;
  int width, height;
  Sampling sampling;  // empty: one sample per pixel in every component
  int restart_rows = 0;
  bool progressive = false;  // a lossless progressive copy
};

Bytes make_file(const FileSpec& f) {
  zv::test::EncodeSpec spec;
  spec.width = f.width;
  spec.height = f.height;
  spec.restart_in_rows = f.restart_rows;
  switch (f.source) {
    case Source::kRgbAdobe: spec.color = JpegColor::kRGB; break;
    case Source::kRgbIds: spec.color = JpegColor::kRGB; break;
    case Source::kGray: spec.color = JpegColor::kGray; break;
    case Source::kCmyk: spec.color = JpegColor::kCMYK; break;
    case Source::kYcck: spec.color = JpegColor::kYCCK; break;
  }
  spec.write_jfif = f.source == Source::kGray;
  spec.write_adobe = f.source != Source::kGray && f.source != Source::kRgbIds;
  const int channels = f.source == Source::kGray ? 1 : (f.source == Source::kCmyk || f.source == Source::kYcck) ? 4 : 3;
  spec.sampling = f.sampling;
  if (spec.sampling.empty()) spec.sampling.assign(static_cast<size_t>(channels), {1, 1});
  Bytes pixels = zv::test::make_test_pixels(f.width, f.height, channels, 3);
  // Adobe CMYK files store inverted samples, as Photoshop writes them.
  if (channels == 4) {
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(255 - p);
  }
  const Bytes jpeg = zv::test::encode_jpeg(spec, pixels);
  return f.progressive ? zv::test::transcode_jpeg(jpeg, true, false) : jpeg;
}

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// R, G, B of libjpeg-turbo's samples in the file's own colour space, turned
// into RGB by the library's formulas.
RgbPlanes oracle_rgb(const Bytes& jpeg, Source source) {
  zv::test::DecodeSpec spec;
  spec.out = source == Source::kGray   ? zv::test::DecodeOut::kGray
             : source == Source::kCmyk ? zv::test::DecodeOut::kCMYK
             : source == Source::kYcck ? zv::test::DecodeOut::kYCCK
                                       : zv::test::DecodeOut::kRGB;
  const zv::test::DecodedImage img = zv::test::decode_jpeg(jpeg, spec);
  RgbPlanes p;
  if (!img.ok) return p;
  p.width = static_cast<uint32_t>(img.width);
  p.height = static_cast<uint32_t>(img.height);
  const size_t n = size_t{p.width} * p.height;
  p.r.resize(n);
  p.g.resize(n);
  p.b.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &img.pixels[i * static_cast<size_t>(img.channels)];
    int r, g, b;
    switch (source) {
      case Source::kGray: r = g = b = s[0]; break;
      case Source::kCmyk:
        r = s[0] * s[3] / 255;
        g = s[1] * s[3] / 255;
        b = s[2] * s[3] / 255;
        break;
      case Source::kYcck: {
        const int y = s[0], cb = s[1], cr = s[2], k = s[3];
        r = (clamp255(433 - y - ((22971 * cr + 8192) >> 14)) * k) >> 8;
        g = (clamp255(120 - y - ((-11277 * cb - 23401 * cr + 16384) >> 15)) * k) >> 8;
        b = (clamp255(481 - y - ((29033 * cb + 8192) >> 14)) * k) >> 8;
        break;
      }
      default: r = s[0], g = s[1], b = s[2]; break;
    }
    p.r[i] = static_cast<uint8_t>(r);
    p.g[i] = static_cast<uint8_t>(g);
    p.b[i] = static_cast<uint8_t>(b);
  }
  return p;
}


// An RGBA canvas as planes.
RgbPlanes planes_of_rgba(const Bytes& rgba, uint32_t w, uint32_t h) {
  RgbPlanes p;
  p.width = w;
  p.height = h;
  const size_t n = size_t{w} * h;
  if (rgba.size() < 4 * n) return p;
  p.r.resize(n);
  p.g.resize(n);
  p.b.resize(n);
  for (size_t i = 0; i < n; ++i) {
    p.r[i] = rgba[4 * i];
    p.g[i] = rgba[4 * i + 1];
    p.b[i] = rgba[4 * i + 2];
  }
  return p;
}

// Rows y .. y + h - 1 and columns x .. x + w - 1 of `p`.
RgbPlanes crop(const RgbPlanes& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  RgbPlanes c;
  c.width = w;
  c.height = h;
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t i = 0; i < w; ++i) {
      const size_t k = p.at(y + r, x + i);
      c.r.push_back(p.r[k]);
      c.g.push_back(p.g[k]);
      c.b.push_back(p.b[k]);
    }
  }
  return c;
}

// Columns a window at an odd x starts one further: the 32-bit layouts of an
// RGB frame, the planar 4:2:0 and semi-planar layouts of the others (gray:
// those and format 4).
uint32_t odd_x_shift(Source s, uint32_t format, int32_t x) {
  if ((x & 1) == 0) return 0;
  const bool yuv = format == 2 || format == 18 || format == 19;
  const bool rgb32 = format == 5 || format == 7 || format == 8;
  if (s == Source::kRgbAdobe || s == Source::kRgbIds) return rgb32 ? 1 : 0;
  return yuv ? 1 : 0;
}

std::vector<FileSpec> full_size_files() {
  const Sampling k420 = {{2, 2}, {1, 1}, {1, 1}};
  const Sampling k422 = {{2, 1}, {1, 1}, {1, 1}};
  const Sampling cmyk420 = {{2, 2}, {1, 1}, {1, 1}, {2, 2}};
  const Sampling ycck_default = {{2, 2}, {1, 1}, {1, 1}, {1, 1}};
  std::vector<FileSpec> files;
  for (bool progressive : {false, true}) {
    files.push_back({Source::kRgbAdobe, 45, 29, {}, 0, progressive});
    files.push_back({Source::kRgbAdobe, 50, 33, k420, 1, progressive});
    files.push_back({Source::kRgbIds, 37, 18, k422, 0, progressive});
    files.push_back({Source::kGray, 43, 27, {}, 2, progressive});
    files.push_back({Source::kCmyk, 41, 23, {}, 0, progressive});
    files.push_back({Source::kCmyk, 34, 35, cmyk420, 1, progressive});
    files.push_back({Source::kYcck, 39, 31, ycck_default, 0, progressive});
    files.push_back({Source::kYcck, 24, 17, {}, 1, progressive});
  }
  return files;
}

std::string describe(const FileSpec& f) {
  std::string s = std::string(name_of(f.source)) + " " + std::to_string(f.width) + "x" +
                  std::to_string(f.height);
  if (!f.sampling.empty()) s += " h" + std::to_string(f.sampling[0].first) + "v" + std::to_string(f.sampling[0].second);
  if (f.restart_rows != 0) s += " restarts";
  if (f.progressive) s += " progressive";
  return s;
}

TEST(ColorFamilyDecode, FullSizeEveryFormatMatchesLibjpegTurbo) {
  for (const FileSpec& f : full_size_files()) {
    const Bytes jpeg = make_file(f);
    const RgbPlanes want = oracle_rgb(jpeg, f.source);
    ASSERT_EQ(want.width, static_cast<uint32_t>(f.width)) << describe(f);
    for (uint32_t format : kEveryFormat) {
      SCOPED_TRACE(describe(f) + ", format " + std::to_string(format));
      const Result got = decode_into(jpeg, format, want.width, want.height);
      ASSERT_EQ(got.r, 1);
      EXPECT_TRUE(got.guard_intact);
      EXPECT_EQ(ref_first_difference(got.pixels,
                                     ref_rgb_canvas(format, want, want.width, want.height, 0)),
                "");
    }
  }
}

// Sizes between the transform scales and enlargements (stretched to the
// request) equal the resize model over our own decode at the transform
// scale the decode takes for them.
TEST(ColorFamilyDecode, ResizedOutputMatchesTheResizeModel) {
  struct Target {
    const char* name;
    uint32_t w, h;        // the request
    uint32_t scale_w, scale_h;  // the transform scale's size it is resized from
  };
  // 96 x 64 images: 1/2 is 48 x 32, 1/4 is 24 x 16.
  const Target targets[] = {
      {"between 1/1 and 1/2", 70, 50, 96, 64},
      {"between 1/2 and 1/4", 40, 27, 48, 32},
      {"between 1/4 and 1/8", 19, 13, 24, 16},
      {"enlarged both ways", 150, 101, 96, 64},
      {"enlarged by 3 vertically", 96, 192, 96, 64},
      {"wider, shorter", 130, 40, 96, 64},
  };
  const Sampling k420 = {{2, 2}, {1, 1}, {1, 1}};
  const FileSpec files[] = {
      {Source::kRgbAdobe, 96, 64, k420, 0, false}, {Source::kGray, 96, 64, {}, 0, false},
      {Source::kCmyk, 96, 64, {}, 1, false},       {Source::kYcck, 96, 64, {}, 0, true},
      {Source::kRgbIds, 96, 64, {}, 0, true},
  };
  for (const FileSpec& f : files) {
    const Bytes jpeg = make_file(f);
    for (const Target& t : targets) {
      const Result base = decode_into(jpeg, kRgba, t.scale_w, t.scale_h);
      ASSERT_EQ(base.r, 1) << describe(f);
      const RgbPlanes want = zv::test::ref_resize(planes_of_rgba(base.pixels, t.scale_w, t.scale_h),
                                                  t.w, t.h);
      for (uint32_t format : {0u, 2u, 7u, 15u, 17u, 18u}) {
        SCOPED_TRACE(describe(f) + ", " + t.name + ", format " + std::to_string(format));
        const Result got = decode_into(jpeg, format, t.w, t.h, kFitStretch);
        ASSERT_EQ(got.r, 1);
        EXPECT_TRUE(got.guard_intact);
        EXPECT_EQ(ref_first_difference(got.pixels, ref_rgb_canvas(format, want, t.w, t.h, 0)), "");
      }
    }
  }
}

std::vector<Window> windows_of(int32_t sw, int32_t sh) {
  const int32_t third = sw / 3 > 0 ? sw / 3 : 1;
  const int32_t even = third & ~1;
  const int32_t rows = sh / 3 > 0 ? sh / 3 : 1;
  return {
      {"whole image", 0, 0, sw, sh},
      {"even x", even, sh / 4, third, sh / 2 > 0 ? sh / 2 : 1},
      {"odd x", even + 1, 1 < sh ? 1 : 0, third, sh / 2 > 0 ? sh / 2 : 1},
      {"odd y, odd height", 2, 1 | (sh / 3), third + 2 < sw ? third + 2 : third, rows | 1},
      {"right and bottom edges", (sw / 2) & ~1, sh / 2, sw - ((sw / 2) & ~1), sh - sh / 2},
  };
}

// Windows at 1/1 to 1/8 equal the same region of the
// whole decode at that scale, with the sample size given or left to the
// decode.
TEST(ColorFamilyDecode, WindowsMatchTheWholeDecodeAtTheirScale) {
  struct Case {
    FileSpec file;
    int denom;
  };
  const Sampling k420 = {{2, 2}, {1, 1}, {1, 1}};
  const Sampling ycck_default = {{2, 2}, {1, 1}, {1, 1}, {1, 1}};
  std::vector<Case> cases;
  for (int denom : {1, 2, 4, 8}) {
    cases.push_back({{Source::kRgbAdobe, 200, 80, {}, 0, false}, denom});
    cases.push_back({{Source::kRgbIds, 200, 80, k420, 1, false}, denom});
    cases.push_back({{Source::kGray, 200, 80, {}, 0, denom == 2}, denom});
    cases.push_back({{Source::kCmyk, 200, 80, {}, 1, false}, denom});
    cases.push_back({{Source::kYcck, 200, 80, ycck_default, 0, false}, denom});
  }
  for (const Case& c : cases) {
    const Bytes jpeg = make_file(c.file);
    const uint32_t sw = static_cast<uint32_t>(c.file.width / c.denom);
    const uint32_t sh = static_cast<uint32_t>(c.file.height / c.denom);
    const Result whole = decode_into(jpeg, kRgba, sw, sh);
    ASSERT_EQ(whole.r, 1) << describe(c.file) << " 1/" << c.denom;
    const RgbPlanes full = planes_of_rgba(whole.pixels, sw, sh);
    for (const Window& win : windows_of(static_cast<int32_t>(sw), static_cast<int32_t>(sh))) {
      for (uint32_t format : kWindowFormats) {
        SCOPED_TRACE(describe(c.file) + " 1/" + std::to_string(c.denom) + ", " + win.name +
                     ", format " + std::to_string(format));
        const uint32_t shift = odd_x_shift(c.file.source, format, win.x);
        // A shifted window reads the column past its right edge: keep it
        // inside the image.
        if (static_cast<uint32_t>(win.x + win.w) + shift > sw) continue;
        const int32_t sample = format == kRgba ? 0 : c.denom;
        const Result got = decode_into(jpeg, format, sw, sh, 0, &win, sample);
        ASSERT_EQ(got.r, 1);
        EXPECT_TRUE(got.guard_intact);
        const RgbPlanes region = crop(full, static_cast<uint32_t>(win.x) + shift,
                                      static_cast<uint32_t>(win.y), static_cast<uint32_t>(win.w),
                                      static_cast<uint32_t>(win.h));
        EXPECT_EQ(ref_first_difference(got.pixels, ref_rgb_canvas(format, region, win.w, win.h, 0)),
                  "");
      }
    }
  }
}

// Gray files between the DC-only scales (outputs past 64 columns take them):
// the DC-only rows through the gray stage, against the resize model over our
// own decode at the scale. A scaled side one longer than the output is
// trimmed to it (its last row or column is dropped, not resized away), so
// 200 x 3 from 256 x 4 rows is the first three rows resized across.
TEST(ColorFamilyDecode, GrayBelowOneEighth) {
  const Bytes jpeg = make_file({Source::kGray, 8192, 128, {}, 0, false});
  struct Target {
    uint32_t w, h, scale_w, scale_h;
  };
  const Target targets[] = {{400, 6, 512, 8}, {100, 2, 128, 2}, {200, 3, 256, 4}, {255, 2, 256, 4}};
  for (const Target& t : targets) {
    const uint32_t base_w = t.w + 1 == t.scale_w ? t.w : t.scale_w;
    const uint32_t base_h = t.h + 1 == t.scale_h ? t.h : t.scale_h;
    const Result base = decode_into(jpeg, kRgba, base_w, base_h, kFitStretch);
    ASSERT_EQ(base.r, 1);
    const RgbPlanes want =
        zv::test::ref_resize(planes_of_rgba(base.pixels, base_w, base_h), t.w, t.h);
    for (uint32_t format : {0u, 2u, 7u, 18u}) {
      SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h) + ", format " + std::to_string(format));
      const Result got = decode_into(jpeg, format, t.w, t.h, kFitStretch);
      ASSERT_EQ(got.r, 1);
      EXPECT_TRUE(got.guard_intact);
      EXPECT_EQ(ref_first_difference(got.pixels, ref_rgb_canvas(format, want, t.w, t.h, 0)), "");
    }
  }
}

// A four-component file without an Adobe marker names no colour space: the
// decompression start refuses it (logged), nothing is written.
TEST(ColorFamilyDecode, FourComponentsWithoutAdobeAreRefused) {
  zv::test::EncodeSpec spec;
  spec.width = 24;
  spec.height = 16;
  spec.color = JpegColor::kCMYK;
  spec.write_adobe = false;
  spec.write_jfif = false;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  for (uint32_t format : {0u, 2u, 7u}) {
    SCOPED_TRACE(format);
    zv::platform::log_capture_begin();
    const Result got = decode_into(jpeg, format, 24, 16);
    const auto lines = zv::platform::log_capture_end();
    EXPECT_EQ(got.r, 0);
    EXPECT_NE(got.error, kZvErrorNone);
    EXPECT_TRUE(got.guard_intact);
    bool logged = false;
    for (const auto& l : lines) logged = logged || l.text.find("KIVOJ_StartDecompression") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(got.pixels, Bytes(got.pixels.size(), 0)) << "nothing written";
  }
}

// Damaged files of every colour space decode or fail, at full size, reduced,
// between scales, enlarged and in windows, never writing past the caller's
// buffer (nor reading out of bounds, under ASan).
TEST(ColorFamilyDecode, DamagedFilesStayInBounds) {
  const FileSpec files[] = {
      {Source::kRgbAdobe, 48, 32, {{2, 2}, {1, 1}, {1, 1}}, 1, false},
      {Source::kGray, 40, 24, {}, 0, true},
      {Source::kCmyk, 32, 32, {}, 1, false},
      {Source::kYcck, 40, 24, {{2, 2}, {1, 1}, {1, 1}, {1, 1}}, 0, true},
  };
  struct Request {
    uint32_t w, h, options;
    Window win;
    int32_t sample;
  };
  const Window none{"", 0, 0, 0, 0};
  const Request requests[] = {{0, 0, 0, none, 0},          {2, 2, 0, none, 0},
                              {3, 5, kFitStretch, none, 0}, {2, 3, kFitStretch, none, 0},
                              {1, 1, 0, {"", 5, 3, 11, 7}, 1}, {2, 2, 0, {"", 3, 2, 7, 5}, 2}};
  zv::platform::log_capture_begin();
  uint32_t seed = 11;
  for (const FileSpec& f : files) {
    const Bytes jpeg = make_file(f);
    for (int n = 0; n < 24; ++n) {
      Bytes input = jpeg;
      seed = seed * 1103515245u + 12345u;
      if (n % 3 == 0) {
        input.resize(input.size() * (n + 3) / 30 + 2);
      } else {
        for (int k = 0; k < 4; ++k) {
          seed = seed * 1103515245u + 12345u;
          const size_t at = 2 + (seed >> 8) % (input.size() - 2);
          input[at] = static_cast<uint8_t>(seed >> 3);
        }
      }
      for (const Request& r : requests) {
        // r.w and r.h: divisors of the image for the plain requests
        // (0 = the image), multipliers for the stretched ones.
        const bool stretch = r.options != 0;
        uint32_t w = static_cast<uint32_t>(f.width), h = static_cast<uint32_t>(f.height);
        if (stretch) {
          w = w * r.w / 2;
          h = h * r.h / 2;
        } else if (r.w != 0) {
          w /= r.w;
          h /= r.h;
        }
        for (uint32_t format : {0u, 2u, 7u, 17u}) {
          if (r.win.w != 0 && format == 17) continue;
          const Result got = decode_into(input, format, w, h, r.options, r.win.w != 0 ? &r.win : nullptr,
                                    r.sample);
          EXPECT_TRUE(got.guard_intact) << describe(f) << ", damage " << n << ", format " << format;
        }
      }
    }
  }
  zv::platform::log_capture_end();
}

}  // namespace
