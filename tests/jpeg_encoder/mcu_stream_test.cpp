// Incremental and entropy-only encoding: feeding iMCU rows one call at a
// time gives the one-call encode's bytes; column-by-column coding joined at
// the end gives the row-by-row coding's bytes, whose coefficients
// libjpeg-turbo reads back as given; the RGB565 converters' worked values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_encode_mcu.h"

namespace zv::test {
namespace {

// One iMCU row of planar 4:2:0 as the incremental calls take it: 16 Y rows,
// 8 U and 8 V rows; rows past the image repeat the last one.
Bytes imcu_block(const SourceImage& src, uint32_t row) {
  const uint32_t w = src.width, h = static_cast<uint32_t>(src.height);
  // Chroma sides round up, so a 45x37 image has 23x19 chroma samples.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  Bytes block;
  auto rows = [&](const Bytes& plane, uint32_t width, uint32_t height, uint32_t first, uint32_t n) {
    for (uint32_t y = first; y < first + n; ++y) {
      // Only rows are padded: with height 1 all 16 Y rows are copies of row 0, while each row
      // keeps its own width, unpadded to 16 columns.
      const uint32_t from = y < height ? y : height - 1;
      block.insert(block.end(), plane.begin() + static_cast<long>(from * width),
                   plane.begin() + static_cast<long>(from * width + width));
    }
  };
  rows(src.planes[0], w, h, 16 * row, 16);
  rows(src.planes[1], cw, ch, 8 * row, 8);
  rows(src.planes[2], cw, ch, 8 * row, 8);
  return block;
}

// The one-call encode is the reference, so both sides must use quality 85 and the same source. The
// sizes cover whole MCUs, partial MCUs on both sides, and an image one row high.
TEST(McuStream, RowByRowCallsGiveTheOneCallEncode) {
  for (const auto& size : {std::pair<uint32_t, int32_t>{64, 48}, {45, 37}, {16, 1}}) {
    SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
    SourceImage src = make_source(kI420Planes, size.first, size.second, 9);
    JpegEncParam param = src.param();
    const EncodeResult want = encode_memory(param, 85);
    ASSERT_EQ(want.error, 0);

    // The output block comes from ZORVIKIVO_OsMalloc and is given back through finish's out
    // pointer; the test frees that pointer, not desc.buffer.
    EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048)), 2048};
    HuffSpecArea area{};
    area.quality = 85;
    JpegEncParam p = param;
    JEInfo* state = ivo_jpeg_enc_mcu_init(&p, &desc, &area, nullptr);
    ASSERT_NE(state, nullptr);
    int32_t done = 0;
    uint32_t calls = 0;
    while (done < size.second) {
      Bytes block = imcu_block(src, calls++);
      ASSERT_EQ(ivo_jpeg_enc_muc_process(state, block.data(), &done), 1);
    }
    // done advances by whole iMCU rows, not image rows: height 37 takes 3 calls and ends at 48.
    EXPECT_EQ(done, static_cast<int32_t>(16 * calls));
    // The bytes so far are read while the state is still live, so this has to come before finish.
    // The test does not free seen.
    uint8_t* seen = nullptr;
    int32_t used = 0;
    EXPECT_GT(ivo_jpeg_enc_mcu__get_encdata(state, &seen, &used), 0);
    uint8_t* out = nullptr;
    int32_t n = 0;
    ivo_jpeg_enc_mcu_finish(state, &out, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(first_byte_difference(Bytes(out, out + n), want.jpeg), "");
    ZORVIKIVO_OsFree(out);
  }
  // A null state with null outputs must be accepted; the check is simply that the call returns.
  ivo_jpeg_enc_mcu_finish(nullptr, nullptr, nullptr);
}

// Random quantised blocks for every MCU of a 4:2:0 image whose sides are
// multiples of 16, in coding order (6 blocks per MCU).
struct Mcus {
  uint32_t cols = 0, rows = 0;
  std::vector<std::vector<int16_t>> blocks;  // 64 each
  std::vector<int16_t*> sets;                // 10 pointers per MCU

  // sets points into the storage of blocks, so blocks must not be resized once sets is filled. The
  // seed fixes the content, which lets both codings in a test share one instance.
  Mcus(uint32_t w, uint32_t h, uint32_t seed) : cols(w / 16), rows(h / 16) {
    std::mt19937 rng(seed);
    blocks.resize(static_cast<size_t>(cols) * rows * 6, std::vector<int16_t>(64, 0));
    for (auto& b : blocks) {
      // DC lies in -300..300, so neighbouring blocks can differ by up to 600 either way. About one
      // AC coefficient in five is drawn from -20..20, leaving zero runs of varied length.
      b[0] = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
      for (int k = 1; k < 64; ++k) {
        if (rng() % 5 == 0) b[static_cast<size_t>(k)] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
      }
    }
    sets.assign(blocks.size() / 6 * 10, nullptr);
    // Ten slots are reserved per MCU but 4:2:0 fills six: for MCU 1, slots 10 to 15 point to
    // blocks 6 to 11 and slots 16 to 19 stay null.
    for (size_t m = 0; m < blocks.size() / 6; ++m) {
      for (size_t b = 0; b < 6; ++b) sets[10 * m + b] = blocks[6 * m + b].data();
    }
  }
  // MCUs are stored row by row, so mcu(0, y) is also the start of a whole contiguous MCU row.
  int16_t* const* mcu(uint32_t x, uint32_t y) const { return sets.data() + 10 * (static_cast<size_t>(y) * cols + x); }
};

// Owns one encoder for entropy-only coding: the constructor writes the headers, the test codes
// coefficients, and finish closes the file. desc, area and src are members so that they outlive
// the constructor, unlike the local record p. s is null if initialisation failed, so check it
// before use.
struct State {
  JEInfo* s = nullptr;
  EncOutputDesc desc{};
  HuffSpecArea area{};
  SourceImage src;
  explicit State(uint32_t w, uint32_t h, uint32_t capacity) {
    src = make_source(kI420Planes, w, static_cast<int32_t>(h), 1);
    JpegEncParam p = src.param();
    desc = {ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity)), capacity};
    area.quality = 75;
    s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
    if (s != nullptr) __ivo_jpeg_enc_make_header(s);
  }
  // Call once, after all coding. The buffer is taken from the sink, not from desc, and is copied
  // out before anything is freed; s must not be used afterwards.
  Bytes finish() {
    __ivo_jpeg_enc_make_end_mark(s);
    Bytes out(s->sink->buffer, s->sink->buffer + s->sink->total);
    ZORVIKIVO_OsFree(s->sink->buffer);
    __ivo_jpeg_enc_release_mem(s);
    ZORVIKIVO_OsFree(s);
    return out;
  }
};

// Restart intervals of one MCU row (4 and 3 MCUs) and of half a row (4 of 8).
TEST(McuStream, ColumnCodingJoinsIntoTheRowCodedScan) {
  for (const auto& size : {std::pair<uint32_t, uint32_t>{64, 48}, {48, 32}, {128, 32}}) {
    SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
    const Mcus mcus(size.first, size.second, size.first);

    State rows(size.first, size.second, 2048);
    ASSERT_NE(rows.s, nullptr);
    int32_t done = 0;
    for (uint32_t y = 0; y < mcus.rows; ++y) {
      // One call codes a full MCU row and moves done on by 16 pixel rows.
      ASSERT_EQ(__ivo_jpeg_enc_entroy_encoder(rows.s, mcus.mcu(0, y), &done), 1);
    }
    EXPECT_EQ(done, static_cast<int32_t>(size.second));
    const Bytes want = rows.finish();

    // A main buffer already large enough is kept.
    State cols(size.first, size.second, 1 << 20);
    ASSERT_NE(cols.s, nullptr);
    uint8_t* const main_block = cols.desc.buffer;
    ASSERT_EQ(__ivo_jpeg_enc_col_encoder_init(cols.s), 1);
    std::vector<int16_t*> column(10 * mcus.rows);
    int32_t position = 0;
    for (uint32_t x = 0; x < mcus.cols; ++x) {
      // A column's MCUs are not adjacent in sets, so their pointers are gathered here; the
      // coefficients themselves stay in mcus.
      for (uint32_t y = 0; y < mcus.rows; ++y) std::memcpy(&column[10 * y], mcus.mcu(x, y), 10 * sizeof(int16_t*));
      // position counts pixel columns, 16 per call: four calls reach 64.
      ASSERT_EQ(__ivo_jpeg_enc_col_entroy_encoder(cols.s, column.data(), &position), 1);
    }
    EXPECT_EQ(position, static_cast<int32_t>(size.first));
    // The columns have to be joined before cols.finish() adds the end mark and copies the sink.
    ASSERT_EQ(__ivo_jpeg_enc_col_encoder_finish(cols.s), 1);
    EXPECT_EQ(cols.s->sink->buffer, main_block);
    const Bytes got = cols.finish();
    EXPECT_EQ(first_byte_difference(got, want), "");

    const StrictDecode strict = decode_strict(want);
    EXPECT_TRUE(strict.ok) << strict.error;
    EXPECT_EQ(strict.warnings, 0);
    const Coefficients c = read_coefficients(want);
    ASSERT_TRUE(c.ok);
    for (uint32_t y = 0; y < mcus.rows; ++y) {
      for (uint32_t x = 0; x < mcus.cols; ++x) {
        for (int b = 0; b < 6; ++b) {
          const int comp = b < 4 ? 0 : b - 3;
          const auto& cc = c.components[static_cast<size_t>(comp)];
          // Y has 2x2 blocks per MCU and chroma one: in MCU (1,1), block 3 is Y block (3,3), while
          // block 4 is block (1,1) of component 1.
          const uint32_t bx = comp == 0 ? 2 * x + b % 2 : x, by = comp == 0 ? 2 * y + b / 2 : y;
          const int16_t* got_block = &cc.blocks[64 * (static_cast<size_t>(by) * cc.width_in_blocks + bx)];
          const int16_t* given = mcus.mcu(x, y)[b];
          ASSERT_EQ(std::memcmp(got_block, given, 64 * sizeof(int16_t)), 0)
              << "MCU " << x << "," << y << " block " << b;
        }
      }
    }
  }
}

TEST(McuStream, ConvertersWorkedValues) {
  // 2x2 images: one chroma sample each.
  struct Case {
    uint8_t y, cb, cr, r, g, b;
  };
  // Chroma 127, not 128, is neutral here: 128 already shifts all three channels. The last two
  // cases drive red and blue to the clamps at 0 and 255.
  const Case cases[] = {{100, 127, 127, 100, 100, 100}, {100, 128, 128, 101, 99, 102},
                        {0, 0, 0, 0, 134, 0}, {255, 255, 255, 255, 120, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.y) << " " << int(c.cb) << " " << int(c.cr));
    // Low bits are cut, not rounded: (101, 99, 102) packs to 0x630C and (100, 100, 100) to 0x632C,
    // differing only in green.
    const uint16_t want = static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
    const uint8_t planar[6] = {c.y, c.y, c.y, c.y, c.cb, c.cr};
    const uint8_t nv21[6] = {c.y, c.y, c.y, c.y, c.cr, c.cb};
    uint16_t out[4] = {};
    ASSERT_EQ(ivo_YUV420toRGB565(planar, 2, 2, out), 1);
    for (uint16_t px : out) EXPECT_EQ(px, want);
    ASSERT_EQ(ivo_PYV0420toRGB565(nv21, 2, 2, out), 1);
    for (uint16_t px : out) EXPECT_EQ(px, want);
  }
  // The clamp table is offset by 512: index 511 stands for -1 and gives 0, index 768 stands for
  // 256 and gives 255.
  EXPECT_EQ(ivo_EnRangeTalbe[511], 0);
  EXPECT_EQ(ivo_EnRangeTalbe[512 + 200], 200);
  EXPECT_EQ(ivo_EnRangeTalbe[768], 255);

  // 3x3: the last column and row take the chroma of the second block.
  const uint8_t y[9] = {50, 50, 50, 50, 50, 50, 50, 50, 50};
  uint8_t planar[9 + 4 + 4];
  std::memcpy(planar, y, 9);
  const uint8_t cb[4] = {127, 200, 60, 127}, cr[4] = {127, 60, 200, 30};
  std::memcpy(planar + 9, cb, 4);
  std::memcpy(planar + 13, cr, 4);
  uint8_t nv21[9 + 8];
  std::memcpy(nv21, y, 9);
  // Cr goes before Cb in each pair: k = 1 puts 60 at index 11 and 200 at index 12.
  for (int k = 0; k < 4; ++k) {
    nv21[9 + 2 * k] = cr[k];
    nv21[10 + 2 * k] = cb[k];
  }
  uint16_t a[9], b[9];
  ivo_YUV420toRGB565(planar, 3, 3, a);
  ivo_PYV0420toRGB565(nv21, 3, 3, b);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(a[k], b[k]) << k;
  uint16_t single[4];
  // With luma flat at 50, a 2x2 image holding one chroma pair gives the expected colour for every
  // pixel that pair covers in the 3x3 image.
  for (int block = 0; block < 4; ++block) {
    const uint8_t one[6] = {50, 50, 50, 50, cb[block], cr[block]};
    ivo_YUV420toRGB565(one, 2, 2, single);
    const int bx = block % 2, by = block / 2;
    for (int py = 0; py < 3; ++py) {
      for (int px = 0; px < 3; ++px) {
        // The four blocks cover 4, 2, 2 and 1 pixels, so each of the nine is checked once; pixel
        // (2,2) belongs to block 3.
        if (px / 2 == bx && py / 2 == by) {
          EXPECT_EQ(a[3 * py + px], single[0]) << px << "," << py;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::test
