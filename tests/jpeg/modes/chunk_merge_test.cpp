// Multi-core decodes at 1/8, 1/16 and 1/32: chunk scans started at guessed
// positions and merged into the main decoder give the single-thread bytes,
// wherever the guesses fall (inside a code, on a stuffed 0xFF 0x00 pair, on
// the end-of-image marker), and the merge actually takes MCUs from chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/input_kinds.h"
#include "jpeg/decoder/modes/eighth_multiscan.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/jpeg/opened_state.h"
#include "zorvi/zorvikivo_multiscan.h"
#include "zorvi/zorvikivo_parallel.h"

namespace zv::test {
namespace {

// Pixels of coarse noise over a gradient: large files (several chunks) at a
// small size.
Bytes noisy_pixels(int w, int h, uint32_t seed) {
  Bytes px(size_t(w) * h * 3);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        s = s * 1664525u + 1013904223u;
        const int base = (x * 255 / w + y * 255 / h + c * 60) / 2;
        px[(size_t(y) * w + x) * 3 + c] = static_cast<uint8_t>(base + (s >> 26));
      }
    }
  }
  return px;
}

Bytes noisy_jpeg(int w, int h, std::vector<std::pair<int, int>> sampling, int restart_rows = 0) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.quality = 97;
  spec.sampling = std::move(sampling);
  spec.restart_in_rows = restart_rows;
  return encode_jpeg(spec, noisy_pixels(w, h, 7));
}

struct Decoded {
  int32_t r = 0;
  Bytes pixels;
};

Decoded decode(const Bytes& jpeg, uint32_t w, uint32_t h, bool parallel) {
  DecodeRecord rec(jpeg, ZV_COLOR_RGBA8888);
  rec.dec->parallel_request = parallel ? 1 : 0;
  GuardedBuffer out(size_t{w} * h * 4);
  Decoded d;
  d.r = ZORVIKIVO_DecodeJPEG(rec.dec, out.data(), w, h);
  EXPECT_TRUE(out.intact());
  d.pixels = out.contents();
  return d;
}

// Offset of the first entropy-coded byte (after the first SOS segment).
size_t scan_data_start(const Bytes& jpeg) {
  for (size_t i = 2; i + 4 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return 0;
}

struct ShiftReset {
  ~ShiftReset() { zv::jpeg::set_multiscan_start_shift(0); }
};

TEST(ChunkMerge, MultiCoreScaledDecodesEqualTheSingleThreadDecode) {
  struct File {
    const char* name;
    int w, h;
    std::vector<std::pair<int, int>> sampling;
  };
  const File files[] = {
      {"420", 1536, 1024, {{2, 2}, {1, 1}, {1, 1}}},
      {"444", 1280, 960, {{1, 1}, {1, 1}, {1, 1}}},
      {"422 odd size", 1501, 1003, {{2, 1}, {1, 1}, {1, 1}}},
  };
  for (const File& f : files) {
    const Bytes jpeg = noisy_jpeg(f.w, f.h, f.sampling);
    ASSERT_GT(jpeg.size(), 12u * 65536) << f.name;
    for (uint32_t s : {8u, 16u, 32u}) {
      SCOPED_TRACE(testing::Message() << f.name << " (" << jpeg.size() << " bytes), 1/" << s);
      const uint32_t w = static_cast<uint32_t>(f.w) / s, h = static_cast<uint32_t>(f.h) / s;
      const Decoded want = decode(jpeg, w, h, false);
      ASSERT_EQ(want.r, 1);
      const Decoded got = decode(jpeg, w, h, true);
      const zv::jpeg::MultiscanStats st = zv::jpeg::multiscan_last_stats();
      EXPECT_EQ(got.r, 1);
      EXPECT_EQ(first_difference(got.pixels, want.pixels), "");
      EXPECT_GE(st.chunks, 2);
      EXPECT_GE(st.synced, 1);
      EXPECT_GT(st.merged, 0);
    }
  }
}

// Every input kind gives the single-thread bytes; paths, memory and owned
// memory are shared between chunks, FILE streams and callbacks are read on
// one thread.
TEST(ChunkMerge, InputKinds) {
  const Bytes jpeg = noisy_jpeg(1280, 960, {{2, 2}, {1, 1}, {1, 1}});
  const uint32_t w = 1280 / 8, h = 960 / 8;
  const Decoded want = decode(jpeg, w, h, false);
  ASSERT_EQ(want.r, 1);
  for (Kind k : kKinds) {
    SCOPED_TRACE(kind_name(k));
    Input in(k, jpeg, ZV_COLOR_RGBA8888, 0);
    ASSERT_NE(in.dec(), nullptr);
    in.dec()->parallel_request = 1;
    GuardedBuffer out(size_t{w} * h * 4);
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(in.dec(), out.data(), w, h), 1);
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(first_difference(out.contents(), want.pixels), "");
    const bool shared = k == Kind::kPath || k == Kind::kMemory || k == Kind::kOwnedMemory;
    EXPECT_EQ(zv::jpeg::multiscan_last_stats().merged > 0, shared);
  }
}

// Guessed starts on every kind of hazard: the chunk scans lose the MCUs or
// never find them, the main decoder notices and decodes itself.
TEST(ChunkMerge, GuessesOnHazardsNeverChangeTheOutput) {
  ShiftReset reset;
  const Bytes jpeg = noisy_jpeg(1536, 1024, {{2, 2}, {1, 1}, {1, 1}});
  const size_t data = scan_data_start(jpeg);
  ASSERT_GT(data, 0u);
  // The first chunk's guess lies this far into the entropy-coded data.
  const int64_t first = 12 * 16384 + 16384;
  size_t stuffed = 0;
  for (size_t i = data + first; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0x00) {
      stuffed = i;
      break;
    }
  }
  ASSERT_NE(stuffed, 0u);
  const int64_t to_stuffed = static_cast<int64_t>(stuffed - data) - first;
  const int64_t to_end = static_cast<int64_t>(jpeg.size() - 2 - data) - first;  // on EOI
  struct Case {
    const char* name;
    int64_t shift;
  };
  const Case cases[] = {
      {"inside a code +1", 1},     {"inside a code +2", 2},
      {"inside a code +3", 3},     {"inside a code +5", 5},
      {"on 0xFF of a pair", to_stuffed}, {"on 0x00 of a pair", to_stuffed + 1},
      {"after a pair", to_stuffed + 2},  {"on the EOI marker", to_end},
      {"on the EOI code", to_end + 1},
  };
  const uint32_t w = 1536 / 8, h = 1024 / 8;
  const Decoded want = decode(jpeg, w, h, false);
  ASSERT_EQ(want.r, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::jpeg::set_multiscan_start_shift(c.shift);
    const Decoded got = decode(jpeg, w, h, true);
    EXPECT_EQ(got.r, 1);
    EXPECT_EQ(first_difference(got.pixels, want.pixels), "");
  }
}

// The band decode's pre-pass at 1/8 runs on the multi-core loop too, and
// keeps its midpoints exact; restart-marker files fall back to one thread.
TEST(ChunkMerge, PrepassAndRestartFilesFallBackOrMatch) {
  const Bytes jpeg = noisy_jpeg(1536, 1024, {{2, 2}, {1, 1}, {1, 1}});
  ASSERT_GE(jpeg.size(), 0x180000u);
  for (uint32_t s : {2u, 4u}) {
    SCOPED_TRACE(testing::Message() << "bands at 1/" << s);
    const uint32_t w = 1536 / s, h = 1024 / s;
    const Decoded want = decode(jpeg, w, h, false);
    ASSERT_EQ(want.r, 1);
    DecodeRecord rec(jpeg, ZV_COLOR_RGBA8888);
    GuardedBuffer out(size_t{w} * h * 4);
    EXPECT_EQ(ZORVIKIVO_PDecodeJPEG(rec.dec, out.data(), w, h, static_cast<int32_t>(s)), 1);
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(first_difference(out.contents(), want.pixels), "");
    EXPECT_GE(zv::jpeg::multiscan_last_stats().chunks, 1);
  }
  const Bytes rst = noisy_jpeg(1536, 1024, {{2, 2}, {1, 1}, {1, 1}}, 2);
  const Decoded want = decode(rst, 192, 128, false);
  const Decoded got = decode(rst, 192, 128, true);
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(first_difference(got.pixels, want.pixels), "");
}

// A cancelled record ends the main part and every chunk scan: 201, with
// every chunk object released (ASan) and no thread left behind.
TEST(ChunkMerge, CancelledRecordEndsTheDecode) {
  const Bytes jpeg = noisy_jpeg(1536, 1024, {{2, 2}, {1, 1}, {1, 1}});
  DecodeRecord rec(jpeg, ZV_COLOR_RGBA8888);
  std::vector<uint8_t> out(size_t{192} * 128 * 4);
  OpenedState opened(rec.dec, out.data(), 192, 128);
  ASSERT_NE(opened.state(), nullptr);
  opened.dec()->status.store(kDecStatusCancelled);
  EXPECT_EQ(KIVOJ_Decode_Dualcore_8to1_NoWait(opened.dec(), nullptr, opened.state(), 1024, 3),
            201);
  EXPECT_EQ(opened.state()->chunk_merge, nullptr);
}

}  // namespace
}  // namespace zv::test
