// Progressive files through ZORVIKIVO_DecodeJPEG at 1/1, 1/2, 1/4 and 1/8,
// between those scales and in windows (the decode-info's region fields):
// each decodes to exactly the pixels of a sequential file with the same
// coefficients (its baseline original: the file a lossless progressive copy
// was made from, or the same picture encoded sequentially with the same
// tables). The sequential reduced decodes are checked against libjpeg-turbo's
// coefficients masked by the store runs in the scaled-decode tests; at 1/8,
// for gray and 4:4:4, libjpeg-turbo's decode is also compared directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ScanSpec;

constexpr uint32_t kRgba = 7;
constexpr uint32_t kYuv444 = 15;  // planar Y, Cb, Cr: the samples themselves

// A decode of `jpeg` into a w x h canvas of `format`, or of a window of it
// into a buffer that holds the window only (guard bytes checked); empty
// when the decode fails.
std::vector<uint8_t> decode(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                            const zv::test::DecodeWindow* win = nullptr, int32_t sample_size = 0) {
  const zv::test::DecodeResult r = zv::test::decode_into(jpeg, format, w, h, 0, win, sample_size);
  EXPECT_TRUE(r.guard_intact);
  if (r.r != 1) return {};
  return r.pixels;
}

// The scaled side the output geometry picks for 1/denom.
uint32_t scaled(int side, int denom) {
  return static_cast<uint32_t>((2 * side + denom) / (2 * denom));
}

struct Case {
  std::string name;
  Bytes progressive;
  Bytes baseline;
  int width, height;
  bool gray;
};

std::vector<Case> cases() {
  using zv::test::k420;
  using zv::test::k422;
  using zv::test::k444;
  std::vector<Case> out;
  // The same picture encoded progressively with `scans` (empty: libjpeg's
  // default script) and sequentially.
  auto encoded = [&out](const char* name, EncodeSpec spec, std::vector<ScanSpec> scans) {
    const Bytes base = zv::test::encode_jpeg(spec);
    spec.progressive = true;
    spec.scans = std::move(scans);
    out.push_back({name, zv::test::encode_jpeg(spec), base, spec.width, spec.height,
                   spec.color == JpegColor::kGray});
  };
  auto copy = [&out](const char* name, const EncodeSpec& spec, int restart) {
    const Bytes base = zv::test::encode_jpeg(spec);
    out.push_back({name, zv::test::transcode_jpeg(base, true, true, restart), base, spec.width,
                   spec.height, spec.color == JpegColor::kGray});
  };
  const JpegColor ycc = JpegColor::kYCbCr;
  const JpegColor gray = JpegColor::kGray;
  const std::vector<std::pair<int, int>> k1 = {{1, 1}};
  using zv::test::spec_of;
  encoded("default 4:2:0", spec_of(160, 128, ycc, k420), {});
  encoded("default 4:2:0, partial MCUs", spec_of(157, 115, ycc, k420), {});
  encoded("default 4:4:4, restart 5", spec_of(96, 72, ycc, k444, 5), {});
  encoded("default gray, partial blocks", spec_of(61, 47, gray, k1), {});
  encoded("Al 3 script 4:2:0, partial MCUs", spec_of(83, 61, ycc, k420), zv::test::deep_script_ycc());
  encoded("Al 3 script 4:4:4, restart 3", spec_of(64, 48, ycc, k444, 3), zv::test::deep_script_ycc());
  encoded("Al 3 script 4:2:0, restart 7", spec_of(99, 70, ycc, k420, 7, 95),
          zv::test::deep_script_ycc());
  encoded("Al 3 script gray, restart 1", spec_of(45, 37, gray, k1, 1), zv::test::deep_script_gray());
  encoded("split DC scans 4:2:0", spec_of(96, 64, ycc, k420), zv::test::split_script_ycc());
  // Interleaved DC scans without successive approximation: the 1/8 decode of
  // whole MCUs reads the first scan alone.
  const std::vector<ScanSpec> spectral = {
      {{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 9, 0, 0}, {{2}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0},
      {{0}, 10, 63, 0, 0}};
  encoded("spectral selection 4:2:0", spec_of(128, 96, ycc, k420, 0, 85), spectral);
  encoded("spectral selection 4:4:4, restart 2", spec_of(72, 40, ycc, k444, 2), spectral);
  encoded("spectral selection gray", spec_of(48, 40, gray, k1),
          {{{0}, 0, 0, 0, 0}, {{0}, 1, 20, 0, 1}, {{0}, 1, 20, 1, 0}, {{0}, 21, 40, 0, 0},
           {{0}, 41, 63, 0, 0}});
  copy("copy 4:2:0, partial MCUs", spec_of(101, 67, ycc, k420, 0, 85), 0);
  copy("copy 4:2:0, restart 4", spec_of(128, 96, ycc, k420, 0, 85), 4);
  copy("copy 4:2:2, partial MCUs", spec_of(90, 41, ycc, k422, 0, 88), 0);
  copy("copy 4:4:4", spec_of(64, 33, ycc, k444, 0, 92), 0);
  copy("copy gray", spec_of(33, 70, gray, k1, 0, 75), 2);
  return out;
}

TEST(ProgressiveScaled, DecodesToThePixelsOfTheBaselineOriginal) {
  for (const Case& c : cases()) {
    // The two files carry the same coefficients.
    const zv::test::Coefficients a = zv::test::read_coefficients(c.progressive);
    const zv::test::Coefficients b = zv::test::read_coefficients(c.baseline);
    ASSERT_EQ(a.components.size(), b.components.size()) << c.name;
    for (size_t i = 0; i < a.components.size(); ++i) {
      ASSERT_EQ(a.components[i].blocks, b.components[i].blocks) << c.name;
    }
    // Denominators 3, 6 and 12 ask for sizes between the transform scales
    // (reduced further by the colour stage).
    for (int denom : {1, 2, 3, 4, 6, 8, 12}) {
      for (uint32_t format : {kRgba, kYuv444}) {
        SCOPED_TRACE(c.name + " 1/" + std::to_string(denom) + " format " + std::to_string(format));
        const uint32_t w = scaled(c.width, denom), h = scaled(c.height, denom);
        const std::vector<uint8_t> want = decode(c.baseline, format, w, h);
        const std::vector<uint8_t> got = decode(c.progressive, format, w, h);
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(got.empty());
        EXPECT_EQ("", zv::test::first_difference(got, want));
      }
    }
  }
}

// Gray and 4:4:4 at 1/8: one DC term per block, as libjpeg-turbo's 1 x 1
// transform, so the output is its decode over the common area of the two
// roundings of the scaled size. (At 1/2 and 1/4 its reduced transforms read
// coefficients that the store runs drop.)
TEST(ProgressiveScaled, EighthMatchesLibjpegTurbo) {
  for (const Case& c : cases()) {
    const zv::test::Coefficients coefs = zv::test::read_coefficients(c.progressive);
    bool subsampled = false;
    for (const auto& comp : coefs.components) subsampled |= comp.h != 1 || comp.v != 1;
    if (subsampled) continue;
    {
      const int denom = 8;
      SCOPED_TRACE(c.name);
      int rw = 0, rh = 0;
      const zv::test::SamplePlanes ref =
          zv::test::reference_planes(c.progressive, c.gray, denom, &rw, &rh);
      const uint32_t w = scaled(c.width, denom), h = scaled(c.height, denom);
      ASSERT_GE(static_cast<uint32_t>(rw), w);
      ASSERT_GE(static_cast<uint32_t>(rh), h);
      const std::vector<uint8_t> got = decode(c.progressive, kRgba, w, h);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ("", zv::test::first_difference(
                        got, zv::test::ref_canvas(kRgba, ref, w, h, 0, 0, w, h)));
    }
  }
}

}  // namespace

namespace {

using Window = zv::test::DecodeWindow;

// Windows of a progressive file equal the same windows of its baseline
// original, at every scale.
TEST(ProgressiveScaled, WindowsMatchTheBaselineOriginal) {
  int compared = 0;
  for (const Case& c : cases()) {
    for (int denom : {1, 2, 4, 8}) {
      const int32_t sw = static_cast<int32_t>(scaled(c.width, denom));
      const int32_t sh = static_cast<int32_t>(scaled(c.height, denom));
      const int32_t third = sw / 3;
      const Window windows[] = {
          {"whole", 0, 0, sw, sh},
          {"middle", third & ~1, sh / 4, third, sh / 2},
          {"odd x and y", (third & ~1) + 1, sh / 3 | 1, third, sh / 3 > 0 ? sh / 3 : 1},
          {"bottom right", (sw / 2) & ~1, sh / 2, sw - ((sw / 2) & ~1), sh - sh / 2},
      };
      for (const Window& win : windows) {
        for (uint32_t format : {kRgba, 2u}) {
          SCOPED_TRACE(c.name + " 1/" + std::to_string(denom) + " " + win.name + " format " +
                       std::to_string(format));
          const int32_t sample = denom == 1 ? 0 : denom;
          const std::vector<uint8_t> want = decode(
              c.baseline, format, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), &win, sample);
          if (want.empty()) continue;  // a window the baseline decode refuses
          const std::vector<uint8_t> got = decode(
              c.progressive, format, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), &win,
              sample);
          ASSERT_FALSE(got.empty());
          EXPECT_EQ("", zv::test::first_difference(got, want));
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 300);
}

// Damaged and cut data in windowed progressive decodes: the decode ends or
// completes, never writing past the window's buffer (guard bytes, ASan).
TEST(ProgressiveScaled, DamagedWindowsStayInTheirBuffer) {
  const Bytes good = zv::test::encode_jpeg([] {
    EncodeSpec s = zv::test::spec_of(88, 64, JpegColor::kYCbCr, zv::test::k420, 3, 95);
    s.scans = zv::test::deep_script_ycc();
    return s;
  }());
  size_t first, unused, last_end;
  zv::test::scan_data(good, 0, &first, &unused);
  zv::test::scan_data(good, static_cast<int>(zv::test::deep_script_ycc().size()) - 1, &unused,
                      &last_end);
  ASSERT_GT(last_end, first);
  uint32_t seed = 5;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    Bytes bad = good;
    for (int i = 0; i < 1 + static_cast<int>(next() % 8); ++i) {
      bad[first + next() % (last_end - first)] = next() % 4 == 0 ? 0xFF : static_cast<uint8_t>(next());
    }
    if (round % 4 == 3) bad.resize(first + next() % (last_end - first));
    const int denom = round % 2 == 0 ? 1 : 2;
    const uint32_t sw = scaled(88, denom), sh = scaled(64, denom);
    const Window win = {"", static_cast<int32_t>(sw / 4), static_cast<int32_t>(sh / 4),
                        static_cast<int32_t>(sw / 2), static_cast<int32_t>(sh / 2)};
    decode(bad, kRgba, sw, sh, &win, denom == 1 ? 0 : denom);
  }
}

}  // namespace
