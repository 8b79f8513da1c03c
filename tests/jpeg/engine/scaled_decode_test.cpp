// Scaled MCU decoders (1/2, 1/4, 1/8) against libjpeg-turbo's coefficients
// masked by each scale's store rule, over several samplings, restart
// intervals, odd sizes and inputs; crafted blocks for the store-run limits
// and the 1/8 DC range check; damaged data stays in bounds.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/jpeg/scan_decoder.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::compare;
using zv::test::EncodeSpec;
using zv::test::expect_coefficients_match;
using zv::test::ScanInput;
using zv::test::JpegColor;
using zv::test::k420;
using zv::test::k422;
using zv::test::k440;
using zv::test::k444;
using zv::test::masked;
using zv::test::scan_bounds;
using zv::test::ScanDecoder;
using zv::test::spec_of;
using zv::test::zigzag;

struct Scale {
  const char* name;
  int code;
  KIVOJ_McuDecodeFn decoder;
  int limit;
};

const Scale kScales[] = {
    {"1/2", 1, KIVOJ_DecodeMcu_2to1, 19},
    {"1/4", 2, KIVOJ_DecodeMcu_4to1, 5},
    {"1/8", 3, KIVOJ_DecodeMcu_8to1, 1},
};

bool all_ok(const std::vector<int>& results) {
  return std::all_of(results.begin(), results.end(), [](int r) { return r == zv::jpeg::kMcuOk; });
}

TEST(ScaledMcuDecode, EqualsMaskedLibjpegCoefficients) {
  struct Case {
    const char* name;
    EncodeSpec spec;
  };
  const std::vector<Case> cases = {
      {"420_odd", spec_of(77, 53, JpegColor::kYCbCr, k420)},
      {"422_odd", spec_of(45, 31, JpegColor::kYCbCr, k422)},
      {"440_odd", spec_of(29, 43, JpegColor::kYCbCr, k440)},
      {"444_q100", spec_of(40, 24, JpegColor::kYCbCr, k444, 0, 100)},
      {"gray_odd", spec_of(61, 47, JpegColor::kGray, {{1, 1}})},
      {"gray_restart7", spec_of(61, 47, JpegColor::kGray, {{1, 1}}, 7)},
      {"420_restart1", spec_of(67, 41, JpegColor::kYCbCr, k420, 1)},
      {"422_restart16_q98", spec_of(150, 41, JpegColor::kYCbCr, k422, 16, 98)},
      {"420_q100_large", spec_of(300, 200, JpegColor::kYCbCr, k420, 0, 100)},
      {"cmyk", spec_of(33, 29, JpegColor::kCMYK, {{1, 1}, {1, 1}, {1, 1}, {1, 1}})},
      {"444_q5_optimised", spec_of(90, 70, JpegColor::kYCbCr, k444, 0, 5, true)},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = zv::test::encode_jpeg(c.spec);
    for (const Scale& s : kScales) {
      SCOPED_TRACE(std::string(c.name) + " " + s.name);
      expect_coefficients_match(jpeg, {ScanInput::kMemory, ScanInput::kTrickle},
                                {s.decoder, s.code, s.limit});
    }
  }
}

// A photo-sized picture crosses many windows on the fast path, with skipped
// MCUs in between (the predictors and the bit position stay right); the
// same through a trickling stream on the careful path.
TEST(ScaledMcuDecode, LargeImageWithSkippedMcus) {
  const Bytes jpeg = zv::test::encode_jpeg(spec_of(1024, 768, JpegColor::kYCbCr, k420, 0, 95));
  const Coefficients all = zv::test::read_coefficients(jpeg);
  for (const Scale& s : kScales) {
    // The trickling input takes the careful path of the skip walk throughout.
    for (ScanInput input : {ScanInput::kFile, ScanInput::kTrickle}) {
      SCOPED_TRACE(std::string(s.name) + " input " + std::to_string(static_cast<int>(input)));
      Coefficients want = masked(all, s.limit);
      ScanDecoder d;
      ASSERT_TRUE(d.open(jpeg, input, 0, s.code));
      auto skip = [](uint32_t my, uint32_t) { return my % 4 == 1; };
      Coefficients got;
      EXPECT_TRUE(all_ok(d.run(&got, skip, s.decoder)));
      for (size_t ci = 0; ci < want.components.size(); ++ci) {
        auto& comp = want.components[ci];
        const int rows_per_mcu = ci == 0 ? 2 : 1;
        for (int r = 0; r < comp.height_in_blocks; ++r) {
          if (skip(static_cast<uint32_t>(r / rows_per_mcu), 0)) {
            std::fill_n(&comp.blocks[static_cast<size_t>(r) * comp.width_in_blocks * 64],
                        comp.width_in_blocks * 64, 0);
          }
        }
      }
      EXPECT_EQ("", compare(want, got));
    }
  }
}

// ---- crafted blocks -----------------------------------------------------------

struct LibjpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void on_libjpeg_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<LibjpegError*>(cinfo->err)->jump, 1);
}

// A gray JPEG (quantisation 1) whose blocks, left to right, hold the given
// coefficients: each entry lists (zig-zag position, value) pairs.
using BlockSpec = std::vector<std::pair<int, int>>;

Bytes gray_from_blocks(const std::vector<BlockSpec>& blocks, int restart_interval = 0) {
  EncodeSpec spec =
      spec_of(8 * static_cast<int>(blocks.size()), 8, JpegColor::kGray, {{1, 1}}, 0, 100);
  const Bytes base = zv::test::encode_jpeg(spec);
  static const std::vector<int> zz = zigzag();
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  LibjpegError err_src, err_dst;
  src.err = jpeg_std_error(&err_src.pub);
  err_src.pub.error_exit = on_libjpeg_error;
  dst.err = jpeg_std_error(&err_dst.pub);
  err_dst.pub.error_exit = on_libjpeg_error;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  if (setjmp(err_src.jump) || setjmp(err_dst.jump)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::free(out);
    return {};
  }
  jpeg_mem_src(&src, base.data(), static_cast<unsigned long>(base.size()));
  jpeg_read_header(&src, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&src);
  JBLOCKARRAY row =
      src.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&src), coefs[0], 0, 1, TRUE);
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::fill_n(row[0][b], 64, 0);
    for (const auto& [pos, value] : blocks[b])
      row[0][b][zz[static_cast<size_t>(pos)]] = static_cast<JCOEF>(value);
  }
  jpeg_mem_dest(&dst, &out, &out_size);
  jpeg_copy_critical_parameters(&src, &dst);
  dst.optimize_coding = TRUE;  // any symbol the blocks need
  dst.restart_interval = static_cast<unsigned int>(restart_interval);
  jpeg_write_coefficients(&dst, coefs);
  jpeg_finish_compress(&dst);
  jpeg_destroy_compress(&dst);
  jpeg_finish_decompress(&src);
  jpeg_destroy_decompress(&src);
  Bytes result(out, out + out_size);
  std::free(out);
  return result;
}

// Expected zig-zag positions stored, per block; a value v at position p.
BlockSpec positions(std::initializer_list<int> ps, int value = 3) {
  BlockSpec b;
  for (int p : ps) b.emplace_back(p, value);
  return b;
}

BlockSpec range(int first, int last) {
  BlockSpec b;
  for (int p = first; p <= last; ++p) b.emplace_back(p, p % 2 ? 5 : -7);
  return b;
}

TEST(ScaledMcuDecode, StoreRunLimits) {
  struct Case {
    const char* name;
    int scale;  // index into kScales
    BlockSpec block;
    std::vector<int> stored;  // zig-zag positions expected
  };
  std::vector<int> to18;
  for (int p = 1; p <= 18; ++p) to18.push_back(p);
  const std::vector<Case> cases = {
      {"half: 1..25 keeps 1..18", 0, range(1, 25), to18},
      {"half: 3, 17, then a run of 12", 0, positions({3, 17, 30}), {3, 17, 30}},
      {"half: 3, then sixteen zeros", 0, positions({3, 20, 22}), {3}},
      {"half: 18 is the last start", 0, positions({18, 33}), {18}},
      {"half: 17 then a run of 15", 0, positions({17, 33, 40}), {17, 33}},
      {"quarter: 2 and 10", 1, positions({2, 10, 12}), {2, 10}},
      {"quarter: 4 ends the run", 1, positions({4, 10}), {4}},
      {"quarter: end of block early", 1, positions({1}), {1}},
      {"eighth: DC only", 2, range(1, 63), {}},
  };
  static const std::vector<int> zz = zigzag();
  for (const Case& c : cases) {
    for (int restart : {0, 1}) {  // fast path, careful path
      SCOPED_TRACE(std::string(c.name) + (restart ? " careful" : " fast"));
      // The block sits between two busy neighbours, whose decoding shows
      // that the skipped data was passed over exactly.
      BlockSpec dc_block = c.block;
      dc_block.emplace_back(0, 40);
      const std::vector<BlockSpec> blocks = {range(0, 63), dc_block, range(0, 40)};
      const Bytes jpeg = gray_from_blocks(blocks, restart);
      ASSERT_FALSE(jpeg.empty());
      const Scale& s = kScales[c.scale];
      ScanDecoder d;
      ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory, 0, s.code));
      Coefficients got;
      EXPECT_TRUE(all_ok(d.run(
          &got, [](uint32_t, uint32_t) { return false; }, s.decoder)));
      const int16_t* b = &got.components[0].blocks[64];
      int16_t want[64] = {};
      want[0] = 40;
      for (int p : c.stored) {
        for (const auto& [pos, value] : c.block) {
          if (pos == p) want[zz[static_cast<size_t>(p)]] = static_cast<int16_t>(value);
        }
      }
      for (int i = 0; i < 64; ++i) EXPECT_EQ(want[i], b[i]) << "natural " << i;
      Coefficients all = zv::test::read_coefficients(jpeg);
      Coefficients expect = masked(all, s.limit);
      EXPECT_EQ("", compare(expect, got));
    }
  }
}

// 1/8 refuses a DC coefficient outside -2047..2047 at once, leaving the bit
// position where the MCU began; the other scales store it.
TEST(ScaledMcuDecode, EighthDcRangeCheck) {
  struct Case {
    int dc;
    bool ok;
  };
  for (const Case& c :
       {Case{2047, true}, Case{-2047, true}, Case{2048, false}, Case{-2048, false}}) {
    SCOPED_TRACE(c.dc);
    // Differences stay within 11 bits: the DC is reached in two steps.
    const int half = c.dc / 2;
    const Bytes jpeg = gray_from_blocks(
        {positions({0}, half), BlockSpec{{0, c.dc}, {5, 3}}, positions({0}, half + 9)});
    ASSERT_FALSE(jpeg.empty());
    for (const Scale& s : kScales) {
      ScanDecoder d;
      ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory, 0, s.code));
      Coefficients got;
      const std::vector<int> results = d.run(
          &got, [](uint32_t, uint32_t) { return false; }, s.decoder);
      const bool refuse = s.code == 3 && !c.ok;
      EXPECT_EQ(refuse ? 0 : 1, results[1]) << s.name;
      if (!refuse) {
        EXPECT_EQ(c.dc, got.components[0].blocks[64]) << s.name;
        EXPECT_EQ(half + 9, got.components[0].blocks[128]) << s.name;
      }
    }
    // No write-back: the same MCU fails again from the same bits.
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, ScanInput::kMemory, 0, 3));
    std::vector<int16_t> storage(640);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + 64 * b;
    ASSERT_EQ(1, KIVOJ_DecodeMcu_8to1(d.state(), blocks));
    const uint32_t bits = d.state()->entropy->bit_buffer;
    const int32_t left = d.state()->entropy->bits_left;
    const int32_t pred = d.state()->entropy->last_dc_val[0];
    const int second = KIVOJ_DecodeMcu_8to1(d.state(), blocks);
    EXPECT_EQ(c.ok ? 1 : 0, second);
    if (!c.ok) {
      EXPECT_EQ(bits, d.state()->entropy->bit_buffer);
      EXPECT_EQ(left, d.state()->entropy->bits_left);
      EXPECT_EQ(pred, d.state()->entropy->last_dc_val[0]);
      EXPECT_EQ(0, KIVOJ_DecodeMcu_8to1(d.state(), blocks));
    }
  }
}

// An invalid code in the data (all one-bits) is a data error at every scale,
// also where it lies in the skipped part of a block; damaged data decodes
// without reading outside the input (ASan: the input ends at its
// allocation).
TEST(ScaledMcuDecode, CorruptDataIsAnErrorAndStaysInBounds) {
  const Bytes good = zv::test::encode_jpeg(spec_of(120, 88, JpegColor::kYCbCr, k420, 0, 95));
  size_t start, end;
  scan_bounds(good, &start, &end);
  Bytes ones(good.begin(), good.begin() + static_cast<long>(start));
  for (int i = 0; i < 2000; ++i) {
    ones.push_back(0xFF);
    ones.push_back(0x00);
  }
  ones.push_back(0xFF);
  ones.push_back(0xD9);
  uint32_t seed = 11;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Scale& s : kScales) {
    for (ScanInput input : {ScanInput::kMemory, ScanInput::kTrickle}) {
      SCOPED_TRACE(std::string(s.name) + " input " + std::to_string(static_cast<int>(input)));
      ScanDecoder d;
      ASSERT_TRUE(d.open(ones, input, 0, s.code));
      Coefficients got;
      const std::vector<int> results = d.run(
          &got, [](uint32_t, uint32_t) { return false; }, s.decoder);
      EXPECT_EQ(0, results[0]);
      EXPECT_EQ(1, d.state()->entropy->insufficient_data);
    }
    for (int round = 0; round < 16; ++round) {
      Bytes bad = good;
      for (int i = 0; i < 1 + static_cast<int>(next() % 5); ++i) {
        const size_t at = start + next() % (end - start);
        bad[at] = next() % 2 ? static_cast<uint8_t>(next()) : 0xFF;
      }
      if (round % 4 == 3) bad.resize(start + next() % (end - start));
      ScanDecoder d;
      ASSERT_TRUE(d.open(bad, round % 2 ? ScanInput::kTrickle : ScanInput::kMemory, 0, s.code));
      Coefficients got;
      const std::vector<int> results = d.run(
          &got, [](uint32_t, uint32_t) { return false; }, s.decoder);
      EXPECT_EQ(d.state()->mcus_per_row * d.state()->mcu_rows_in_scan, results.size());
    }
  }
}

}  // namespace
