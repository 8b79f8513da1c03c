// PNG region decoding of damaged files and bad requests: what fails the
// index build, what is only a warning (the rectangles then equal those of
// the intact file), damage below a snapshot, rectangles outside the image,
// requests that write nothing, and allocation failures at every step.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/png_row_reader.h"
#include "frame/os_wrappers.h"
#include "tests/codecs/png_region_util.h"
#include "tests/common/png_raw_writer.h"

namespace zv::test {
namespace {

// 600 rows give index entries at rows 0, 254 and 508. An RGB scanline is 1 + 40 * 3 = 121 bytes.
constexpr int kW = 40, kH = 600;

PngFixture base_fixture() {
  PngFixture f;
  f.width = kW;
  f.height = kH;
  f.color_type = PNG_COLOR_TYPE_RGB;
  fill_png_samples(&f, 21);
  return f;
}

// Small chunks spread the image data over many IDATs; the damage cases reach up to three chunks
// past the first, so at least four are needed.
RawPngOptions base_options() {
  RawPngOptions o;
  o.idat_chunk = 512;
  return o;
}

// Returns the chunk count when there is no IDAT. The callers index with the result unchecked, so
// they need a file that has one.
size_t first_idat(const RawPng& raw) {
  for (size_t i = 0; i < raw.chunks.size(); ++i) {
    if (raw.chunks[i].type == "IDAT") return i;
  }
  return raw.chunks.size();
}

// The chunks again around a changed zlib stream.
void replace_idat(RawPng* raw, const std::vector<uint8_t>& zlib, const RawPngOptions& o) {
  // Old IDAT chunks are dropped and the new ones go in just before IEND, the other chunks keeping
  // their order. Without an IEND the new data would not be inserted. raw->filtered is left as it
  // was and no longer has to match the stream.
  std::vector<PngChunk> chunks;
  for (const PngChunk& c : raw->chunks) {
    if (c.type == "IEND") {
      for (PngChunk& d : idat_chunks(zlib, o)) chunks.push_back(std::move(d));
    }
    if (c.type != "IDAT") chunks.push_back(c);
  }
  raw->chunks = std::move(chunks);
  raw->zlib = zlib;
}

// One way to spoil an intact file. The warnings value is compared only when builds is true, since
// a failed build leaves no handle to ask.
struct Damage {
  const char* name;
  std::function<void(RawPng*)> apply;
  bool builds;        // only a warning: the index builds and the rectangles are intact
  uint32_t warnings;  // what the build noted (PngRowWarning bits)
};

TEST(PngRegionBadInput, DamagedImageDataFailsTheBuildOrIsOnlyAWarning) {
  const RawPngOptions o = base_options();
  const std::vector<Damage> cases = {
      {"zlib header check broken", [](RawPng* r) { r->chunks[first_idat(*r)].data[1] ^= 1; }, false, 0},
      {"zlib window above 32 KiB",
       [](RawPng* r) {
         std::vector<uint8_t>& d = r->chunks[first_idat(*r)].data;
         d[0] = 0x88;  // deflate, 64 KiB window
         // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x88 *
         // 256 = 34816 leaves 3, so this byte becomes 28 and 34844 = 31 * 1124. The check passes
         // and the window size is the sole error.
         d[1] = static_cast<uint8_t>(31 - (0x88 * 256) % 31);
       },
       false, 0},
      {"deflate data overwritten mid-stream",
       [o](RawPng* r) {
         std::vector<uint8_t> z = r->zlib;
         // Replaces 64 bytes in the middle of the compressed stream and then cuts it into new
         // chunks, so the failure has to come from inflating and not from a chunk CRC.
         std::fill(z.begin() + z.size() / 2, z.begin() + z.size() / 2 + 64, 0xFF);
         replace_idat(r, z, o);
       },
       false, 0},
      {"zlib stream ends before the last row",
       [o](RawPng* r) {
         // Two thirds of 600 * 121 = 72600 bytes is 48400, exactly 400 scanlines. They are
         // compressed afresh, so the stream itself is valid and merely ends too soon.
         std::vector<uint8_t> head(r->filtered.begin(), r->filtered.begin() + r->filtered.size() * 2 / 3);
         replace_idat(r, deflate_bytes(head, 6), o);
       },
       false, 0},
      {"unknown filter type",
       [o](RawPng* r) {
         std::vector<uint8_t> f = r->filtered;
         // Each scanline starts with its filter byte, so this is the one of row 300. PNG defines
         // types 0 to 4, which makes 5 the first unknown one.
         f[300 * (kW * 3 + 1)] = 5;
         replace_idat(r, deflate_bytes(f, 6), o);
       },
       false, 0},
      {"another chunk between the IDAT chunks",
       [](RawPng* r) { r->chunks.insert(r->chunks.begin() + first_idat(*r) + 2, PngChunk{"tEXt", {'a', 0, 'b'}}); },
       false, 0},
      {"CRC mismatch of a middle IDAT chunk",
       [](RawPng* r) { r->chunks[first_idat(*r) + 3].bad_crc = true; }, true, codecs::kWarnCrc},
      {"CRC mismatch of every IDAT chunk",
       [](RawPng* r) {
         // Marks the IDAT chunks and keeps the flag of the others.
         for (PngChunk& c : r->chunks) c.bad_crc = c.bad_crc || c.type == "IDAT";
       },
       true, codecs::kWarnCrc},
      {"empty IDAT chunks between the others",
       [](RawPng* r) {
         // The step of 2 passes over the chunk just inserted. With a step of 1 the loop would keep
         // inserting behind its own empty chunks and not end, because the size is read again each
         // time.
         for (size_t i = first_idat(*r); i < r->chunks.size(); i += 2) r->chunks.insert(r->chunks.begin() + i + 1, PngChunk{"IDAT", {}});
       },
       true, 0},
      {"data after the end of the zlib stream in its chunk",
       [](RawPng* r) {
         // The last chunk is IEND, so end() - 2 is the final IDAT, the one in which the zlib
         // stream ends.
         std::vector<uint8_t>& last = (r->chunks.end() - 2)->data;
         last.insert(last.end(), 300, 0x5A);
       },
       true, codecs::kWarnExtraData},
      {"an IDAT chunk after the one that ends the zlib stream",
       [](RawPng* r) {
         // The same kind of surplus bytes, but in a chunk of their own before IEND. No warning is
         // expected here, unlike in the case above.
         r->chunks.insert(r->chunks.end() - 1, PngChunk{"IDAT", std::vector<uint8_t>(300, 0x5A)});
       },
       true, 0},
  };
  RawPng intact_raw;
  {
    PngFixture f = base_fixture();
    intact_raw = make_raw_png(&f, o);
  }
  const PngBytes full = whole_decode(join_png(intact_raw), kW, kH, ZPNG_FORMAT_RGBA8888);
  ASSERT_FALSE(full.empty());
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    // Each case damages its own copy, so the damage does not add up.
    RawPng raw = intact_raw;
    d.apply(&raw);
    RegionHandle handle = index_memory(join_png(raw));
    ASSERT_EQ(handle != nullptr, d.builds);
    if (!handle) continue;
    EXPECT_EQ(codecs::row_reader_of(handle->reader)->warnings, d.warnings);
    // The rectangles start at rows 0, 300 and 509, so decoding resumes from the entries at 0, 254
    // and 508 in turn. The last one also ends exactly at row 600.
    for (const Region& r : {Region{0, 0, kW, kH, 1}, Region{5, 300, 30, 200, 1}, Region{1, 509, 37, 91, 2}}) {
      region_matches(handle.get(), full, r, false);
    }
  }
}

// Files that end early or declare more than they hold.
TEST(PngRegionBadInput, TruncatedAndOverlongFilesFailTheBuild) {
  PngFixture f = base_fixture();
  const RawPng raw = make_raw_png(&f, base_options());
  const PngBytes png = join_png(raw);
  const size_t idat_start = 8 + 25;  // signature and IHDR
  // The cuts fall 4 bytes into the first IDAT's data, halfway through the file, and 16 bytes
  // before IEND's 12, which removes the last CRC and the tail of the image data.
  for (size_t cut : {idat_start + 12, png.size() / 2, png.size() - 12 - 16}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(index_memory(PngBytes(png.begin(), png.begin() + cut)), nullptr);
  }
  // The second IDAT chunk claims 2^31 bytes.
  PngBytes overlong = png;
  // Chunk 0 is IHDR and chunk 1 the first IDAT, so this is the offset of the second IDAT's length
  // field, whose top byte is changed next.
  const size_t second = idat_start + 12 + raw.chunks[1].data.size();
  overlong[second] = 0x80;
  EXPECT_EQ(index_memory(overlong), nullptr);
}

// Damage between two snapshots breaks only the rectangles that read it.
TEST(PngRegionBadInput, DamageBelowASnapshotBreaksOnlyTheRectanglesThatReadIt) {
  PngFixture f = base_fixture();
  RawPngOptions o;
  o.idat_chunk = 97;
  const PngBytes png = write_png_raw(&f, o);
  const PngBytes full = whole_decode(png, kW, kH, ZPNG_FORMAT_RGBA8888);
  RegionHandle handle = index_memory(png);
  ASSERT_NE(handle, nullptr);
  // The bytes just after the snapshot of row 254, inside its chunk's data.
  codecs::ZPNGRowReader* rr = codecs::row_reader_of(handle->reader);
  ASSERT_NE(rr, nullptr);
  const codecs::zpng_index_entry* entry = rr->index->entries[0][1];
  const uint32_t length = static_cast<uint32_t>(handle->buffer_copy[entry->chunk_offset]) << 24 |
                          handle->buffer_copy[entry->chunk_offset + 1] << 16 |
                          handle->buffer_copy[entry->chunk_offset + 2] << 8 |
                          handle->buffer_copy[entry->chunk_offset + 3];
  // First compressed byte not yet consumed at the snapshot. With a length of 97 and 30 bytes left
  // it is chunk_offset + 8 + 67.
  const uint32_t at = entry->chunk_offset + 8 + length - entry->bytes_left;
  // The index was built from intact data; only the handle's copy, which rectangles are decoded
  // from, is changed. 400 bytes run across several 97-byte chunks, headers and CRCs included, and
  // must end before the data of row 508.
  for (uint32_t i = 0; i < 400 && at + i < handle->size; ++i) handle->buffer_copy[at + i] = 0xFF;
  int32_t result = -1;
  decode_region(handle.get(), {0, 260, kW, 10, 1}, &result);
  EXPECT_EQ(result, 0);
  // Rows 0 to 199 resume at row 0 and stop above the damage; the next rectangle resumes at row
  // 508, below it.
  region_matches(handle.get(), full, {0, 0, kW, 200, 1}, false);
  region_matches(handle.get(), full, {3, 520, 20, 80, 1}, false);
}

TEST(PngRegionBadInput, BadRequestsReturnZeroAndWriteNothing) {
  PngFixture f = base_fixture();
  const PngBytes png = write_png_raw(&f, base_options());
  RegionHandle handle = index_memory(png);
  // An index can be built for this format, but decoding a rectangle from it is refused below.
  RegionHandle rgb565 = index_memory(png, ZPNG_FORMAT_RGB565);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(rgb565, nullptr);
  // kW - 9 and kH - 9 with a size of 10 overshoot by a single pixel. The 2147483647 origins would
  // overflow if the size were added in 32 bits.
  const Region bad[] = {{-1, 0, 10, 10, 1},      {0, -1, 10, 10, 1},      {kW - 9, 0, 10, 10, 1},
                        {0, kH - 9, 10, 10, 1},  {0, 0, -1, 10, 1},       {0, 0, 10, -1, 1},
                        {0, 0, 10, 10, 0},       {0, 0, 10, 10, -2},      {2147483647, 0, 1, 1, 1},
                        {0, 2147483647, 1, 1, 1}};
  for (const Region& r : bad) {
    SCOPED_TRACE(region_name(r));
    int32_t result = -1;
    const PngBytes out = decode_region(handle.get(), r, &result);
    EXPECT_EQ(result, 0);
    // 0x5C is the fill the buffer holds before the call, so an unchanged buffer shows that nothing
    // was written.
    EXPECT_EQ(out, PngBytes(out.size(), 0x5C));
  }
  int32_t result = -1;
  decode_region(rgb565.get(), {0, 0, 8, 8, 1}, &result);
  EXPECT_EQ(result, 0);
  uint8_t out[16] = {};
  EXPECT_EQ(onDecodeZPNGSubset(nullptr, out, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(onDecodeZPNGSubset(handle.get(), nullptr, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(onBuildTileIndexZPNG(nullptr, 10, zpng_read_fn, 7), nullptr);
  EXPECT_EQ(onBuildTileIndexZPNG(png.data(), 0, zpng_read_fn, 7), nullptr);
  EXPECT_EQ(onBuildTileIndexZPNG("/nonexistent/zv.png", 0, nullptr, 7), nullptr);
}

// Rectangles lower or narrower than the sample succeed with nothing
// written, also where the image itself is narrower than the sample.
TEST(PngRegionBadInput, RectanglesSmallerThanTheSampleWriteNothing) {
  struct Case {
    int w, h;
    Region r;
  };
  // The output size is the rectangle's divided by the sample and rounded down: 3 / 4 rows or
  // columns and 1 / 2 columns all give 0.
  const Case cases[] = {{kW, kH, {0, 0, kW, 3, 4}}, {kW, kH, {5, 100, 3, 40, 4}},
                        {3, 8, {0, 0, 3, 8, 4}},    {1, 300, {0, 0, 1, 300, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + region_name(c.r));
    PngFixture f;
    f.width = c.w;
    f.height = c.h;
    f.color_type = PNG_COLOR_TYPE_RGB;
    const PngBytes png = write_png_raw(&f);
    RegionHandle handle = index_memory(png);
    ASSERT_NE(handle, nullptr);
    int32_t result = -1;
    const PngBytes out = decode_region(handle.get(), c.r, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, PngBytes(out.size(), 0x5C));
  }
}

// Every allocation of a build and of a decode may fail: the call then
// fails cleanly, and a later call succeeds.
TEST(PngRegionBadInput, AllocationFailuresFailCleanly) {
  for (bool adam7 : {false, true}) {
    SCOPED_TRACE(adam7 ? "adam7" : "plain");
    PngFixture f = base_fixture();
    // Just tall enough for a second index entry: past row 254 in a plain image, and past row 508
    // in the last two Adam7 passes.
    f.height = adam7 ? 520 : 300;
    // The samples were filled for 600 rows and no longer fit the new height.
    f.samples.clear();
    f.interlaced = adam7;
    const PngBytes png = write_png_raw(&f, base_options());
    const PngBytes full = whole_decode(png, kW, f.height, ZPNG_FORMAT_RGBA8888);
    RegionHandle good = index_memory(png);
    ASSERT_NE(good, nullptr);
    const Region r{2, 260, 30, 30, 1};
    // The n-th allocation fails. Once n exceeds what a call allocates, nothing fails and the call
    // runs as usual.
    for (int n = 1; n < 400; ++n) {
      frame::os_fail_malloc_at(n);
      RegionHandle h = index_memory(png);
      // Armed again so that the decode fails at its own n-th allocation, not at what the build
      // left over. Its result is not checked, as it depends on n.
      frame::os_fail_malloc_at(n);
      int32_t result = -1;
      decode_region(good.get(), r, &result);
      frame::os_fail_malloc_at(0);
      // A build that returned a handle must have a complete index, so its rectangle has to match.
      // The failure is switched off before this comparison.
      if (h) {
        ASSERT_TRUE(region_matches(h.get(), full, r, adam7)) << "failing allocation " << n;
      }
    }
    // The shared handle has been through every failed decode and must still work.
    region_matches(good.get(), full, r, adam7);
  }
}

}  // namespace
}  // namespace zv::test
