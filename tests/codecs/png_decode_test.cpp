// Whole-image PNG decodes against libpng's own decode and the sample model:
// every colour type and bit depth, tRNS, Adam7, odd sizes and 1x1, to each
// output format, from memory and from a file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "zorvi/zpng_decode.h"

namespace zv::test {
namespace {

struct Shape {
  int color_type;
  int bit_depth;
  enum { kNone, kKey, kPaletteAlpha } trns;
};

std::vector<PngFixture> every_layout() {
  const Shape shapes[] = {
      {PNG_COLOR_TYPE_GRAY, 1, Shape::kNone},       {PNG_COLOR_TYPE_GRAY, 2, Shape::kNone},
      {PNG_COLOR_TYPE_GRAY, 4, Shape::kNone},       {PNG_COLOR_TYPE_GRAY, 8, Shape::kNone},
      {PNG_COLOR_TYPE_GRAY, 16, Shape::kNone},      {PNG_COLOR_TYPE_GRAY, 1, Shape::kKey},
      {PNG_COLOR_TYPE_GRAY, 4, Shape::kKey},        {PNG_COLOR_TYPE_GRAY, 8, Shape::kKey},
      {PNG_COLOR_TYPE_GRAY, 16, Shape::kKey},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, Shape::kNone},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 16, Shape::kNone}, {PNG_COLOR_TYPE_RGB, 8, Shape::kNone},
      {PNG_COLOR_TYPE_RGB, 16, Shape::kNone},       {PNG_COLOR_TYPE_RGB, 8, Shape::kKey},
      {PNG_COLOR_TYPE_RGB, 16, Shape::kKey},        {PNG_COLOR_TYPE_RGB_ALPHA, 8, Shape::kNone},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16, Shape::kNone}, {PNG_COLOR_TYPE_PALETTE, 1, Shape::kNone},
      {PNG_COLOR_TYPE_PALETTE, 2, Shape::kPaletteAlpha}, {PNG_COLOR_TYPE_PALETTE, 4, Shape::kNone},
      {PNG_COLOR_TYPE_PALETTE, 8, Shape::kNone},    {PNG_COLOR_TYPE_PALETTE, 8, Shape::kPaletteAlpha},
  };
  // Small sizes leave Adam7 passes empty.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {1, 9}, {13, 7}, {33, 17}};
  std::vector<PngFixture> out;
  for (const Shape& s : shapes) {
    for (auto [w, h] : sizes) {
      for (bool adam7 : {false, true}) {
        PngFixture f;
        f.width = w;
        f.height = h;
        f.color_type = s.color_type;
        f.bit_depth = s.bit_depth;
        f.interlaced = adam7;
        f.idat_bytes = 64;  // many IDAT chunks
        fill_png_palette(&f);
        fill_png_samples(&f, static_cast<uint32_t>(w * 31 + s.bit_depth));
        if (s.trns == Shape::kKey) {
          // The key is a sample value that occurs, so some pixels match.
          const int ch = png_channels(f.color_type);
          f.trns_key = true;
          f.key.gray = f.key.red = f.samples[0];
          if (ch >= 3) {
            f.key.green = f.samples[1];
            f.key.blue = f.samples[2];
          }
        }
        if (s.trns == Shape::kPaletteAlpha) {
          // Shorter than the palette: later entries are opaque.
          for (size_t i = 0; i + 1 < f.palette.size() || i == 0; ++i) {
            f.trns_alpha.push_back(static_cast<uint8_t>(i == 0 ? 0 : i * 97 % 256));
          }
        }
        out.push_back(f);
      }
    }
  }
  return out;
}

PngBytes to_format(const PngBytes& final_rgba, int32_t format) {
  if (format == ZPNG_FORMAT_BGRA8888) return swap_red_blue(final_rgba);
  if (format == ZPNG_FORMAT_RGB565) return rgba_to_rgb565_bytes(final_rgba);
  return final_rgba;
}

size_t pixel_bytes(int32_t format) { return format == ZPNG_FORMAT_RGB565 ? 2 : 4; }

PngBytes decode_memory(const PngBytes& png, int w, int h, int sample, int32_t format,
                       int32_t* result, uint8_t fill = 0x5C) {
  GuardedBuffer out(static_cast<size_t>(w) * h * pixel_bytes(format), fill);
  *result = decodeZPNG(png.data(), static_cast<uint32_t>(png.size()), zpng_read_fn, out.data(), w,
                       h, sample, format);
  EXPECT_TRUE(out.intact()) << out.damage();
  return out.contents();
}

// Source rows of the nearest-row walk, simulated step by step over its
// accumulators; the last output row takes the row after the previous one.
std::vector<int> walk_rows(int src, int dst) {
  std::vector<int> rows;
  int64_t y_acc = src, o_acc = dst;
  int consumed = 0;
  for (int j = 0; j < dst; ++j) {
    int drop = 0;
    bool found = false;
    for (int i = 0; i < src && !found; ++i) {
      const int64_t v = y_acc - o_acc - static_cast<int64_t>(i) * dst;
      if (v >= 0 && v < dst) {
        y_acc += src;
        o_acc += static_cast<int64_t>(i + 1) * dst;
        drop = i;
        found = true;
      }
    }
    if (!found) o_acc += static_cast<int64_t>(src) * dst;
    if (j == dst - 1) drop = 0;
    if (consumed + drop + 1 > src) break;
    consumed += drop;
    rows.push_back(consumed++);
  }
  return rows;
}

// Source column of output column k.
int chosen_column(int k, int src_w, int dst_w, int sample) {
  if (sample > 1) {
    const int step = std::min(sample, src_w);
    return (src_w > step ? step / 2 : src_w / 2) + k * step;
  }
  return (k * src_w + src_w / 2) / dst_w;
}

// Source rows of a decode at another size (shrinking).
std::vector<int> chosen_rows(int src_h, int dst_h, int sample) {
  if (sample <= 1) return walk_rows(src_h, dst_h);
  const int step = std::min(sample, src_h);
  std::vector<int> rows;
  for (int j = 0; j + 1 < dst_h; ++j) rows.push_back((j + 1) * step - 1);
  rows.push_back(rows.empty() ? 0 : rows.back() + 1);
  return rows;
}

// The final 1:1 image reduced the way the decoder chooses rows and columns.
PngBytes scaled_reference(const PngBytes& full, int src_w, int src_h, int dst_w, int dst_h,
                          int sample) {
  PngBytes out(static_cast<size_t>(dst_w) * dst_h * 4);
  const std::vector<int> rows = chosen_rows(src_h, dst_h, sample);
  for (int j = 0; j < dst_h; ++j) {
    for (int k = 0; k < dst_w; ++k) {
      const size_t from = (static_cast<size_t>(rows[j]) * src_w + chosen_column(k, src_w, dst_w, sample)) * 4;
      std::copy(&full[from], &full[from] + 4, &out[(static_cast<size_t>(j) * dst_w + k) * 4]);
    }
  }
  return out;
}

TEST(PngDecode, EveryLayoutOneToOneEqualsLibpng) {
  for (PngFixture f : every_layout()) {
    const PngBytes png = write_png(&f);
    ASSERT_FALSE(png.empty()) << png_fixture_name(f);
    const PngBytes model = model_rgba(f);
    const PngBytes reference = libpng_rgba(png, f.width, f.height);
    // The fixture means what the model says, as libpng reads it.
    ASSERT_EQ(first_difference(reference, model, 4), "") << png_fixture_name(f);
    const PngBytes final_rgba = premultiply(reference);
    for (int32_t format : {ZPNG_FORMAT_RGBA8888, ZPNG_FORMAT_BGRA8888, ZPNG_FORMAT_RGB565}) {
      SCOPED_TRACE(png_fixture_name(f) + " format " + std::to_string(format));
      int32_t result = 0;
      // The sample size does not matter at the image's own size.
      const PngBytes got = decode_memory(png, f.width, f.height, 4, format, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(first_difference(got, to_format(final_rgba, format), pixel_bytes(format)), "");
    }
    // Half size (rounded down, as callers ask), every second row and column
    // or the nearest ones.
    const int w = std::max(1, f.width / 2), h = std::max(1, f.height / 2);
    if (w == f.width && h == f.height) continue;
    for (int sample : {1, 2}) {
      SCOPED_TRACE(png_fixture_name(f) + " half size, sample " + std::to_string(sample));
      int32_t result = 0;
      const PngBytes got = decode_memory(png, w, h, sample, ZPNG_FORMAT_RGBA8888, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(first_difference(got, scaled_reference(final_rgba, f.width, f.height, w, h, sample), 4), "");
    }
  }
}

TEST(PngDecode, FileSourceEqualsMemorySource) {
  PngFixture f;
  f.width = 29;
  f.height = 11;
  f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  const PngBytes png = write_png(&f);
  char path[] = "/tmp/zv_png_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  close(fd);
  for (auto [w, h, sample] : {std::tuple{29, 11, 1}, {14, 5, 2}, {10, 4, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    int32_t from_memory = 0;
    const PngBytes want = decode_memory(png, w, h, sample, ZPNG_FORMAT_RGBA8888, &from_memory);
    GuardedBuffer out(static_cast<size_t>(w) * h * 4, 0x5C);
    EXPECT_EQ(decodeZPNG(path, 0, nullptr, out.data(), w, h, sample, ZPNG_FORMAT_RGBA8888), 1);
    EXPECT_EQ(from_memory, 1);
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(first_difference(out.contents(), want, 4), "");
  }
  unlink(path);
}

// Each pixel names its own position: R = x, G = y (sizes below 256).
PngBytes position_png(int w, int h, bool adam7) {
  PngFixture f;
  f.width = w;
  f.height = h;
  f.interlaced = adam7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      f.samples.push_back(static_cast<uint16_t>(x));
      f.samples.push_back(static_cast<uint16_t>(y));
      f.samples.push_back(200);
    }
  }
  return write_png(&f);
}

struct SizeCase {
  const char* what;
  int src_w, src_h, dst_w, dst_h, sample;
  std::vector<int> rows;  // expected source rows; empty: from walk_rows
  std::vector<int> cols;  // expected source columns of the first pixels
};

TEST(PngDecode, RowAndColumnChoiceAtAnotherSize) {
  const SizeCase cases[] = {
      {"2:1 with sample 2 takes row 1 and column 1 first", 40, 20, 20, 10, 2,
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 18}, {1, 3, 5}},
      {"100 rows by 2: rows 1, 3 .. 97, then 98", 6, 100, 3, 50, 2, {}, {1, 3, 5}},
      {"resize 10 to 4 rows: 1, 4, 6, 7", 10, 10, 4, 4, 1, {1, 4, 6, 7}, {1, 3, 6, 8}},
      {"2:1 with sample 1 resizes", 40, 20, 20, 10, 1, {}, {1, 3, 5}},
      {"resize 37x23 to 11x7", 37, 23, 11, 7, 1, {}, {1, 5, 8, 11}},
      {"resize 255x3 to 254x2", 255, 3, 254, 2, 1, {}, {0, 1, 2}},
      {"sample 3 on 7x7 to 2x2", 7, 7, 2, 2, 3, {2, 3}, {1, 4}},
      {"sample above the size", 5, 4, 1, 1, 8, {0}, {2}},
  };
  for (const SizeCase& c : cases) {
    for (bool adam7 : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (adam7 ? " adam7" : ""));
      const PngBytes png = position_png(c.src_w, c.src_h, adam7);
      int32_t result = 0;
      const PngBytes got =
          decode_memory(png, c.dst_w, c.dst_h, c.sample, ZPNG_FORMAT_RGBA8888, &result);
      ASSERT_EQ(result, 1);
      const std::vector<int> rows = chosen_rows(c.src_h, c.dst_h, c.sample);
      if (!c.rows.empty()) {
        EXPECT_EQ(rows, c.rows);
      }
      ASSERT_EQ(static_cast<int>(rows.size()), c.dst_h);
      for (int j = 0; j < c.dst_h; ++j) {
        const uint8_t* row = &got[static_cast<size_t>(j) * c.dst_w * 4];
        for (int k = 0; k < c.dst_w; ++k) {
          const int want_x = chosen_column(k, c.src_w, c.dst_w, c.sample);
          if (k < static_cast<int>(c.cols.size())) {
            EXPECT_EQ(want_x, c.cols[k]);
          }
          ASSERT_EQ(row[4 * k + 1], rows[j]) << "output row " << j << " column " << k;
          ASSERT_EQ(row[4 * k], want_x) << "output row " << j << " column " << k;
          ASSERT_EQ(row[4 * k + 3], 255);
        }
      }
    }
  }
}

TEST(PngDecode, SampledRowsNeverPassTheRequestedWidth) {
  // 103 columns by 4 give 26 columns; a caller asking for 103 / 4 = 25 gets
  // 25 of them and nothing is written past its rows.
  const PngBytes png = position_png(103, 9, false);
  int32_t result = 0;
  const PngBytes got = decode_memory(png, 25, 2, 4, ZPNG_FORMAT_RGBA8888, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(got[4 * 24], 2 + 24 * 4);
  EXPECT_EQ(got[25 * 4 + 1], 4);  // row 2 of the second output row (the last: previous + 1)
}

TEST(PngDecode, EnlargingStopsWhenTheSourceRowsRunOut) {
  // Rows the source cannot serve stay as they were.
  const PngBytes png = position_png(4, 3, false);
  int32_t result = 0;
  const PngBytes got = decode_memory(png, 8, 6, 1, ZPNG_FORMAT_RGBA8888, &result, 0x5C);
  EXPECT_EQ(result, 1);
  const std::vector<int> rows = walk_rows(3, 6);
  ASSERT_LT(rows.size(), 6u);
  for (size_t j = rows.size(); j < 6; ++j) EXPECT_EQ(got[j * 8 * 4], 0x5C) << "row " << j;
}

}  // namespace
}  // namespace zv::test
