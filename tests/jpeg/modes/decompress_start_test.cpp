// Decompression start and the per-scan set-up, on files made by libjpeg-turbo:
// geometry, range-limit tables, multiplier tables, refusals; plus the colour
// driver choice and the sample-row allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "platform/log_capture.h"
#include "tests/common/scalar.h"
#include "tests/jpeg/blocks/idct_test_util.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_idct.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"

namespace zv::jpeg {
namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;

using zv::test::DecoderFixture;
using zv::test::StateRequest;

StateRequest request_of(uint32_t w, uint32_t h, uint32_t options = 0, int32_t mode = 0,
                        const std::string& path = "") {
  StateRequest r;
  r.width = w;
  r.height = h;
  r.options = options;
  r.mode = mode;
  r.path = path;
  return r;
}

Bytes jpeg_of(int w, int h, std::vector<std::pair<int, int>> sampling = {}, int quality = 90) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.sampling = std::move(sampling);
  spec.quality = quality;
  return zv::test::encode_jpeg(spec);
}

// A w x h file in `color`; the spaces other than YCbCr and gray are named by
// an Adobe segment (no JFIF), as libjpeg-turbo writes them.
Bytes jpeg_in(zv::test::JpegColor color, int w, int h) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color = color;
  spec.write_adobe = color != zv::test::JpegColor::kYCbCr && color != zv::test::JpegColor::kGray;
  spec.write_jfif = !spec.write_adobe;
  return zv::test::encode_jpeg(spec);
}

// Offset of the first byte after the marker FF `code`, or 0.
size_t find_marker(const Bytes& jpeg, uint8_t code) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i + 2;
  }
  return 0;
}

bool logged_by(const std::vector<zv::platform::LogLine>& lines, const std::string& function) {
  for (const auto& l : lines) {
    if (l.tag == "ZJPEG" && l.text.find(function) != std::string::npos) return true;
  }
  return false;
}

// A 4:2:0 file at full size: geometry, the region defaults, the folded read
// index, the coefficient controller, 16-bit multiplier tables equal to the
// file's quantisation tables, and the writer of the layout.
TEST(DecompressStart, FullSizeYcc420) {
  DecoderFixture d(jpeg_of(48, 40), request_of(48, 40));
  ASSERT_NE(d.state(), nullptr);
  KIVOJ_DecoderInfo* s = d.state();
  EXPECT_EQ(s->mcu_width, 16);
  EXPECT_EQ(s->mcu_height, 16);
  EXPECT_EQ(s->total_imcu_rows, 3u);
  EXPECT_EQ(s->comp_info[1].downsampled_width, 24);
  EXPECT_EQ(s->comp_info[1].width_in_blocks, 3u);
  EXPECT_EQ(s->comp_info[1].scaled_width, 24);
  EXPECT_EQ(d.info()->region.width, 48);
  EXPECT_EQ(d.info()->region.height, 40);
  EXPECT_EQ(d.window().read_index, 0);
  EXPECT_EQ(s->fast_writer_kind, 1u);
  EXPECT_EQ(s->fast_rows_per_call, 2u);
  ASSERT_NE(s->coef, nullptr);
  for (int b = 0; b < kMaxBlocksInMcu; ++b) ASSERT_NE(s->coef->mcu_buffer[b], nullptr);
  EXPECT_EQ(s->coef->mcu_buffer[9][63], 0);
  EXPECT_EQ(s->coef->mcu_rows_per_imcu_row, 1u);
  EXPECT_EQ(s->edge_mcu_decoder, nullptr) << "one-pass slots stay empty at full size";

  const zv::test::Coefficients oracle = zv::test::read_coefficients(d.jpeg());
  ASSERT_TRUE(oracle.ok);
  for (int c = 0; c < 3; ++c) {
    const uint16_t* table = s->comp_info[c].idct_multipliers;
    ASSERT_NE(table, nullptr);
    const int q = oracle.components[c].quant_table;
    EXPECT_EQ(0, std::memcmp(table, oracle.quant[q], 64 * sizeof(uint16_t))) << "component " << c;
  }
  EXPECT_EQ(s->chroma_range_limit, s->range_limit);
}

// The read index is folded into the read pointer: memory input moves the
// pointer, a window over a file keeps its unread bytes at its block start.
TEST(DecompressStart, ReadIndexFolded) {
  const Bytes file = jpeg_of(48, 40);
  zv::test::TempDir dir;
  const std::string path = dir.write("fold.jpg", file);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "memory");
    DecoderFixture d(file, request_of(48, 40, 0, 0, from_file ? path : ""));
    ASSERT_NE(d.state(), nullptr);
    EXPECT_EQ(d.window().read_index, 0);
    ASSERT_GT(d.window().available, 0);
    if (from_file) {
      EXPECT_EQ(d.window().buffer, d.window_block());
    } else {
      EXPECT_EQ(d.window().buffer + d.window().available, d.jpeg().data() + d.jpeg().size());
    }
    // The bytes at the read pointer are the file's from the entropy data on.
    const size_t start = find_marker(file, 0xDA) + ((file[find_marker(file, 0xDA)] << 8) |
                                                    file[find_marker(file, 0xDA) + 1]);
    const size_t offset = static_cast<size_t>(d.window().consumed - d.window().available);
    EXPECT_EQ(offset, start);
    EXPECT_EQ(0, std::memcmp(d.window().buffer, file.data() + offset,
                             static_cast<size_t>(d.window().available)));
  }
}

// Range-limit tables: every masked look-up the IDCTs make (a value v of
// -512..511 read at (table + 128)[v & 0x3FF]) gives the clamped sample, and
// over the whole span around the sample pointer each table is the model the
// IDCT tests use: the plain clamp table, and with option 0x2000 the
// narrowed chroma table (luma keeps the plain one).
TEST(DecompressStart, RangeLimitTablesClampAsTheIdctsReadThem) {
  const zv::test::idct::RangeTable plain_model(false), narrow_model(true);
  struct Case {
    const char* name;
    uint32_t options;
    const zv::test::idct::RangeTable* chroma_model;
  };
  const Case cases[] = {{"plain", 0, &plain_model},
                        {"narrowed chroma", kDecOptEntropyTable, &narrow_model}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderFixture d(jpeg_of(16, 16), request_of(16, 16, c.options));
    ASSERT_NE(d.state(), nullptr);
    const uint8_t* luma = d.state()->range_limit;
    const uint8_t* chroma = d.state()->chroma_range_limit;
    for (int v = -512; v < 512; ++v) {
      const int clamped = v + 128 < 0 ? 0 : v + 128 > 255 ? 255 : v + 128;
      ASSERT_EQ((luma + 128)[v & 0x3FF], clamped) << "v " << v;
    }
    const uint8_t* plain = plain_model.idct() - 128;
    const uint8_t* model = c.chroma_model->idct() - 128;
    for (int i = -256; i < 1152; ++i) {
      ASSERT_EQ(luma[i], plain[i]) << "luma table at " << i;
      ASSERT_EQ(chroma[i], model[i]) << "chroma table at " << i;
    }
  }
}

// Decode mode 1 with fine quantisers still hands the accurate IDCT the
// 16-bit quantisation values it reads.
TEST(DecompressStart, FineQuantisationKeepsSixteenBitTables) {
  DecoderFixture d(jpeg_of(32, 32, {}, 98), request_of(32, 32, 0, 1));
  ASSERT_NE(d.state(), nullptr);
  const KIVOJ_ComponentInfo& luma = d.state()->comp_info[0];
  ASSERT_NE(luma.quant_table, nullptr);
  EXPECT_EQ(0, std::memcmp(luma.idct_multipliers, luma.quant_table->quantval, 128));
}

// At 3/8 (decode mode 3 at full size) the set-up hands the IDCT multipliers
// scaled by the AAN factors: every block of the file through the 3/8 routine
// with the state's table gives the samples it gives with the table made from
// the factors' definition, (q x A) >> 2.
TEST(DecompressStart, ThreeEighthsMultipliersScaleByTheAanFactors) {
  const Bytes jpeg = jpeg_of(64, 48, {{1, 1}, {1, 1}, {1, 1}});
  DecoderFixture d(jpeg, request_of(64, 48, 0, ZV_DECODE_MODE_FASTER));
  ASSERT_NE(d.state(), nullptr);
  KIVOJ_DecoderInfo* s = d.state();
  ASSERT_EQ(s->scale_code, kScaleEighth);
  ASSERT_EQ(s->scale_multiplier, kScaleMultiplierThreeEighths);
  const zv::test::Coefficients coefs = zv::test::read_coefficients(jpeg);
  ASSERT_TRUE(coefs.ok);
  const zv::test::idct::RangeTable range(false);
  for (int ci = 0; ci < s->component_count; ++ci) {
    SCOPED_TRACE("component " + std::to_string(ci));
    const auto& comp = coefs.components[ci];
    int32_t reference[64];
    for (int k = 0; k < 64; ++k) {
      reference[k] = coefs.quant[comp.quant_table][k] * zv::test::idct::aan_scale(k) >> 2;
    }
    const auto* from_state = s->comp_info[ci].idct_multipliers;
    for (size_t b = 0; b < comp.blocks.size() / 64; ++b) {
      const int16_t* block = &comp.blocks[b * 64];
      zv::test::idct::OutBlock got(3, 0), want(3, 0);
      KIVOJ_DoIdct_8to3(range.idct(), from_state, block, got.rows(), 0);
      KIVOJ_DoIdct_8to3(range.idct(), reinterpret_cast<const uint16_t*>(reference), block,
                        want.rows(), 0);
      ASSERT_EQ(got.first_difference(want), "") << "block " << b;
    }
  }
}

// Files the set-up must refuse: sampling the replicating upsamplers cannot
// serve, and a sequential scan that names an undefined Huffman table. Each
// fails in the decompression start, logged, and leaves no state.
TEST(DecompressStart, RefusedFiles) {
  Bytes non_integral = jpeg_of(48, 32, {{1, 1}, {1, 1}, {1, 1}});
  const size_t sof = find_marker(non_integral, 0xC0);
  ASSERT_NE(sof, 0u);
  non_integral[sof + 9] = 0x31;   // luma 3x1
  non_integral[sof + 12] = 0x21;  // Cb 2x1: 3 is not a multiple of 2

  Bytes no_table = jpeg_of(48, 32);
  const size_t sos = find_marker(no_table, 0xDA);
  ASSERT_NE(sos, 0u);
  no_table[sos + 4] = 0x33;  // luma DC and AC tables 3: never defined

  for (const Bytes* bytes : {&non_integral, &no_table}) {
    zv::platform::log_capture_begin();
    DecoderFixture d(*bytes, request_of(48, 32));
    const auto lines = zv::platform::log_capture_end();
    EXPECT_EQ(d.state(), nullptr);
    EXPECT_TRUE(logged_by(lines, "KIVOJ_StartDecompression"));
  }
}

// Configurations whose stage is not built are refused by the set-up, never
// started to end as a blank image: the decoder state is not made, the
// refusal is logged with the stage's name, and the whole decode reports
// failure. Once a stage is built its configuration starts and decodes.
TEST(DecompressStart, MissingStagesAreRefusedAndBuiltOnesStart) {
  using zv::test::JpegColor;
  struct Case {
    const char* name;
    JpegColor color;
    uint32_t divisor;  // output 1/divisor of the image
    bool missing;      // the stage is still to be built
    uint32_t out_w = 0, out_h = 0;  // an output size between the scales instead
    const char* stage = nullptr;    // the name the refusal gives it
  };
  const Case cases[] = {
      {"one-pass row decoder at 1/2", JpegColor::kYCbCr, 2, one_pass_row_decoder(false) == nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.missing ? ", missing" : ", built"));
    const Bytes jpeg = jpeg_in(c.color, 48, 32);
    const uint32_t w = c.out_w != 0 ? c.out_w : 48 / c.divisor;
    const uint32_t h = c.out_h != 0 ? c.out_h : 32 / c.divisor;
    zv::platform::log_capture_begin();
    bool made = false;
    {
      DecoderFixture d(jpeg, request_of(w, h));
      made = d.state() != nullptr;
    }
    const auto lines = zv::platform::log_capture_end();
    EXPECT_EQ(made, !c.missing);
    if (c.missing) {
      EXPECT_TRUE(logged_by(lines, "KIVOJ_StartDecompression"));
      if (c.stage != nullptr) {
        EXPECT_TRUE(logged_by(lines, c.stage)) << "the refusal names the stage";
      }
    }

    DecInfo* info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                            static_cast<int32_t>(jpeg.size()), 7, 0);
    ASSERT_NE(info, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0x5A);
    zv::platform::log_capture_begin();
    EXPECT_EQ(ZORVIKIVO_DecodeJPEG(info, out.data(), w, h), c.missing ? 0 : 1);
    zv::platform::log_capture_end();
    ZORVIKIVO_DestroyDecInfo(info);
  }
}

// A state whose output slot is empty (the colour driver, or the 1:1 writer
// when one is installed) fails at the row controller that would hand it its
// rows: 201, logged, instead of rows consumed with nothing written.
TEST(DecompressStart, RowControllersRefuseAnEmptyOutputSlot) {
  struct Case {
    const char* name;
    Bytes jpeg;
    bool writer;  // the 4:2:0 layout gets a 1:1 writer at full size
  };
  EncodeSpec gray;
  gray.width = 48;
  gray.height = 40;
  gray.color = zv::test::JpegColor::kGray;
  const Case cases[] = {{"gray, colour driver", zv::test::encode_jpeg(gray), false},
                        {"4:2:0, 1:1 writer", jpeg_of(48, 40), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool empty : {false, true}) {
      DecoderFixture d(c.jpeg, request_of(48, 40));
      ASSERT_NE(d.state(), nullptr);
      KIVOJ_DecoderInfo* s = d.state();
      ASSERT_EQ(s->fast_rows_per_call != 0, c.writer);
      if (empty) {
        if (c.writer) s->color_stage->fast_writer = nullptr;
        else s->color_stage->color_convert = nullptr;
      }
      uint8_t* row = nullptr;
      uint32_t done = 0;
      zv::platform::log_capture_begin();
      const int r = KIVOJ_ProcessData(s, &row, &done, 1);
      const bool logged = logged_by(zv::platform::log_capture_end(), "KIVOJ_ProcessData");
      if (empty) {
        EXPECT_EQ(r, kEngineError);
        EXPECT_TRUE(logged);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(s->output_rows_written, 0u);
      } else {
        EXPECT_NE(r, kEngineError);
        EXPECT_GT(done, 0u);
      }
    }
  }
}

// A decode asked for midpoints starts, and the iMCU row at which one falls
// due records it before the row is decoded (here the second of four rows).
TEST(DecompressStart, MidpointCaptureAtItsRow) {
  const Bytes jpeg = jpeg_of(48, 64);
  DecoderFixture d(jpeg, request_of(48, 64));
  ASSERT_NE(d.state(), nullptr);
  KIVOJ_DecoderInfo* s = d.state();
  ASSERT_EQ(s->mcu_rows_in_scan, 4u);
  d.info()->midpoints.capture_state = 1;
  d.info()->midpoints.count = 1;
  d.info()->midpoints.index = 0;
  ASSERT_NE(s->main, nullptr);
  uint8_t*** rows = s->main->row_sets[0];
  s->midpoint_row_counter = 2;  // part = 4 / 2: due once the counter passes 2
  EXPECT_EQ(KIVOJ_DecodeSingleiMcu(s, rows), kRowDone);
  EXPECT_EQ(d.info()->midpoints.slots[0], nullptr);
  s->midpoint_row_counter = 3;
  EXPECT_EQ(KIVOJ_DecodeSingleiMcu(s, rows), kRowDone);
  EXPECT_NE(d.info()->midpoints.slots[0], nullptr);
  EXPECT_EQ(d.info()->midpoints.capture_state, 2);
  EXPECT_EQ(d.info()->midpoints.index, 1);
}

// Quantisation tables a scan names but the file lacks: the lowest defined
// table is copied down into table 0, a selector still missing afterwards gets
// the quality-85 default, and a missing table that cannot be supplied fails.
TEST(DecompressStart, QuantisationTableFallbacks) {
  const Bytes file = jpeg_of(32, 32);
  const size_t dqt = find_marker(file, 0xDB);
  const size_t sof = find_marker(file, 0xC0);
  ASSERT_NE(dqt, 0u);
  ASSERT_NE(sof, 0u);
  ASSERT_EQ(file[dqt + 2], 0x00) << "the first table is table 0";
  Bytes only_one = file;
  only_one[dqt + 2] = 0x01;  // table 0 is read as table 1, then replaced by it
  const zv::test::Coefficients oracle = zv::test::read_coefficients(file);
  ASSERT_TRUE(oracle.ok);
  const uint16_t* table1 = oracle.quant[1];

  {
    SCOPED_TRACE("component 0 selects table 0: a copy of table 1");
    DecoderFixture d(only_one, request_of(32, 32));
    ASSERT_NE(d.state(), nullptr);
    ASSERT_NE(d.state()->quant_tables[0], nullptr);
    EXPECT_EQ(0, std::memcmp(d.state()->quant_tables[0]->quantval, table1, 128));
    EXPECT_EQ(0, std::memcmp(d.state()->comp_info[0].idct_multipliers, table1, 128));
  }
  {
    SCOPED_TRACE("component 0 selects table 2: the default chrominance table");
    Bytes b = only_one;
    b[sof + 10] = 2;  // Tq of component 0
    DecoderFixture d(b, request_of(32, 32));
    ASSERT_NE(d.state(), nullptr);
    ASSERT_NE(d.state()->quant_tables[0], nullptr);
    EXPECT_EQ(0, std::memcmp(d.state()->quant_tables[0]->quantval, table1, 128));
    ASSERT_NE(d.state()->quant_tables[2], nullptr);
    const uint16_t* q = d.state()->quant_tables[2]->quantval;
    const uint16_t row0[8] = {5, 5, 7, 14, 30, 30, 30, 30};
    EXPECT_EQ(0, std::memcmp(q, row0, sizeof(row0)));
    EXPECT_EQ(q[63], 30);
    EXPECT_EQ(d.state()->comp_info[0].quant_table, d.state()->quant_tables[2]);
  }
  {
    SCOPED_TRACE("component 1 selects table 2 once table 0 exists: refused");
    Bytes b = only_one;
    b[sof + 13] = 2;  // Tq of component 1
    DecoderFixture d(b, request_of(32, 32));
    EXPECT_EQ(d.state(), nullptr);
  }
}

// Decoder slots of the one-pass mode: the edge decoder reads whole blocks,
// the inner one stores only what the scale keeps, and a four-component file
// shifts the inner decoder one step (its blocks keep one step more). Every
// component gets an IDCT routine for its block size.
TEST(DecompressStart, OnePassDecoderSlots) {
  struct Case {
    const char* name;
    zv::test::JpegColor color;
    uint32_t divisor;
    KIVOJ_McuDecodeFn inner;
  };
  const Case cases[] = {
      {"YCbCr 1/2", zv::test::JpegColor::kYCbCr, 2, KIVOJ_DecodeMcu_2to1},
      {"YCbCr 1/4", zv::test::JpegColor::kYCbCr, 4, KIVOJ_DecodeMcu_4to1},
      {"CMYK 1/4", zv::test::JpegColor::kCMYK, 4, KIVOJ_DecodeMcu_2to1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderFixture d(jpeg_in(c.color, 64, 64), request_of(64 / c.divisor, 64 / c.divisor));
    if (c.color == zv::test::JpegColor::kCMYK &&
        color_driver_function(ColorDriver::kCmyk) == nullptr) {
      EXPECT_EQ(d.state(), nullptr) << "refused while the CMYK stage is missing";
      continue;
    }
    ASSERT_NE(d.state(), nullptr);
    ASSERT_EQ(d.state()->one_pass, 1u);
    EXPECT_EQ(d.state()->coef->decompress, KIVOJ_DecompressOnepass);
    EXPECT_EQ(d.state()->edge_mcu_decoder, KIVOJ_DecodeMcu);
    EXPECT_EQ(d.state()->inner_mcu_decoder, c.inner);
    for (int ci = 0; ci < d.state()->component_count; ++ci) {
      EXPECT_NE(d.state()->idct[ci], nullptr) << "component " << ci;
    }
  }
}

// A colour space outside 1..5 (no file gives one: the parser names every
// space it accepts) fails the start, which releases the state's blocks.
TEST(DecompressStart, UnknownColourSpaceReleasesTheState) {
  StateRequest r = request_of(16, 16);
  r.stage = zv::test::StateStage::kGeometry;
  DecoderFixture d(jpeg_of(16, 16), r);
  ASSERT_NE(d.state(), nullptr);
  d.state()->color_space = 6;
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_StartDecompression(d.state()), kEngineError);
  EXPECT_TRUE(logged_by(zv::platform::log_capture_end(), "KIVOJ_StartDecompression"));
  EXPECT_EQ(d.state()->comp_info, nullptr);
  EXPECT_EQ(d.state()->color_stage, nullptr);
}

// The writers' and upsampler's kernels are chosen once, at the start: the
// state keeps that choice whatever the force-scalar switch does later, and a
// decode never mixes the two families.
TEST(DecompressStart, KernelsAreChosenOnceAtTheStart) {
  for (bool scalar : {false, true}) {
    SCOPED_TRACE(scalar ? "scalar at the start" : "vector at the start");
    zv::test::ScopedForceScalar at_start(scalar);
    DecoderFixture d(jpeg_of(48, 32, {{2, 2}, {1, 1}, {1, 1}}), request_of(40, 24));
    ASSERT_NE(d.state(), nullptr);
    const YccRgbKernels* ycc = &select_ycc_rgb();
    const FastWriterKernels* fast = &select_fast_writer();
    const ReplicateRowFn replicate = select_upsample_replicate();
    zv::test::ScopedForceScalar later(!scalar);
    EXPECT_EQ(d.state()->color_stage->ycc_rgb, ycc);
    EXPECT_EQ(d.state()->color_stage->fast_kernels, fast);
    EXPECT_EQ(d.state()->upsample->replicate, replicate);
  }
}

// The colour driver by colour space, output size against the scaled size,
// decode mode and window, on states whose geometry the set-up chose for
// 200 x 200 files (stretched requests give exactly the output size asked).
TEST(DecompressStart, ColourDriverChoice) {
  using zv::test::JpegColor;
  struct Case {
    const char* name;
    JpegColor color;
    uint32_t out_w, out_h;
    int32_t mode;
    bool window;
    ColorDriver want;
  };
  const Case cases[] = {
      {"mode 1, 120 of 200: 1440 >= 1400", JpegColor::kYCbCr, 120, 120, 1, false, ColorDriver::kYccFast},
      {"mode 1, 116 of 200: 1392 < 1400", JpegColor::kYCbCr, 116, 116, 1, false, ColorDriver::kYccAccurate},
      {"mode 1, one side short", JpegColor::kYCbCr, 120, 116, 1, false, ColorDriver::kYccAccurate},
      {"mode 0, 120", JpegColor::kYCbCr, 120, 120, 0, false, ColorDriver::kYccAccurate},
      {"99 x 99", JpegColor::kYCbCr, 99, 99, 0, false, ColorDriver::kYccFast},
      {"100 x 99", JpegColor::kYCbCr, 100, 99, 0, false, ColorDriver::kYccAccurate},
      {"window, accurate", JpegColor::kYCbCr, 120, 120, 0, true, ColorDriver::kYccAccuratePartial},
      {"window, fast", JpegColor::kYCbCr, 50, 50, 0, true, ColorDriver::kYccFastPartial},
      {"enlarging, mode 1", JpegColor::kYCbCr, 300, 250, 1, false, ColorDriver::kYccUpscale},
      {"enlarging, mode 2", JpegColor::kYCbCr, 150, 150, 2, false, ColorDriver::kYccFastUpscale},
      {"gray", JpegColor::kGray, 200, 200, 0, false, ColorDriver::kGray},
      {"gray window", JpegColor::kGray, 120, 120, 0, true, ColorDriver::kGrayPartial},
      {"gray enlarging", JpegColor::kGray, 300, 300, 0, false, ColorDriver::kGrayUpscale},
      {"gray between scales", JpegColor::kGray, 120, 120, 0, false, ColorDriver::kGray},
      {"RGB", JpegColor::kRGB, 200, 200, 0, false, ColorDriver::kRgb},
      {"RGB enlarging", JpegColor::kRGB, 300, 20, 0, false, ColorDriver::kRgbUpscale},
      {"RGB window", JpegColor::kRGB, 120, 120, 0, true, ColorDriver::kRgbPartial},
      {"CMYK enlarging", JpegColor::kCMYK, 300, 300, 0, false, ColorDriver::kCmykUpscale},
      {"CMYK window", JpegColor::kCMYK, 120, 120, 0, true, ColorDriver::kCmykPartial},
      {"YCCK", JpegColor::kYCCK, 200, 200, 0, false, ColorDriver::kYcck},
      {"YCCK window", JpegColor::kYCCK, 120, 120, 0, true, ColorDriver::kYcckPartial},
      {"YCCK taller only", JpegColor::kYCCK, 200, 201, 0, false, ColorDriver::kYcckUpscale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zv::test::StateWindow window{40, 40, static_cast<int32_t>(c.out_w),
                                       static_cast<int32_t>(c.out_h), 1};
    StateRequest r = request_of(c.out_w, c.out_h, kFitStretch, c.mode);
    r.stage = zv::test::StateStage::kGeometry;
    if (c.window) r.window = &window;
    DecoderFixture d(jpeg_in(c.color, 200, 200), r);
    ASSERT_NE(d.state(), nullptr);
    EXPECT_EQ(choose_color_driver(d.state()), c.want)
        << "output " << d.state()->output_width << " x " << d.state()->output_height
        << " of " << d.state()->scaled_width << " x " << d.state()->scaled_height;
  }
}

// Sample rows: one block, stride a multiple of 64, rows 16-byte aligned and
// filled with 128; more than eight rows (pointer-sized entries), an empty
// array, and sizes that cannot be allocated.
TEST(DecompressStart, SampleRowAllocator) {
  for (uint32_t width : {1u, 63u, 64u, 65u, 300u}) {
    for (uint32_t rows : {1u, 9u, 34u}) {
      SCOPED_TRACE("width " + std::to_string(width) + " rows " + std::to_string(rows));
      uint32_t word = 7;
      uint8_t** a = KIVOJ_AllocSampleArry(nullptr, width, rows, &word);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(word, 0u);
      const size_t stride = rows > 1 ? static_cast<size_t>(a[1] - a[0]) : 64 * ((width + 63) / 64);
      EXPECT_EQ(stride % 64, 0u);
      EXPECT_GE(stride, width);
      for (uint32_t r = 0; r < rows; ++r) {
        ASSERT_EQ(a[r], a[0] + r * stride);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(a[r]) % 16, 0u);
        for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(a[r][x], 128);
      }
      KIVO_FakeFree(a[0]);
      KIVO_FakeFree(a);
    }
  }
  uint8_t** empty = KIVOJ_AllocSampleArry(nullptr, 100, 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], nullptr);
  KIVO_FakeFree(empty);
  zv::platform::log_capture_begin();
  EXPECT_EQ(KIVOJ_AllocSampleArry(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr), nullptr);
  EXPECT_EQ(KIVOJ_AllocSampleArry(nullptr, 0xFFFFFFFFu, 2, nullptr), nullptr);
  EXPECT_EQ(KIVOJ_AllocSampleArry(nullptr, 1u << 20, 1u << 10, nullptr), nullptr);
  EXPECT_TRUE(logged_by(zv::platform::log_capture_end(), "KIVOJ_AllocSampleArry"));
}

// KIVOJ_GetGCD is the greatest common divisor of the magnitudes (0 with 0
// gives the other); the multiscan interval belongs to its record and a null
// record has none.
TEST(DecompressStart, GcdAndTheMultiscanInterval) {
  for (int32_t a = -40; a <= 40; ++a) {
    for (int32_t b = -40; b <= 40; ++b) {
      int32_t want = 0;
      for (int32_t d = 1; d <= 40 && (a != 0 || b != 0); ++d) {
        if (a % d == 0 && b % d == 0) want = d;
      }
      ASSERT_EQ(KIVOJ_GetGCD(a, b), want) << a << ", " << b;
    }
  }
  DecInfo one{}, other{};
  zjpeg_set_multiscan_interval(&one, 5);
  zjpeg_set_multiscan_interval(&other, 9);
  EXPECT_EQ(zjpeg_get_multiscan_interval(&one), 5);
  EXPECT_EQ(zjpeg_get_multiscan_interval(&other), 9);
  zjpeg_set_multiscan_interval(nullptr, 3);
  EXPECT_EQ(zjpeg_get_multiscan_interval(nullptr), 0);
}

}  // namespace
}  // namespace zv::jpeg
