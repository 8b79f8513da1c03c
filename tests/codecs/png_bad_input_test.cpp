// PNG decodes of damaged and hostile files: truncation, CRC errors, chunk
// lengths past the end, huge declared sizes, missing chunks, refused
// arguments and failing allocations.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_reader.h"
#include "frame/os_wrappers.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"

namespace zv::test {
namespace {

// Builds small valid PNGs in memory, damages them in one chosen way and checks what decodeZPNG
// reports and leaves in the output. The chunk helpers locate a file's chunks by offset, so that a
// test can cut, patch or drop one and, where the damage lies elsewhere, recompute its CRC. Output
// buffers are mostly prefilled with this byte, which lets a row that was never written be told
// from a decoded one. Damage before the first row must give 0, while damage in the middle of the
// image data gives 1 with the leading rows kept.
constexpr uint8_t kFill = 0x5C;

// One chunk as found in the file. Its data starts at `at` + 8 and its CRC at `at` + 8 + `length`,
// and both may lie past the end when the length is damaged.
struct Chunk {
  size_t at;  // offset of the length field
  uint32_t length;
  std::string type;
};

// PNG stores its integers big-endian, whatever the host's byte order. The value 30001 is 0x7531,
// so it reads and writes as 00 00 75 31.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

std::vector<Chunk> chunks(const PngBytes& png) {
  std::vector<Chunk> out;
  // Starts after the 8-byte signature. The 12 bytes are length, type and CRC, the smallest
  // possible chunk. The data length is not checked against the file, so a chunk that runs past the
  // end is still listed and ends the walk.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = be32(&png[at]);
    out.push_back({at, n, std::string(reinterpret_cast<const char*>(&png[at + 4]), 4)});
    at += 12 + static_cast<size_t>(n);
  }
  return out;
}

// The CRC covers the type and the data but not the length field, hence the start at + 4 and the 4
// + length bytes. The whole chunk, CRC included, must lie inside the buffer.
void fix_crc(PngBytes* png, const Chunk& c) {
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, png->data() + c.at + 4, 4 + c.length));
  put_be32(png->data() + c.at + 8 + c.length, crc);
}

// Small IDAT chunks over 40 rows give the tests many places to cut, with whole rows both before
// and after the damage.
PngBytes many_idat_png(PngFixture* f) {
  f->width = 16;
  f->height = 40;
  f->color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  f->idat_bytes = 128;
  return write_png(f);
}

// Every output row is either the reference row or untouched, the decoded
// rows come first, and there is at least one of them.
void expect_leading_rows(const PngBytes& got, const PngBytes& want, int w, int h) {
  const size_t pitch = static_cast<size_t>(w) * 4;
  int decoded = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &got[pitch * y];
    const bool same = std::memcmp(row, &want[pitch * y], pitch) == 0;
    bool untouched = true;
    for (size_t i = 0; i < pitch; ++i) untouched = untouched && row[i] == kFill;
    ASSERT_TRUE(same || untouched) << "row " << y << " is neither decoded nor untouched";
    // With rows 0 and 1 decoded and row 2 untouched, a matching row 3 fails here, as `decoded` is
    // 2 while y is 3.
    if (same) {
      ASSERT_EQ(decoded, y) << "row " << y << " decoded after a missing row";
      ++decoded;
    }
  }
  EXPECT_GT(decoded, 0);
  // A full image would mean that the damage had no effect, so at least one row must be missing.
  EXPECT_LT(decoded, h);
}

// Decodes with sample size 1 and checks that nothing was written around the buffer. The contents
// are copied out after a failure too, so callers must look at the result first.
int32_t decode(const PngBytes& png, int w, int h, PngBytes* got, int32_t format = ZPNG_FORMAT_RGBA8888) {
  GuardedBuffer out(static_cast<size_t>(w) * h * 4, kFill);
  const int32_t r = decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn,
                               out.data(), w, h, 1, format);
  EXPECT_TRUE(out.intact());
  if (got != nullptr) *got = out.contents();
  return r;
}

TEST(PngBadInput, TruncatedFileKeepsTheRowsDecodedSoFar) {
  PngFixture f;
  const PngBytes png = many_idat_png(&f);
  const PngBytes want = premultiply(model_rgba(f));
  std::vector<Chunk> idat;
  for (const Chunk& c : chunks(png)) {
    if (c.type == "IDAT") idat.push_back(c);
  }
  ASSERT_GT(idat.size(), 6u);
  // Cut inside a middle IDAT (its length now runs past the end of the
  // file), and just after a middle chunk's header.
  for (size_t cut : {idat[idat.size() / 2].at + 8 + idat[idat.size() / 2].length / 2,
                     idat[idat.size() - 2].at + 8}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PngBytes cut_png(png.begin(), png.begin() + static_cast<long>(cut));
    PngBytes got;
    EXPECT_EQ(decode(cut_png, f.width, f.height, &got), 1);
    expect_leading_rows(got, want, f.width, f.height);
  }
  // Failing before the first row: nothing decoded, failure.
  for (size_t cut : {idat[0].at + 8 + 2, idat[0].at, size_t{30}, size_t{8}, size_t{3}}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PngBytes cut_png(png.begin(), png.begin() + static_cast<long>(cut));
    EXPECT_EQ(decode(cut_png, f.width, f.height, nullptr), 0);
  }
}

TEST(PngBadInput, Rgb565KeepsTheDecodedRowsToo) {
  PngFixture f;
  const PngBytes png = many_idat_png(&f);
  const PngBytes want = rgba_to_rgb565_bytes(premultiply(model_rgba(f)));
  const auto c = chunks(png);
  size_t cut = 0;
  for (const Chunk& k : c) {
    // Takes the first IDAT that starts in the second half of the file and keeps half of its data.
    if (k.type == "IDAT" && k.at > png.size() / 2 && cut == 0) cut = k.at + 8 + k.length / 2;
  }
  const PngBytes cut_png(png.begin(), png.begin() + static_cast<long>(cut));
  GuardedBuffer out(static_cast<size_t>(f.width) * f.height * 2, kFill);
  EXPECT_EQ(decodeZPNG(cut_png.data(), static_cast<uint32_t>(cut_png.size()), zpng_read_fn, out.data(),
                       f.width, f.height, 1, ZPNG_FORMAT_RGB565),
            1);
  const size_t pitch = static_cast<size_t>(f.width) * 2;
  // Only the first two rows are compared, since how far the decode gets depends on the compressed
  // data. The last row starts at byte 32 * 39 = 1248 and must still hold the fill.
  EXPECT_EQ(std::memcmp(out.data(), want.data(), pitch * 2), 0) << "first rows";
  EXPECT_EQ(out.data()[pitch * (f.height - 1)], kFill) << "the last row is not converted";
  EXPECT_TRUE(out.intact());
}

TEST(PngBadInput, CrcErrors) {
  PngFixture f;
  const PngBytes png = many_idat_png(&f);
  const PngBytes want = premultiply(model_rgba(f));
  const auto all = chunks(png);
  {
    SCOPED_TRACE("a middle IDAT ends the decode like a truncation");
    std::vector<Chunk> idat;
    for (const Chunk& c : all) {
      if (c.type == "IDAT") idat.push_back(c);
    }
    PngBytes bad = png;
    const Chunk& c = idat[idat.size() / 2];
    // Flips one bit of the stored CRC and leaves the data intact, so only the checksum test can
    // stop the decode here.
    bad[c.at + 8 + c.length] ^= 0x01;
    PngBytes got;
    EXPECT_EQ(decode(bad, f.width, f.height, &got), 1);
    expect_leading_rows(got, want, f.width, f.height);
  }
  {
    SCOPED_TRACE("IHDR: no reader");
    PngBytes bad = png;
    bad[all[0].at + 8 + all[0].length] ^= 0x80;
    EXPECT_EQ(decode(bad, f.width, f.height, nullptr), 0);
  }
  {
    SCOPED_TRACE("tRNS: dropped, so the key colour stays opaque");
    // The first and third pixels equal the key 1, 2, 3 and would turn transparent if tRNS were
    // honoured. libpng discards an ancillary chunk with a bad CRC and reads on, so alpha 255 is
    // expected for all four pixels.
    PngFixture k = keyed_rgb_row(8, 1, 2, 3, {1, 2, 3, 9, 9, 9, 1, 2, 3, 0, 0, 0});
    PngBytes bad = write_png(&k);
    for (const Chunk& c : chunks(bad)) {
      if (c.type == "tRNS") bad[c.at + 8 + c.length] ^= 0x01;
    }
    PngBytes got;
    EXPECT_EQ(decode(bad, 4, 1, &got), 1);
    EXPECT_EQ(first_difference(got, {1, 2, 3, 255, 9, 9, 9, 255, 1, 2, 3, 255, 0, 0, 0, 255}, 4), "");
    ZpngReader reader = nullptr;
    ZpngInfo info = nullptr;
    ASSERT_EQ(onDecodeZPNGInit(&reader, &info, bad.data(), zpng_read_fn, static_cast<uint32_t>(bad.size())), 1);
    EXPECT_EQ(zpng_get_num_trans(reader, info), 0);
    zv::codecs::png_reader_destroy(&reader, &info);
  }
}

// A PNG whose IHDR declares another size (CRC made to match).
PngBytes with_declared_size(PngBytes png, uint32_t w, uint32_t h) {
  const Chunk ihdr = chunks(png)[0];
  put_be32(&png[ihdr.at + 8], w);
  put_be32(&png[ihdr.at + 12], h);
  // Without a matching CRC the file would be refused for its checksum, and the declared size would
  // never be put to the test.
  fix_crc(&png, ihdr);
  return png;
}

TEST(PngBadInput, HugeDeclaredSizesAreRefusedBeforeAllocation) {
  PngFixture f;
  f.width = 4;
  f.height = 4;
  const PngBytes png = write_png(&f);
  uint8_t out[64];
  struct Size {
    uint32_t w, h;
  };
  // 30001 is one past the largest accepted side. 20000x20000 has both sides within that limit, so
  // it covers the total of 400 million pixels. A width of 0 is not valid in PNG.
  for (Size s : {Size{30001, 1}, Size{1, 30001}, Size{20000, 20000}, Size{1000000, 1000000},
                 Size{0x7FFFFFFF, 1}, Size{0, 4}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const PngBytes big = with_declared_size(png, s.w, s.h);
    EXPECT_EQ(decodeZPNG(big.data(), static_cast<uint32_t>(big.size()), zpng_read_fn, out, 4, 4, 1,
                         ZPNG_FORMAT_RGBA8888),
              0);
  }
  // The largest accepted side decodes.
  PngFixture wide;
  wide.width = 30000;
  wide.height = 2;
  wide.color_type = PNG_COLOR_TYPE_GRAY;
  wide.samples.assign(60000, 9);
  const PngBytes wide_png = write_png(&wide);
  std::vector<uint8_t> row(30000 * 2 * 4);
  EXPECT_EQ(decodeZPNG(wide_png.data(), static_cast<uint32_t>(wide_png.size()), zpng_read_fn,
                       row.data(), 30000, 2, 1, ZPNG_FORMAT_RGBA8888),
            1);
  // The blue byte of the last pixel in the first row; grey 9 expands to 9 in each colour channel.
  EXPECT_EQ(row[4 * 29999 + 2], 9);
  // One column more is refused.
  PngFixture wider = wide;
  wider.width = 30001;
  // Unlike the patched headers above, this file carries real samples for all 30001 columns, and
  // the output buffer grows to match, so only the width is left as a reason to refuse it.
  wider.samples.assign(60002, 9);
  const PngBytes wider_png = write_png(&wider);
  row.resize(30001 * 2 * 4);
  EXPECT_EQ(decodeZPNG(wider_png.data(), static_cast<uint32_t>(wider_png.size()), zpng_read_fn,
                       row.data(), 30001, 2, 1, ZPNG_FORMAT_RGBA8888),
            0);
}

TEST(PngBadInput, BrokenStructure) {
  PngFixture f;
  f.width = 5;
  f.height = 3;
  f.color_type = PNG_COLOR_TYPE_PALETTE;
  f.bit_depth = 4;
  const PngBytes png = write_png(&f);
  const auto all = chunks(png);
  // Rebuilds the file from the signature and every chunk except those of the given type. The kept
  // chunks are copied whole, so their CRCs stay valid.
  auto without = [&](const std::string& type) {
    PngBytes out(png.begin(), png.begin() + 8);
    for (const Chunk& c : all) {
      if (c.type != type) {
        out.insert(out.end(), png.begin() + static_cast<long>(c.at),
                   png.begin() + static_cast<long>(c.at + 12 + c.length));
      }
    }
    return out;
  };
  PngBytes bad_signature = png;
  bad_signature[1] = 'Q';
  PngBytes bad_depth = png;
  // The bit depth follows the two 4-byte sizes in the IHDR data, which puts it at file offset 8 +
  // 8 + 8 = 24.
  bad_depth[all[0].at + 8 + 8] = 3;  // palette of depth 3 does not exist
  fix_crc(&bad_depth, all[0]);
  PngBytes huge_chunk = png;
  put_be32(&huge_chunk[all[1].at], 0x7FFFFFF0);  // a length past the end of the file
  struct Case {
    const char* what;
    PngBytes bytes;
  };
  const Case cases[] = {
      {"bad signature", bad_signature},
      {"no PLTE", without("PLTE")},
      {"no IDAT", without("IDAT")},
      {"invalid bit depth", bad_depth},
      {"chunk length past the end", huge_chunk},
      {"signature only", PngBytes(png.begin(), png.begin() + 8)},
      {"empty", PngBytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t out[5 * 3 * 4];
    // An empty vector may return a null pointer, so the empty case passes a real address with
    // length 0.
    const uint8_t* data = c.bytes.empty() ? png.data() : c.bytes.data();
    EXPECT_EQ(decodeZPNG(data, static_cast<uint32_t>(c.bytes.size()), zpng_read_fn, out, 5, 3, 1,
                         ZPNG_FORMAT_RGBA8888),
              0);
    // 7 is a marker: the cases shorter than the original file must leave the flag alone, while
    // those of the same length may set it to any value.
    int32_t flag = 7;
    parseZPNG_icc(data, static_cast<int32_t>(c.bytes.size()), &flag);
    EXPECT_TRUE(flag == 7 || c.bytes.size() == png.size()) << flag;
  }
}

TEST(PngBadInput, RefusedArguments) {
  PngFixture f;
  f.width = 4;
  f.height = 2;
  const PngBytes png = write_png(&f);
  const auto n = static_cast<uint32_t>(png.size());
  uint8_t out[4 * 2 * 4] = {};
  EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, nullptr, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  for (int32_t format : {1, 13, 5, -1}) {
    EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, out, 4, 2, 1, format), 0) << format;
  }
  EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, out, 0, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, out, 4, -1, 1, ZPNG_FORMAT_RGBA8888), 0);
  EXPECT_EQ(decodeZPNG(nullptr, n, zpng_read_fn, out, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  // Without a read callback the first argument is taken as a file path, so these three try a null
  // path, a missing file and a directory.
  EXPECT_EQ(decodeZPNG(nullptr, 0, nullptr, out, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  EXPECT_EQ(decodeZPNG("/nonexistent/zv.png", 0, nullptr, out, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  EXPECT_EQ(decodeZPNG("/tmp", 0, nullptr, out, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  // Memory is read through zpng_read_fn only.
  auto other = [](ZpngReader, uint8_t*, size_t) {};
  EXPECT_EQ(decodeZPNG(png.data(), n, other, out, 4, 2, 1, ZPNG_FORMAT_RGBA8888), 0);
  // A sample size below 1 resizes like 1.
  EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, out, 2, 1, 0, ZPNG_FORMAT_RGBA8888), 1);
  EXPECT_EQ(decodeZPNG(png.data(), n, zpng_read_fn, out, 2, 1, -3, ZPNG_FORMAT_RGBA8888), 1);
}

TEST(PngBadInput, FailingAllocationsFailCleanly) {
  for (bool adam7 : {false, true}) {
    for (int32_t format : {ZPNG_FORMAT_RGBA8888, ZPNG_FORMAT_RGB565}) {
      PngFixture f;
      f.width = 9;
      f.height = 7;
      f.interlaced = adam7;
      f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
      const PngBytes png = write_png(&f);
      // 9x7 is the image's own size; 4x3 is half of it rounded down, which goes through the
      // sampled path with sample size 2.
      for (int32_t w : {9, 4}) {
        const int32_t h = w == 9 ? 7 : 3;
        int32_t result = 0;
        PngBytes want;
        {
          // The buffer has 4 bytes per pixel for RGB565 as well. The part that format does not use
          // keeps the fill in both runs, so whole buffers can be compared.
          GuardedBuffer out(static_cast<size_t>(w) * h * 4, kFill);
          result = decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn,
                              out.data(), w, h, 2, format);
          want = out.contents();
        }
        ASSERT_EQ(result, 1);
        // Fails the first allocation, then the second, and so on, to reach each point where the
        // decode could run out of memory. Once nth exceeds the number of allocations made, the
        // decode simply succeeds.
        for (int32_t nth = 1; nth < 40; ++nth) {
          SCOPED_TRACE("allocation " + std::to_string(nth) + (adam7 ? " adam7" : "") +
                       " format " + std::to_string(format) + " width " + std::to_string(w));
          GuardedBuffer out(static_cast<size_t>(w) * h * 4, kFill);
          zv::frame::os_fail_malloc_at(nth);
          result = decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn,
                              out.data(), w, h, 2, format);
          // Disarmed straight after the call, so that a count the decode did not reach cannot
          // carry over into later work.
          zv::frame::os_fail_malloc_at(0);
          EXPECT_TRUE(out.intact());
          // Either result is allowed, but a decode that reports success must match the undisturbed
          // run byte for byte. A failed one only has to stay inside its buffer.
          if (result == 1) {
            EXPECT_EQ(first_difference(out.contents(), want), "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zv::test
