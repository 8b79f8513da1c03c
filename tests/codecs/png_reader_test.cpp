// The reader functions: set-up, source position and seeking, reader fields and
// their null values, tRNS facts, row skipping, the row-selection walk, the
// pre-buffer, and the iCCP probe.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_reader.h"
#include "tests/color/icc_profiles.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"

namespace zv::test {
namespace {

// A reader of onDecodeZPNGInit, destroyed at scope exit.
class Reader {
 public:
  // The tests that go on to read rows keep their PngBytes in a local that outlives the Reader. The
  // others pass a temporary and afterwards only get or set reader fields. Keep to that split in a
  // new test, since row reads go back to the source.
  explicit Reader(const PngBytes& png) {
    ok_ = onDecodeZPNGInit(&reader_, &info_, png.data(), zpng_read_fn,
                           static_cast<uint32_t>(png.size())) == 1;
  }
  ~Reader() { zv::codecs::png_reader_destroy(&reader_, &info_); }
  // The destructor releases both structs, so a copy would release them a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool ok() const { return ok_; }
  ZpngReader reader() const { return reader_; }
  ZpngInfo info() const { return info_; }

 private:
  ZpngReader reader_ = nullptr;
  ZpngInfo info_ = nullptr;
  bool ok_ = false;
};

// Red holds the column, green the row and blue a constant, so a decoded pixel tells where it came
// from: column 5 of row 2 is (5, 2, 7).
PngBytes rows_png(int w, int h) {
  PngFixture f;
  f.width = w;
  f.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int v : {x, y, 7}) f.samples.push_back(static_cast<uint16_t>(v));
    }
  }
  return write_png(&f);
}

// Pins the fallback for each call on a null reader: 0xFFFF for the tRNS facts and the row number,
// -1 for the row-selection state, ~0u for the buffer length, and 0 for the calls that report
// success.
TEST(PngReader, NullReadersGiveTheDocumentedValues) {
  EXPECT_EQ(zpng_get_io_buff_pos(nullptr), 0u);
  EXPECT_EQ(zpng_get_buffer_len(nullptr), ~0u);
  EXPECT_EQ(zpng_get_diff_cur_y(nullptr, nullptr), -1);
  EXPECT_EQ(zpng_get_y_sample(nullptr, nullptr), -1);
  EXPECT_EQ(zpng_get_org_img_curr_y(nullptr, nullptr), -1);
  EXPECT_EQ(zpng_get_pre_buffer_iter(nullptr), nullptr);
  EXPECT_EQ(zpng_get_trans_color_red(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_trans_color_green(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_trans_color_blue(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_trans_color_gray(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_trans_color_index(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_num_trans(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_get_row_number(nullptr, nullptr), 0xFFFF);
  EXPECT_EQ(zpng_is_iccp(nullptr, nullptr), 0);
  EXPECT_EQ(preBufferIterAlloc(nullptr, 4), 0);
  EXPECT_EQ(preBufferIterWrite(nullptr, "abcd", 4), 0);
  EXPECT_EQ(skip_src_rows_count(nullptr, nullptr, 10, 4), 0);
  uint8_t row[4];
  EXPECT_EQ(skip_src_rows(nullptr, row, 1), 0);
  EXPECT_EQ(substituteTranspColor(nullptr, nullptr, row), 0);
  // The setters have no result to compare; the check is that they return at all.
  zpng_set_io_buff_pos(nullptr, 3);
  zpng_set_buffer_len(nullptr, 3);
  zpng_set_y_sample(nullptr, nullptr, 3);
  EXPECT_EQ(getSubImageBufferForZPNG(), 1);
  // Both pointers start as non-null junk so that the reset by the failed call on a null source is
  // visible.
  ZpngReader reader = reinterpret_cast<ZpngReader>(1);
  ZpngInfo info = reinterpret_cast<ZpngInfo>(1);
  EXPECT_EQ(onDecodeZPNGInit(nullptr, &info, "x", nullptr, 0), 0);
  EXPECT_EQ(onDecodeZPNGInit(&reader, &info, nullptr, zpng_read_fn, 10), 0);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(info, nullptr);
}

TEST(PngReader, SourcePositionSeekAndRowSkipping) {
  const PngBytes png = rows_png(6, 9);
  Reader r(png);
  ASSERT_TRUE(r.ok());
  // The reader stops after the header of the first IDAT chunk.
  size_t idat = 8;
  // Here idat is the offset of a chunk's length field, the type sits 4 bytes further, and 12
  // counts length, type and CRC. IHDR has 13 data bytes, so the first step goes from 8 to 33. The
  // loop has no end check and relies on an IDAT being present.
  while (std::memcmp(&png[idat + 4], "IDAT", 4) != 0) {
    idat += 12 + (static_cast<size_t>(png[idat]) << 24 | png[idat + 1] << 16 | png[idat + 2] << 8 | png[idat + 3]);
  }
  EXPECT_EQ(zpng_get_io_buff_pos(r.reader()), idat + 8);
  EXPECT_EQ(zpng_get_buffer_len(r.reader()), png.size());
  EXPECT_EQ(zpng_get_row_number(r.reader(), r.info()), 0);
  std::vector<uint8_t> row(6 * 4);
  EXPECT_EQ(skip_src_rows(r.reader(), row.data(), 2), 1);
  EXPECT_EQ(zpng_get_row_number(r.reader(), r.info()), 2);
  // Two rows are already consumed, so this call leaves source row 2 in the buffer at four bytes
  // per pixel: row[1] is the green of column 0, row[4 * 5] the red of column 5, and row[3] an
  // opaque alpha.
  EXPECT_EQ(skip_src_rows(r.reader(), row.data(), 1), 1);
  EXPECT_EQ(row[1], 2);  // source row 2
  EXPECT_EQ(row[4 * 5], 5);
  EXPECT_EQ(row[3], 255);
  // Seeking a memory source moves the next read.
  const uint32_t pos = zpng_get_io_buff_pos(r.reader());
  // No row is read while the position is 5. The old position goes back first, because libpng would
  // otherwise take signature bytes for image data.
  zpng_seek_buffer_fn(r.reader(), 5);
  EXPECT_EQ(zpng_get_io_buff_pos(r.reader()), 5u);
  zpng_set_io_buff_pos(r.reader(), pos);
  EXPECT_EQ(zpng_get_io_buff_pos(r.reader()), pos);
  // Running off the end of the data is a libpng error, not a stale read.
  zpng_set_buffer_len(r.reader(), pos);
  // Three of the nine rows are read, so six runs to the last one. libpng may already hold
  // compressed bytes for the next rows, and a smaller count might not touch the source.
  EXPECT_EQ(skip_src_rows(r.reader(), row.data(), 6), 0);
}

TEST(PngReader, FileSourceSeeks) {
  const PngBytes png = rows_png(3, 2);
  // mkstemp writes the final name into this array, so it has to be writable.
  char path[] = "/tmp/zv_png_reader_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  close(fd);
  ZpngReader reader = nullptr;
  ZpngInfo info = nullptr;
  // With a null read function and size 0 the third argument is a path, not image bytes.
  ASSERT_EQ(onDecodeZPNGInit(&reader, &info, path, nullptr, 0), 1);
  std::vector<uint8_t> row(3 * 4);
  EXPECT_EQ(skip_src_rows(reader, row.data(), 1), 1);
  zpng_seek_fn(reader, static_cast<uint32_t>(png.size()));  // at the end: the next read fails
  EXPECT_EQ(skip_src_rows(reader, row.data(), 1), 0);
  zv::codecs::png_reader_destroy(&reader, &info);
  EXPECT_EQ(reader, nullptr);
  unlink(path);
}

TEST(PngReader, TransparencyFacts) {
  // Each channel gets a different 16-bit key, so a getter that mixed up channels or scaled to 8
  // bits would show.
  PngFixture keyed = keyed_rgb_row(16, 0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6});
  {
    Reader r(write_png(&keyed));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(zpng_get_trans_color_red(r.reader(), r.info()), 0x1234);
    EXPECT_EQ(zpng_get_trans_color_green(r.reader(), r.info()), 0x5678);
    EXPECT_EQ(zpng_get_trans_color_blue(r.reader(), r.info()), 0x9ABC);
    // A colour key counts as one entry, while a palette counts one per alpha value, hence 3
    // further down.
    EXPECT_EQ(zpng_get_num_trans(r.reader(), r.info()), 1);
  }
  PngFixture gray;
  gray.color_type = PNG_COLOR_TYPE_GRAY;
  gray.trns_key = true;
  gray.key.gray = 77;
  {
    Reader r(write_png(&gray));
    EXPECT_EQ(zpng_get_trans_color_gray(r.reader(), r.info()), 77);
  }
  PngFixture palette;
  palette.color_type = PNG_COLOR_TYPE_PALETTE;
  palette.trns_alpha = {0, 10, 20};
  {
    Reader r(write_png(&palette));
    EXPECT_EQ(zpng_get_num_trans(r.reader(), r.info()), 3);
    EXPECT_EQ(zpng_get_trans_color_index(r.reader(), r.info()), 0);
  }
  PngFixture none;
  {
    Reader r(write_png(&none));
    // An image without tRNS gives 0, which differs from the 0xFFFF of a null reader.
    EXPECT_EQ(zpng_get_num_trans(r.reader(), r.info()), 0);
    EXPECT_EQ(zpng_get_trans_color_red(r.reader(), r.info()), 0);
  }
}

TEST(PngReader, TextChunksAreSkippedUnread) {
  PngFixture f;
  f.text = true;
  const PngBytes png = write_png(&f);
  // Shows that the chunks really are in the file; otherwise the empty text list below would prove
  // nothing.
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    EXPECT_NE(std::search(png.begin(), png.end(), type, type + 4), png.end()) << type;
  }
  Reader r(png);
  ASSERT_TRUE(r.ok());
  png_textp text = nullptr;
  int count = -1;
  EXPECT_EQ(png_get_text(r.reader(), r.info(), &text, &count), 0);
  EXPECT_EQ(count, 0);
  std::vector<uint8_t> out(static_cast<size_t>(f.width) * f.height * 4);
  EXPECT_EQ(decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, out.data(),
                       f.width, f.height, 1, ZPNG_FORMAT_RGBA8888),
            1);
  // The decoder delivers premultiplied pixels, so the straight model is premultiplied before the
  // comparison.
  EXPECT_EQ(out, premultiply(model_rgba(f)));
}

TEST(PngReader, RowSelectionWalk) {
  Reader r(rows_png(2, 2));
  ASSERT_TRUE(r.ok());
  ZpngReader p = r.reader();
  ZpngInfo i = r.info();
  // From the start state of a 10-to-4 resize: drop 1, keep row 1.
  zpng_set_y_sample(p, i, 10);
  zpng_set_org_img_curr_y(p, i, 4);
  // The numbers fit a whole-row count: (10 - 4) / 4 drops 1 row with remainder 2. The output
  // position then moves by two steps of 4 to 12 and the sample position by 10 to 20. The next call
  // gives (20 - 12) / 4 = 2, so source rows 1 and 4 are kept.
  EXPECT_EQ(skip_src_rows_count(p, i, 10, 4), 1);
  EXPECT_EQ(zpng_get_diff_cur_y(p, i), 2);
  EXPECT_EQ(zpng_get_y_sample(p, i), 20);
  EXPECT_EQ(zpng_get_org_img_curr_y(p, i), 12);
  EXPECT_EQ(skip_src_rows_count(p, i, 10, 4), 2);
  // Enlarging 3 to 6: no row fits, the next row is taken.
  zpng_set_y_sample(p, i, 3);
  zpng_set_org_img_curr_y(p, i, 6);
  EXPECT_EQ(skip_src_rows_count(p, i, 3, 6), 0);
  // This is -15. The sample position stays at 3 while the output position moves by 18, from 6 to
  // 24.
  EXPECT_EQ(zpng_get_diff_cur_y(p, i), 3 + 6 - 6 - 18);
  EXPECT_EQ(zpng_get_y_sample(p, i), 3);
  EXPECT_EQ(zpng_get_org_img_curr_y(p, i), 24);
  // An empty source leaves the state alone.
  EXPECT_EQ(skip_src_rows_count(p, i, 0, 6), 0);
  EXPECT_EQ(zpng_get_org_img_curr_y(p, i), 24);
}

TEST(PngReader, PreBuffer) {
  Reader r(rows_png(2, 2));
  ASSERT_TRUE(r.ok());
  uint8_t out[16] = {};
  // Before the first allocation there is no block, so both directions are refused.
  EXPECT_EQ(preBufferIterWrite(r.reader(), "abcd", 4), 0);
  EXPECT_EQ(preBufferIterRead(r.reader(), out, 4), 0);
  ASSERT_EQ(preBufferIterAlloc(r.reader(), 8), 1);
  void* block = zpng_get_pre_buffer_iter(r.reader());
  ASSERT_NE(block, nullptr);
  // A second request succeeds but keeps the first block and its size: the 9-byte write below is
  // refused although 64 were asked for here.
  EXPECT_EQ(preBufferIterAlloc(r.reader(), 64), 1);
  EXPECT_EQ(zpng_get_pre_buffer_iter(r.reader()), block);
  EXPECT_EQ(preBufferIterWrite(r.reader(), "abcdefgh", 8), 1);
  EXPECT_EQ(preBufferIterRead(r.reader(), out, 8), 1);
  EXPECT_EQ(std::memcmp(out, "abcdefgh", 8), 0);
  // Copies larger than the block are refused.
  EXPECT_EQ(preBufferIterWrite(r.reader(), "abcdefghi", 9), 0);
  EXPECT_EQ(preBufferIterRead(r.reader(), out, 16), 0);
}

TEST(PngReader, IccProbe) {
  PngFixture with_icc;
  with_icc.icc = rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara);
  const PngBytes icc_png = write_png(&with_icc);
  PngFixture plain;
  const PngBytes plain_png = write_png(&plain);
  ASSERT_FALSE(icc_png.empty());
  // 7 is a value the probe does not produce here, so it separates "answered 0 or 1" from "left
  // alone".
  int32_t flag = 7;
  parseZPNG_icc(icc_png.data(), static_cast<int32_t>(icc_png.size()), &flag);
  EXPECT_EQ(flag, 1);
  parseZPNG_icc(plain_png.data(), static_cast<int32_t>(plain_png.size()), &flag);
  EXPECT_EQ(flag, 0);
  char path[] = "/tmp/zv_png_icc_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, icc_png.data(), icc_png.size()), static_cast<ssize_t>(icc_png.size()));
  close(fd);
  parseZPNG_icc(path, 0, &flag);
  EXPECT_EQ(flag, 1);
  unlink(path);
  // The flag holds 1 from the last probe and must be reset to show that an unopenable file leaves
  // it untouched.
  flag = 7;
  parseZPNG_icc("/nonexistent/zv.png", 0, &flag);
  EXPECT_EQ(flag, 7);
  // 20 bytes are the signature, the 8-byte chunk header and 4 of the 13 IHDR data bytes.
  parseZPNG_icc(icc_png.data(), 20, &flag);  // truncated inside IHDR
  EXPECT_EQ(flag, 7);
  parseZPNG_icc(icc_png.data(), static_cast<int32_t>(icc_png.size()), nullptr);
}

}  // namespace
}  // namespace zv::test
