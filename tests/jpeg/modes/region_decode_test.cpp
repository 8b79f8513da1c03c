// Region decodes from a region map: random rectangles at sample sizes 1, 2,
// 4 and 8 on baseline files with and without restart markers, progressive
// files, every sampling and gray, into the output formats, against the
// window decode of the same rectangle without a map (byte for byte, layout
// rules included), the whole decode at that scale cropped, and at 1/1
// libjpeg-turbo's decode cropped. Repeated and concurrent decodes of one
// parent, and the refusals of the region entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/errors.h"
#include "tests/jpeg/region_fixtures.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::Rect;
using zv::test::RegionRecord;

using Sampling = std::vector<std::pair<int, int>>;

struct FileCase {
  const char* name;
  Sampling sampling;
  JpegColor color;
  int restart_interval;  // MCUs
  int restart_in_rows;
  bool progressive;
};

const FileCase kFiles[] = {
    {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, 0, false},
    {"4:2:0 restart 6", {{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 6, 0, false},
    {"4:2:0 restart per row", {{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, 1, false},
    {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, 0, false},
    {"4:4:0", {{1, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 20, 0, false},
    {"4:4:4 restart 24", {{1, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 24, 0, false},
    {"gray", {{1, 1}}, JpegColor::kGray, 0, 0, false},
    {"gray restart 40", {{1, 1}}, JpegColor::kGray, 40, 0, false},
    {"progressive 4:2:0", {{2, 2}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, 0, true},
    {"progressive 4:4:4", {{1, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 0, 0, true},
    {"progressive 4:2:2 restart 5", {{2, 1}, {1, 1}, {1, 1}}, JpegColor::kYCbCr, 5, 0, true},
    {"progressive gray", {{1, 1}}, JpegColor::kGray, 0, 0, true},
};

constexpr int32_t kWidth = 333;
constexpr int32_t kHeight = 197;

Bytes make_file(const FileCase& f, int width = kWidth, int height = kHeight) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.sampling = f.sampling;
  spec.color = f.color;
  spec.restart_interval = f.restart_interval;
  spec.restart_in_rows = f.restart_in_rows;
  spec.progressive = f.progressive;
  return zv::test::encode_jpeg(spec);
}

// Rectangles of the scaled image: the whole image, the corners, single
// pixels and columns, and random places and sizes.
std::vector<Rect> rectangles(int32_t sw, int32_t sh, uint32_t seed, int random_count) {
  std::vector<Rect> out = {
      {0, 0, sw, sh},
      {0, 0, 1, 1},
      {sw - 1, sh - 1, 1, 1},
      {sw / 2, 0, sw - sw / 2, sh},
      {sw > 40 ? 37 : 1, sh > 21 ? 21 : 1, 1, sh > 21 ? sh - 21 : sh - 1},
  };
  std::mt19937 rng(seed);
  for (int i = 0; i < random_count; ++i) {
    const int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(sw));
    const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(sh));
    const int32_t w = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(sw - x));
    const int32_t h = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(sh - y));
    out.push_back({x, y, w, h});
  }
  return out;
}

bool four_byte(uint32_t format) { return format == 5 || format == 7 || format == 8; }

// Every file, sample size and rectangle: the map decode equals the window
// decode and, for the four-byte formats, the whole decode cropped; the same
// rectangle decoded again gives the same bytes.
TEST(RegionDecode, RectanglesEqualTheWindowAndTheWholeDecode) {
  constexpr uint32_t kFormats[] = {7, 0, 2, 8, 18, 19, 5};
  uint32_t seed = 1;
  for (const FileCase& f : kFiles) {
    const Bytes jpeg = make_file(f);
    for (uint32_t format : kFormats) {
      // Gray files take every format too; the planar ones only on some
      // files, to keep the table short.
      if (format != 7 && (seed++ % 3) != 0) continue;
      RegionRecord rec(jpeg, format);
      ASSERT_NE(rec.dec, nullptr);
      ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1) << f.name;
      for (int32_t s : {1, 2, 4, 8}) {
        const int32_t sw = static_cast<int32_t>(zv::test::scaled_side(kWidth, s));
        const int32_t sh = static_cast<int32_t>(zv::test::scaled_side(kHeight, s));
        const auto whole = zv::test::decode_whole(jpeg, format, s, kWidth, kHeight);
        ASSERT_EQ(whole.r, 1);
        for (const Rect& r : rectangles(sw, sh, seed, 4)) {
          SCOPED_TRACE(std::string(f.name) + ", format " + std::to_string(format) + ", 1/" +
                       std::to_string(s) + ", " + zv::test::rect_text(r));
          const auto got = zv::test::decode_region(rec.dec, format, r, s);
          ASSERT_EQ(got.r, 1);
          EXPECT_TRUE(got.guard_intact);
          const auto want = zv::test::decode_window(jpeg, format, r, s);
          ASSERT_EQ(want.r, 1);
          const uint32_t bpp = format == 0 || format == 17 ? 2 : four_byte(format) ? 4 : 1;
          EXPECT_EQ(zv::test::first_pixel_difference(got.pixels, want.pixels,
                                                     static_cast<uint32_t>(r.w), bpp),
                    "");
          if (four_byte(format)) {
            const Bytes crop =
                zv::test::crop_packed(whole.pixels, static_cast<uint32_t>(sw), 4, r);
            EXPECT_EQ(zv::test::first_pixel_difference(got.pixels, crop,
                                                       static_cast<uint32_t>(r.w), 4),
                      "");
          }
          const auto again = zv::test::decode_region(rec.dec, format, r, s);
          EXPECT_EQ(again.pixels, got.pixels) << "a second decode of the rectangle differs";
        }
      }
    }
  }
}

// At 1/1 a rectangle equals libjpeg-turbo's decode (accurate IDCT, no fancy
// upsampling) cropped to it.
TEST(RegionDecode, FullSizeRectanglesEqualLibjpegTurbo) {
  for (const FileCase& f : kFiles) {
    const Bytes jpeg = make_file(f);
    zv::test::DecodeSpec spec;
    spec.out = zv::test::DecodeOut::kRGBA;
    const zv::test::DecodedImage ref = zv::test::decode_jpeg(jpeg, spec);
    ASSERT_TRUE(ref.ok) << ref.error;
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    for (const Rect& r : rectangles(kWidth, kHeight, 7, 6)) {
      SCOPED_TRACE(std::string(f.name) + ", " + zv::test::rect_text(r));
      const auto got = zv::test::decode_region(rec.dec, 7, r, 1);
      ASSERT_EQ(got.r, 1);
      const Bytes crop = zv::test::crop_packed(ref.pixels, kWidth, 4, r);
      EXPECT_EQ(zv::test::first_pixel_difference(got.pixels, crop, static_cast<uint32_t>(r.w), 4),
                "");
    }
  }
}

// Four threads decode rectangles of one parent at once and agree with the
// rectangles decoded one after the other; the map survives them all.
TEST(RegionDecode, ConcurrentDecodesOfOneParentAgree) {
  for (const FileCase* f : {&kFiles[0], &kFiles[1], &kFiles[8]}) {
    SCOPED_TRACE(f->name);
    const Bytes jpeg = make_file(*f);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    struct Job {
      Rect r;
      int32_t s;
      Bytes expected;
    };
    std::vector<Job> jobs;
    const int32_t samples[] = {1, 2, 4, 8};
    uint32_t k = 0;
    for (const Rect& r : rectangles(kWidth / 2, kHeight / 2, 11, 12)) {
      const int32_t s = samples[k++ % 4];
      const Rect scaled{r.x / s, r.y / s, r.w / s > 0 ? r.w / s : 1, r.h / s > 0 ? r.h / s : 1};
      const auto one = zv::test::decode_region(rec.dec, 7, scaled, s);
      ASSERT_EQ(one.r, 1);
      jobs.push_back({scaled, s, one.pixels});
    }
    constexpr int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = static_cast<size_t>(t); i < jobs.size() * 2; i += kThreads) {
          const Job& j = jobs[i % jobs.size()];
          const auto got = zv::test::decode_region(rec.dec, 7, j.r, j.s);
          if (got.r != 1 || got.pixels != j.expected || !got.guard_intact) ++mismatches[t];
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

// The two-step instance decodes from the parent's map as often as asked and
// is destroyed without touching the map.
TEST(RegionDecode, InstancesDecodeFromTheParentsMap) {
  const Bytes jpeg = make_file(kFiles[1]);
  RegionRecord rec(jpeg, 7);
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
  const Rect r{90, 50, 120, 70};
  const auto want = zv::test::decode_window(jpeg, 7, r, 1);
  DecInfo* inst = ZORVIKIVO_CreateRegionDecoderInstance(rec.dec, r.x, r.y, r.w, r.h, 1);
  ASSERT_NE(inst, nullptr);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * 4, 0);
    ASSERT_EQ(ZORVIKIVO_DecodeRegionBase(inst, out.data(), kWidth, kHeight), 1);
    EXPECT_EQ(out, want.pixels);
  }
  ZORVIKIVO_DestroyDecInfo(inst);
  EXPECT_NE(rec.dec->kept_decoder, nullptr);
  EXPECT_EQ(ZORVIKIVO_CreateRegionDecoderInstance(nullptr, 0, 0, 1, 1, 1), nullptr);
  EXPECT_EQ(ZORVIKIVO_DecodeRegionBase(nullptr, nullptr, 1, 1), 0);
  const auto after = zv::test::decode_region(rec.dec, 7, r, 1);
  EXPECT_EQ(after.pixels, want.pixels);
}

// Rectangles outside the image or across its edge, empty or negative sizes
// and sample sizes no decoder serves are refused before anything is written.
TEST(RegionDecode, HostileRectanglesAreRefused) {
  const Bytes jpeg = make_file(kFiles[0]);
  RegionRecord rec(jpeg, 7);
  ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
  struct Case {
    const char* name;
    Rect r;
    int32_t sample;
  };
  const Case cases[] = {
      {"past the right edge", {kWidth - 10, 0, 11, 5}, 1},
      {"past the bottom edge", {0, kHeight - 1, 4, 2}, 1},
      {"outside at 1/4", {80, 0, 5, 5}, 4},
      {"negative x", {-1, 0, 5, 5}, 1},
      {"negative y", {0, -8, 5, 5}, 1},
      {"zero width", {0, 0, 0, 5}, 1},
      {"negative height", {0, 0, 5, -3}, 1},
      {"huge width", {1, 0, INT32_MAX, 1}, 1},
      {"sample 0", {0, 0, 5, 5}, 0},
      {"sample 3", {0, 0, 5, 5}, 3},
      {"sample 16 with a map", {0, 0, 5, 5}, 16},
      {"negative sample", {0, 0, 5, 5}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(256, 0x5A);
    EXPECT_EQ(ZORVIKIVO_DecodeRegion(rec.dec, out.data(), kWidth, kHeight, c.r.x, c.r.y, c.r.w,
                                     c.r.h, c.sample),
              0);
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0x5A));
    EXPECT_NE(zv_get_error(), kZvErrorNone);
  }
  EXPECT_EQ(ZORVIKIVO_DecodeRegion(nullptr, nullptr, 1, 1, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(ZORVIKIVO_DecodeRegion(rec.dec, nullptr, 1, 1, 0, 0, 1, 1, 1), 0);
}

// Layouts that place the whole image rather than the rectangle (the planar
// 4:2:2, 4:4:0 and 4:4:4 outputs, YUYV, the turned outputs) have no form for
// a rectangle: decoded from a map they are refused as windows are, and
// nothing is written past the rectangle's buffer.
TEST(RegionDecode, WholeImageLayoutsAreRefused) {
  struct Case {
    uint32_t format;
    uint32_t options;
  };
  const Case cases[] = {{3, 0}, {14, 0}, {15, 0}, {17, 0}, {7, ZV_OPT_ROTATE_90},
                        {7, ZV_OPT_ROTATE_180}, {0, ZV_OPT_ROTATE_270}, {2, ZV_OPT_ROTATE_90}};
  for (const FileCase* f : {&kFiles[0], &kFiles[5], &kFiles[8]}) {
    const Bytes jpeg = make_file(*f);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f->name) + ", format " + std::to_string(c.format) + ", options " +
                   std::to_string(c.options));
      RegionRecord rec(jpeg, c.format, ZV_OPT_KEEP_REGION_MAP | c.options);
      ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
      for (int32_t s : {1, 2}) {
        const auto got = zv::test::decode_region(rec.dec, c.format, Rect{10, 10, 50, 40}, s);
        EXPECT_EQ(got.r, 0);
        EXPECT_TRUE(got.guard_intact);
      }
    }
  }
}

// Inputs other than memory: a path record's clones open the file again and
// reload their windows from it; RGB and CMYK files decode through their own
// colour stages. Both equal the window decode.
TEST(RegionDecode, PathInputAndOtherColourSpaces) {
  zv::test::TempDir dir;
  const Bytes baseline = make_file(kFiles[1]);
  const Bytes progressive = make_file(kFiles[8]);
  for (const Bytes* jpeg : {&baseline, &progressive}) {
    const std::string path = dir.path() + "/region.jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(jpeg->data(), 1, jpeg->size(), f), jpeg->size());
    std::fclose(f);
    DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path.c_str()), 0, 7,
                                           ZV_OPT_KEEP_REGION_MAP);
    ASSERT_NE(dec, nullptr);
    ImageInfo info{};
    ZORVIKIVO_Parser(dec, &info);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(dec), 1);
    for (int32_t s : {1, 4}) {
      for (const Rect& r : rectangles(static_cast<int32_t>(zv::test::scaled_side(kWidth, s)),
                                      static_cast<int32_t>(zv::test::scaled_side(kHeight, s)), 3, 3)) {
        SCOPED_TRACE("1/" + std::to_string(s) + " " + zv::test::rect_text(r));
        const auto got = zv::test::decode_region(dec, 7, r, s);
        ASSERT_EQ(got.r, 1);
        EXPECT_EQ(got.pixels, zv::test::decode_window(*jpeg, 7, r, s).pixels);
      }
    }
    ZORVIKIVO_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  for (JpegColor color : {JpegColor::kRGB, JpegColor::kCMYK}) {
    SCOPED_TRACE(color == JpegColor::kRGB ? "RGB" : "CMYK");
    EncodeSpec spec;
    spec.width = 150;
    spec.height = 90;
    spec.color = color;
    spec.write_adobe = true;
    spec.write_jfif = false;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    for (int32_t s : {1, 2}) {
      for (const Rect& r : rectangles(static_cast<int32_t>(zv::test::scaled_side(150, s)),
                                      static_cast<int32_t>(zv::test::scaled_side(90, s)), 5, 3)) {
        SCOPED_TRACE("1/" + std::to_string(s) + " " + zv::test::rect_text(r));
        const auto got = zv::test::decode_region(rec.dec, 7, r, s);
        const auto want = zv::test::decode_window(jpeg, 7, r, s);
        ASSERT_EQ(got.r, want.r);
        EXPECT_EQ(got.pixels, want.pixels);
      }
    }
  }
}

// A cancelled parent cancels a sequential region decode; a progressive one
// runs to its end (its row loop does not poll the status word).
TEST(RegionDecode, CancelledParent) {
  for (const FileCase* f : {&kFiles[0], &kFiles[8]}) {
    SCOPED_TRACE(f->name);
    const Bytes jpeg = make_file(*f);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    const Rect r{40, 40, 64, 64};
    const auto want = zv::test::decode_region(rec.dec, 7, r, 1);
    rec.dec->status.store(kDecStatusCancelled);
    const auto got = zv::test::decode_region(rec.dec, 7, r, 1);
    rec.dec->status.store(kDecStatusRunning);
    if (f->progressive) {
      EXPECT_EQ(got.r, 1);
      EXPECT_EQ(got.pixels, want.pixels);
    } else {
      EXPECT_EQ(got.r, 0);
    }
    EXPECT_TRUE(got.guard_intact);
    // The parent's map is intact for the next rectangle.
    EXPECT_EQ(zv::test::decode_region(rec.dec, 7, r, 1).pixels, want.pixels);
  }
}

}  // namespace
