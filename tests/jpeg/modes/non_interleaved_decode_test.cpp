// Sequential files whose components come in separate scans: lossless
// transcodes of one baseline file with scan scripts that split its
// components must decode to exactly the pixels of the interleaved original,
// at every scale, into every format the decoder writes, from memory and from
// a path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::ScanSpec;

constexpr uint32_t kFormats[] = {0, 2, 3, 5, 7, 8, 14, 15, 17, 18, 19};

struct Decoded {
  int32_t result = 0;
  std::vector<uint8_t> pixels;
  bool guard_intact = false;
};

// One decode of `jpeg` (memory, or a path when `path` is given) at w x h.
Decoded decode(const Bytes& jpeg, const std::string& path, uint32_t format, uint32_t w,
               uint32_t h) {
  DecInfo* dec =
      path.empty()
          ? ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                    static_cast<int32_t>(jpeg.size()),
                                    static_cast<int32_t>(format), 0)
          : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path.c_str()), 0,
                                    static_cast<int32_t>(format), 0);
  Decoded d;
  if (dec == nullptr) return d;
  zv::test::GuardedBuffer out(zv::test::ref_canvas_bytes(format, w, h));
  d.result = ZORVIKIVO_DecodeJPEG(dec, out.data(), w, h);
  d.pixels = out.contents();
  d.guard_intact = out.intact();
  ZORVIKIVO_DestroyDecInfo(dec);
  return d;
}

struct Layout {
  const char* name;
  std::vector<std::pair<int, int>> sampling;
  std::vector<ScanSpec> scans;
  int restart;
};

std::vector<Layout> layouts() {
  const std::vector<std::pair<int, int>> s420{{2, 2}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> s422{{2, 1}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> s440{{1, 2}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> s444{{1, 1}, {1, 1}, {1, 1}};
  const std::vector<ScanSpec> one_each{{{0}}, {{1}}, {{2}}};
  const std::vector<ScanSpec> luma_then_chroma{{{0}}, {{1, 2}}};
  const std::vector<ScanSpec> chroma_last{{{0, 1}}, {{2}}};
  const std::vector<ScanSpec> reversed{{{2}}, {{1}}, {{0}}};
  return {
      {"420_one_scan_each", s420, one_each, 0},
      {"420_luma_then_chroma", s420, luma_then_chroma, 0},
      {"420_one_scan_each_restarts", s420, one_each, 3},
      {"422_luma_then_chroma_restarts", s422, luma_then_chroma, 5},
      {"440_one_scan_each", s440, one_each, 0},
      {"444_chroma_last", s444, chroma_last, 0},
      {"444_reversed", s444, reversed, 2},
  };
}

// Output sizes of a 203 x 157 image: full size, 1/2, 1/4, 1/8, 3/8 of the
// decode modes' choice, 1/16 and 1/32 (DC only).
struct Size {
  uint32_t w, h;
};
constexpr Size kSizes[] = {{203, 157}, {102, 79}, {51, 40}, {26, 20}, {13, 10}, {7, 5}};

TEST(NonInterleavedDecode, EqualsInterleavedOriginalAtEveryScaleAndFormat) {
  constexpr int kW = 203, kH = 157;
  for (const Layout& layout : layouts()) {
    zv::test::EncodeSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.sampling = layout.sampling;
    spec.restart_interval = layout.restart;
    const Bytes original = zv::test::encode_jpeg(spec);
    const Bytes split = zv::test::transcode_jpeg(original, layout.scans, layout.restart);
    for (const Size& size : kSizes) {
      for (uint32_t format : kFormats) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(size.w) + "x" +
                     std::to_string(size.h) + " format " + std::to_string(format));
        const Decoded want = decode(original, {}, format, size.w, size.h);
        ASSERT_EQ(want.result, 1);
        const Decoded got = decode(split, {}, format, size.w, size.h);
        ASSERT_EQ(got.result, 1);
        EXPECT_TRUE(got.guard_intact);
        ASSERT_EQ(got.pixels, want.pixels) << zv::test::first_difference(got.pixels, want.pixels);
      }
    }
  }
}

TEST(NonInterleavedDecode, PathInputAndDecodeModes) {
  zv::test::EncodeSpec spec;
  spec.width = 301;
  spec.height = 211;
  spec.sampling = {{2, 2}, {1, 1}, {1, 1}};
  const Bytes original = zv::test::encode_jpeg(spec);
  const Bytes split = zv::test::transcode_jpeg(original, {{{0}}, {{1}}, {{2}}});
  zv::test::TempDir dir;
  const std::string path = dir.write("split.jpg", split);
  for (int32_t mode = 0; mode <= 4; ++mode) {
    for (const Size size : {Size{301, 211}, Size{151, 106}, Size{38, 27}}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " " + std::to_string(size.w));
      auto run = [&](const Bytes& jpeg, const std::string& p) {
        DecInfo* dec = p.empty() ? ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY,
                                                           const_cast<uint8_t*>(jpeg.data()),
                                                           static_cast<int32_t>(jpeg.size()), 7, 0)
                                 : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH,
                                                           const_cast<char*>(p.c_str()), 0, 7, 0);
        ZORVIKIVO_SetDecMode(dec, mode);
        std::vector<uint8_t> out(size_t{size.w} * size.h * 4, 0);
        EXPECT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), size.w, size.h), 1);
        ZORVIKIVO_DestroyDecInfo(dec);
        return out;
      };
      const std::vector<uint8_t> want = run(original, {});
      const std::vector<uint8_t> got = run(split, path);
      ASSERT_EQ(got, want) << zv::test::first_difference(got, want, 4, size.w);
    }
  }
}

// A record decoded once from a split file and then from an interleaved one
// decodes the second as interleaved (nothing of the first decode's scan
// layout stays behind), and a split file whose scans repeat a component is
// refused instead of decoding one component twice.
TEST(NonInterleavedDecode, RecordReuseAndRepeatedComponent) {
  zv::test::EncodeSpec spec;
  spec.width = 64;
  spec.height = 48;
  const Bytes original = zv::test::encode_jpeg(spec);
  const Bytes split = zv::test::transcode_jpeg(original, {{{0}}, {{1, 2}}});
  const Decoded want = decode(original, {}, 7, 64, 48);

  Bytes both = split;  // one record over a buffer that changes its contents
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, both.data(),
                                         static_cast<int32_t>(both.size()), 7, 0);
  std::vector<uint8_t> out(64 * 48 * 4);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), 64, 48), 1);
  EXPECT_EQ(out, want.pixels);
  ZORVIKIVO_DestroyDecInfo(dec);

  Bytes again = original;
  dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, again.data(),
                                static_cast<int32_t>(again.size()), 7, 0);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), 64, 48), 1);
  EXPECT_EQ(out, want.pixels);
  // The same record, now over a split file: still the same pixels.
  ZORVIKIVO_DestroyDecInfo(dec);
  dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, both.data(),
                                static_cast<int32_t>(both.size()), 7, 0);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), 64, 48), 1);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), 64, 48), 1);
  EXPECT_EQ(out, want.pixels);
  ZORVIKIVO_DestroyDecInfo(dec);

  // Scans Y, Cb, Cb: the third decoder brings nothing new and Cr never comes.
  Bytes repeated = zv::test::transcode_jpeg(original, {{{0}}, {{1}}, {{2}}});
  // Rename the third scan's component to the second's id (SOS: FF DA, len, 1, id).
  size_t sos = 0;
  int seen = 0;
  for (size_t i = 0; i + 5 < repeated.size(); ++i) {
    if (repeated[i] == 0xFF && repeated[i + 1] == 0xDA && ++seen == 3) sos = i;
  }
  ASSERT_NE(sos, 0u);
  size_t second = 0;
  seen = 0;
  for (size_t i = 0; i + 5 < repeated.size(); ++i) {
    if (repeated[i] == 0xFF && repeated[i + 1] == 0xDA && ++seen == 2) second = i;
  }
  repeated[sos + 5] = repeated[second + 5];
  const Decoded bad = decode(repeated, {}, 7, 64, 48);
  EXPECT_EQ(bad.result, 0);
  EXPECT_TRUE(bad.guard_intact);
}

}  // namespace
