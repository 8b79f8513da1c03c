// The header and marker layout the stream writer produces, byte for byte,
// with libjpeg-turbo's tables as the oracle for DQT and DHT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {
namespace {

// libjpeg-turbo's segments of an encode at `quality` (same Annex K tables).
Parsed libjpeg_segments(int quality, bool gray) {
  // The picture size need not match the tests' pictures, because they compare just the DQT and DHT
  // payloads.
  EncodeSpec spec;
  spec.width = 16;
  spec.height = 16;
  spec.quality = quality;
  spec.color = gray ? JpegColor::kGray : JpegColor::kYCbCr;
  return parse_jpeg(encode_jpeg(spec));
}

// Returns copies in stream order, so index 0 is the first table written. A marker that does not
// occur gives an empty vector, which a caller must rule out before indexing.
std::vector<Segment> of_marker(const Parsed& p, uint8_t m) {
  std::vector<Segment> out;
  for (const auto& s : p.segments) {
    if (s.marker == m) out.push_back(s);
  }
  return out;
}

TEST(Header, RgbaFourTwoZeroAtFourQualities) {
  Bytes rgba = make_test_pixels(640, 480, 4, 3);
  for (int q : {1, 50, 75, 100}) {
    SCOPED_TRACE("quality " + std::to_string(q));
    const EncodeResult enc = encode_memory(packed_param(640, 480, 7, rgba.data()), q);
    ASSERT_TRUE(enc.made);
    const Bytes& j = enc.jpeg;
    const uint8_t head[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                              0x00, 0x01, 0x01, 0x02, 0x00, 0x3B, 0x00, 0x3B, 0x00, 0x00};
    // The size is asserted first so that memcmp cannot read past a short stream.
    ASSERT_GT(j.size(), 20u);
    EXPECT_EQ(std::memcmp(j.data(), head, 20), 0);
    const Parsed p = parse_jpeg(j);
    std::string order;
    // Markers are joined as decimal numbers, so one comparison checks both which segments occur
    // and their order; 224 is 0xE0.
    for (const auto& s : p.segments) order += std::to_string(s.marker) + " ";
    // APP0, DQT, DQT, SOF0, DHT x 4, DRI, SOS.
    EXPECT_EQ(order, "224 219 219 192 196 196 196 196 221 218 ");
    const Parsed ref = libjpeg_segments(q, false);
    const auto dqt = of_marker(p, 0xDB), ref_dqt = of_marker(ref, 0xDB);
    ASSERT_EQ(dqt.size(), 2u);
    ASSERT_EQ(ref_dqt.size(), 2u);
    // The payloads include the byte naming the table, so a swapped pair of tables fails as well.
    EXPECT_EQ(dqt[0].payload, ref_dqt[0].payload);
    EXPECT_EQ(dqt[1].payload, ref_dqt[1].payload);
    const auto dht = of_marker(p, 0xC4), ref_dht = of_marker(ref, 0xC4);
    ASSERT_EQ(dht.size(), 4u);
    ASSERT_EQ(ref_dht.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dht[i].payload, ref_dht[i].payload) << "DHT " << i;
    // The high half of the byte is the class, 0 for DC and 1 for AC, and the low half the table
    // number: both tables of set 0 come before those of set 1.
    EXPECT_EQ(dht[0].payload[0], 0x00);
    EXPECT_EQ(dht[1].payload[0], 0x10);
    EXPECT_EQ(dht[2].payload[0], 0x01);
    EXPECT_EQ(dht[3].payload[0], 0x11);
    // Height comes before width: 0x01E0 is 480 and 0x0280 is 640. Component 1 has factors 2x2 and
    // quantisation table 0, the other two 1x1 and table 1.
    EXPECT_EQ(of_marker(p, 0xC0)[0].payload,
              (Bytes{8, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // A 640-pixel row holds 40 MCUs of 16 pixels, so an interval of 4 puts ten intervals in each
    // row.
    EXPECT_EQ(of_marker(p, 0xDD)[0].payload, (Bytes{0x00, 0x04}));
    EXPECT_EQ(of_marker(p, 0xDA)[0].payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    EXPECT_TRUE(p.eoi);
  }
  // Quality 100 turns every value into 1, quality 1 into 255.
  const Parsed p100 = parse_jpeg(encode_memory(packed_param(640, 480, 7, rgba.data()), 100).jpeg);
  // Byte 0 of the payload names the table, so the 64 values sit at 1 to 64. Index 1 picks the
  // second table; the first was compared with libjpeg-turbo's in the loop above.
  for (size_t i = 1; i < 65; ++i) EXPECT_EQ(of_marker(p100, 0xDB)[1].payload[i], 1);
  const Parsed p1 = parse_jpeg(encode_memory(packed_param(640, 480, 7, rgba.data()), 1).jpeg);
  for (size_t i = 1; i < 65; ++i) EXPECT_EQ(of_marker(p1, 0xDB)[1].payload[i], 255);
}

// With a single component the MCU is one 8x8 block, so 24 pixels make 3 MCUs per row, and one DC
// and one AC table are enough.
TEST(Header, GrayWritesOneTableOfEachKind) {
  Bytes gray = make_test_pixels(24, 9, 1, 1);
  const Parsed p = parse_jpeg(encode_memory(packed_param(24, 9, 4, gray.data()), 75).jpeg);
  const Parsed ref = libjpeg_segments(75, true);
  ASSERT_EQ(of_marker(p, 0xDB).size(), 1u);
  EXPECT_EQ(of_marker(p, 0xDB)[0].payload, of_marker(ref, 0xDB)[0].payload);
  ASSERT_EQ(of_marker(p, 0xC4).size(), 2u);
  EXPECT_EQ(of_marker(p, 0xC4)[0].payload, of_marker(ref, 0xC4)[0].payload);
  EXPECT_EQ(of_marker(p, 0xC4)[1].payload, of_marker(ref, 0xC4)[1].payload);
  EXPECT_EQ(of_marker(p, 0xC0)[0].payload, (Bytes{8, 0, 9, 0, 24, 1, 1, 0x11, 0}));
  EXPECT_EQ(of_marker(p, 0xDA)[0].payload, (Bytes{1, 1, 0x00, 0, 63, 0}));
  EXPECT_EQ(of_marker(p, 0xDD)[0].payload, (Bytes{0x00, 0x03}));  // 3 MCUs per row
}

// Restart markers in the scan, in order.
std::vector<int> restart_numbers(const Bytes& scan) {
  std::vector<int> n;
  // Inside entropy-coded data an FF must be followed by 00 or by a restart code. Other pairs are
  // reported and the walk goes on. The end-of-image marker would be reported too, so the scan
  // passed in must stop before it.
  for (size_t i = 0; i + 1 < scan.size(); ++i) {
    if (scan[i] == 0xFF && scan[i + 1] >= 0xD0 && scan[i + 1] <= 0xD7) n.push_back(scan[i + 1] - 0xD0);
    if (scan[i] == 0xFF && scan[i + 1] != 0 && (scan[i + 1] < 0xD0 || scan[i + 1] > 0xD7)) {
      ADD_FAILURE() << "unstuffed FF at scan byte " << i;
    }
  }
  return n;
}

TEST(Header, RestartIntervalsAndMarkerSequence) {
  // 100 x 100 RGBA: 7 x 7 MCUs, interval 7, markers RST0..RST5.
  Bytes rgba = make_test_pixels(100, 100, 4, 2);
  EncodeResult enc = encode_memory(packed_param(100, 100, 7, rgba.data()), 90);
  EXPECT_EQ(enc.interval, 7u);
  Parsed p = parse_jpeg(enc.jpeg);
  // Markers stand between intervals and none follows the last one, so 49 MCUs in 7 intervals give
  // six.
  EXPECT_EQ(restart_numbers(p.scan), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // 640 wide 4:2:0: 40 MCUs per row, interval 4; after RST7 comes RST0.
  Bytes wide = make_test_pixels(640, 32, 4, 2);
  enc = encode_memory(packed_param(640, 32, 7, wide.data()), 90);
  EXPECT_EQ(enc.interval, 4u);
  const std::vector<int> n = restart_numbers(parse_jpeg(enc.jpeg).scan);
  ASSERT_EQ(n.size(), 19u);  // 80 MCUs, 20 intervals
  // The number wraps after 7, so the last of the 19 markers, at i = 18, is RST2.
  for (size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i], static_cast<int>(i % 8));
}

// Tables with a value above 255 go out as 16-bit DQT under SOF1.
TEST(Header, WideQuantisationValuesUseSixteenBitTables) {
  Bytes gray = make_test_pixels(16, 16, 1, 1);
  JpegEncParam p = packed_param(16, 16, 4, gray.data());
  HuffSpecArea area{};
  area.quality = 50;
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048)), 2048};
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  ASSERT_NE(s, nullptr);
  // The change has to come after initialisation has set up the tables and before the header is
  // written from them.
  s->quant_tables[0]->values[0] = 300;
  __ivo_jpeg_enc_make_header(s);
  const Bytes head(s->sink->buffer, s->sink->buffer + s->sink->position);
  // The bytes are copied out first. The buffer is then freed through the sink, which must still be
  // alive, and the state block itself goes last.
  ZORVIKIVO_OsFree(s->sink->buffer);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  const Parsed parsed = parse_jpeg(head);
  const auto dqt = of_marker(parsed, 0xDB);
  ASSERT_EQ(dqt.size(), 1u);
  // One byte names the table and its precision, then come 64 values of two bytes: 1 + 128 = 129.
  ASSERT_EQ(dqt[0].payload.size(), 129u);
  EXPECT_EQ(dqt[0].payload[0], 0x10);
  // The value 300 is 0x012C and is written high byte first.
  EXPECT_EQ(dqt[0].payload[1], 0x01);
  EXPECT_EQ(dqt[0].payload[2], 0x2C);
  // Baseline SOF0 allows just 8-bit quantisation tables, so one wide value changes the frame
  // marker as well.
  EXPECT_EQ(of_marker(parsed, 0xC1).size(), 1u);
  EXPECT_EQ(of_marker(parsed, 0xC0).size(), 0u);
}

TEST(Header, SpareWritersBytes) {
  Bytes gray(64, 128);
  JpegEncParam p = packed_param(8, 8, 4, gray.data());
  HuffSpecArea area{};
  area.quality = 50;
  // The block is deliberately smaller than the 76 bytes written, so the sink has to grow it. That
  // is why the buffer is later read and freed through the sink and not through desc.
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(16)), 16};
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  ASSERT_NE(s, nullptr);
  __ivo_jpeg_enc_write_app14_marker(s);
  __ivo_jpeg_enc_write_app14_marker_II(s);
  __ivo_jpeg_enc_write_com_marker(s);
  __ivo_jpeg_enc_write_appn_marker(s);
  __ivo_jpeg_enc_write_4bytes(s->sink, 0x1234, 0xABCD);
  const Bytes out(s->sink->buffer, s->sink->buffer + s->sink->position);
  ZORVIKIVO_OsFree(s->sink->buffer);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  // The comment segment has a length field of 0x26 = 38, which with its two marker bytes makes 40,
  // so the appn writer adds nothing to the total.
  ASSERT_EQ(out.size(), 16u + 16u + 40u + 4u);  // grew past the 16-byte block
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
            (Bytes{0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62, 0x65, 0x01, 0, 0, 0, 0, 0, 0x01}));
  // Byte 31 ends the second APP14 segment: it is 0 there, while the first segment ends in 1.
  EXPECT_EQ(out[31], 0x00);
  EXPECT_EQ(Bytes(out.begin() + 32, out.begin() + 36), (Bytes{0xFF, 0xFE, 0x00, 0x26}));
  // The two 16-bit arguments go out in order, each high byte first.
  EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace zv::test
