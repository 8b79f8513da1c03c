// WBMP decoding: the worked placement and size examples, 1:1 against
// ImageMagick, quarter-point shrinking against its model, refusals, and
// the multi-byte integer helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/bmp_test_util.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::test::bmp {
namespace {

// The model of a WBMP picture, one flag per pixel without the row padding of the file form.
struct Bits {
  int width = 0, height = 0;
  std::vector<bool> white;  // rows from the top
  bool at(int x, int y) const { return white[static_cast<size_t>(y) * width + x]; }
};

// The result depends only on size and seed, so repeated calls give the same picture. The row
// stride of 97 gives each pixel its own input to mix as long as the picture is at most 97 wide.
Bits test_bits(int w, int h, uint32_t seed = 1) {
  Bits b{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.white.push_back((mix(seed + y * 97 + x) & 1) != 0);
  }
  return b;
}

// Builds a whole file: two zero bytes, width and height as multi-byte integers, then the rows,
// each padded to a full byte. A 10 x 3 picture takes 4 header bytes and 3 * 2 data bytes.
Bytes wbmp_of(const Bits& b) {
  Bytes out = {0, 0};
  for (uint32_t v : {static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height)}) {
    const Bytes field = zv::test::wbmp_uint(v);
    out.insert(out.end(), field.begin(), field.end());
  }
  const int row = (b.width + 7) / 8;
  for (int y = 0; y < b.height; ++y) {
    for (int i = 0; i < row; ++i) {
      uint8_t byte = 0;
      // The leftmost pixel goes into the highest bit. The width bound leaves padding bits zero: at
      // width 10 the second byte uses only 0x80 and 0x40.
      for (int k = 0; k < 8 && 8 * i + k < b.width; ++k) byte |= b.at(8 * i + k, y) ? 0x80 >> k : 0;
      out.push_back(byte);
    }
  }
  return out;
}

Picture picture_of_bits(const Bits& b) {
  Picture p{b.width, b.height, {}};
  for (bool w : b.white) p.px.push_back(w ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
  return p;
}

// Expected buffer: the fitted picture at row (h - fh + 1) / 2, column
// (w - fw + 1) / 2 of a w x h buffer. 1:1 white is 0xFFDF in RGB565.
std::vector<uint8_t> expected(const Picture& fitted, bool one_to_one, int w, int h,
                              int32_t format) {
  const int bpp = pixel_bytes(format);
  std::vector<uint8_t> want(static_cast<size_t>(w) * h * bpp, kFill);
  // Adding 1 before halving puts the odd pixel of a gap above and to the left: 13 columns in 20
  // leave 7, of which 4 are on the left and 3 on the right.
  const int top = (h - fitted.height + 1) / 2, left = (w - fitted.width + 1) / 2;
  for (int y = 0; y < fitted.height; ++y) {
    for (int x = 0; x < fitted.width; ++x) {
      uint8_t* p = want.data() + (static_cast<size_t>(top + y) * w + left + x) * bpp;
      const Rgb v = fitted.at(x, y);
      // Only unscaled white in RGB565 is special: 0xFFDF has green 62 instead of 63, stored low
      // byte first. Shrunk white goes through store like other colours.
      if (one_to_one && format == 0 && v.r == 255) {
        p[0] = 0xDF;
        p[1] = 0xFF;
      } else {
        store(p, v, format);
      }
    }
  }
  return want;
}

// `pixel` counts pixels, not bytes. The value is put together low byte first, whatever the byte
// order of the host.
uint16_t u16_at(const std::vector<uint8_t>& px, size_t pixel) {
  return static_cast<uint16_t>(px[2 * pixel] | (px[2 * pixel + 1] << 8));
}

TEST(WbmpDecode, WorkedExamples) {
  const Bytes white1 = wbmp_of(Bits{1, 1, {true}});
  Decoded d = decode(true, white1, 0, 0, 1, 1, 1);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(u16_at(d.pixels, 0), 0xFFDF);
  // Placement rounds up: row 1, column 1 of a 2 x 2 buffer.
  d = decode(true, white1, 0, 0, 2, 2, 4);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(u16_at(d.pixels, 3), 0xFFDF);
  // Pixels 0 to 2 fill these six bytes and must keep the fill.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d.pixels[i], kFill) << "byte " << i;

  // 16 x 16 at 8 x 4: W / w = 2 is below H / h = 4, so 4 x 4 at column 2.
  const Bits all_white{16, 16, std::vector<bool>(256, true)};
  d = decode(true, wbmp_of(all_white), 0, 0, 8, 4, 32);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.out_width, 4);
  EXPECT_EQ(d.out_height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The 4 columns start at (8 - 4 + 1) / 2 = 2, so 2 to 5 hold the picture. Its 4 rows fill
      // the height, so there is no gap above or below.
      const bool inside = x >= 2 && x < 6;
      const size_t i = static_cast<size_t>(y) * 8 + x;
      if (inside) {
        EXPECT_EQ(u16_at(d.pixels, i), 0xFFFF)
            << "four white samples at (" << x << ", " << y << ")";
      } else {
        EXPECT_EQ(u16_at(d.pixels, i), kFill * 0x101) << "(" << x << ", " << y << ")";
      }
    }
  }

  // Options 0x1700 stretch like 0x700.
  const Bytes b = wbmp_of(test_bits(13, 9));
  // A stretch ignores the aspect ratio: 13 x 9 becomes exactly the requested 30 x 7, wider yet
  // lower.
  const Decoded stretch = decode(true, b, 7, 0x700, 30, 7, 210);
  const Decoded stretch_exif = decode(true, b, 7, 0x1700, 30, 7, 210);
  ASSERT_EQ(stretch.result, 1);
  EXPECT_EQ(stretch.out_width, 30);
  EXPECT_EQ(stretch.out_height, 7);
  EXPECT_EQ(difference_at(stretch_exif.pixels, stretch.pixels, 30, 4), "");

  // A width field of 0x81 0x00 is 128.
  Bytes wide = {0, 0, 0x81, 0x00, 0x02};
  // Two rows of 128 / 8 = 16 bytes. Each 0xF0 is four white pixels and then four black ones, which
  // is why pixels 3 and 4 are checked below, at three bytes per pixel.
  wide.insert(wide.end(), 32, 0xF0);
  d = decode(true, wide, 1, 0, 128, 2, 256);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.out_width, 128);
  EXPECT_EQ(d.out_height, 2);
  EXPECT_EQ(d.pixels[3 * 3], 255);
  EXPECT_EQ(d.pixels[3 * 4], 0);

  // The data must be whole: exactly enough decodes, one byte less does not.
  const Bytes exact = wbmp_of(test_bits(10, 3));
  EXPECT_EQ(decode(true, exact, 7, 0, 10, 3, 30).result, 1);
  const Bytes short_one(exact.begin(), exact.end() - 1);
  const Decoded refused = decode(true, short_one, 7, 0, 10, 3, 30);
  EXPECT_EQ(refused.result, 0);
  // 30 pixels of four bytes, all still fill: a refusal comes before any output.
  EXPECT_EQ(refused.pixels, std::vector<uint8_t>(120, kFill));
}

TEST(WbmpDecode, MatchesTheModelInEveryFormatAndSize) {
  struct Case {
    int w, h;    // picture
    int rw, rh;  // request
    uint32_t options;
  };
  // The first two pictures fit their request and stay 1:1, the second with borders. The 0x700 case
  // is enlarged, and the rest are shrunk, one of them with option 0x100.
  const Case cases[] = {
      {13, 9, 13, 9, 0}, {13, 9, 20, 16, 0},    {37, 23, 10, 10, 0},    {9, 61, 8, 7, 0},
      {64, 64, 3, 3, 0}, {7, 5, 20, 11, 0x700}, {33, 17, 16, 8, 0x100},
  };
  for (const Case& c : cases) {
    for (int32_t format : {0, 1, 7, 8}) {
      for (Source s : {Source::kMemory, Source::kPath}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                     std::to_string(c.rw) + "x" + std::to_string(c.rh) + " format " +
                     std::to_string(format) + " from " + source_name(s));
        const Bits bits = test_bits(c.w, c.h);
        const Decoded d = decode(true, wbmp_of(bits), format, c.options, c.rw, c.rh,
                                 static_cast<size_t>(c.rw) * c.rh, s);
        ASSERT_EQ(d.result, 1);
        ASSERT_EQ(d.damage, "");
        // Must mirror the decoder's choice: without the stretch option, a picture that fits the
        // request in both directions is copied unscaled.
        const bool one_to_one = c.options != 0x700 && c.w <= c.rw && c.h <= c.rh;
        const Picture p = picture_of_bits(bits);
        // The fitted size is the one the decoder reports, so this test checks pixels and placement
        // for that size; WorkedExamples pins sizes by number.
        const Picture fitted =
            one_to_one ? p : shrink(p, d.out_width, d.out_height, Average::kQuarterThenSum, false);
        EXPECT_EQ(difference_at(d.pixels, expected(fitted, one_to_one, c.rw, c.rh, format), c.rw,
                                pixel_bytes(format)),
                  "");
      }
    }
  }
}

TEST(WbmpDecode, OneToOneEqualsImageMagick) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Picture picture = test_picture(45, 19);
  // The picture becomes black and white while the file is written, and the reference is read back
  // from that same file. How ImageMagick picks the bits therefore doesn't matter. Width 45 leaves
  // 3 padding bits in each row.
  const Bytes file = imagemagick_write(picture, {"-monochrome"}, "WBMP", ".wbmp");
  ASSERT_GT(file.size(), 4u);
  ASSERT_EQ(file[0], 0);
  const Decoded d = decode(true, file, 8, 0, 45, 19, 45 * 19);
  ASSERT_EQ(d.result, 1);
  const Picture want = imagemagick_read(file, "WBMP", 45, 19);
  ASSERT_EQ(want.width, 45);
  std::vector<uint8_t> expect(45 * 19 * 4);
  for (size_t i = 0; i < want.px.size(); ++i) store(expect.data() + 4 * i, want.px[i], 8);
  EXPECT_EQ(difference_at(d.pixels, expect, 45, 4), "");
}

// Only the header, for sizes whose rows would be absent or impractical to build, such as 30000 x
// 30000.
Bytes header_of(uint32_t w, uint32_t h) {
  Bytes b = {0, 0};
  for (uint32_t v : {w, h}) {
    const Bytes field = zv::test::wbmp_uint(v);
    b.insert(b.end(), field.begin(), field.end());
  }
  return b;
}

Bytes with_bytes(Bytes b, size_t n, uint8_t value) {
  b.insert(b.end(), n, value);
  return b;
}

Bytes with_data(Bytes b, size_t n, uint8_t value = 0) { return with_bytes(std::move(b), n, value); }

TEST(WbmpDecode, BadInputIsRefusedWithoutTouchingTheBuffer) {
  const Bytes good = wbmp_of(test_bits(10, 3));
  // Width 1, then a height of 1 behind 17 empty groups, and its row.
  Bytes long_header = with_bytes({0, 0, 1}, 17, 0x80);
  long_header.push_back(1);
  long_header = with_data(long_header, 8);
  struct Case {
    std::string name;
    Bytes file;
    int32_t format = 7;
    int w = 8, h = 8;
  };
  // A case should fail for its named reason alone. A row of width 30001 needs 3751 bytes and gets
  // 4000, so only the width can be at fault, whereas 30000 x 30000 needs 112500000 bytes and gets
  // 64.
  std::vector<Case> cases = {
      {"three bytes", {0, 0, 1}},
      {"type 1",
       [&] {
         Bytes b = good;
         b[0] = 1;
         return b;
       }()},
      {"extension headers",
       [&] {
         Bytes b = good;
         b[1] = 0x80;
         return b;
       }()},
      {"width 0", {0, 0, 0, 3, 0, 0, 0}},
      {"height 0", {0, 0, 3, 0, 0, 0, 0}},
      {"width 30001", with_data(header_of(30001, 1), 4000)},
      // Groups that wrap 32 bits: 2^35 + 1 would read as 1.
      {"width field of five groups", {0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01, 0, 0, 0, 0}},
      {"height field runs past the input", {0, 0, 0x02, 0x81, 0x81}},
      {"header longer than 19 bytes", long_header},
      {"rows far past the input", with_data(header_of(30000, 30000), 64)},
      {"format 5", good, 5},
      {"format 6", good, 6},
      {"format 2", good, 2},
      {"request 0 wide", good, 7, 0, 8},
      {"request -3 high", good, 7, 8, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer stays at 64 pixels even when the requested size is zero or negative, so a stray
    // write would still be seen.
    const Decoded d = decode(true, c.file, c.format, 0, c.w, c.h, 64);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.damage, "");
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), kFill));
  }
  for (Source s : {Source::kFile, Source::kStream}) {
    SCOPED_TRACE(source_name(s));
    // The same file, format and size decode from memory in WorkedExamples, so only the source kind
    // can cause this refusal.
    EXPECT_EQ(decode(true, good, 7, 0, 10, 3, 30, s).result, 0) << "only path and memory sources";
  }
  EXPECT_EQ(ZORVIKIVOI_DecodeWBMP(nullptr, nullptr, 1, 1), 0);
}

TEST(WbmpHelpers, MultiByteFieldsPowerAndOverlappingCopy) {
  for (uint32_t v :
       {0u, 1u, 127u, 128u, 300u, 16383u, 16384u, 30000u, 0x0FFFFFFFu}) {  // up to four groups
    SCOPED_TRACE(v);
    // The leading byte makes the start position count. The trailing 0x7F would enlarge the count
    // if reading ran on past the field.
    Bytes data = {0x55};
    const Bytes field = zv::test::wbmp_uint(v);
    data.insert(data.end(), field.begin(), field.end());
    data.push_back(0x7F);
    std::vector<uint8_t> packed(data.size());
    int32_t pos = 1, count = -1;
    KIVOI_WBMPdecodeMultibyte(data.data(), static_cast<int32_t>(data.size()), &pos, &count,
                              packed.data());
    ASSERT_EQ(count, static_cast<int32_t>(field.size()));
    EXPECT_EQ(pos, 1 + count);
    // The 7-bit groups are packed without gaps, and the last argument is the number of spare bits.
    // For 300 there are two groups: 14 bits in 2 bytes, with 2 to spare.
    const int32_t bits = 7 * count, bytes = (bits + 7) / 8;
    EXPECT_EQ(KIVOI_WBMPgetMultibyte2Int(packed.data(), bytes, 8 * bytes - bits), v);
  }
  uint8_t packed[4] = {};
  const uint8_t one[1] = {5};
  // Position 1 of a one-byte input leaves nothing to read. The count starts at -1, so a 0 proves
  // that the function wrote it.
  int32_t pos = 1, count = -1;
  KIVOI_WBMPdecodeMultibyte(one, 1, &pos, &count, packed);
  EXPECT_EQ(count, 0) << "position at the end";
  EXPECT_EQ(KIVOI_WBMPgetMultibyte2Int(packed, 0, 0), 0u);

  EXPECT_EQ(KIVOI_WBMPpow(10, 3), 1000);
  EXPECT_EQ(KIVOI_WBMPpow(10, 0), 1);
  EXPECT_EQ(KIVOI_WBMPpow(-2, 3), -8);

  uint8_t buf[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The source comes first here, unlike memcpy. Bytes 3 to 5 belong to both ranges, and a plain
  // low-to-high copy would overwrite them before reading them, repeating 0 1 2.
  EXPECT_EQ(KIVOI_MemcpyOverlap(buf, buf + 3, 6), 1);
  const uint8_t forward[10] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 9};
  EXPECT_EQ(0, std::memcmp(buf, forward, 10));
  // Now the destination lies below the source, where a high-to-low copy would be the one to spoil
  // bytes still to be read.
  EXPECT_EQ(KIVOI_MemcpyOverlap(buf + 3, buf, 6), 1);
  const uint8_t back[10] = {0, 1, 2, 3, 4, 5, 3, 4, 5, 9};
  EXPECT_EQ(0, std::memcmp(buf, back, 10));
  // A negative length is refused with 0, while a length of zero counts as success.
  EXPECT_EQ(KIVOI_MemcpyOverlap(buf, buf, -1), 0);
  EXPECT_EQ(KIVOI_MemcpyOverlap(buf, buf, 0), 1);
}

}  // namespace
}  // namespace zv::test::bmp
