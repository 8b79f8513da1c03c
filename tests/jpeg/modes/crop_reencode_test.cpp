// Crop re-encode through ZORVIKIVO_DecodeJPEG with a crop encoder attached:
// the window's quantised blocks against jpegtran -crop of the same MCU
// rectangle (coefficients and tables through libjpeg-turbo's reader), its
// pixels against libjpeg-turbo's whole decode of the source, windows off the
// MCU grid, the sources the crop refuses, and damaged entropy data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/crop_reencode.h"
#include "jpeg/encoder/crop_attach.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/common/command.h"
#include "tests/jpeg/decode_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_crop_encode.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Coefficients;
using zv::test::DecodeRecord;
using zv::test::DecodeWindow;
using zv::test::first_difference;

using Sampling = std::vector<std::pair<int, int>>;

constexpr uint32_t kRgba = 7;

// The crop encoder's colour format for a sampling.
uint32_t crop_format(const Sampling& s) {
  if (s.empty() || s[0] == std::make_pair(2, 2)) return 2;
  if (s[0] == std::make_pair(2, 1)) return 3;
  if (s[0] == std::make_pair(1, 2)) return 14;
  return 15;
}

struct Source {
  Bytes jpeg;
  int width, height;
  int mcu_w, mcu_h;
};

Source make_source(int width, int height, const Sampling& sampling, int restart_interval = 0,
                   bool progressive = false) {
  zv::test::EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.quality = 87;
  spec.sampling = sampling;
  spec.restart_interval = restart_interval;
  spec.progressive = progressive;
  const int h = sampling.empty() ? 2 : sampling[0].first;
  const int v = sampling.empty() ? 2 : sampling[0].second;
  return {zv::test::encode_jpeg(spec), width, height, 8 * h, 8 * v};
}

struct CropRun {
  int32_t r = 0;
  bool canvas_untouched = false;  // the caller's buffer is as it was, guards too
  uint32_t width = 0, height = 0;  // the size the encoder was made for
  Bytes jpeg;                      // what the encoder wrote
  std::vector<zv::platform::LogLine> log;
};

// A window decode of `src` at 1/denom with a crop encoder attached, made for
// the size the window's whole MCUs give.
CropRun crop_decode(const Source& src, const DecodeWindow& win, uint32_t format_code,
                    int32_t denom = 1) {
  CropRun out;
  DecodeRecord rec(src.jpeg, kRgba);
  if (rec.dec == nullptr) return out;
  rec.set_window(win, denom > 1 ? denom : 0);
  DecRegion region{1, win.x, win.y, win.w, win.h};
  zv::jpeg::crop_output_size(region, static_cast<uint32_t>(src.width),
                             static_cast<uint32_t>(src.height), static_cast<uint32_t>(src.mcu_w / 8),
                             static_cast<uint32_t>(src.mcu_h / 8), &out.width, &out.height);
  constexpr int32_t kStart = 1024;
  int32_t capacity = kStart;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kStart));
  JEInfo* encoder = zjpeg_crop_encoder_init(block, &capacity, out.width > 0 ? out.width : 16,
                                            out.height > 0 ? static_cast<int32_t>(out.height) : 16,
                                            format_code, 1);
  if (encoder == nullptr) {
    ZORVIKIVO_OsFree(block);
    return out;
  }
  zv::jpegenc::attach_crop_encoder(rec.dec, encoder);
  const size_t canvas = 4 * static_cast<size_t>(win.w > 0 ? win.w : 1) * (win.h > 0 ? win.h : 1);
  zv::test::GuardedBuffer buffer(canvas);
  zv::platform::log_capture_begin();
  out.r = ZORVIKIVO_DecodeJPEG(rec.dec, buffer.data(), static_cast<uint32_t>(src.width / denom),
                               static_cast<uint32_t>(src.height / denom));
  out.log = zv::platform::log_capture_end();
  zv::jpegenc::detach_crop_encoder(rec.dec);
  out.canvas_untouched = buffer.intact() && buffer.contents() == Bytes(canvas, 0);
  uint8_t* result = nullptr;
  int32_t size = 0;
  if (zjpeg_crop_encoder_destroy(encoder, &result, &size) == 1 && result != nullptr) {
    out.jpeg.assign(result, result + size);
  }
  ZORVIKIVO_OsFree(result);
  return out;
}

Bytes jpegtran_crop(const Bytes& jpeg, int x, int y, int w, int h) {
  zv::test::TempDir dir;
  const std::string in = dir.write("source.jpg", jpeg);
  const std::string t = zv::test::command_output(
      "jpegtran -copy none -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
      std::to_string(x) + "+" + std::to_string(y) + " '" + in + "'");
  return Bytes(t.begin(), t.end());
}

// The DRI segment's interval, 0 without one.
int restart_interval(const Bytes& jpeg) {
  for (size_t i = 0; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD) return jpeg[i + 4] << 8 | jpeg[i + 5];
  }
  return 0;
}

// RST markers in the entropy-coded data after the first SOS.
int restart_markers(const Bytes& jpeg) {
  int n = 0;
  bool in_scan = false;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xDA) in_scan = true;
    if (in_scan && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) ++n;
  }
  return n;
}

// The pixels (Y, Cb, Cr, chroma replicated) of rectangle (x, y, w, h) of a
// libjpeg-turbo decode.
Bytes rectangle(const zv::test::DecodedImage& img, int x, int y, int w, int h) {
  Bytes out;
  for (int r = y; r < y + h; ++r) {
    const auto row = img.pixels.begin() + 3 * (static_cast<long>(r) * img.width + x);
    out.insert(out.end(), row, row + 3L * w);
  }
  return out;
}

zv::test::DecodedImage decode_ycc(const Bytes& jpeg) {
  zv::test::DecodeSpec spec;
  spec.out = zv::test::DecodeOut::kYCbCr;
  return zv::test::decode_jpeg(jpeg, spec);
}

// Our crop of `win` equals jpegtran's crop of the MCU rectangle the window
// is taken as, block for block and table for table; it carries one restart
// marker between MCU rows; and it decodes to exactly that rectangle of the
// source's decode.
void expect_jpegtran_crop(const Source& src, const Sampling& sampling, const DecodeWindow& win) {
  const CropRun got = crop_decode(src, win, crop_format(sampling));
  std::string log;
  for (const auto& line : got.log) log += line.text + "\n";
  ASSERT_EQ(got.r, 1) << log;
  EXPECT_TRUE(got.canvas_untouched) << "pixels were written";
  ASSERT_GT(got.width, 0u);
  const int x0 = win.x / src.mcu_w * src.mcu_w;
  const int y0 = win.y / src.mcu_h * src.mcu_h;
  const int w = static_cast<int>(got.width), h = static_cast<int>(got.height);
  const Coefficients ours = zv::test::read_coefficients(got.jpeg);
  const Coefficients want = zv::test::read_coefficients(jpegtran_crop(src.jpeg, x0, y0, w, h));
  ASSERT_TRUE(ours.ok) << "our crop is no readable JPEG";
  ASSERT_TRUE(want.ok) << "jpegtran failed";
  ASSERT_EQ(ours.components.size(), want.components.size());
  for (size_t ci = 0; ci < ours.components.size(); ++ci) {
    SCOPED_TRACE("component " + std::to_string(ci));
    const auto& o = ours.components[ci];
    const auto& t = want.components[ci];
    EXPECT_EQ(o.width_in_blocks, t.width_in_blocks);
    EXPECT_EQ(o.height_in_blocks, t.height_in_blocks);
    EXPECT_EQ(first_difference(Bytes(reinterpret_cast<const uint8_t*>(o.blocks.data()),
                                     reinterpret_cast<const uint8_t*>(o.blocks.data() + o.blocks.size())),
                               Bytes(reinterpret_cast<const uint8_t*>(t.blocks.data()),
                                     reinterpret_cast<const uint8_t*>(t.blocks.data() + t.blocks.size())),
                               128),
              "")
        << "(pixel = block)";
    for (int k = 0; k < 64; ++k) {
      ASSERT_EQ(ours.quant[o.quant_table][k], want.quant[t.quant_table][k]) << "table entry " << k;
    }
  }
  // The crop encoder's own interval: a marker after every interval but
  // the last.
  const int mcus = ((w + src.mcu_w - 1) / src.mcu_w) * ((h + src.mcu_h - 1) / src.mcu_h);
  const int interval = restart_interval(got.jpeg);
  ASSERT_GT(interval, 0);
  EXPECT_EQ(restart_markers(got.jpeg), (mcus - 1) / interval);

  const zv::test::DecodedImage crop = decode_ycc(got.jpeg);
  const zv::test::DecodedImage full = decode_ycc(src.jpeg);
  ASSERT_TRUE(crop.ok && full.ok);
  ASSERT_EQ(crop.width, w);
  ASSERT_EQ(crop.height, h);
  EXPECT_EQ(first_difference(crop.pixels, rectangle(full, x0, y0, w, h), 3,
                             static_cast<size_t>(w)),
            "");
}

struct SamplingCase {
  const char* name;
  Sampling sampling;
};

const SamplingCase kSamplings[] = {
    {"4:2:0", {}},
    {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}},
    {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}},
};

// Windows on the grid of the 16 x 16 MCU (so also of the 8 x 8 one), off it,
// and along the right and bottom edges of a 200 x 120 image whose last MCU
// column is partial (a window reaching it loses that column). A source with restart markers takes the other row loop
// for windows below the top.
TEST(CropReencode, MatchesJpegtranCropOfTheSameMcus) {
  const DecodeWindow windows[] = {
      {"whole image", 0, 0, 200, 120},
      {"aligned inside", 32, 16, 96, 64},
      {"top left MCU", 0, 0, 16, 16},
      {"left edge off the grid", 37, 16, 80, 48},
      {"top edge off the grid", 32, 21, 64, 40},
      {"width and height off the grid", 48, 32, 75, 45},
      {"to the right edge", 144, 32, 56, 48},
      {"to the bottom edge", 16, 80, 64, 40},
  };
  for (const SamplingCase& s : kSamplings) {
    for (int restarts : {0, 3}) {
      const Source src = make_source(200, 120, s.sampling, restarts);
      for (const DecodeWindow& win : windows) {
        SCOPED_TRACE(std::string(s.name) + (restarts != 0 ? " with restarts, " : ", ") + win.name);
        expect_jpegtran_crop(src, s.sampling, win);
      }
    }
  }
}

// The window's whole MCUs: left and top edges round down to the MCU grid,
// the extent rounds down, and the image bounds both.
TEST(CropReencode, WindowIsTakenInWholeMcus) {
  struct Case {
    DecodeWindow win;
    uint32_t w, h;
  };
  const Case cases[] = {
      {{"aligned", 32, 16, 64, 32}, 64, 32},
      {{"left edge inside an MCU", 37, 16, 64, 32}, 64, 32},
      {{"last partial MCU lost", 32, 16, 70, 47}, 64, 32},
      {{"narrower than an MCU", 32, 16, 15, 32}, 0, 0},
      {{"past the image", 192, 112, 64, 64}, 8, 8},
      {{"starts past the image", 208, 0, 16, 16}, 0, 0},
      {{"negative x", -16, 0, 64, 64}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win.name);
    uint32_t w = 1, h = 1;
    const DecRegion region{1, c.win.x, c.win.y, c.win.w, c.win.h};
    zv::jpeg::crop_output_size(region, 200, 120, 2, 2, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// Sources and decodes the crop decoder does not serve fail with the set-up's
// "not supported jpeg type", and nothing is written to the caller's buffer:
// gray and 4:1:1 (no fast writer kind), progressive (never decoded through
// the crop decoder), a sequential file with one component per scan (its
// MCUs would hold luma only), a reduced scale, and a window without a whole
// MCU; a
// window across the image's edge fails as every window decode does.
TEST(CropReencode, RefusedWhereNoCropDecoderRuns) {
  struct Case {
    const char* name;
    Source src;
    DecodeWindow win;
    int32_t denom;
    bool logs_not_supported;
  };
  zv::test::EncodeSpec gray;
  gray.width = 64;
  gray.height = 64;
  gray.color = zv::test::JpegColor::kGray;
  Source non_interleaved = make_source(64, 64, {});
  non_interleaved.jpeg =
      zv::test::transcode_jpeg(non_interleaved.jpeg, {{{0}}, {{1}}, {{2}}});
  const Case cases[] = {
      {"gray", {zv::test::encode_jpeg(gray), 64, 64, 8, 8}, {"w", 0, 0, 32, 32}, 1, true},
      {"4:1:1", make_source(64, 64, {{4, 1}, {1, 1}, {1, 1}}), {"w", 0, 0, 64, 32}, 1, true},
      {"progressive", make_source(64, 64, {}, 0, true), {"w", 16, 16, 32, 32}, 1, true},
      {"one component per scan", non_interleaved, {"w", 16, 16, 32, 32}, 1, true},
      {"half scale", make_source(64, 64, {}), {"w", 0, 0, 32, 32}, 2, true},
      {"no whole MCU", make_source(64, 64, {}), {"w", 16, 16, 8, 8}, 1, true},
      // The window decode itself refuses a window across the image's edge.
      {"across the edge", make_source(64, 64, {}), {"w", 32, 32, 64, 64}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropRun got = crop_decode(c.src, c.win, 2, c.denom);
    EXPECT_NE(got.r, 1);
    EXPECT_TRUE(got.canvas_untouched);
    bool seen = false;
    for (const auto& line : got.log) {
      seen = seen || line.text.find("not supported jpeg type") != std::string::npos;
    }
    if (c.logs_not_supported) {
      EXPECT_TRUE(seen);
    }
  }
}

// Position of the first entropy-coded byte after the SOS segment.
size_t scan_start(const Bytes& jpeg) {
  for (size_t i = 2; i + 4 < jpeg.size();) {
    const size_t len = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  return 0;
}

// A run of 1-bits no Huffman table holds (stuffed 0xFF bytes) at `at` of
// the entropy-coded data.
Bytes damaged(const Bytes& jpeg, size_t at) {
  Bytes out = jpeg;
  for (size_t i = 0; i < 6; i += 2) {
    out[at + i] = 0xFF;
    out[at + i + 1] = 0x00;
  }
  return out;
}

// A bad code in the image's top rows fails the decode; one in its last MCU
// row (15 rows or fewer below) is coded as all-zero MCUs and the crop keeps
// its geometry. Either way the encoder and the caller's buffer stay in
// bounds (ASan).
TEST(CropReencode, DamagedDataFollowsTheBottomRowsRule) {
  // 4:4:4 with MCU rows of 8: the last of 10 MCU rows is decoded 9 rows
  // above the bottom.
  const Sampling s444 = {{1, 1}, {1, 1}, {1, 1}};
  const Source src = make_source(64, 80, s444);
  const size_t start = scan_start(src.jpeg);
  const size_t end = src.jpeg.size() - 2;  // EOI
  ASSERT_GT(end, start + 64);
  const DecodeWindow win{"whole", 0, 0, 64, 80};

  Source early = src;
  early.jpeg = damaged(src.jpeg, start + 8);
  EXPECT_NE(crop_decode(early, win, 15).r, 1);

  Source late = src;
  late.jpeg = damaged(src.jpeg, end - 8);
  const CropRun got = crop_decode(late, win, 15);
  ASSERT_EQ(got.r, 1);
  const Coefficients c = zv::test::read_coefficients(got.jpeg);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.components[0].width_in_blocks, 8);
  EXPECT_EQ(c.components[0].height_in_blocks, 10);
  // The MCU rows above the damage keep the source's blocks.
  const Coefficients source = zv::test::read_coefficients(src.jpeg);
  ASSERT_TRUE(source.ok);
  for (size_t ci = 0; ci < c.components.size(); ++ci) {
    const auto& got_blocks = c.components[ci].blocks;
    const auto& want_blocks = source.components[ci].blocks;
    const size_t above = 64u * 8u * 9u;
    ASSERT_GE(got_blocks.size(), above);
    EXPECT_TRUE(std::equal(got_blocks.begin(), got_blocks.begin() + static_cast<long>(above),
                           want_blocks.begin()))
        << "component " << ci;
  }
}

}  // namespace
