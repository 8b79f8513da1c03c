// Bad BMP input: every refusal returns 0 and leaves the buffer as it was,
// with the log line of the three refusals that log one; cut pixel data
// decodes what is there; nothing reads past the input or writes past the
// buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/codecs/bmp_test_util.h"

namespace zv::test::bmp {
namespace {

void set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct BadCase {
  std::string name;
  Bytes file;
  std::string log;  // the one line logged, empty: none
  int32_t format = 7;
};

std::vector<BadCase> bad_cases() {
  const Bytes good = build(direct_bmp(6, 4, 24));
  std::vector<BadCase> c;
  auto mutated = [&](std::string name, auto edit, std::string log = {}) {
    Bytes b = good;
    edit(b);
    c.push_back({std::move(name), b, std::move(log)});
  };
  const std::string bad_offset = "KIVOI_BMP_Initialize : invalid bfOffBits size";
  c.push_back({"53-byte input", Bytes(good.begin(), good.begin() + 53), ""});
  mutated("not BM", [](Bytes& b) { b[1] = 'A'; });
  mutated(
      "negative data offset", [](Bytes& b) { set32(b, 10, 0x80000000u); }, bad_offset);
  mutated(
      "data offset past the input",
      [&](Bytes& b) { set32(b, 10, static_cast<uint32_t>(b.size() + 1)); }, bad_offset);
  for (uint32_t size : {0u, 20u, 36u, 39u}) {
    mutated("header size " + std::to_string(size), [size](Bytes& b) { set32(b, 14, size); });
  }
  mutated(
      "width 0", [](Bytes& b) { set32(b, 18, 0); },
      "KIVOI_BMP_Initialize : imgWidth 0, imgHeight 4\n");
  mutated(
      "height 0", [](Bytes& b) { set32(b, 22, 0); },
      "KIVOI_BMP_Initialize : imgWidth 6, imgHeight 0\n");
  mutated(
      "depth 0", [](Bytes& b) { set16(b, 28, 0); }, "KIVOI_BMP_Initialize : lineBytes is zero");
  mutated("width INT32_MIN", [](Bytes& b) { set32(b, 18, 0x80000000u); });
  mutated("width 30001", [](Bytes& b) { set32(b, 18, 30001); });
  mutated("height -30001", [](Bytes& b) { set32(b, 22, static_cast<uint32_t>(-30001)); });
  mutated("30000 x 7501 pixels", [](Bytes& b) { set32(b, 18, 30000), set32(b, 22, 7501); });
  mutated("width x depth past 32 bits",
          [](Bytes& b) { set32(b, 18, 0x7FFFFFFF), set16(b, 28, 32); });
  for (uint32_t comp : {2u, 4u, 5u}) {
    mutated("compression " + std::to_string(comp), [comp](Bytes& b) { set32(b, 30, comp); });
  }
  for (uint32_t depth : {2u, 3u, 7u, 48u, 64u}) {
    mutated("depth " + std::to_string(depth), [depth](Bytes& b) { set16(b, 28, depth); });
  }
  for (int32_t format : {2, 3, 4, 9, 13, 17, -1}) {
    c.push_back({"output format " + std::to_string(format), good, "", format});
  }
  {
    BmpFile f = indexed_bmp(6, 4, 8, 16);
    f.palette.clear();  // pixel data right after the header: no entries
    c.push_back({"8-bit without a palette", build(f), ""});
    f = indexed_bmp(6, 4, 4, 16);
    f.compression = 1;
    f.depth = 24;
    f.palette.clear();
    f.rle = {2, 1, 0, 1};
    c.push_back({"RLE8 without a palette", build(f), ""});
  }
  {
    BmpFile f = word_bmp(3, 2, {0xF800, 0x3E0, 0x1F});
    c.push_back({"16-bit masks of no known layout", build(f), ""});
    f.masks = {0xF800, 0x7E0, 0x3F};
    c.push_back({"16-bit blue mask too wide", build(f), ""});
    f.masks = {0x7C00, 0x3E0};
    Bytes b = build(f);
    b.resize(62);
    set32(b, 10, 62);
    c.push_back({"16-bit masks cut by the end of the input", b, ""});
  }
  return c;
}

TEST(BmpRefusals, BadHeadersAreRefusedWithoutTouchingTheBuffer) {
  for (const BadCase& bc : bad_cases()) {
    for (Source s : {Source::kMemory, Source::kStream}) {
      SCOPED_TRACE(bc.name + " from " + source_name(s));
      zv::platform::log_capture_begin();
      const Decoded d = decode(false, bc.file, bc.format, 0, 8, 8, 64, s, 3);
      const std::vector<zv::platform::LogLine> lines = zv::platform::log_capture_end();
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.damage, "");
      EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), kFill));
      if (bc.log.empty()) {
        EXPECT_TRUE(lines.empty()) << lines.front().text;
      } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, 4);
        EXPECT_EQ(lines[0].tag, "ZJPEG");
        EXPECT_EQ(lines[0].text, bc.log);
      }
    }
  }
}

TEST(BmpRefusals, NullArgumentsAndOtherSourceKinds) {
  const Bytes good = build(direct_bmp(2, 2, 24));
  std::vector<uint8_t> out(16, kFill);
  EXPECT_EQ(ZORVIKIVOI_DecodeBMP(nullptr, out.data(), 2, 2), 0);
  Bytes input(good);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.data(),
                                         static_cast<int32_t>(input.size()), 7, 0);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(ZORVIKIVOI_DecodeBMP(dec, nullptr, 2, 2), 0);
  // Requests without a picture in them.
  for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {-2, 2}, {2, -2}, {-2, -2}}) {
    EXPECT_EQ(ZORVIKIVOI_DecodeBMP(dec, out.data(), w, h), 0) << w << "x" << h;
  }
  EXPECT_EQ(out, std::vector<uint8_t>(16, kFill));
  EXPECT_EQ(ZORVIKIVOI_DecodeBMP(dec, out.data(), 2, 2), 1);
  EXPECT_EQ(ZORVIKIVOI_AbortBMPIter(dec), 1);
  EXPECT_EQ(ZORVIKIVOI_AbortBMPIter(nullptr), 0);
  ZORVIKIVO_DestroyDecInfo(dec);
  // Memory owned by the record is not a BMP source.
  auto* owned = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(good.size()));
  std::memcpy(owned, good.data(), good.size());
  dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_OWNED_MEMORY, owned, static_cast<int32_t>(good.size()),
                                7, 0);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(ZORVIKIVOI_DecodeBMP(dec, out.data(), 2, 2), 0);
  ZORVIKIVO_DestroyDecInfo(dec);
  KIVOI_BMP_DeleteDecInfo(nullptr);
  EXPECT_EQ(kivo_pow(3, 4), 81);
  EXPECT_EQ(kivo_pow(7, 0), 1);
  EXPECT_EQ(kivo_pow(7, -3), 1);
  EXPECT_EQ(kivo_pow(2, 31), INT32_MIN);
}

// A memory input cut inside its pixel data decodes the complete rows and
// succeeds; a caller FILE or stream that delivers less than its stated size
// fails, and a path (whose size is measured) succeeds like memory.
TEST(BmpRefusals, CutPixelDataDecodesTheRowsThatAreThere) {
  for (bool top_down : {false, true}) {
    BmpFile f = direct_bmp(10, 8, 24);
    f.top_down = top_down;
    const Bytes whole = build(f);
    const size_t l = static_cast<size_t>(line_bytes(10, 24));
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(54 + 3 * l + l / 2));
    for (Source s : {Source::kMemory, Source::kPath, Source::kFile, Source::kStream}) {
      SCOPED_TRACE(std::string(top_down ? "top-down" : "bottom-up") + " from " + source_name(s));
      const Decoded d = decode(false, cut, 1, 0, 10, 8, 80, s, 0);
      EXPECT_EQ(d.result, 1);
      EXPECT_EQ(d.damage, "");
      // Three whole stored rows; read through a buffer, also the one cut in
      // half (completed with zeros).
      std::vector<uint8_t> want(d.pixels.size(), kFill);
      for (int k = 0; k < (s == Source::kMemory ? 3 : 4); ++k) {
        const int y = top_down ? k : 7 - k;
        for (int x = 0; x < 10; ++x) {
          // Stored bytes blue, green, red; the cut row keeps its first l / 2.
          auto byte = [&](int i) -> uint8_t {
            return k < 3 || i < static_cast<int>(l / 2) ? f.rows[static_cast<size_t>(y)][i] : 0;
          };
          store(want.data() + (y * 10 + x) * 3, Rgb{byte(3 * x + 2), byte(3 * x + 1), byte(3 * x)},
                1);
        }
      }
      EXPECT_EQ(difference_at(d.pixels, want, 10, 3), "");
      if (s == Source::kFile || s == Source::kStream) {
        const Decoded told_more =
            decode(false, cut, 1, 0, 10, 8, 80, s, 0, static_cast<int32_t>(whole.size()));
        EXPECT_EQ(told_more.result, 0) << "input ended before its stated size";
      }
    }
    // The shrink stops at the same place.
    const Decoded scaled = decode(false, cut, 1, 0, 5, 4, 20);
    EXPECT_EQ(scaled.result, 1);
    EXPECT_EQ(scaled.damage, "");
  }
}

// Files with sizes and counts at their limits stay inside the input and the
// buffer whatever they claim.
TEST(BmpRefusals, ClaimsBeyondTheInputStayInside) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    BmpFile f = indexed_bmp(300, 2, 8, 256);
    Bytes b = build(f);
    set32(b, 22, 30000);  // far more rows than stored
    cases.push_back({"height far past the data", b});
  }
  {
    BmpFile f = indexed_bmp(4, 4, 8, 16);
    Bytes b = build(f);
    set32(b, 10,
          static_cast<uint32_t>(b.size()));  // data offset at the end: palette of the whole file
    cases.push_back({"data offset at the end of the input", b});
  }
  {
    BmpFile f = indexed_bmp(4, 4, 4, 16);
    f.compression = 1;
    f.depth = 8;
    f.rle = {0, 2, 255, 255, 0, 255, 1, 2, 3};  // delta far outside, absolute run past the end
    cases.push_back({"RLE8 delta outside and run past the end", build(f)});
  }
  {
    BmpFile f = indexed_bmp(4, 4, 4, 16);
    Bytes b = build(f);
    set32(b, 18, static_cast<uint32_t>(-4));  // negative width made positive
    cases.push_back({"negative width", b});
  }
  for (const Case& c : cases) {
    for (uint32_t options : {0u, 0x100u, 0x700u, 0x4u | 0x100u}) {
      for (int size : {3, 64}) {
        SCOPED_TRACE(std::string(c.name) + " options " + std::to_string(options) + " size " +
                     std::to_string(size));
        const size_t pixels = static_cast<size_t>(size) * size;
        const Decoded d = decode(false, c.file, 7, options, size, size, pixels);
        EXPECT_EQ(d.damage, "");
        if (d.result == 1 && (options & 0x700) == 0x100) {
          EXPECT_LE(static_cast<size_t>(d.out_width) * d.out_height, pixels);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::test::bmp
