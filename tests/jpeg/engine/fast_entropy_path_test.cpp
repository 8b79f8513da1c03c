// The fast entropy path: its one-step AC look-up against the canonical codes
// of the table; files with restart intervals and with tailored tables decode
// like libjpeg-turbo; and the fast path gives the same result code and the
// same bytes as the careful path alone on intact, damaged and truncated
// restart files, from memory, FILE and trickling stream input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/huffman_tables.h"
#include "platform/log_capture.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;

constexpr uint32_t kRgba = 7;

const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k422 = {{2, 1}, {1, 1}, {1, 1}};

// Big enough for the fast path: the window holds many MCUs at once.
Bytes make_jpeg(int w, int h, const std::vector<std::pair<int, int>>& sampling, JpegColor color,
                int interval, int rows = 0, int quality = 95, bool optimize = false) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color = color;
  spec.quality = quality;
  spec.optimize_coding = optimize;
  if (color != JpegColor::kGray) spec.sampling = sampling;
  spec.restart_interval = interval;
  spec.restart_in_rows = rows;
  return zv::test::encode_jpeg(spec);
}

// Stream callbacks that hand out at most `chunk` bytes per read.
struct Trickle {
  const Bytes* data;
  int32_t chunk;
  int32_t pos = 0;
};
int32_t trickle_read(void* handle, void* buffer, int32_t count) {
  auto* s = static_cast<Trickle*>(handle);
  int32_t n = static_cast<int32_t>(s->data->size()) - s->pos;
  if (n > count) n = count;
  if (n > s->chunk) n = s->chunk;
  if (n <= 0) return 0;
  std::memcpy(buffer, s->data->data() + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return n;
}
int32_t trickle_skip(void* handle, void*, int32_t count) {
  auto* s = static_cast<Trickle*>(handle);
  const int64_t to = static_cast<int64_t>(s->pos) + count;
  const int64_t size = static_cast<int64_t>(s->data->size());
  s->pos = static_cast<int32_t>(to < 0 ? 0 : (to > size ? size : to));
  return s->pos;
}
int32_t trickle_rewind(void* handle, void*, int32_t) {
  static_cast<Trickle*>(handle)->pos = 0;
  return 0;
}

// Input: memory, a FILE, or stream callbacks reading `chunk` bytes at a time.
struct Source {
  enum Kind { kMemory, kFile, kStream } kind = kMemory;
  int32_t chunk = 0;
  std::string name() const {
    return kind == kMemory ? "memory"
                           : (kind == kFile ? "FILE" : "stream of " + std::to_string(chunk));
  }
};

struct Outcome {
  int32_t ret = 0;
  int32_t error = 0;
  std::vector<uint8_t> pixels;
  bool guard_intact = true;
};

Outcome decode(const Bytes& jpeg, uint32_t w, uint32_t h, const Source& src, bool fast) {
  zv::jpeg::set_fast_entropy_path(fast);
  zv::test::TempDir dir;
  FILE* file = nullptr;
  Trickle trickle{&jpeg, src.chunk};
  const int32_t size = static_cast<int32_t>(jpeg.size());
  DecInfo* dec = nullptr;
  switch (src.kind) {
    case Source::kMemory:
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()), size,
                                    kRgba, 0);
      break;
    case Source::kFile:
      file = std::fopen(dir.write("in.jpg", jpeg).c_str(), "rb");
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_FILE, file, size, kRgba, 0);
      break;
    case Source::kStream:
      dec = ZORVIKIVO_CreateDecInfoWithStream(&trickle, size, trickle_read, trickle_skip,
                                              trickle_rewind, kRgba, 0);
      break;
  }
  Outcome out;
  zv::test::GuardedBuffer canvas(static_cast<size_t>(w) * h * 4);
  if (dec != nullptr) {
    out.ret = ZORVIKIVO_DecodeJPEG(dec, canvas.data(), w, h);
    out.error = zv_get_error();
    KIVOJ_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  if (file != nullptr) std::fclose(file);
  out.pixels = canvas.contents();
  out.guard_intact = canvas.intact();
  zv::jpeg::set_fast_entropy_path(true);
  return out;
}

// Fast and careful decodes of `jpeg` agree in everything; returns the fast one.
Outcome expect_fast_equals_careful(const Bytes& jpeg, uint32_t w, uint32_t h, const Source& src) {
  zv::platform::log_capture_begin();
  const Outcome careful = decode(jpeg, w, h, src, false);
  const Outcome fast = decode(jpeg, w, h, src, true);
  zv::platform::log_capture_end();
  EXPECT_EQ(fast.ret, careful.ret);
  EXPECT_EQ(fast.error, careful.error);
  EXPECT_EQ(zv::test::first_difference(fast.pixels, careful.pixels), "");
  EXPECT_TRUE(fast.guard_intact);
  EXPECT_TRUE(careful.guard_intact);
  return fast;
}

// ---- the AC look-up ---------------------------------------------------------

// Canonical codes of a DHT block: (length, code, symbol) in order.
struct Code {
  int length;
  uint32_t code;
  int symbol;
};
std::vector<Code> canonical_codes(const KIVOJ_HuffTable& dht) {
  std::vector<Code> out;
  uint32_t code = 0;
  int p = 0;
  for (int l = 1; l <= 16; ++l, code <<= 1) {
    for (int i = 0; i < dht.bits[l]; ++i) out.push_back({l, code++, dht.huffval[p++]});
  }
  return out;
}

// Every entry of the look-up against the canonical codes: a code and its
// extra bits inside the probed bits give the coefficient, its run and the
// bits taken; an end of block its length; anything else (ZRL, other
// zero-size symbols, codes or extra bits reaching past the probe, no code)
// zero.
TEST(FastEntropyPath, AcLookupFollowsTheCanonicalCodes) {
  auto table_of = [](std::vector<std::pair<int, int>> codes_by_length) {
    KIVOJ_HuffTable dht{};
    int p = 0;
    for (const auto& [length, symbol] : codes_by_length) {
      dht.bits[length] += 1;
      dht.huffval[p++] = static_cast<uint8_t>(symbol);
    }
    return dht;
  };
  struct Case {
    const char* name;
    KIVOJ_HuffTable dht;
  };
  const Case cases[] = {
      // A 1-bit code with 9 extra bits fills the probe exactly.
      {"one-bit code", table_of({{1, 0x09}, {2, 0x00}, {3, 0xF0}, {4, 0x23}, {5, 0x10},
                                 {6, 0x41}, {7, 0xFA}, {8, 0x32}})},
      // Codes of 9 and 10 bits beyond the 8-bit look-up, one of 16 bits.
      {"long codes", table_of({{2, 0x01}, {2, 0x00}, {3, 0x02}, {4, 0x11}, {5, 0x03},
                               {6, 0x21}, {7, 0x04}, {8, 0x12}, {9, 0x31}, {9, 0x05},
                               {10, 0x61}, {10, 0x06}, {16, 0x0A}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KIVOJ_DerivedTable t{};
    ASSERT_TRUE(zv::jpeg::build_derived_table(&c.dht, false, &t));
    std::vector<int32_t> fast_ac(kFastAcSize, -1);
    zv::jpeg::build_fast_ac_table(&t, fast_ac.data());
    const std::vector<Code> codes = canonical_codes(c.dht);
    for (int v = 0; v < kFastAcSize; ++v) {
      int32_t want = 0;
      for (const Code& code : codes) {
        if (code.length > kFastAcBits || (static_cast<uint32_t>(v) >> (kFastAcBits - code.length)) != code.code) {
          continue;
        }
        const int run = code.symbol >> 4, size = code.symbol & 15;
        if (code.symbol == 0) {
          want = kFastAcEob | code.length;
        } else if (size != 0 && code.length + size <= kFastAcBits) {
          const int extra = (v >> (kFastAcBits - code.length - size)) & ((1 << size) - 1);
          const int value = extra >= (1 << (size - 1)) ? extra : extra - (1 << size) + 1;
          want = static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | (run << 8) |
                 (code.length + size);
        }
        break;
      }
      ASSERT_EQ(fast_ac[static_cast<size_t>(v)], want) << "bits " << v;
    }
  }
  // A table built on its own (DC, progressive) has a look-up of zeros: the
  // fast path decodes every symbol.
  const KIVOJ_HuffTable dc_dht = table_of({{2, 0}, {3, 1}, {3, 2}, {4, 3}});
  KIVOJ_DerivedTable dc{};
  ASSERT_TRUE(zv::jpeg::build_derived_table(&dc_dht, true, &dc));
  ASSERT_NE(dc.fast_ac, nullptr);
  for (int v = 0; v < kFastAcSize; ++v) ASSERT_EQ(dc.fast_ac[v], 0);
}

// Tailored (optimised) tables with long codes, and quality 100 with large
// coefficients whose extra bits rarely fit the look-up.
TEST(FastEntropyPath, TailoredTablesAndLargeCoefficientsDecodeLikeLibjpeg) {
  struct Case {
    const char* name;
    int quality;
    bool optimize;
    const std::vector<std::pair<int, int>>* sampling;
  };
  const Case cases[] = {{"420 q100 optimised", 100, true, &k420},
                        {"444 q30 optimised", 30, true, &k444},
                        {"422 q100", 100, false, &k422}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = make_jpeg(283, 171, *c.sampling, JpegColor::kYCbCr, 0, 0, c.quality, c.optimize);
    const zv::test::SamplePlanes planes = zv::test::reference_planes(jpeg, false);
    const Outcome got = expect_fast_equals_careful(jpeg, 283, 171, {Source::kMemory, 0});
    EXPECT_EQ(got.ret, 1);
    EXPECT_EQ(zv::test::first_difference(got.pixels, zv::test::ref_canvas(kRgba, planes, 283, 171, 0, 0)), "");
  }
}

// ---- restart intervals --------------------------------------------------------

const Source kSources[] = {{Source::kMemory, 0},   {Source::kFile, 0},
                           {Source::kStream, 1},   {Source::kStream, 997},
                           {Source::kStream, 5003}};

TEST(FastEntropyPath, IntervalsDecodeLikeLibjpegFromEveryInput) {
  struct Case {
    const char* name;
    int w, h;
    const std::vector<std::pair<int, int>>* sampling;
    JpegColor color;
    int interval, rows;
  };
  // 420 at 301 x 203: 19 MCUs a row; 4:2:2 and 4:4:4 at 259 x 131.
  const Case cases[] = {
      {"420 every MCU", 301, 203, &k420, JpegColor::kYCbCr, 1, 0},
      {"420 every 2", 301, 203, &k420, JpegColor::kYCbCr, 2, 0},
      {"420 every 7", 301, 203, &k420, JpegColor::kYCbCr, 7, 0},
      {"420 every row", 301, 203, &k420, JpegColor::kYCbCr, 0, 1},
      {"420 every 20 (across rows)", 301, 203, &k420, JpegColor::kYCbCr, 20, 0},
      {"422 every 3", 259, 131, &k422, JpegColor::kYCbCr, 3, 0},
      {"444 every 5", 259, 131, &k444, JpegColor::kYCbCr, 5, 0},
      {"gray every 1", 259, 131, &k444, JpegColor::kGray, 1, 0},
      {"gray every 2 rows", 259, 131, &k444, JpegColor::kGray, 0, 2},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = make_jpeg(c.w, c.h, *c.sampling, c.color, c.interval, c.rows);
    const zv::test::SamplePlanes planes =
        zv::test::reference_planes(jpeg, c.color == JpegColor::kGray);
    const uint32_t w = static_cast<uint32_t>(c.w), h = static_cast<uint32_t>(c.h);
    const std::vector<uint8_t> want = zv::test::ref_canvas(kRgba, planes, w, h, 0, 0);
    for (const Source& src : kSources) {
      SCOPED_TRACE(std::string(c.name) + " from " + src.name());
      const Outcome got = expect_fast_equals_careful(jpeg, w, h, src);
      EXPECT_EQ(got.ret, 1);
      EXPECT_EQ(got.error, kZvErrorNone);
      EXPECT_EQ(zv::test::first_difference(got.pixels, want), "");
    }
  }
}

// Offsets of the restart markers (the 0xFF byte) in the scan.
std::vector<size_t> restart_markers(const Bytes& jpeg) {
  size_t i = 0;
  while (i + 3 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)) ++i;
  i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  std::vector<size_t> out;
  for (; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) out.push_back(i);
  }
  return out;
}

// Damaged restart markers (the resynchronisation rules, lost and extra
// markers, garbage before a marker, truncation between markers), high in
// the image and within the tolerated bottom rows: whatever the careful path
// makes of them, the fast path makes too.
TEST(FastEntropyPath, DamagedRestartMarkersGiveTheCarefulPathsResult) {
  const uint32_t w = 301, h = 203;
  const Bytes jpeg = make_jpeg(static_cast<int>(w), static_cast<int>(h), k420, JpegColor::kYCbCr, 2);
  const std::vector<size_t> markers = restart_markers(jpeg);
  ASSERT_GT(markers.size(), 100u);
  struct Damage {
    const char* name;
    void (*apply)(Bytes& data, size_t marker);
  };
  const Damage damages[] = {
      {"number + 1", [](Bytes& d, size_t m) { d[m + 1] = 0xD0 | ((d[m + 1] + 1) & 7); }},
      {"number + 2", [](Bytes& d, size_t m) { d[m + 1] = 0xD0 | ((d[m + 1] + 2) & 7); }},
      {"number + 4", [](Bytes& d, size_t m) { d[m + 1] = 0xD0 | ((d[m + 1] + 4) & 7); }},
      {"number - 1", [](Bytes& d, size_t m) { d[m + 1] = 0xD0 | ((d[m + 1] + 7) & 7); }},
      {"marker turned into data", [](Bytes& d, size_t m) { d[m] = 0x5A, d[m + 1] = 0xC3; }},
      {"garbage before the marker",
       [](Bytes& d, size_t m) {
         const uint8_t junk[] = {0x12, 0x34, 0xFF, 0x00, 0x56};
         d.insert(d.begin() + static_cast<long>(m), junk, junk + sizeof(junk));
       }},
      {"extra marker inside an interval",
       [](Bytes& d, size_t m) {
         const uint8_t rst[] = {0xFF, static_cast<uint8_t>(0xD0 | ((d[m + 1] + 1) & 7))};
         d.insert(d.begin() + static_cast<long>(m - 40), rst, rst + 2);
       }},
      {"EOI for the marker", [](Bytes& d, size_t m) { d[m + 1] = 0xD9; }},
      {"truncated before the marker", [](Bytes& d, size_t m) { d.resize(m - 17); }},
  };
  // A marker in the second iMCU row, one in the middle and one in the last
  // iMCU row (whose damage is tolerated).
  const size_t positions[] = {markers[8], markers[markers.size() / 2], markers.back()};
  for (const Damage& damage : damages) {
    for (size_t at : positions) {
      Bytes data = jpeg;
      damage.apply(data, at);
      for (const Source& src : {kSources[0], kSources[1], kSources[3]}) {
        SCOPED_TRACE(std::string(damage.name) + " at byte " + std::to_string(at) + " from " +
                     src.name());
        expect_fast_equals_careful(data, w, h, src);
      }
    }
  }
}

// A whole file in which every restart interval is damaged in turn would be
// slow; a sweep of single-byte flips around three markers instead covers
// marker bytes, the bytes before them and the first bytes after them.
TEST(FastEntropyPath, ByteFlipsAroundMarkersGiveTheCarefulPathsResult) {
  const uint32_t w = 160, h = 96;
  const Bytes jpeg = make_jpeg(static_cast<int>(w), static_cast<int>(h), k444, JpegColor::kYCbCr, 2);
  const std::vector<size_t> markers = restart_markers(jpeg);
  ASSERT_GT(markers.size(), 20u);
  for (size_t at : {markers[3], markers[markers.size() / 2], markers.back()}) {
    for (size_t i = at - 6; i < at + 6; ++i) {
      for (uint8_t flip : {0x01, 0x10, 0xFF}) {
        Bytes data = jpeg;
        data[i] ^= flip;
        SCOPED_TRACE("byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        expect_fast_equals_careful(data, w, h, kSources[0]);
      }
    }
  }
}

// Plain 1/8 MCU rows decode in runs of MCUs on the fast path, more than a
// run to a row here (129 MCUs, the last one partial). Intact files at 1/8
// equal libjpeg-turbo's 1/8 decode (4:4:4 and gray, where its 1x1 inverse
// DCT gives the same samples); at 1/8, 1/16 and 1/32 intact, truncated and
// damaged data give the careful path's result code and bytes.
TEST(FastEntropyPath, ReducedScaleRunsMatchLibjpegAndTheCarefulPath) {
  const int W = 1030, H = 774;
  struct Case {
    const char* name;
    const std::vector<std::pair<int, int>>* sampling;
    JpegColor color;
  };
  const Case cases[] = {
      {"444", &k444, JpegColor::kYCbCr},
      {"gray", &k444, JpegColor::kGray},
      {"420", &k420, JpegColor::kYCbCr},
  };
  const Source sources[] = {{Source::kMemory, 0}, {Source::kFile, 0}, {Source::kStream, 5003}};
  for (const Case& c : cases) {
    const Bytes jpeg = make_jpeg(W, H, *c.sampling, c.color, 0);
    const bool gray = c.color == JpegColor::kGray;
    // Damage inside the scan: cuts, and flips of single bytes in the first,
    // a middle and the last iMCU rows (markers for 0xFF, bad codes, DC
    // values out of range).
    const size_t size = jpeg.size();
    std::vector<Bytes> damaged;
    for (size_t cut : {size / 3, size / 2 + 1, size - 700, size - 40}) {
      damaged.emplace_back(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
    }
    for (size_t at : {size / 50, size / 2, size - 900, size - 200}) {
      for (uint8_t flip : {0x01, 0x40, 0xFF}) {
        Bytes data = jpeg;
        data[at] ^= flip;
        damaged.push_back(std::move(data));
      }
    }
    for (int denom : {8, 16, 32}) {
      const uint32_t w = static_cast<uint32_t>((W + denom / 2) / denom);
      const uint32_t h = static_cast<uint32_t>((H + denom / 2) / denom);
      std::vector<uint8_t> want;
      if (denom == 8 && c.sampling == &k444) {
        int rw = 0, rh = 0;
        const zv::test::SamplePlanes ref = zv::test::reference_planes(jpeg, gray, 8, &rw, &rh);
        ASSERT_GE(static_cast<uint32_t>(rw), w);
        ASSERT_GE(static_cast<uint32_t>(rh), h);
        want = zv::test::ref_canvas(kRgba, ref, w, h, 0, 0, w, h);
      }
      for (const Source& src : sources) {
        SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(denom) + " from " +
                     src.name());
        const Outcome got = expect_fast_equals_careful(jpeg, w, h, src);
        EXPECT_EQ(got.ret, 1);
        if (!want.empty()) {
          EXPECT_EQ(zv::test::first_difference(got.pixels, want), "");
        }
      }
      for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(denom) + ", damage " +
                     std::to_string(i));
        expect_fast_equals_careful(damaged[i], w, h, sources[0]);
      }
    }
  }
}

}  // namespace
