// The scan-pass MCU decoder of region maps (KIVOJ_DecodeMcuScan) and the
// band-honouring full decoder (KIVOJ_DecodeMcu_1to1_dual): coefficients
// against libjpeg-turbo's, entropy records against the ones the reference
// decoder writes, valid marks, and the spectral-selection, point-transform
// and EOB-run rules. Also the per-scan set-up of states resumed from a
// midpoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/opened_state.h"
#include "tests/jpeg/sampling_cases.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::ScanInput;
using zv::test::ScanDecoder;
using namespace zv::jpeg;

using zv::test::encode_case;
using zv::test::kBaselineSamplings;
using Sampling = zv::test::SamplingCase;

// A sequential scan decodes to libjpeg-turbo's coefficients, over every
// input kind, with and without restart markers.
TEST(DecodeMcu1to1Dual, SequentialScanEqualsLibjpegCoefficients) {
  for (const Sampling& s : kBaselineSamplings) {
    for (int restart : {0, 3}) {
      const Bytes jpeg = encode_case(s, 72, 56, restart);
      const Coefficients want = zv::test::read_coefficients(jpeg);
      ASSERT_TRUE(want.ok);
      for (ScanInput input : {ScanInput::kMemory, ScanInput::kFile, ScanInput::kTrickle}) {
        SCOPED_TRACE(std::string(s.name) + " restart " + std::to_string(restart) + " input " +
                     std::to_string(static_cast<int>(input)));
        ScanDecoder d;
        ASSERT_TRUE(d.open(jpeg, input));
        Coefficients got;
        const std::vector<int> results =
            d.run(&got, [](uint32_t, uint32_t) { return false; }, KIVOJ_DecodeMcu_1to1_dual);
        for (int r : results) ASSERT_EQ(r, kMcuOk);
        EXPECT_EQ(zv::test::compare(want, got), "");
      }
    }
  }
}

// The point transform shifts coefficient 0 only; a spectral end stores the
// positions up to it (and at most the one coefficient whose run starts
// there); an EOB run passes whole blocks without reading.
TEST(DecodeMcu1to1Dual, PointTransformBandAndEobRun) {
  const Bytes jpeg = encode_case(kBaselineSamplings[0], 64, 48, 0);
  const Coefficients want = zv::test::read_coefficients(jpeg);
  ASSERT_TRUE(want.ok);

  {
    SCOPED_TRACE("Al 2 over the whole scan");
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    d.state()->approx_low = 2;
    Coefficients got;
    for (int r : d.run(&got, [](uint32_t, uint32_t) { return false; }, KIVOJ_DecodeMcu_1to1_dual)) {
      ASSERT_EQ(r, kMcuOk);
    }
    Coefficients shifted = want;
    for (auto& comp : shifted.components) {
      for (size_t i = 0; i < comp.blocks.size(); i += 64) {
        comp.blocks[i] = static_cast<int16_t>(static_cast<uint16_t>(comp.blocks[i]) << 2);
      }
    }
    EXPECT_EQ(zv::test::compare(shifted, got), "");
  }

  for (uint32_t se : {0u, 5u, 20u}) {
    SCOPED_TRACE("Se " + std::to_string(se));
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    d.state()->spectral_end = se;
    std::vector<int16_t> storage(10 * 64, 0);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + 64 * b;
    d.set_position(0, 0);
    // The blocks after the first read a stream coded to position 63 from
    // where the band ended: only block 0 is compared.
    KIVOJ_DecodeMcu_1to1_dual(d.state(), blocks);
    // Block 0 of the first MCU: luma block (0, 0).
    const int16_t* oracle = want.components[0].blocks.data();
    EXPECT_EQ(blocks[0][0], oracle[0]);
    int beyond = 0;
    for (int z = 1; z < 64; ++z) {
      const int n = KIVOJ_NATURAL_ORDER[z];
      if (static_cast<uint32_t>(z) <= se) {
        EXPECT_EQ(blocks[0][n], oracle[n]) << "zig-zag " << z;
      } else if (blocks[0][n] != 0) {
        ++beyond;
        EXPECT_EQ(blocks[0][n], oracle[n]) << "zig-zag " << z;
      }
    }
    EXPECT_LE(beyond, 1);
  }

  {
    SCOPED_TRACE("EOB runs");
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory));
    KIVOJ_DecoderInfo* s = d.state();
    ASSERT_EQ(s->blocks_in_mcu, 6);
    std::vector<int16_t> storage(10 * 64, 0x55);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + 64 * b;
    const uint8_t* at = s->stream_window->buffer;
    const uint32_t restarts = s->entropy->restarts_to_go;
    s->eob_run = 9;  // the whole MCU and half the next
    ASSERT_EQ(KIVOJ_DecodeMcu_1to1_dual(s, blocks), kMcuOk);
    EXPECT_EQ(s->eob_run, 3u);
    EXPECT_EQ(s->stream_window->buffer, at);
    EXPECT_EQ(s->entropy->restarts_to_go, restarts - 1);
    for (int16_t v : storage) ASSERT_EQ(v, 0x55);
    ASSERT_EQ(KIVOJ_DecodeMcu_1to1_dual(s, blocks), kMcuOk);
    EXPECT_EQ(s->eob_run, 0u);
    // Blocks 0 to 2 are passed; block 3 takes the first block's data.
    for (int i = 0; i < 3 * 64; ++i) ASSERT_EQ(storage[static_cast<size_t>(i)], 0x55);
    EXPECT_EQ(storage[3 * 64], want.components[0].blocks[0]);
  }
}

// Entropy-record tables of the scan pass over `jpeg`, and the DC
// predictors at the end of the scan.
struct ScanPass {
  std::vector<std::vector<KIVOJ_EntropyState>> table;
  std::vector<int> results;
  int32_t dc[4] = {};
};

// Runs every MCU through `decode` (KIVOJ_DecodeMcu or the scan decoder) with
// a table of every `n`-th column, `rows` rows (0: as many as the scan needs).
template <typename Decode>
ScanPass scan_pass(const Bytes& jpeg, ScanInput input, uint32_t n, uint32_t rows, Decode decode) {
  ScanPass pass;
  ScanDecoder d;
  if (!d.open(jpeg, input)) return pass;
  KIVOJ_DecoderInfo* s = d.state();
  const uint32_t v = s->cur_comp_info[0]->v_samp_factor;
  const uint32_t need = s->comps_in_scan > 1 ? s->mcu_rows_in_scan * v : s->mcu_rows_in_scan;
  pass.table.assign(rows != 0 ? rows : need,
                    std::vector<KIVOJ_EntropyState>((s->mcus_per_row + n) / n, KIVOJ_EntropyState{}));
  std::vector<KIVOJ_EntropyState*> row_ptrs;
  for (auto& row : pass.table) row_ptrs.push_back(row.data());
  s->region_map.records = row_ptrs.data();
  s->region_map.rows = static_cast<uint32_t>(row_ptrs.size());
  s->region_map.cols = static_cast<uint32_t>(pass.table[0].size());
  s->region_map.interval = n;
  std::vector<int16_t> storage(10 * 64);
  int16_t* blocks[10];
  for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + 64 * b;
  for (uint32_t my = 0; my < s->mcu_rows_in_scan; ++my) {
    for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
      d.set_position(my, mx);
      pass.results.push_back(decode(s, blocks));
    }
  }
  for (int i = 0; i < 4; ++i) pass.dc[i] = s->entropy->last_dc_val[i];
  s->region_map = KIVOJ_RegionMapTables{};  // borrowed from the test
  return pass;
}

bool same_record(const KIVOJ_EntropyState& a, const KIVOJ_EntropyState& b) {
  return a.source_position == b.source_position && a.unread_marker == b.unread_marker &&
         a.bit_buffer == b.bit_buffer && a.bytes_available == b.bytes_available &&
         a.restarts_to_go == b.restarts_to_go && a.next_restart_number == b.next_restart_number &&
         a.bits_left == b.bits_left && a.flags == b.flags && a.dc_pred[0] == b.dc_pred[0] &&
         a.dc_pred[1] == b.dc_pred[1] && a.dc_pred[2] == b.dc_pred[2] && a.dc_pred[3] == b.dc_pred[3];
}

// The scan pass writes the records the reference decoder writes at the same
// MCUs (every N-th column, flags 4 and 2 without restarts) and ends with its
// DC predictors; with the keep-invalid argument no record is marked valid.
TEST(DecodeMcuScan, RecordsEqualTheReferenceDecodersAndBecomeValid) {
  for (const Sampling& s : kBaselineSamplings) {
    for (int restart : {0, 7}) {
      // 40 MCUs across at 4:2:0 and 4:2:2: records at columns 0, 16 and 32.
      const Bytes jpeg = encode_case(s, 640, 48, restart);
      for (ScanInput input : {ScanInput::kMemory, ScanInput::kTrickle}) {
        SCOPED_TRACE(std::string(s.name) + " restart " + std::to_string(restart) + " input " +
                     std::to_string(static_cast<int>(input)));
        const ScanPass ref = scan_pass(jpeg, input, 16, 0, KIVOJ_DecodeMcu);
        const ScanPass got = scan_pass(jpeg, input, 16, 0, [](KIVOJ_DecoderInfo* st, int16_t** b) {
          return KIVOJ_DecodeMcuScan(st, b, 0);
        });
        ASSERT_FALSE(got.table.empty());
        for (int r : got.results) ASSERT_EQ(r, kMcuOk);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.dc[i], ref.dc[i]);
        for (size_t row = 0; row < got.table.size(); ++row) {
          for (size_t col = 0; col < got.table[row].size(); ++col) {
            SCOPED_TRACE("record " + std::to_string(row) + "," + std::to_string(col));
            ASSERT_TRUE(same_record(got.table[row][col], ref.table[row][col]));
          }
        }
        const uint8_t flags = got.table[0][0].flags;
        EXPECT_EQ(flags, restart == 0 ? 6 : 4);

        const ScanPass invalid = scan_pass(jpeg, input, 16, 0, [](KIVOJ_DecoderInfo* st, int16_t** b) {
          return KIVOJ_DecodeMcuScan(st, b, 1);
        });
        for (const auto& row : invalid.table) {
          for (const auto& rec : row) ASSERT_EQ(rec.flags & kEntropyRecordValid, 0);
        }
      }
    }
  }
}

// A scan that ends early leaves the records of the MCUs it could not pass
// without the valid mark; a record outside the table fails the MCU.
TEST(DecodeMcuScan, ShortDataAndRecordsOutsideTheTable) {
  const Bytes whole = encode_case(kBaselineSamplings[2], 256, 64, 0);
  size_t start = 0, end = 0;
  zv::test::scan_bounds(whole, &start, &end);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(start + (end - start) / 2));
  const ScanPass pass = scan_pass(cut, ScanInput::kFile, 4, 0, [](KIVOJ_DecoderInfo* st, int16_t** b) {
    return KIVOJ_DecodeMcuScan(st, b, 0);
  });
  ASSERT_FALSE(pass.table.empty());
  size_t first_failed = pass.results.size();
  for (size_t i = 0; i < pass.results.size(); ++i) {
    if (pass.results[i] != kMcuOk) {
      first_failed = i;
      break;
    }
  }
  ASSERT_LT(first_failed, pass.results.size());
  const size_t cols = 32;  // MCUs across a 256-wide 4:4:4 image
  for (size_t i = 0; i < pass.results.size(); i += 4) {
    const KIVOJ_EntropyState& rec = pass.table[i / cols][(i % cols) / 4];
    SCOPED_TRACE("MCU " + std::to_string(i));
    if (i < first_failed) {
      EXPECT_NE(rec.flags & kEntropyRecordValid, 0);
    } else if (i == first_failed) {
      EXPECT_EQ(rec.flags & kEntropyRecordValid, 0);
    }
  }

  const ScanPass short_table =
      scan_pass(whole, ScanInput::kMemory, 4, 3, [](KIVOJ_DecoderInfo* st, int16_t** b) {
        return KIVOJ_DecodeMcuScan(st, b, 0);
      });
  ASSERT_EQ(short_table.results.size(), 8u * cols);
  for (size_t i = 0; i < short_table.results.size(); ++i) {
    const bool inside = i / cols < 3;
    if (inside) {
      ASSERT_EQ(short_table.results[i], kMcuOk) << "MCU " << i;
    } else if (i % 4 == 0) {
      ASSERT_EQ(short_table.results[i], kMcuFail) << "MCU " << i;
    }
  }
}

// ---- per-scan set-up of a resumed state -------------------------------------

// A record over `jpeg` in memory, destroyed with the object.
class MemoryRecord {
 public:
  MemoryRecord(Bytes& jpeg, int32_t format)
      : dec_(ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.data(),
                                     static_cast<int32_t>(jpeg.size()), format, 0)) {}
  ~MemoryRecord() { ZORVIKIVO_DestroyDecInfo(dec_); }
  MemoryRecord(const MemoryRecord&) = delete;
  MemoryRecord& operator=(const MemoryRecord&) = delete;
  DecInfo* dec() const { return dec_; }

 private:
  DecInfo* dec_;
};

// A state whose tables exist sets up its scan again without building them,
// and keeps its iMCU-row decoder at 1/1 and below 1/8 while installing the
// one of its scale from 1/2 to 1/8; the decode then gives the same image
// as a plain decode.
// Without its derived tables it is refused.
TEST(MidpointScanSetUp, KeepsTablesAndDecodersOfTheResumedState) {
  Bytes jpeg = encode_case(kBaselineSamplings[0], 128, 96, 0);
  struct Case {
    uint32_t w, h;
    uint32_t scale_code;
    bool reinstalled;
  };
  const Case cases[] = {{128, 96, 0, false}, {64, 48, 1, true}, {32, 24, 2, true},
                        {16, 12, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scale code " + std::to_string(c.scale_code));
    MemoryRecord parent(jpeg, ZV_COLOR_RGBA8888);
    ASSERT_NE(parent.dec(), nullptr);
    const std::vector<uint8_t> want = [&] {
      MemoryRecord whole(jpeg, ZV_COLOR_RGBA8888);
      std::vector<uint8_t> out(size_t{c.w} * c.h * 4, 0);
      EXPECT_EQ(ZORVIKIVO_DecodeJPEG(whole.dec(), out.data(), c.w, c.h), 1);
      return out;
    }();
    std::vector<uint8_t> out(size_t{c.w} * c.h * 4, 0);
    zv::test::OpenedState opened(parent.dec(), out.data(), c.w, c.h);
    KIVOJ_DecoderInfo* s = opened.state();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->scale_code, c.scale_code);
    const KIVOJ_DerivedTable* dc0 = s->entropy->dc_derived[0];
    const KIVOJ_ImcuRowFn installed = s->coef->decompress;
    s->coef->decompress = nullptr;
    ASSERT_EQ(KIVOJ_InitDecBeforeScanForMidPoint(s), kEngineOk);
    EXPECT_EQ(s->entropy->dc_derived[0], dc0);
    EXPECT_EQ(s->coef->decompress, c.reinstalled ? installed : nullptr);
    s->coef->decompress = installed;
    const int r = c.scale_code == 0
                      ? KIVOJ_Decode_Dualcore_1to1(opened.dec(), nullptr, s, s->image_height)
                      : run_row_loop(opened.dec(), s, KIVOJ_ProcessData_resize, s->image_height, true);
    EXPECT_NE(r, kEngineError);
    ASSERT_EQ(out, want) << zv::test::first_difference(out, want, 4, c.w);

    if (c.scale_code == 3) {
      // The DC-only scales below 1/8 keep theirs as well.
      s->scale_code = 4;
      s->coef->decompress = nullptr;
      ASSERT_EQ(KIVOJ_InitDecBeforeScanForMidPoint(s), kEngineOk);
      EXPECT_EQ(s->coef->decompress, nullptr);
    }
    s->entropy->ac_derived[0] = nullptr;
    EXPECT_EQ(KIVOJ_SetupScanForMidPoint(s), kEngineError);
    EXPECT_EQ(KIVOJ_InitDecBeforeScanForMidPoint(s), kEngineError);
    // The plain set-up builds what is missing.
    EXPECT_EQ(KIVOJ_SetupScan(s), kEngineOk);
    EXPECT_NE(s->entropy->ac_derived[0], nullptr);
  }
  EXPECT_EQ(KIVOJ_SetupScanForMidPoint(nullptr), kEngineError);
  EXPECT_EQ(KIVOJ_InitDecBeforeScanForMidPoint(nullptr), kEngineError);
}

}  // namespace
