// Strip-by-strip decoding: strips of baseline and progressive files in every
// strip format concatenate to the whole decode byte for byte (the whole
// decode itself is checked against libjpeg-turbo elsewhere), the result
// sequences of the strip calls, cancellation, abort, calls in the wrong
// order, and the region map a strip decode leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_region.h"

namespace {

using zv::test::Bytes;
using zv::test::DecodeRecord;
using zv::test::EncodeSpec;
using zv::test::GuardedBuffer;
using zv::test::JpegColor;

using Factors = std::vector<std::pair<int, int>>;
const Factors k420 = {{2, 2}, {1, 1}, {1, 1}};
const Factors k444 = {{1, 1}, {1, 1}, {1, 1}};
const Factors k422 = {{2, 1}, {1, 1}, {1, 1}};

Bytes make_jpeg(int w, int h, const Factors& f, bool progressive, int restart = 0) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.sampling = f;
  spec.progressive = progressive;
  spec.restart_interval = restart;
  return zv::test::encode_jpeg(spec);
}

// Prepares the record until ready: the last result and the calls made.
int32_t prepare(DecInfo* dec, uint32_t w, uint32_t h, int* calls = nullptr) {
  int32_t r = 4;
  int n = 0;
  while (r == 4 && n < 100) {
    r = ZORVIKIVO_PrepareJPEGIter(dec, w, h);
    ++n;
  }
  if (calls != nullptr) *calls = n;
  return r;
}

// Bytes of `rows` rows of each plane of a w-wide layout, and where each plane
// starts in a layout `h` rows high.
struct Planes {
  size_t luma_row = 0;    // bytes of one row of the first plane
  size_t chroma_row = 0;  // bytes of one chroma row (0: one plane)
  int chroma_planes = 0;  // 0, 1 (interleaved) or 2
};

Planes planes_of(uint32_t format, uint32_t w) {
  Planes p;
  switch (format) {
    case 0: p.luma_row = 2 * size_t{w}; break;
    case 5: case 7: case 8: p.luma_row = 4 * size_t{w}; break;
    case 17: p.luma_row = (2 * size_t{w} + 3) & ~size_t{3}; break;
    case 2: p.luma_row = w; p.chroma_row = (w + 1) / 2; p.chroma_planes = 2; break;
    case 18: case 19: p.luma_row = w; p.chroma_row = (w + 1) & ~1u; p.chroma_planes = 1; break;
    default: break;
  }
  return p;
}

// Appends `rows` rows (starting at an even image row) of a strip laid out
// for `strip_h` rows to the plane vectors.
void take_rows(const uint8_t* strip, const Planes& p, uint32_t strip_h, uint32_t rows,
               std::vector<Bytes>* planes) {
  planes->resize(1 + p.chroma_planes);
  (*planes)[0].insert((*planes)[0].end(), strip, strip + p.luma_row * rows);
  const uint8_t* c = strip + p.luma_row * strip_h;
  const size_t chroma_rows = (rows + 1) / 2;
  const size_t plane_bytes = p.chroma_row * ((strip_h + 1) / 2);
  for (int i = 0; i < p.chroma_planes; ++i) {
    const uint8_t* src = c + plane_bytes * i;
    (*planes)[1 + i].insert((*planes)[1 + i].end(), src, src + p.chroma_row * chroma_rows);
  }
}

// The planes of the whole decode laid end to end.
Bytes join(const std::vector<Bytes>& planes) {
  Bytes out;
  for (const Bytes& p : planes) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct StripRun {
  int32_t prepare = 0;
  std::vector<int32_t> results;
  Bytes pixels;       // the strips joined plane by plane
  bool guards = true;
};

// Decodes w x h in strips of `strip_h` rows into a guarded strip buffer.
StripRun decode_strips(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h,
                       uint32_t strip_h, uint32_t flags = 0) {
  StripRun run;
  DecodeRecord rec(jpeg, format);
  run.prepare = prepare(rec.dec, w, h);
  if (run.prepare != 1) return run;
  const Planes p = planes_of(format, w);
  std::vector<Bytes> planes;
  GuardedBuffer strip(zv::test::ref_canvas_bytes(format, w, strip_h));
  uint32_t taken = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    const int32_t r = ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), w, strip_h,
                                               ZV_STRIP_BUFFER | flags, strip_h);
    run.results.push_back(r);
    run.guards = run.guards && strip.intact();
    if (r != 4 && r != 1) break;
    // A strip call that returns 4 filled the strip; the last one holds the
    // rows left.
    const uint32_t n = r == 4 ? strip_h : (h > taken ? h - taken : 0);
    if (n > strip_h) break;
    take_rows(strip.data(), p, strip_h, n, &planes);
    taken += n;
    if (r == 1) break;
  }
  run.pixels = join(planes);
  return run;
}

struct FormatCase {
  const char* name;
  uint32_t format;
};
const FormatCase kFormats[] = {{"RGBA", 7}, {"ARGB", 5}, {"RGB565", 0},
                               {"I420", 2}, {"NV21", 18}, {"NV12", 19}};

struct FileCase {
  const char* name;
  int w, h;
  const Factors* f;
  bool progressive;
  uint32_t strip;
  bool scan_per_component = false;  // sequential, non-interleaved
};
const FileCase kFiles[] = {
    {"baseline 4:2:0 odd", 101, 77, &k420, false, 16},
    {"baseline 4:4:4", 64, 50, &k444, false, 8},
    {"baseline 4:2:2 short strips", 37, 41, &k422, false, 2},
    {"progressive 4:2:0 odd", 99, 67, &k420, true, 16},
    {"progressive 4:4:4", 48, 40, &k444, true, 14},
    {"baseline, one component per scan", 70, 45, &k420, false, 10, true},
};

TEST(StripDecode, StripsJoinToTheWholeDecode) {
  for (const FileCase& fc : kFiles) {
    EncodeSpec spec;
    spec.width = fc.w;
    spec.height = fc.h;
    spec.sampling = *fc.f;
    spec.progressive = fc.progressive;
    if (fc.scan_per_component) spec.scans = {{{0}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0}, {{2}, 0, 63, 0, 0}};
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    for (const FormatCase& f : kFormats) {
      SCOPED_TRACE(std::string(fc.name) + " " + f.name);
      const uint32_t w = static_cast<uint32_t>(fc.w);
      const uint32_t h = static_cast<uint32_t>(fc.h);
      const zv::test::DecodeResult whole = zv::test::decode_into(jpeg, f.format, w, h);
      ASSERT_EQ(whole.r, 1);
      const StripRun run = decode_strips(jpeg, f.format, w, h, fc.strip);
      ASSERT_EQ(run.prepare, 1);
      ASSERT_FALSE(run.results.empty());
      EXPECT_EQ(run.results.back(), 1);
      EXPECT_TRUE(run.guards);
      ASSERT_EQ(run.pixels.size(), whole.pixels.size());
      EXPECT_TRUE(run.pixels == whole.pixels)
          << zv::test::first_difference(run.pixels, whole.pixels);
    }
  }
}

TEST(StripDecode, ScaledStripsJoinToTheScaledDecode) {
  const Bytes base = make_jpeg(120, 90, k420, false);
  const Bytes prog = make_jpeg(120, 90, k420, true);
  for (const Bytes* jpeg : {&base, &prog}) {
    for (uint32_t d : {2u, 4u, 8u}) {
      SCOPED_TRACE("1/" + std::to_string(d) + (jpeg == &prog ? " progressive" : " baseline"));
      const uint32_t w = 120 / d, h = (90 + d - 1) / d;
      const zv::test::DecodeResult whole = zv::test::decode_into(*jpeg, 7, w, h);
      ASSERT_EQ(whole.r, 1);
      const StripRun run = decode_strips(*jpeg, 7, w, h, 4);
      ASSERT_EQ(run.prepare, 1);
      EXPECT_EQ(run.results.back(), 1);
      EXPECT_TRUE(run.pixels == whole.pixels)
          << zv::test::first_difference(run.pixels, whole.pixels, 4);
    }
  }
}

// The result sequence: 4 while rows remain, 1 with the strip that reaches
// the last row (also when it ends there exactly).
TEST(StripDecode, ResultSequences) {
  struct Case {
    int h;
    uint32_t strip;
    size_t fours;
  };
  for (const Case c : {Case{100, 16, 6}, Case{96, 16, 5}, Case{17, 64, 0}}) {
    SCOPED_TRACE("height " + std::to_string(c.h) + " strips of " + std::to_string(c.strip));
    const Bytes jpeg = make_jpeg(40, c.h, k420, false);
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 40, static_cast<uint32_t>(c.h)), 1);
    std::vector<uint8_t> strip(40 * 4 * c.strip);
    std::vector<int32_t> results;
    std::vector<int32_t> rows;
    for (int i = 0; i < 20; ++i) {
      const int32_t r = ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 40, c.strip, 1, c.strip);
      results.push_back(r);
      if (r != 4) break;
      rows.push_back(ZORVIKIVO_GetCurOutputRow(rec.dec));
    }
    std::vector<int32_t> want(c.fours, 4);
    want.push_back(1);
    EXPECT_EQ(results, want);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i], static_cast<int32_t>((i + 1) * c.strip)) << "strip " << i;
    }
    // The decoder is gone: a further call ends with 0.
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 40, c.strip, 1, c.strip), 0);
    EXPECT_EQ(ZORVIKIVO_GetCurOutputRow(rec.dec), 0);
  }
}

// Without the strip-buffer flag the planes are placed once, in a buffer of
// the whole image, and the strips fill it in turn.
TEST(StripDecode, WholeBufferFilledStripByStrip) {
  const Bytes jpeg = make_jpeg(70, 53, k420, false);
  for (uint32_t format : {7u, 2u, 18u}) {
    SCOPED_TRACE(format);
    const zv::test::DecodeResult whole = zv::test::decode_into(jpeg, format, 70, 53);
    ASSERT_EQ(whole.r, 1);
    DecodeRecord rec(jpeg, format);
    ASSERT_EQ(prepare(rec.dec, 70, 53), 1);
    GuardedBuffer out(whole.pixels.size());
    int32_t r = 4;
    for (int i = 0; i < 100 && r == 4; ++i) r = ZORVIKIVO_DecodeJPEGIter(rec.dec, out.data(), 70, 53, 0, 10);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(out.intact());
    EXPECT_TRUE(out.contents() == whole.pixels)
        << zv::test::first_difference(out.contents(), whole.pixels);
  }
}

TEST(StripDecode, CancelOddRowsAndWrongOrder) {
  const Bytes jpeg = make_jpeg(48, 64, k420, false);
  std::vector<uint8_t> strip(48 * 4 * 16);
  {
    SCOPED_TRACE("cancelled between strips");
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), 4);
    rec.dec->status.store(6);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), 6);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("odd row count");
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
    std::vector<uint8_t> untouched(strip.size(), 0x5A);
    std::vector<uint8_t> buf = untouched;
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, buf.data(), 48, 16, 1, 15), 0);
    EXPECT_TRUE(buf == untouched);
    EXPECT_EQ(ZORVIKIVO_GetCurOutputRow(rec.dec), 0);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, buf.data(), 48, 16, 1, 16), 0);
  }
  {
    SCOPED_TRACE("strip call before the preparation, abort without a decode");
    DecodeRecord rec(jpeg, 7);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(nullptr), 3);
    EXPECT_EQ(ZORVIKIVO_GetCurOutputRow(nullptr), 0);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(nullptr, 48, 64), 0);
    EXPECT_EQ(ZORVIKIVO_InitJPEGIter(nullptr, nullptr, 48, 64), 0);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 0, 64), 0);
  }
  {
    SCOPED_TRACE("strip larger than its buffer, wrong width");
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 8, 1, 16), 0);
    ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 24, 16, 1, 16), 0);
  }
  {
    SCOPED_TRACE("aborted at every stage");
    // 64 rows in strips of 16: three 4s, then 1 (the decoder is gone then).
    for (int done = 0; done <= 4; ++done) {
      DecodeRecord rec(jpeg, 7);
      ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
      for (int i = 0; i < done; ++i) {
        ASSERT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), i < 3 ? 4 : 1);
      }
      EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), done < 4 ? 4 : 3) << "after " << done << " strips";
      EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
    }
  }
  {
    SCOPED_TRACE("record destroyed in the middle of a decode");
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 48, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 48, 16, 1, 16), 4);
  }
}

TEST(StripDecode, PreparationSteps) {
  {
    SCOPED_TRACE("baseline: ready at once");
    const Bytes jpeg = make_jpeg(32, 32, k420, false);
    DecodeRecord rec(jpeg, 7);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 32, 32), 1);
  }
  {
    // Twelve scans; the input padded after the EOI to each size class. The
    // first call makes the decoder, then the walk pauses after scans 1 and 4
    // (up to 4 MiB), 1, 2, 3 and 10 (up to 10 MiB) or 1, 2, 3, 5, 7 and 10.
    EncodeSpec spec;
    spec.width = 48;
    spec.height = 40;
    spec.sampling = k420;
    spec.scans = {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2},   {{2}, 1, 10, 0, 1},
                  {{2}, 11, 63, 0, 1},     {{1}, 1, 10, 0, 1},  {{1}, 11, 63, 0, 1},
                  {{0}, 6, 63, 0, 2},      {{0}, 1, 63, 2, 1},  {{0, 1, 2}, 0, 0, 1, 0},
                  {{2}, 1, 63, 1, 0},      {{1}, 1, 63, 1, 0},  {{0}, 1, 63, 1, 0}};
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const zv::test::DecodeResult whole = zv::test::decode_into(jpeg, 7, 48, 40);
    ASSERT_EQ(whole.r, 1);
    for (const auto& [size, calls] : {std::pair<size_t, int>{3u << 20, 4},
                                      {(4u << 20) + 1, 6}, {(10u << 20) + 1, 8}}) {
      SCOPED_TRACE("progressive input of " + std::to_string(size) + " bytes");
      Bytes padded = jpeg;
      padded.resize(size, 0);
      DecodeRecord rec(padded, 7);
      int made = 0;
      EXPECT_EQ(prepare(rec.dec, 48, 40, &made), 1);
      EXPECT_EQ(made, calls);
      std::vector<uint8_t> out(48 * 40 * 4);
      EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, out.data(), 48, 40, 0, 40), 1);
      EXPECT_TRUE(out == whole.pixels) << zv::test::first_difference(out, whole.pixels, 4);
    }
  }
  {
    SCOPED_TRACE("progressive at 1/8 with final DC in the first scan: ready at once");
    EncodeSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.sampling = k420;
    spec.scans = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0},
                  {{2}, 1, 63, 0, 0}};
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    DecodeRecord rec(jpeg, 7);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 8, 8), 1);
    const zv::test::DecodeResult whole = zv::test::decode_into(jpeg, 7, 8, 8);
    std::vector<uint8_t> out(8 * 8 * 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, out.data(), 8, 8, 0, 8), 1);
    EXPECT_TRUE(out == whole.pixels) << zv::test::first_difference(out, whole.pixels, 4);
  }
  {
    SCOPED_TRACE("sampling factor 4 refused");
    const Bytes jpeg = make_jpeg(64, 32, {{4, 1}, {1, 1}, {1, 1}}, false);
    DecodeRecord rec(jpeg, 7);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 64, 32), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("formats the strips cannot place");
    const Bytes jpeg = make_jpeg(32, 32, k420, false);
    for (uint32_t format : {3u, 14u, 15u, 1u}) {
      DecodeRecord rec(jpeg, format);
      EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 32, 32), 0) << format;
    }
  }
  {
    SCOPED_TRACE("not a JPEG");
    Bytes junk(200, 0x11);
    DecodeRecord rec(junk, 7);
    EXPECT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 32, 32), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
}

TEST(StripDecode, MidpointQueryWithoutMidpoints) {
  const Bytes jpeg = make_jpeg(32, 32, k420, false);
  DecodeRecord rec(jpeg, 7);
  ASSERT_EQ(prepare(rec.dec, 32, 32), 1);
  for (int32_t divisor : {-1, 0, 1, 2}) {
    for (int32_t index : {-1, 0, 1, 6}) {
      EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, divisor, index), 0)
          << divisor << " " << index;
    }
  }
  EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(nullptr, 1, 1), 0);
}

// A finished strip decode with the region-map flag keeps the map: the region
// decode then uses it, and the abort frees it.
TEST(StripDecode, StripDecodeLeavesARegionMap) {
  const Bytes jpeg = make_jpeg(96, 80, k420, false);
  const zv::test::DecodeResult whole = zv::test::decode_into(jpeg, 7, 96, 80);
  ASSERT_EQ(whole.r, 1);
  DecodeRecord rec(jpeg, 7, ZV_OPT_KEEP_REGION_MAP);
  rec.dec->image_width = 96;
  rec.dec->image_height = 80;
  ASSERT_EQ(prepare(rec.dec, 96, 80), 1);
  std::vector<uint8_t> strip(96 * 4 * 16);
  int32_t r = 4;
  Bytes joined;
  for (int i = 0; i < 20 && r == 4; ++i) {
    r = ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 96, 16, ZV_STRIP_BUFFER | ZV_STRIP_REGION_MAP, 16);
    joined.insert(joined.end(), strip.begin(), strip.end());
  }
  ASSERT_EQ(r, 1);
  // The strips recording the map carry the pixels all the same.
  joined.resize(whole.pixels.size());
  EXPECT_TRUE(joined == whole.pixels) << zv::test::first_difference(joined, whole.pixels, 4);
  ASSERT_NE(rec.dec->region_map_block, nullptr);
  EXPECT_EQ(*rec.dec->region_map_block, 1);
  ASSERT_NE(rec.dec->kept_decoder, nullptr);

  const int32_t x = 33, y = 21, w = 40, h = 30;
  std::vector<uint8_t> region(static_cast<size_t>(w) * h * 4);
  ASSERT_EQ(ZORVIKIVO_DecodeRegion(rec.dec, region.data(), 96, 80, x, y, w, h, 1), 1);
  std::vector<uint8_t> want;
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* src = whole.pixels.data() + (static_cast<size_t>(y + row) * 96 + x) * 4;
    want.insert(want.end(), src, src + w * 4);
  }
  EXPECT_TRUE(region == want) << zv::test::first_difference(region, want, 4);

  EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 1);
  EXPECT_EQ(rec.dec->region_map_block, nullptr);
  EXPECT_EQ(rec.dec->kept_decoder, nullptr);
  EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
}

}  // namespace

namespace {

// A decode enlarged to its target (one source row gives up to two output
// rows) cannot be cut into strips: refused before anything is written.
TEST(StripDecode, EnlargedTargetsAreRefusedWithoutWriting) {
  const Bytes jpeg = make_jpeg(64, 256, k420, false);
  for (uint32_t rows : {2u, 16u, 334u}) {
    SCOPED_TRACE(rows);
    DecodeRecord rec(jpeg, 7, ZV_FIT_STRETCH);
    ASSERT_EQ(ZORVIKIVO_PrepareJPEGIter(rec.dec, 80, 333), 1);
    GuardedBuffer strip(size_t{80} * 4 * rows);
    const std::vector<uint8_t> before(strip.data(), strip.data() + size_t{80} * 4 * rows);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 80, rows, ZV_STRIP_BUFFER, rows), 0);
    EXPECT_TRUE(strip.intact()) << strip.damage();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), strip.data()));
  }
}

}  // namespace

