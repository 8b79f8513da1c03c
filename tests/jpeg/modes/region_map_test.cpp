// The region map: its interval and table geometry, which records it marks,
// what it refuses, the one try per record, cancellation, and that region
// decodes start from it (damage above the rectangle is never read).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "tests/jpeg/region_fixtures.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::Rect;
using zv::test::RegionRecord;

const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};

Bytes make(int w, int h, const std::vector<std::pair<int, int>>& sampling, int restart = 0,
           int quality = 90) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.sampling = sampling;
  spec.restart_interval = restart;
  spec.quality = quality;
  return zv::test::encode_jpeg(spec);
}

const KIVOJ_RegionMapTables& map_of(const RegionRecord& rec) { return rec.dec->kept_decoder->region_map; }

bool valid(const KIVOJ_EntropyState& e) { return (e.flags & zv::jpeg::kEntropyRecordValid) != 0; }

// N follows the restart interval; E = (MCUs per row + N) / N records per
// row and R = MCU rows x V rows, of which an interleaved scan uses every
// V-th; every record at a multiple of N of a used row is marked.
TEST(RegionMap, IntervalAndTableFollowTheFile) {
  struct Case {
    int restart;
    int width;
    uint32_t n;
  };
  // 336 wide: 21 MCUs per row.
  const Case cases[] = {{0, 336, 16}, {21, 336, 16}, {6, 336, 6},  {16, 336, 16},
                        {20, 336, 4}, {24, 336, 8},  {40, 336, 8}, {1, 336, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("restart interval " + std::to_string(c.restart));
    const Bytes jpeg = make(c.width, 70, k420, c.restart);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    ASSERT_NE(rec.dec->kept_decoder, nullptr);
    EXPECT_EQ(*rec.dec->region_map_block, 1);
    EXPECT_EQ(rec.dec->region.flag, 1);
    const KIVOJ_RegionMapTables& map = map_of(rec);
    EXPECT_EQ(map.interval, c.n);
    const uint32_t mcus = 21, mcu_rows = 5;
    EXPECT_EQ(map.cols, (mcus + c.n) / c.n);
    EXPECT_EQ(map.rows, mcu_rows * 2);
    for (uint32_t row = 0; row < map.rows; ++row) {
      for (uint32_t q = 0; q < map.cols; ++q) {
        const bool used = row % 2 == 0 && q * c.n < mcus;
        EXPECT_EQ(valid(map.records[row][q]), used) << "row " << row << " record " << q;
      }
    }
  }
}

// The 4000 x 3000 4:2:0 photo without restart markers: N = 16, 16 records
// per row, 376 rows of which the even ones are used. A 4:4:4 image of 17
// MCUs per row has two records per row; record 1 describes MCU column 16.
TEST(RegionMap, LargeAndOddWidthTables) {
  {
    const Bytes jpeg = make(4000, 3000, k420, 0, 40);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    const KIVOJ_RegionMapTables& map = map_of(rec);
    EXPECT_EQ(map.interval, 16u);
    EXPECT_EQ(map.cols, 16u);
    EXPECT_EQ(map.rows, 376u);
    EXPECT_TRUE(valid(map.records[374][15]));
    EXPECT_FALSE(valid(map.records[375][0]));
    const Rect r{3000, 2000, 1000, 1000};
    const auto got = zv::test::decode_region(rec.dec, 7, r, 1);
    EXPECT_EQ(got.r, 1);
  }
  {
    const Bytes jpeg = make(17 * 8, 24, k444);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    const KIVOJ_RegionMapTables& map = map_of(rec);
    ASSERT_EQ(map.cols, 2u);
    for (uint32_t row = 0; row < 3; ++row) EXPECT_TRUE(valid(map.records[row][1]));
    // A rectangle that starts in MCU column 16 resumes from that record.
    const Rect r{130, 3, 6, 20};
    EXPECT_EQ(zv::test::decode_region(rec.dec, 7, r, 1).pixels,
              zv::test::decode_window(jpeg, 7, r, 1).pixels);
  }
}

// A map is built only with the option, for a probed record, once per record
// (also after a failure), and never for sampling factors of 4 or sequential
// files whose components come in separate scans; a failed map keeps no
// state, and rectangles of such records still decode (as windows).
TEST(RegionMap, RefusalsKeepNoState) {
  const Bytes jpeg = make(96, 64, k420);
  {
    RegionRecord plain(jpeg, 7, 0);
    EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(plain.dec), 0);
    EXPECT_EQ(plain.dec->region_map_block, nullptr);
    EXPECT_EQ(KIVOJ_CreateRegionMap(plain.dec, nullptr), 1) << "no option test";
    EXPECT_EQ(KIVOJ_CreateRegionMap(plain.dec, nullptr), 0) << "a map is made once";
  }
  {
    DecInfo* unprobed = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                                static_cast<int32_t>(jpeg.size()), 7,
                                                ZV_OPT_KEEP_REGION_MAP);
    EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(unprobed), 0);
    EXPECT_EQ(unprobed->region_map_block, nullptr) << "the record may still be probed";
    ZORVIKIVO_DestroyDecInfo(unprobed);
  }
  EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(nullptr), 0);

  EncodeSpec separate;
  separate.width = 96;
  separate.height = 64;
  separate.scans = {{{0}, 0, 63, 0, 0}, {{1, 2}, 0, 63, 0, 0}};
  const Bytes non_interleaved = zv::test::encode_jpeg(separate);
  const Bytes sampling4 = make(96, 64, {{4, 1}, {1, 1}, {1, 1}});
  for (const Bytes* bytes : {&non_interleaved, &sampling4}) {
    RegionRecord rec(*bytes, 7);
    EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 0);
    EXPECT_EQ(rec.dec->kept_decoder, nullptr);
    ASSERT_NE(rec.dec->region_map_block, nullptr);
    EXPECT_EQ(*rec.dec->region_map_block, 0);
    EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 0) << "tried once";
    // The clone decodes its rectangle as a window and builds no map.
    const Rect r{32, 16, 40, 30};
    const auto got = zv::test::decode_region(rec.dec, 7, r, 1);
    const auto want = zv::test::decode_window(*bytes, 7, r, 1);
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_EQ(rec.dec->kept_decoder, nullptr);
  }
}

int32_t stop_at_third_row(DecInfo* /*dec*/, int32_t /*rows_done*/) {
  static int calls = 0;
  return ++calls % 3 == 0 ? kCheckStop : kCheckGoOn;
}

// A pass that is cancelled (status 6) or stopped by the check function
// keeps no state; the record's map is not tried again.
TEST(RegionMap, CancelledPassKeepsNoState) {
  const Bytes jpeg = make(96, 96, k420);
  for (bool by_status : {true, false}) {
    SCOPED_TRACE(by_status ? "status word" : "check function");
    RegionRecord rec(jpeg, 7);
    if (by_status) {
      rec.dec->status.store(kDecStatusCancelled);
    } else {
      rec.dec->check_fn = stop_at_third_row;
    }
    EXPECT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 0);
    EXPECT_EQ(rec.dec->kept_decoder, nullptr);
    EXPECT_NE(zv_get_error(), kZvErrorNone);
  }
}

// The map is built on demand by a decode with the option, and serves the
// decodes after it; destroying the kept state leaves a record that decodes
// nothing from a map until a new record is made.
TEST(RegionMap, OnDemandMapServesLaterRectangles) {
  const Bytes jpeg = make(200, 120, k420, 6);
  const Rect r{50, 40, 100, 60};
  const auto want = zv::test::decode_window(jpeg, 7, r, 1);
  RegionRecord rec(jpeg, 7);
  DecInfo* clone = ZORVIKIVO_CreateRegionDecoderInstance(rec.dec, r.x, r.y, r.w, r.h, 1);
  ASSERT_NE(clone, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * 4);
  // The instance of a parent without a map decodes as a window.
  EXPECT_EQ(ZORVIKIVO_DecodeRegionBase(clone, out.data(), 200, 120), 1);
  EXPECT_EQ(out, want.pixels);
  EXPECT_EQ(clone->kept_decoder, nullptr);
  ZORVIKIVO_DestroyDecInfo(clone);
  // A decode of the parent itself with the option builds its map.
  rec.dec->region.x = r.x;
  rec.dec->region.y = r.y;
  rec.dec->region.width = r.w;
  rec.dec->region.height = r.h;
  rec.dec->sample_size = 1;
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(rec.dec, out.data(), 200, 120), 1);
  EXPECT_EQ(out, want.pixels);
  ASSERT_NE(rec.dec->kept_decoder, nullptr);
  EXPECT_EQ(rec.dec->kept_decoder->region_level, zv::jpeg::kRegionMap);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(zv::test::decode_region(rec.dec, 7, r, 1).pixels, want.pixels);
  }
}

// Offsets of the entropy-coded data of the first scan.
size_t first_scan_data(const Bytes& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  return 0;
}

// With the map built, damage to the data above the rectangle is never read:
// the rectangle decodes as from the undamaged file, where the window decode
// (which reads everything above) sees the damage. Rectangles over the
// damage fail or come out damaged, never outside the buffer.
TEST(RegionMap, DamageAboveTheRectangleIsNotRead) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    EncodeSpec spec;
    spec.width = 256;
    spec.height = 256;
    spec.progressive = progressive;
    const Bytes clean = zv::test::encode_jpeg(spec);
    Bytes jpeg = clean;
    const Rect bottom{64, 192, 128, 60};
    const auto want = zv::test::decode_window(clean, 7, bottom, 1);
    ASSERT_EQ(want.r, 1);
    RegionRecord rec(jpeg, 7);
    ASSERT_EQ(ZORVIKIVO_ScanHuffmanInfo(rec.dec), 1);
    // Damage the first rows of the first scan in place (the record reads
    // the memory it was given).
    const size_t at = first_scan_data(jpeg);
    ASSERT_GT(at, 0u);
    for (size_t i = at + 4; i < at + 200; ++i) jpeg[i] = static_cast<uint8_t>(i * 37 % 251);
    const auto got = zv::test::decode_region(rec.dec, 7, bottom, 1);
    ASSERT_EQ(got.r, 1);
    EXPECT_EQ(zv::test::first_pixel_difference(got.pixels, want.pixels, bottom.w, 4), "");
    const auto window = zv::test::decode_window(jpeg, 7, bottom, 1);
    EXPECT_TRUE(window.r == 0 || window.pixels != want.pixels) << "the damage was not placed";
    const auto over = zv::test::decode_region(rec.dec, 7, Rect{0, 0, 64, 16}, 1);
    EXPECT_TRUE(over.guard_intact);
  }
}

// A baseline or progressive file that ends early: the map and the rectangles
// agree with the window decode of the same bytes, and nothing is read past
// the input.
TEST(RegionMap, TruncatedFiles) {
  EncodeSpec progressive;
  progressive.width = 160;
  progressive.height = 160;
  progressive.progressive = true;
  for (const Bytes& full : {make(160, 160, k420, 0), zv::test::encode_jpeg(progressive)}) {
    for (size_t keep : {full.size() - 2, full.size() * 9 / 10, full.size() / 2, size_t{700}}) {
      SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(full.size()) +
                   " bytes");
      const Bytes jpeg(full.begin(), full.begin() + static_cast<long>(keep));
      RegionRecord rec(jpeg, 7);
      const int32_t built = ZORVIKIVO_ScanHuffmanInfo(rec.dec);
      EXPECT_EQ(built == 1, rec.dec->kept_decoder != nullptr);
      for (const Rect& r : {Rect{0, 0, 160, 160}, Rect{16, 130, 100, 30}}) {
        const auto got = zv::test::decode_region(rec.dec, 7, r, 1);
        const auto want = zv::test::decode_window(jpeg, 7, r, 1);
        EXPECT_TRUE(got.guard_intact);
        EXPECT_EQ(got.r, want.r);
        if (got.r == 1 && want.r == 1) {
          EXPECT_EQ(got.pixels, want.pixels);
        }
      }
    }
  }
}

}  // namespace
