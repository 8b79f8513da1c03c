// Context-row strips: every strip carries the rows just above and below it as
// the whole decode has them, with the edge rows repeated at the top and the
// bottom; the worked examples (a 40-row RGBA image in strips of 16, the NV21
// strip layout), calls that end the decode, and the region map. Then the
// image in parts started from midpoints.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_iter.h"

namespace {

using zv::test::Bytes;
using zv::test::DecodeRecord;
using zv::test::EncodeSpec;
using zv::test::GuardedBuffer;

using Factors = std::vector<std::pair<int, int>>;
const Factors k420 = {{2, 2}, {1, 1}, {1, 1}};
const Factors k444 = {{1, 1}, {1, 1}, {1, 1}};

Bytes make_jpeg(int w, int h, const Factors& f, bool progressive) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.sampling = f;
  spec.progressive = progressive;
  return zv::test::encode_jpeg(spec);
}

int32_t prepare(DecInfo* dec, uint32_t w, uint32_t h) {
  int32_t r = 4;
  for (int i = 0; i < 100 && r == 4; ++i) r = ZORVIKIVO_PrepareJPEGIter(dec, w, h);
  return r;
}

// Where the rows of a context strip are, for a format and a w-wide image.
struct Layout {
  size_t luma_row = 0;
  size_t chroma_row = 0;
  int chroma_planes = 0;
  uint32_t context = 1;
  // Strip rows n = R + 2 x context; the chroma planes follow the first one.
  size_t chroma_offset(uint32_t R, int plane) const {
    const size_t n = R + 2 * context;
    return n * luma_row + chroma_row * (1 + (R + 3) / 2) * plane;
  }
  size_t bytes(uint32_t R) const {
    const size_t n = R + 2 * context;
    return n * luma_row + chroma_row * (n / 2) * chroma_planes;
  }
};

Layout layout_of(uint32_t format, uint32_t w) {
  Layout l;
  switch (format) {
    case 0: l.luma_row = 2 * size_t{w}; break;
    case 5: case 7: case 8: l.luma_row = 4 * size_t{w}; break;
    case 2: l.luma_row = w; l.chroma_row = (w + 1) / 2; l.chroma_planes = 2; l.context = 2; break;
    case 18: case 19:
      l.luma_row = w; l.chroma_row = (w + 1) & ~1u; l.chroma_planes = 1; l.context = 2; break;
    default: break;
  }
  return l;
}

// The whole decode's rows, for the expected strips.
struct Whole {
  Bytes pixels;
  Layout l;
  uint32_t h = 0;
  const uint8_t* luma(int64_t y) const {
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return pixels.data() + static_cast<size_t>(y) * l.luma_row;
  }
  const uint8_t* chroma(int plane, int64_t yc) const {
    const int64_t last = (h - 1) / 2;
    yc = yc < 0 ? 0 : (yc > last ? last : yc);
    const size_t plane_bytes = l.chroma_row * ((h + 1) / 2);
    return pixels.data() + h * l.luma_row + plane_bytes * plane + static_cast<size_t>(yc) * l.chroma_row;
  }
};

// Compares strip k against the whole decode: every row the strip holds (its
// context rows included, up to `context` rows past the image's last row).
std::string check_strip(const Whole& whole, const uint8_t* strip, uint32_t R, uint32_t k) {
  const Layout& l = whole.l;
  const int64_t first = int64_t{k} * R - l.context;
  const uint32_t n = R + 2 * l.context;
  for (uint32_t t = 0; t < n; ++t) {
    const int64_t y = first + t;
    if (y > int64_t{whole.h} - 1 + l.context) break;
    const std::string d = zv::test::first_difference(strip + t * l.luma_row, whole.luma(y), l.luma_row);
    if (!d.empty()) return "strip " + std::to_string(k) + " row " + std::to_string(t) + ": " + d;
  }
  for (int p = 0; p < l.chroma_planes; ++p) {
    for (uint32_t u = 0; u < n / 2; ++u) {
      const int64_t yc = first / 2 + u;
      if (yc > (int64_t{whole.h} - 1) / 2 + 1) break;
      const std::string d = zv::test::first_difference(strip + l.chroma_offset(R, p) + u * l.chroma_row,
                                                       whole.chroma(p, yc), l.chroma_row);
      if (!d.empty()) {
        return "strip " + std::to_string(k) + " chroma plane " + std::to_string(p) + " row " +
               std::to_string(u) + ": " + d;
      }
    }
  }
  return {};
}

struct Case {
  const char* name;
  int w, h;
  const Factors* f;
  bool progressive;
  uint32_t R;
};

TEST(ContextStrips, RowsMatchTheWholeDecodeWithEdgesRepeated) {
  const Case cases[] = {
      {"baseline 4:2:0 odd width", 101, 77, &k420, false, 16},
      {"baseline 4:4:4, strip ends at the last row", 64, 48, &k444, false, 16},
      {"baseline, strips of 2", 33, 21, &k420, false, 2},
      {"progressive 4:2:0", 75, 61, &k420, true, 12},
      {"one strip taller than the image", 40, 30, &k420, false, 64},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = make_jpeg(c.w, c.h, *c.f, c.progressive);
    for (uint32_t format : {7u, 5u, 0u, 2u, 18u, 19u}) {
      SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
      const uint32_t w = static_cast<uint32_t>(c.w);
      Whole whole;
      whole.l = layout_of(format, w);
      whole.h = static_cast<uint32_t>(c.h);
      const zv::test::DecodeResult r = zv::test::decode_into(jpeg, format, w, whole.h);
      ASSERT_EQ(r.r, 1);
      whole.pixels = r.pixels;
      DecodeRecord rec(jpeg, format);
      ASSERT_EQ(prepare(rec.dec, w, whole.h), 1);
      GuardedBuffer strip(whole.l.bytes(c.R));
      const uint32_t strips = (whole.h + c.R - 1) / c.R;
      for (uint32_t k = 0; k < strips; ++k) {
        const int32_t res = ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), w, whole.h, 1, c.R);
        ASSERT_EQ(res, k + 1 == strips ? 1 : 4) << "strip " << k;
        ASSERT_TRUE(strip.intact()) << strip.damage();
        const std::string d = check_strip(whole, strip.data(), c.R, k);
        ASSERT_TRUE(d.empty()) << d;
      }
      EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), w, whole.h, 1, c.R), 0);
    }
  }
}

// 40 RGBA rows in strips of 16: rows 0|0-15|16, 15|16-31|32, 31|32-39|39.
TEST(ContextStrips, FortyRowExample) {
  const Bytes jpeg = make_jpeg(24, 40, k420, false);
  const zv::test::DecodeResult r = zv::test::decode_into(jpeg, 7, 24, 40);
  ASSERT_EQ(r.r, 1);
  const size_t row = 24 * 4;
  const auto image_row = [&](int y) { return Bytes(r.pixels.begin() + y * row, r.pixels.begin() + (y + 1) * row); };
  DecodeRecord rec(jpeg, 7);
  ASSERT_EQ(prepare(rec.dec, 24, 40), 1);
  std::vector<uint8_t> strip(18 * row);
  const auto strip_row = [&](int t) { return Bytes(strip.begin() + t * row, strip.begin() + (t + 1) * row); };
  const struct {
    int32_t result;
    std::vector<int> rows;  // image row in each strip row
  } want[] = {
      {4, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {4, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
      {1, {31, 32, 33, 34, 35, 36, 37, 38, 39, 39}},
  };
  for (const auto& s : want) {
    SCOPED_TRACE(s.rows[0]);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 24, 40, 1, 16), s.result);
    for (size_t t = 0; t < s.rows.size(); ++t) {
      EXPECT_TRUE(strip_row(static_cast<int>(t)) == image_row(s.rows[t])) << "strip row " << t;
    }
  }
}

TEST(ContextStrips, CallsThatEndTheDecode) {
  const Bytes jpeg = make_jpeg(32, 64, k420, false);
  std::vector<uint8_t> strip(64 * 4 * 40);
  struct Bad {
    const char* name;
    uint32_t format;
    uint32_t flags;
    uint32_t width;
    uint32_t rows;
  };
  for (const Bad& b : {Bad{"strip-buffer flag clear", 7, 0, 32, 16}, Bad{"odd rows for NV21", 18, 1, 32, 15},
                       Bad{"zero rows", 7, 1, 32, 0}, Bad{"wrong width", 7, 1, 30, 16},
                       Bad{"YUYV has no strip layout", 17, 1, 32, 16}}) {
    SCOPED_TRACE(b.name);
    DecodeRecord rec(jpeg, b.format);
    ASSERT_EQ(prepare(rec.dec, 32, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), b.width, 64, b.flags, b.rows), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("strip rows changed, plain strips mixed in, cancel");
    DecodeRecord rec(jpeg, 7);
    ASSERT_EQ(prepare(rec.dec, 32, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 32, 64, 1, 16), 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 32, 64, 1, 8), 0);
    ASSERT_EQ(prepare(rec.dec, 32, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 32, 64, 1, 16), 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 32, 16, 1, 16), 0);
    ASSERT_EQ(prepare(rec.dec, 32, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter(rec.dec, strip.data(), 32, 16, 1, 16), 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 32, 64, 1, 16), 0);
    ASSERT_EQ(prepare(rec.dec, 32, 64), 1);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(rec.dec, strip.data(), 32, 64, 1, 1, 16), 4);
    rec.dec->status.store(6);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(rec.dec, strip.data(), 32, 64, 1, 1, 16), 6);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 32, 64, 1, 16), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
}

TEST(ContextStrips, RegionMapKept) {
  const Bytes jpeg = make_jpeg(48, 40, k420, false);
  DecodeRecord rec(jpeg, 7, ZV_OPT_KEEP_REGION_MAP);
  // A record keeping a map carries its probed size.
  rec.dec->image_width = 48;
  rec.dec->image_height = 40;
  ASSERT_EQ(prepare(rec.dec, 48, 40), 1);
  std::vector<uint8_t> strip(48 * 4 * 18);
  int32_t r = 4;
  for (int i = 0; i < 10 && r == 4; ++i) r = ZORVIKIVO_DecodeJPEGIter4HMF(rec.dec, strip.data(), 48, 40, 3, 16);
  ASSERT_EQ(r, 1);
  ASSERT_NE(rec.dec->region_map_block, nullptr);
  EXPECT_EQ(*rec.dec->region_map_block, 1);
  EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 1);
}

}  // namespace

// ---- parts from midpoints ----------------------------------------------------

namespace {

using zv::test::Input;
using zv::test::Kind;

// First strip of part p >= 2: the first whose context rows above lie at or
// below the part's first output row. A decode that reduces its H scaled rows
// to h output rows samples output row q at q H + P (in units where a scaled
// row spans h): the part starts at the first output row whose point lies in
// the midpoint's scaled row or below.
uint32_t first_strip_of(DecInfo* dec, int32_t divisor, int32_t midpoint, uint32_t context,
                        uint32_t R, int64_t H, int64_t h, int64_t P) {
  const int32_t s = ZORVIKIVO_GetJPEGMidPoint(dec, divisor, midpoint);
  EXPECT_GT(s, 0);
  const int64_t need = int64_t{s} * h - P;
  const int64_t first = need <= 0 ? 0 : (need + H - 1) / H;
  return static_cast<uint32_t>((first + context + R - 1) / R);
}

struct PartCase {
  const char* name;
  const Factors* f;
  int restart;
  int32_t divisor;
  uint32_t R;
  int w = 203;
  // A target the scaled image is stretched to; 0: the scaled size.
  uint32_t tw = 0, th = 0;
};

// A whole decode that records `parts` midpoints, then the image in parts
// from them (in either order): every strip comes from exactly one part and
// equals the whole decode's, context rows included.
TEST(MidpointParts, JoinedEqualTheWholeDecode) {
  const PartCase cases[] = {
      {"4:2:0", &k420, 0, 1, 16},
      {"4:2:0 restarts, strips across iMCU rows", &k420, 3, 1, 12},
      {"4:4:4 half size", &k444, 0, 2, 10},
      {"4:2:0 quarter size", &k420, 0, 4, 8},
      {"4:2:0 half size, restarts", &k420, 2, 2, 6},
      {"4:4:4 eighth size, restarts", &k444, 2, 8, 4, 200},
      // Scaled, then reduced to the target.
      {"4:2:0 quarter size to 40x60 (nearest rows)", &k420, 0, 4, 8, 203, 40, 60},
      {"4:2:0 half size to 90x150, restarts", &k420, 2, 2, 10, 203, 90, 150},
      {"4:2:0 full size to 150x250", &k420, 0, 1, 16, 203, 150, 250},
      {"4:4:4 eighth size to 20x30, restarts", &k444, 2, 8, 4, 200, 20, 30},
      {"4:4:4 full size, narrower only", &k444, 0, 1, 12, 203, 180, 320},
  };
  constexpr int kH = 320;
  for (const PartCase& c : cases) {
    const int kW = c.w;
    EncodeSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.sampling = *c.f;
    spec.restart_interval = c.restart;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const int64_t H = (kH + c.divisor - 1) / c.divisor;
    const uint32_t w = c.tw != 0 ? c.tw : (kW + c.divisor - 1) / c.divisor;
    const uint32_t h = c.th != 0 ? c.th : static_cast<uint32_t>(H);
    // YCbCr targets of at most 99 x 99 take the nearest scaled row.
    const int64_t point = c.tw != 0 && w <= 99 && h <= 99 ? H / 2 : H / 4;
    for (Kind kind : {Kind::kMemory, Kind::kPath}) {
      for (uint32_t format : {7u, 0u, 2u, 18u, 19u}) {
        for (int32_t parts : {1, 3, 5}) {
          SCOPED_TRACE(std::string(c.name) + " " + zv::test::kind_name(kind) + " format " +
                       std::to_string(format) + " parts " + std::to_string(parts));
          Input input(kind, jpeg, format, c.tw != 0 ? ZV_FIT_STRETCH : 0);
          DecInfo* dec = input.dec();
          Whole whole;
          whole.l = layout_of(format, w);
          whole.h = h;
          dec->midpoints.count = parts;
          whole.pixels.assign(whole.l.bytes(h) * 2, 0);
          ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, whole.pixels.data(), w, h), 1);
          ASSERT_EQ(prepare(dec, w, h), 1);
          const uint32_t strips = (h + c.R - 1) / c.R;
          std::vector<uint32_t> first(parts + 3, strips);  // first[parts + 2]: the end
          first[1] = 0;
          for (int32_t p = 2; p <= parts + 1; ++p) {
            first[p] = first_strip_of(dec, c.divisor, p - 1, whole.l.context, c.R, H, h, point);
            ASSERT_GE(first[p], first[p - 1]);
          }
          GuardedBuffer strip(whole.l.bytes(c.R));
          const bool backwards = parts % 2 == 1;
          for (int32_t i = 0; i <= parts; ++i) {
            const int32_t p = backwards ? parts + 1 - i : 1 + i;
            for (uint32_t k = first[p]; k < first[p + 1]; ++k) {
              const int32_t r = ZORVIKIVO_DecodeJPEGMidpIter4HMF(dec, strip.data(), w, h, 1, p, c.R);
              ASSERT_EQ(r, k + 1 == strips ? 1 : 4) << "part " << p << " strip " << k;
              ASSERT_TRUE(strip.intact()) << strip.damage();
              const std::string d = check_strip(whole, strip.data(), c.R, k);
              ASSERT_TRUE(d.empty()) << "part " << p << " " << d;
              EXPECT_EQ(dec->sample_size, c.divisor);
            }
          }
          // The part from the top stopped early: its decoder is still there.
          EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(dec), 4);
          EXPECT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(dec, strip.data(), w, h, 1, 2, c.R), 0);
        }
      }
    }
  }
}

// A target the decode letterboxes (the aspect kept inside the request, the
// image reduced to fewer rows than the canvas): the strips hold the image's
// rows alone, and every part's strips equal those of the decode from the top.
TEST(MidpointParts, LetterboxedTargetEqualsTheStripsFromTheTop) {
  EncodeSpec spec;
  spec.width = 203;
  spec.height = 320;
  spec.sampling = k420;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  constexpr uint32_t kW = 90, kH = 150, kR = 10;
  constexpr int32_t kParts = 3, kDivisor = 2;
  constexpr int64_t kScaled = 160;
  // The rows the image covers: opaque in an RGBA canvas.
  uint32_t rows = 0;
  {
    Input probe(Kind::kMemory, jpeg, 7, 0);
    std::vector<uint8_t> canvas(kW * kH * 4);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(probe.dec(), canvas.data(), kW, kH), 1);
    for (uint32_t y = 0; y < kH; ++y) rows += canvas[y * kW * 4 + 3] == 255 ? 1 : 0;
    ASSERT_GT(rows, 0u);
    ASSERT_LT(rows, kH);
  }
  for (uint32_t format : {7u, 2u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const Layout l = layout_of(format, kW);
    const auto recorded = [&](Input* in) {
      in->dec()->midpoints.count = kParts;
      std::vector<uint8_t> canvas(l.bytes(kH) * 2);
      EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in->dec(), canvas.data(), kW, kH), 1);
      EXPECT_EQ(prepare(in->dec(), kW, kH), 1);
    };
    Input top(Kind::kMemory, jpeg, format, 0);
    recorded(&top);
    std::vector<Bytes> want;
    for (int32_t r = 4; r == 4;) {
      Bytes strip(l.bytes(kR));
      r = ZORVIKIVO_DecodeJPEGMidpIter4HMF(top.dec(), strip.data(), kW, kH, 1, 1, kR);
      ASSERT_NE(r, 0);
      want.push_back(strip);
    }
    ASSERT_EQ(want.size(), (rows + kR - 1) / kR);
    Input in(Kind::kPath, jpeg, format, 0);
    recorded(&in);
    for (int32_t p = 2; p <= kParts + 1; ++p) {
      const uint32_t k = first_strip_of(in.dec(), kDivisor, p - 1, l.context, kR, kScaled, rows,
                                        kScaled / 4);
      GuardedBuffer strip(l.bytes(kR));
      for (uint32_t j = k; j < want.size(); ++j) {
        const int32_t r = ZORVIKIVO_DecodeJPEGMidpIter4HMF(in.dec(), strip.data(), kW, kH, 1, p, kR);
        ASSERT_EQ(r, j + 1 == want.size() ? 1 : 4) << "part " << p << " strip " << j;
        ASSERT_TRUE(strip.intact()) << strip.damage();
        const std::string d = zv::test::first_difference(strip.data(), want[j].data(), want[j].size());
        ASSERT_TRUE(d.empty()) << "part " << p << " strip " << j << ": " << d;
      }
    }
  }
}

// A record with midpoints, prepared for RGBA strips of 16.
struct PartRecord {
  Bytes jpeg;
  std::unique_ptr<Input> input;
  std::vector<uint8_t> whole;
  DecInfo* dec = nullptr;
  PartRecord(Kind kind, int32_t parts, bool progressive = false) {
    jpeg = make_jpeg(64, 256, k420, progressive);
    input = std::make_unique<Input>(kind, jpeg, 7, 0);
    dec = input->dec();
    dec->midpoints.count = parts;
    whole.resize(64 * 256 * 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(dec, whole.data(), 64, 256), 1);
  }
  int32_t part(int32_t p, std::vector<uint8_t>* strip, uint32_t flags = 1) {
    return ZORVIKIVO_DecodeJPEGMidpIter4HMF(dec, strip->data(), 64, 256, flags, p, 16);
  }
};

TEST(MidpointParts, CallsThatAreRefusedOrEndAPart) {
  std::vector<uint8_t> strip(64 * 4 * 18);
  {
    SCOPED_TRACE("part numbers out of range");
    PartRecord rec(Kind::kMemory, 2);
    ASSERT_EQ(prepare(rec.dec, 64, 256), 1);
    for (int32_t p : {0, -1, 4, 100}) EXPECT_EQ(rec.part(p, &strip), 0) << p;
    EXPECT_EQ(rec.part(3, &strip), 4);
    EXPECT_EQ(rec.part(1, &strip), 4);
  }
  {
    SCOPED_TRACE("inputs a part cannot read on its own");
    for (Kind kind : {Kind::kFile, Kind::kStream, Kind::kOwnedMemory}) {
      PartRecord rec(kind, 1);
      ASSERT_EQ(prepare(rec.dec, 64, 256), 1);
      EXPECT_EQ(rec.part(2, &strip), 0) << zv::test::kind_name(kind);
      EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, 1, 1), 0);
      EXPECT_EQ(rec.part(1, &strip), 4);
    }
  }
  {
    SCOPED_TRACE("cancel, flags without the strip-buffer bit");
    PartRecord rec(Kind::kPath, 2);
    ASSERT_EQ(prepare(rec.dec, 64, 256), 1);
    EXPECT_EQ(rec.part(2, &strip), 4);
    EXPECT_EQ(rec.part(3, &strip, 0), 0);
    EXPECT_EQ(rec.part(3, &strip), 0);  // that part is gone
    rec.dec->status.store(6);
    EXPECT_EQ(rec.part(2, &strip), 6);
    EXPECT_EQ(rec.part(1, &strip), 6);
    rec.dec->status.store(0);
    EXPECT_EQ(rec.part(2, &strip), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("an enlarged target has no parts");
    const Bytes jpeg = make_jpeg(64, 256, k420, false);
    Input input(Kind::kMemory, jpeg, 7, ZV_FIT_STRETCH);
    input.dec()->midpoints.count = 1;
    std::vector<uint8_t> whole(80 * 300 * 4);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(input.dec(), whole.data(), 80, 300), 1);
    ASSERT_NE(input.dec()->midpoints.slots[0], nullptr);
    ASSERT_EQ(prepare(input.dec(), 80, 300), 1);
    std::vector<uint8_t> wide(80 * 4 * 18);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(input.dec(), wide.data(), 80, 300, 1, 2, 16), 0);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(input.dec(), wide.data(), 80, 300, 1, 1, 16), 4);
  }
  {
    SCOPED_TRACE("a forged midpoint fails the preparation");
    PartRecord rec(Kind::kMemory, 1);
    rec.dec->midpoints.slots[0]->bytes[8 + 3] = 0x7F;  // input position far past the end
    EXPECT_EQ(prepare(rec.dec, 64, 256), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("a midpoint whose rows start below the image fails the preparation");
    PartRecord rec(Kind::kMemory, 1);
    // Output row 255: resumed at full size two rows further, past the last.
    rec.dec->midpoints.slots[0]->bytes[48] = 0xFF;
    rec.dec->midpoints.slots[0]->bytes[49] = 0;
    EXPECT_EQ(prepare(rec.dec, 64, 256), 0);
    EXPECT_EQ(ZORVIKIVO_AbortJPEGIter(rec.dec), 3);
  }
  {
    SCOPED_TRACE("the record goes with live parts");
    PartRecord rec(Kind::kPath, 3);
    ASSERT_EQ(prepare(rec.dec, 64, 256), 1);
    EXPECT_EQ(rec.part(4, &strip), 4);
    EXPECT_EQ(rec.part(2, &strip), 4);
  }
  {
    SCOPED_TRACE("midpoint queries");
    PartRecord rec(Kind::kMemory, 1);
    ASSERT_EQ(prepare(rec.dec, 64, 256), 1);
    // 16 iMCU rows in two parts: the midpoint starts iMCU row 9.
    EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, 1, 1), 9 * 16);
    EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, 2, 0), 9 * 8);
    EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, 0, 1), 0);
    EXPECT_EQ(ZORVIKIVO_GetJPEGMidPoint(rec.dec, 1, 2), 0);
  }
}

// A progressive file has no midpoints to start from: the record's first is
// dropped and every part number decodes from the top.
TEST(MidpointParts, ProgressiveFilesDecodeFromTheTop) {
  zv::test::EncodeSpec spec;
  spec.width = 64;
  spec.height = 256;
  spec.sampling = k420;
  const Bytes baseline = zv::test::encode_jpeg(spec);
  spec.progressive = true;
  const Bytes progressive = zv::test::encode_jpeg(spec);
  Input input(Kind::kMemory, progressive, 7, 0);
  DecInfo* dec = input.dec();
  // Midpoints of the same picture's sequential file, as a caller would pass.
  {
    Input seq(Kind::kMemory, baseline, 7, 0);
    seq.dec()->midpoints.count = 1;
    std::vector<uint8_t> out(64 * 256 * 4);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(seq.dec(), out.data(), 64, 256), 1);
    dec->midpoints.count = 1;
    dec->midpoints.slots[0] = seq.dec()->midpoints.slots[0];
    seq.dec()->midpoints.slots[0] = nullptr;
  }
  ASSERT_EQ(prepare(dec, 64, 256), 1);
  EXPECT_EQ(dec->midpoints.slots[0], nullptr);
  Whole whole;
  whole.l = layout_of(7, 64);
  whole.h = 256;
  whole.pixels = zv::test::decode_into(progressive, 7, 64, 256).pixels;
  std::vector<uint8_t> strip(64 * 4 * 18);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEGMidpIter4HMF(dec, strip.data(), 64, 256, 1, 2, 16), 4);
  const std::string d = check_strip(whole, strip.data(), 16, 0);
  EXPECT_TRUE(d.empty()) << d;
}

}  // namespace
