// The output sinks: file, stream and memory give the same bytes; memory
// growth steps; growth that fails; a raw APP1 payload; the statistics-only
// pass; and worst-case content into the smallest buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {
namespace {

TEST(Sink, FileStreamAndMemoryGiveTheSameBytes) {
  Bytes rgba = noise_bytes(700 * 420 * 4, 9);  // more than one staging buffer at q100
  const JpegEncParam p = packed_param(700, 420, 7, rgba.data());
  const EncodeResult mem = encode_memory(p, 100);
  const EncodeResult file = encode_file(p, 100);
  int calls = 0;
  const EncodeResult stream = encode_stream(p, 100, &calls);
  // The output has to exceed 512 KiB, or the file and stream sinks would only be tested on their
  // final flush. This size is also why at least two stream calls are expected below.
  ASSERT_GT(mem.jpeg.size(), 524288u);
  EXPECT_EQ(first_byte_difference(mem.jpeg, file.jpeg), "");
  EXPECT_EQ(first_byte_difference(mem.jpeg, stream.jpeg), "");
  EXPECT_GE(calls, 2);
  EXPECT_TRUE(decode_strict(mem.jpeg).ok);
}

// Noise at quality 100 into a 2048-byte (and an empty) block: the sink grows
// in 512 KiB steps, nothing is written outside a block (the sanitizer build
// checks), and the result decodes.
TEST(Sink, NoiseAtQualityHundredIntoTheSmallestBuffer) {
  for (uint32_t format : {7u, 15u, 4u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    // Four bytes per pixel covers the largest of the three formats; the others read only the
    // start. 257 and 131 are not multiples of 8, so the right and bottom blocks need padding.
    Bytes noise = noise_bytes(257 * 131 * 4, format);
    for (uint32_t capacity : {2048u, 1u}) {
      JpegEncParam p = packed_param(257, 131, format, noise.data());
      HuffSpecArea area{};
      area.quality = 100;
      EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity)),
                         capacity};
      JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
      ASSERT_NE(s, nullptr);
      __ivo_jpeg_enc_make_header(s);
      // Each call encodes the next iMCU row, so the header must come first, then exactly
      // total_imcu_rows calls, then the trailer.
      for (uint32_t r = 0; r < s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
      __ivo_jpeg_enc_make_end_mark(s);
      EXPECT_EQ(s->error_code, 0);
      // Growth from 2048 by one step gives 526336, a difference of 524288. A ten-byte growth by
      // the trailer would leave a remainder of 10 and fail here.
      EXPECT_EQ((s->sink->capacity - capacity) % 524288, 0u);
      EXPECT_LE(s->sink->total, s->sink->capacity);
      const Bytes jpeg(s->sink->buffer, s->sink->buffer + s->sink->total);
      // Growth can replace the block, so it is freed through the sink and not through desc. The
      // bytes were copied out first.
      ZORVIKIVO_OsFree(s->sink->buffer);
      __ivo_jpeg_enc_release_mem(s);
      ZORVIKIVO_OsFree(s);
      const StrictDecode d = decode_strict(jpeg);
      EXPECT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.warnings, 0);
    }
  }
}

// No header or row is encoded; the sink position and pending bits are set by hand so that the
// trailer meets a nearly full block.
TEST(Sink, TrailerGrowsAFullBlockByTenBytes) {
  Bytes gray(64, 50);
  JpegEncParam p = packed_param(8, 8, 4, gray.data());
  HuffSpecArea area{};
  area.quality = 75;
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048)), 2048};
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  ASSERT_NE(s, nullptr);
  std::memset(s->sink->buffer, 0x11, 2048);
  // Eight bytes are left. The trailer writes only four here, yet it still grows the block, to 2048
  // + 10 = 2058, and ends at 2040 + 4 = 2044.
  s->sink->position = 2040;
  s->entropy->bit_buffer = 0x7F;  // seven 1 bits: padded to FF, then 00
  s->entropy->bit_count = 7;
  __ivo_jpeg_enc_make_end_mark(s);
  EXPECT_EQ(s->sink->capacity, 2058u);
  EXPECT_EQ(s->sink->total, 2044u);
  // The byte just before the write position still holds the fill value, so growth kept the old
  // contents and the trailer did not write too early.
  EXPECT_EQ(s->sink->buffer[2039], 0x11);
  EXPECT_EQ(Bytes(s->sink->buffer + 2040, s->sink->buffer + 2044), (Bytes{0xFF, 0x00, 0xFF, 0xD9}));
  ZORVIKIVO_OsFree(s->sink->buffer);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
}

// A growth step that cannot be allocated keeps the block, stops writing and
// reports out of memory.
TEST(Sink, FailedGrowthKeepsTheBlockAndReportsOutOfMemory) {
  Bytes noise = noise_bytes(128 * 128 * 4, 3);
  int hit = 0;
  for (int32_t n = 1; n < 60; ++n) {
    JpegEncParam p = packed_param(128, 128, 7, noise.data());
    HuffSpecArea area{};
    area.quality = 100;
    EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048)), 2048};
    JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
    ASSERT_NE(s, nullptr);
    // Armed only after the set-up, so n counts allocations made while encoding. The remaining
    // calls still run after a failure, as a caller that checks the error only at the end would do.
    zv::frame::os_fail_malloc_at(n);
    __ivo_jpeg_enc_make_header(s);
    for (uint32_t r = 0; r < s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
    __ivo_jpeg_enc_make_end_mark(s);
    zv::frame::os_fail_malloc_at(0);
    // For an n beyond the last allocation the encode succeeds and nothing is checked; the count of
    // hits after the loop proves that at least one growth did fail.
    if (s->error_code != 0) {
      ++hit;
      EXPECT_EQ(s->error_code, 4);
      EXPECT_TRUE(s->sink->failed);
      // The old block must survive, since the caller still owns it and frees it below.
      EXPECT_NE(s->sink->buffer, nullptr);
      EXPECT_LE(s->sink->position, s->sink->capacity);
    }
    ZORVIKIVO_OsFree(s->sink->buffer);
    __ivo_jpeg_enc_release_mem(s);
    ZORVIKIVO_OsFree(s);
  }
  EXPECT_GE(hit, 1);
}

TEST(Sink, RawApp1Payload) {
  Bytes gray = make_test_pixels(16, 16, 1, 4);
  const Bytes payload = noise_bytes(5000, 8);
  JpegEncParam p = packed_param(16, 16, 4, gray.data());
  p.raw_app1_data = payload.data();
  p.raw_app1_length = 5000;
  const EncodeResult enc = encode_memory(p, 75);  // larger than the 2048-byte block
  const Parsed parsed = parse_jpeg(enc.jpeg);
  ASSERT_FALSE(parsed.segments.empty());
  // The raw payload comes before the JFIF APP0 segment, and it must arrive whole although it is
  // larger than the starting block.
  EXPECT_EQ(parsed.segments[0].marker, 0xE1);
  EXPECT_EQ(parsed.segments[0].payload, payload);
  EXPECT_EQ(parsed.segments[1].marker, 0xE0);
  EXPECT_TRUE(decode_strict(enc.jpeg).ok);
  // Too long for its 16-bit length field: not written.
  const Bytes big = noise_bytes(65534, 9);
  p.raw_app1_data = big.data();
  // The length field counts its own two bytes: 65534 + 2 = 65536 does not fit in 16 bits, while
  // 65533 would be the longest that does. The segment is left out and the encode goes on, so APP0
  // comes first.
  p.raw_app1_length = 65534;
  const Parsed skipped = parse_jpeg(encode_memory(p, 75).jpeg);
  EXPECT_EQ(skipped.segments[0].marker, 0xE0);
}

TEST(Sink, StatisticsOnlyPassDeliversNothing) {
  Bytes rgba = make_test_pixels(64, 48, 4, 2);
  JpegEncParam p = packed_param(64, 48, 7, rgba.data());
  HuffSpecArea area{};
  area.quality = 75;
  TempDir dir;
  const std::string path = dir.path() + "/stats.jpg";
  FILE* f = std::fopen(path.c_str(), "wb");
  EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, f, nullptr, 0};
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  ASSERT_NE(s, nullptr);
  // Set by hand after the set-up. The header call is left out, so the rows, restart markers and
  // trailer are what is tested for silence.
  s->gather_statistics = 1;
  // Two pending bits and nonzero DC predictors, so that a restart has something to clear. Twelve
  // restarts go past the cycle of eight marker numbers. The predictors must return to 0 even
  // though no marker byte reaches the sink.
  EncBitState bits{0x3, 2, {5, 6, 7}, s};
  for (int i = 0; i < 12; ++i) __ivo_jpeg_write_restart_marker(s, &bits);
  EXPECT_EQ(bits.last_dc[0], 0);
  EXPECT_EQ(s->sink->position, 0u);
  for (uint32_t r = 0; r < s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
  __ivo_jpeg_enc_make_end_mark(s);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  // Closing flushes stdio's own buffer, so bytes written by mistake would show in the length read
  // back below.
  std::fclose(f);
  FILE* r = std::fopen(path.c_str(), "rb");
  std::fseek(r, 0, SEEK_END);
  EXPECT_EQ(std::ftell(r), 0);
  std::fclose(r);
}

}  // namespace
}  // namespace zv::test
