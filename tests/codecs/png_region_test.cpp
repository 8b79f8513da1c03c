// PNG region decoding against the whole-image decode: every layout, plain
// and Adam7, every filter type at every snapshot boundary, IDAT chunks down
// to one byte, rectangles at the snapshot rows, the edges and in between at
// several sample sizes; where the snapshots sit and what they hold; that a
// rectangle never reads the image data above its snapshot; index copies;
// the handle's own input copy; concurrent rectangles on one handle.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_row_reader.h"
#include "tests/codecs/png_region_util.h"
#include "tests/common/png_raw_writer.h"

namespace zv::test {
namespace {

struct Layout {
  int color_type;
  int bit_depth;
  bool key;
  bool palette_alpha;
};

const Layout kLayouts[] = {
    {PNG_COLOR_TYPE_GRAY, 1, false, false},      {PNG_COLOR_TYPE_GRAY, 2, true, false},
    {PNG_COLOR_TYPE_GRAY, 4, false, false},      {PNG_COLOR_TYPE_GRAY, 8, true, false},
    {PNG_COLOR_TYPE_GRAY, 16, true, false},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, {PNG_COLOR_TYPE_RGB, 8, false, false},
    {PNG_COLOR_TYPE_RGB, 8, true, false},        {PNG_COLOR_TYPE_RGB, 16, true, false},
    {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    {PNG_COLOR_TYPE_PALETTE, 1, false, false},   {PNG_COLOR_TYPE_PALETTE, 4, false, true},
    {PNG_COLOR_TYPE_PALETTE, 8, false, true},
};

PngFixture layout_fixture(const Layout& l, int w, int h, bool adam7, uint32_t seed) {
  PngFixture f;
  f.width = w;
  f.height = h;
  f.color_type = l.color_type;
  f.bit_depth = l.bit_depth;
  f.interlaced = adam7;
  fill_png_palette(&f);
  if (l.color_type == PNG_COLOR_TYPE_PALETTE && l.bit_depth == 8) f.palette.resize(200);  // indexes past it
  fill_png_samples(&f, seed);
  if (l.key) {
    f.trns_key = true;
    f.key.gray = f.key.red = f.samples[0];
    if (l.color_type == PNG_COLOR_TYPE_RGB) {
      f.key.green = f.samples[1];
      f.key.blue = f.samples[2];
    }
  }
  if (l.palette_alpha) {
    for (size_t i = 0; i < f.palette.size() / 2 + 1; ++i) f.trns_alpha.push_back(static_cast<uint8_t>(i * 53));
  }
  return f;
}

// Rectangles at and around the snapshot rows, the edges and in between.
std::vector<Region> plain_regions(int w, int h) {
  return {{0, 0, w, h, 1},        {3, 250, 11, 10, 1},       {0, 254, w, 1, 1},
          {5, 590, w - 5, h - 590, 1}, {w - 1, h - 1, 1, 1, 1}, {1, 100, w - 2, 60, 2},
          {2, 253, w - 4, 300, 3}, {0, 0, w, h, 4},           {4, 500, 9, h - 500, 7},
          {10, 20, 9, 40, 2},      {11, 20, 8, 41, 2}};
}

std::vector<Region> adam7_regions(int w, int h) {
  return {{0, 0, w, h, 1},           {3, 2030, 11, 10, 1},      {0, 2032, w, 1, 1},
          {5, h - 11, w - 5, 11, 1}, {w - 1, h - 1, 1, 1, 1},   {1, 1015, w - 3, 20, 2},
          {2, 507, w - 6, 600, 3},   {0, 0, w, h, 5},           {6, 1500, 9, h - 1500, 4}};
}

TEST(PngRegion, RectanglesEqualTheCropOfTheWholeDecode) {
  uint32_t seed = 1;
  for (const Layout& l : kLayouts) {
    for (bool adam7 : {false, true}) {
      const int w = adam7 ? 21 : 19, h = adam7 ? 2111 : 613;
      PngFixture f = layout_fixture(l, w, h, adam7, seed++);
      RawPngOptions o;
      o.filter_offset = static_cast<int>(seed % 5);
      o.idat_chunk = 37 + seed % 50;
      o.empty_chunks = (seed & 1) != 0;
      const PngBytes png = write_png_raw(&f, o);
      SCOPED_TRACE(png_fixture_name(f));
      for (int32_t format : {ZPNG_FORMAT_RGBA8888, ZPNG_FORMAT_BGRA8888}) {
        SCOPED_TRACE(format);
        const PngBytes full = whole_decode(png, w, h, format);
        ASSERT_FALSE(full.empty());
        RegionHandle handle = index_memory(png, format);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(handle->width, static_cast<uint32_t>(w));
        for (const Region& r : adam7 ? adam7_regions(w, h) : plain_regions(w, h)) {
          if (!region_matches(handle.get(), full, r, adam7)) break;
        }
      }
    }
  }
}

// Sample 2 on rows 0 .. 99: output rows from source rows 1, 3, ... 97 and
// then 98 (plain) or 99 (Adam7); columns from x = 10, width 20: 11, 13, ...
// 29; from x = 11: 12, 14, ... 28, the tenth output pixel left as it was.
TEST(PngRegion, SampleTwoTakesTheDocumentedRowsAndColumns) {
  for (bool adam7 : {false, true}) {
    SCOPED_TRACE(adam7 ? "adam7" : "plain");
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 40, 120, adam7, 31);
    const PngBytes png = write_png_raw(&f);
    const PngBytes full = whole_decode(png, 40, 120, ZPNG_FORMAT_RGBA8888);
    RegionHandle handle = index_memory(png);
    ASSERT_NE(handle, nullptr);
    std::vector<int> rows;
    for (int r = 1; r <= 97; r += 2) rows.push_back(r);
    rows.push_back(adam7 ? 99 : 98);
    for (int x : {10, 11}) {
      SCOPED_TRACE(x);
      int32_t result = 0;
      const PngBytes got = decode_region(handle.get(), {x, 0, 20, 100, 2}, &result, 0x5C);
      ASSERT_EQ(result, 1);
      ASSERT_EQ(got.size(), 50u * 10 * 4);
      for (size_t i = 0; i < rows.size(); ++i) {
        for (int k = 0; k < 10; ++k) {
          const uint8_t* px = &got[(i * 10 + k) * 4];
          if (x == 11 && k == 9) {
            EXPECT_EQ(PngBytes(px, px + 4), PngBytes(4, 0x5C)) << "row " << i;
            continue;
          }
          const uint8_t* want = &full[(static_cast<size_t>(rows[i]) * 40 + (x + 1 + 2 * k)) * 4];
          ASSERT_EQ(PngBytes(px, px + 4), PngBytes(want, want + 4)) << "output " << i << "," << k;
        }
      }
    }
  }
}

// The straight pixels libpng decodes equal the model of the samples: the
// raw writer's files are what they claim to be.
TEST(PngRegion, RawWriterFilesDecodeInLibpng) {
  for (const Layout& l : kLayouts) {
    for (bool adam7 : {false, true}) {
      PngFixture f = layout_fixture(l, 13, 40, adam7, 99);
      RawPngOptions o;
      o.idat_chunk = 5;
      const PngBytes png = write_png_raw(&f, o);
      SCOPED_TRACE(png_fixture_name(f));
      EXPECT_EQ(first_difference(libpng_rgba(png, 13, 40), model_rgba(f), 4), "");
    }
  }
}

const codecs::zpng_index* index_of(const RegionHandle& h) {
  const codecs::ZPNGRowReader* rr = codecs::row_reader_of(h->reader);
  return rr != nullptr ? rr->index : nullptr;
}

// Plain images: an entry every 254 rows, each holding the stored (unfiltered)
// scanline above its row, filter byte first; the first holds zeros.
TEST(PngRegion, PlainEntriesSitEvery254RowsAndHoldTheRowAbove) {
  for (int h : {254, 255, 600}) {
    SCOPED_TRACE(h);
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB, 8, false, false}, 9, h, false, 5);
    RawPngOptions o;
    o.idat_chunk = 64;
    RawPng raw = make_raw_png(&f, o);
    RegionHandle handle = index_memory(join_png(raw));
    ASSERT_NE(handle, nullptr);
    const codecs::zpng_index* index = index_of(handle);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->count[0], static_cast<uint32_t>((h + 253) / 254));
    EXPECT_EQ(index->step[0], 254u);
    const std::vector<uint8_t> rows = pack_png_rows(&f);
    const size_t row_bytes = png_row_bytes(f);
    for (uint32_t e = 0; e < index->count[0]; ++e) {
      const uint8_t* prev = index->entries[0][e]->previous_row;
      if (e == 0) {
        EXPECT_EQ(std::vector<uint8_t>(prev, prev + row_bytes + 1), std::vector<uint8_t>(row_bytes + 1, 0));
        continue;
      }
      const size_t above = e * 254 - 1;
      EXPECT_EQ(prev[0], raw.filtered[above * (row_bytes + 1)]) << "entry " << e;
      EXPECT_EQ(first_difference(prev + 1, rows.data() + above * row_bytes, row_bytes), "")
          << "entry " << e;
    }
  }
}

TEST(PngRegion, Adam7EntriesSitEvery254ScanlinesOfEachPass) {
  PngFixture f = layout_fixture({PNG_COLOR_TYPE_GRAY, 8, false, false}, 17, 2100, true, 3);
  RegionHandle handle = index_memory(write_png_raw(&f));
  ASSERT_NE(handle, nullptr);
  const codecs::zpng_index* index = index_of(handle);
  ASSERT_NE(index, nullptr);
  const uint32_t steps[7] = {2032, 2032, 2032, 1016, 1016, 508, 508};
  const uint32_t counts[7] = {2, 2, 2, 3, 3, 5, 5};
  for (int p = 0; p < 7; ++p) {
    EXPECT_EQ(index->step[p], steps[p]) << "pass " << p;
    EXPECT_EQ(index->count[p], counts[p]) << "pass " << p;
  }
}

// A reader of its own with a copy of the handle's index: positioning at a
// row resumes at the entry at or before it, and the rows read from there are
// libpng's.
TEST(PngRegion, IndexCopyResumesAtTheEntryAtOrBeforeTheRow) {
  struct Case {
    bool adam7;
    int height;
    int row;
    int resumes_at;
  };
  const Case cases[] = {{false, 600, 590, 508}, {false, 600, 253, 0}, {false, 600, 254, 254},
                        {true, 3100, 3000, 2032}, {true, 3100, 2031, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + (c.adam7 ? " adam7 row " : " row ") + std::to_string(c.row));
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 11, c.height, c.adam7, 8);
    RawPngOptions o;
    o.idat_chunk = 200;
    const PngBytes png = write_png_raw(&f, o);
    const PngBytes straight = libpng_rgba(png, f.width, f.height);
    RegionHandle handle = index_memory(png);
    ASSERT_NE(handle, nullptr);
    ZpngReader reader = nullptr;
    ZpngInfo info = nullptr;
    ASSERT_EQ(onDecodeZPNGInit(&reader, &info, png.data(), zpng_read_fn, static_cast<uint32_t>(png.size())), 1);
    ASSERT_EQ(zpng_read_update_info(reader, info), 1);
    ASSERT_EQ(zpng_get_instance(reader, handle->reader), 1);
    codecs::ZPNGRowReader* rr = codecs::row_reader_of(reader);
    ASSERT_NE(rr, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * 4 * 8, 0);
    // Eight image rows from the requested one, all passes.
    // As a rectangle decode does, every pass resumes where pass 0 did.
    int32_t at = c.row;
    for (int pass = 0; pass < (c.adam7 ? 7 : 1); ++pass) {
      ASSERT_EQ(zpng_configure_decoder(reader, &at, pass), 1);
      EXPECT_EQ(at, c.resumes_at);
      while (static_cast<int>(rr->row_number) < c.row) ASSERT_TRUE(codecs::read_row(rr, nullptr));
      for (int k = 0; k < 8 && c.row + k < c.height; ++k) {
        ASSERT_TRUE(codecs::read_row(rr, row.data() + static_cast<size_t>(k) * f.width * 4));
      }
    }
    const size_t n = static_cast<size_t>(std::min(8, c.height - c.row)) * f.width * 4;
    EXPECT_EQ(first_difference(row.data(), straight.data() + static_cast<size_t>(c.row) * f.width * 4, n, 4), "");
    zpng_destroy_read_struct(&reader, &info, nullptr);
    EXPECT_EQ(reader, nullptr);
  }
}

// The exported row operations on a reader of its own: positioned at an
// entry, the image data it inflates is the filtered scanlines from that row
// on; the source positioning alone, a reader without a seek function and a
// reader of another kind fail cleanly.
TEST(PngRegion, ExportedRowOperationsReadTheStoredScanlines) {
  PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB, 8, false, false}, 10, 600, false, 17);
  RawPngOptions o;
  o.idat_chunk = 150;
  const RawPng raw = make_raw_png(&f, o);
  const PngBytes png = join_png(raw);
  RegionHandle handle = index_memory(png);
  ASSERT_NE(handle, nullptr);
  const codecs::zpng_index_entry* entry = index_of(handle)->entries[0][1];
  ZpngReader reader = nullptr;
  ZpngInfo info = nullptr;
  ASSERT_EQ(onDecodeZPNGInit(&reader, &info, png.data(), zpng_read_fn, static_cast<uint32_t>(png.size())), 1);
  EXPECT_EQ(zpng_read_IDAT_data(reader, nullptr, 0), 0);  // no row reader yet
  ASSERT_EQ(zpng_read_update_info(reader, info), 1);
  ASSERT_EQ(zpng_get_instance(reader, handle->reader), 1);
  EXPECT_EQ(zpng_get_instance(reader, nullptr), 0);
  EXPECT_EQ(png_set_interlaced_pass(reader, 0), 10u);
  EXPECT_EQ(png_set_interlaced_pass(reader, 1), 0u);  // a plain image has one pass
  const size_t line = 10 * 3 + 1;
  std::vector<uint8_t> got(line * 3);
  int32_t row = 300;
  ASSERT_EQ(zpng_configure_decoder(reader, &row, 0), 1);
  EXPECT_EQ(row, 254);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(zpng_read_IDAT_data(reader, got.data() + k * line, static_cast<uint32_t>(line)), 1);
    ASSERT_EQ(zpng_read_finish_row(reader), 1);
  }
  EXPECT_EQ(first_difference(got.data(), raw.filtered.data() + 254 * line, got.size()), "");
  // The positioning alone, from the same entry, over a fresh stream state.
  ASSERT_EQ(zpng_configure_decoder(reader, &row, 0), 1);
  ASSERT_EQ(zpng_set_read_offset(reader, entry->chunk_offset, entry->bytes_left), 1);
  ASSERT_EQ(zpng_read_IDAT_data(reader, got.data(), static_cast<uint32_t>(line)), 1);
  EXPECT_EQ(first_difference(got.data(), raw.filtered.data() + 254 * line, line), "");
  EXPECT_EQ(zpng_set_read_offset(reader, entry->chunk_offset + 1, 0), 0);  // no chunk there
  // Raw source reads from an absolute offset: the signature.
  ASSERT_EQ(zpng_seek_data(reader, 0), 1);
  uint8_t signature[8] = {};
  ASSERT_EQ(zpng_read_data(reader, signature, 8), 1);
  EXPECT_EQ(first_difference(signature, png.data(), 8), "");
  EXPECT_EQ(zpng_read_data(reader, signature, static_cast<uint32_t>(png.size())), 0);  // past the end
  zpng_set_seek_fn(reader, nullptr);
  EXPECT_EQ(zpng_seek_data(reader, 0), 0);
  EXPECT_EQ(zpng_configure_decoder(reader, &row, 0), 0);
  zpng_destroy_read_struct(&reader, &info, nullptr);
  EXPECT_EQ(info, nullptr);
  // A plain libpng reader has no row reader and no index.
  ZpngReader plain = zpng_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  uint8_t* scratch = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(zpng_build_index(plain, &scratch), 0);
  EXPECT_EQ(scratch, nullptr);
  EXPECT_EQ(zpng_configure_decoder(plain, &row, 0), 0);
  EXPECT_EQ(png_opt_crc_finish(plain, 4), 0);
  EXPECT_EQ(zpng_read_finish_IDAT(plain), 0);
  zpng_destroy_read_struct(&plain, nullptr, nullptr);
  EXPECT_EQ(plain, nullptr);
}

// One-byte IDAT chunks leave most snapshots at the end of a chunk (no bytes
// left: the resume reads that chunk's CRC and the next header); one large
// chunk leaves them inside it (the resumed chunk's CRC never matches).
TEST(PngRegion, ResumesAtAChunkEndAndInsideAChunk) {
  for (size_t chunk : {size_t{1}, size_t{0}}) {
    SCOPED_TRACE(chunk);
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB, 8, false, false}, 23, 700, false, 4);
    RawPngOptions o;
    o.idat_chunk = chunk;
    const PngBytes png = write_png_raw(&f, o);
    RegionHandle handle = index_memory(png);
    ASSERT_NE(handle, nullptr);
    const codecs::zpng_index* index = index_of(handle);
    ASSERT_NE(index, nullptr);
    for (uint32_t e = 1; e < index->count[0]; ++e) {
      const uint32_t left = index->entries[0][e]->bytes_left;
      EXPECT_TRUE(chunk == 1 ? left == 0 : left > 0) << "entry " << e << ": " << left << " bytes left";
    }
    const PngBytes full = whole_decode(png, 23, 700, ZPNG_FORMAT_RGBA8888);
    for (const Region& r : {Region{0, 254, 23, 10, 1}, Region{2, 600, 20, 100, 1}, Region{0, 509, 23, 190, 3}}) {
      region_matches(handle.get(), full, r, false);
    }
  }
}

std::string temp_png(const PngBytes& png) {
  char path[] = "/tmp/zv_png_region_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  close(fd);
  return path;
}

// A handle on a path reads the file again for every rectangle: wiping the
// image data above a snapshot leaves the rectangles below it intact and
// breaks those above it.
TEST(PngRegion, RectanglesNeverReadTheImageDataAboveTheirSnapshot) {
  struct Case {
    bool adam7;
    int height;
    Region below, above;
  };
  const Case cases[] = {{false, 613, {3, 590, 12, 23, 1}, {0, 300, 5, 5, 1}},
                        {true, 2111, {3, 2040, 12, 71, 1}, {0, 1000, 5, 5, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adam7 ? "adam7" : "plain");
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB, 8, false, false}, 17, c.height, c.adam7, 6);
    RawPngOptions o;
    o.idat_chunk = 300;
    PngBytes png = write_png_raw(&f, o);
    const PngBytes full = whole_decode(png, 17, c.height, ZPNG_FORMAT_RGBA8888);
    const std::string path = temp_png(png);
    RegionHandle from_path(onBuildTileIndexZPNG(path.c_str(), 0, nullptr, ZPNG_FORMAT_RGBA8888));
    ASSERT_NE(from_path, nullptr);
    EXPECT_EQ(from_path->size, 0u);
    EXPECT_STREQ(static_cast<const char*>(from_path->source), path.c_str());
    ASSERT_TRUE(region_matches(from_path.get(), full, c.above, c.adam7));
    // The last entry of pass 0 is the earliest the lower rectangle needs.
    const codecs::zpng_index* index = index_of(from_path);
    ASSERT_NE(index, nullptr);
    const uint32_t first_idat = index->idat_position;
    const uint32_t keep_from = index->entries[0][index->count[0] - 1]->chunk_offset;
    ASSERT_LT(first_idat + 8, keep_from);
    std::fill(png.begin() + first_idat + 8, png.begin() + keep_from, 0xEE);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
    std::fclose(file);
    region_matches(from_path.get(), full, c.below, c.adam7);
    int32_t result = -1;
    decode_region(from_path.get(), c.above, &result);
    EXPECT_EQ(result, 0);
    unlink(path.c_str());
  }
}

// The handle decodes from its own copy of a memory input.
TEST(PngRegion, HandleKeepsItsOwnCopyOfTheInput) {
  PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 15, 300, false, 2);
  auto png = std::make_unique<PngBytes>(write_png_raw(&f));
  const PngBytes full = whole_decode(*png, 15, 300, ZPNG_FORMAT_RGBA8888);
  RegionHandle handle = index_memory(*png);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->source, handle->buffer_copy);
  EXPECT_EQ(handle->size, png->size());
  // The handle's reader reads the copy too, not the caller's bytes.
  EXPECT_EQ(codecs::png_reader_fields(handle->reader)->buffer, handle->buffer_copy);
  std::fill(png->begin(), png->end(), 0);
  png.reset();
  region_matches(handle.get(), full, {1, 260, 13, 40, 1}, false);
}

// Rectangles from several threads on one handle, plain and Adam7.
TEST(PngRegion, ConcurrentRectanglesOnOneHandle) {
  for (bool adam7 : {false, true}) {
    SCOPED_TRACE(adam7 ? "adam7" : "plain");
    const int w = 33, h = adam7 ? 2200 : 900;
    PngFixture f = layout_fixture({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, w, h, adam7, 12);
    RawPngOptions o;
    o.idat_chunk = 700;
    const PngBytes png = write_png_raw(&f, o);
    const PngBytes full = whole_decode(png, w, h, ZPNG_FORMAT_RGBA8888);
    RegionHandle handle = index_memory(png);
    ASSERT_NE(handle, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        uint32_t s = 77u + static_cast<uint32_t>(t);
        for (int k = 0; k < 6; ++k) {
          s = s * 1664525u + 1013904223u;
          const int y = static_cast<int>((s >> 8) % static_cast<uint32_t>(h - 40));
          const int x = static_cast<int>((s >> 4) % 8u);
          const Region r{x, y, w - x - 3, 40, 1 + static_cast<int>(s % 3)};
          int32_t result = 0;
          const PngBytes got = decode_region(handle.get(), r, &result);
          if (result != 1 || got != expected_region(full, w, h, r, adam7, 0x5C)) failures += 1;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
  }
}

}  // namespace
}  // namespace zv::test
