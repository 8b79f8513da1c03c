// Raw strip and tile reading: every stored encoding read back to the samples
// the builder wrote (both byte orders, strips and tiles, all plane layouts),
// LibRaw's unpacked samples for the same files, JPEG tiles against
// libjpeg-turbo, and the refusals of hostile layouts with their details.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_read_image.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_raw_fixture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/libraw_oracle.h"

namespace zv::test {
namespace {

using zv::dng::kDngErrBadFormat;
using zv::dng::ZorviDngReadImage;

// The name only labels a failure through SCOPED_TRACE. The layout is held by value, so the table
// stays the same when a test changes its copy.
struct Case {
  const char* name;
  RawLayout layout;
};

// Sets size, plane count and depth; every other field keeps the default of RawLayout until a
// caller changes it, usually through with().
RawLayout L(uint32_t w, uint32_t h, uint32_t planes, uint32_t bits) {
  RawLayout l;
  l.width = w;
  l.height = h;
  l.planes = planes;
  l.bits = bits;
  return l;
}

// Takes the layout by value, applies the edit at once and returns the copy. The layout passed in
// is unchanged, so one base can serve several cases, and a lambda may capture a loop variable by
// reference because it has finished running before the variable moves on.
template <typename F>
RawLayout with(RawLayout l, F&& f) {
  f(l);
  return l;
}

// Float samples exact in every stored width: small multiples of 1/256,
// signs mixed.
RawSamples float_samples(size_t n, uint32_t seed) {
  RawSamples raw = random_samples(n, 12, seed);
  // A 12-bit v maps to (v - 2048) / 256: 0 gives -8, 2048 gives 0 and 4095 gives 7.99609375. The
  // magnitude then needs at most 12 significant bits as an integer, and 2048 is a power of two, so
  // even a 16-bit float holds it without rounding. What is kept is the bit pattern, which is how
  // image_sample returns a float.
  for (uint32_t& v : raw) v = float_bits((static_cast<float>(v) - 2048.0f) / 256.0f);
  return raw;
}

// The count covers all planes. Float layouts ignore the stored depth here, because the expected
// values are the same 32-bit patterns whether the file stores 16, 24 or 32 bits.
RawSamples samples_for(const RawLayout& l, uint32_t seed) {
  const size_t n = static_cast<size_t>(l.width) * l.height * l.planes;
  return l.isFloat ? float_samples(n, seed) : random_samples(n, l.bits, seed);
}

// Each entry reaches a different path of the reader. The sizes are chosen so that strips, tiles or
// predictor groups do not divide the image evenly, so a change of size can quietly remove the edge
// case a row exists for.
std::vector<Case> encodings() {
  std::vector<Case> c;
  // Uncompressed depths, odd widths so that packed rows end mid-byte.
  for (uint32_t bits : {8u, 10u, 12u, 14u, 16u, 20u, 24u, 32u}) {
    // With 13 samples a 10-bit row is 130 bits, or 16 bytes and 2 bits, and a 12-bit row is 156
    // bits, or 19 and a half bytes, so the next row is read correctly only if the padding is
    // skipped.
    c.push_back({"uncompressed", L(13, 7, 1, bits)});
  }
  // 12 samples of 12 bits are exactly 18 bytes, the counterpart without padding.
  c.push_back({"12-bit even width", L(12, 5, 1, 12)});
  // Eight rows in strips of three give strips of 3, 3 and 2 rows, so the last one is short.
  c.push_back({"strips of 3 rows, 3 planes", with(L(9, 8, 3, 16), [](RawLayout& l) { l.rowsPerStrip = 3; })});
  c.push_back({"planar", with(L(9, 6, 3, 12), [](RawLayout& l) { l.planar = 2; })});
  c.push_back({"row-interleaved planes", with(L(7, 5, 2, 16), [](RawLayout& l) { l.planar = 100000; })});
  // A 21 x 11 image needs two 16 x 8 tiles each way. The right-hand tiles have 5 columns inside
  // the image and the lower ones 3 rows; the remainder must be dropped.
  c.push_back({"tiles past the edges", with(L(21, 11, 1, 16), [](RawLayout& l) {
                 l.tileWidth = 16;
                 l.tileLength = 8;
               })});
  // Two tiles across and one down for each of three separate planes make six tiles, so the tile
  // index has to advance by plane as well as by position.
  c.push_back({"planar tiles", with(L(19, 9, 3, 8), [](RawLayout& l) {
                 l.planar = 2;
                 l.tileWidth = 16;
                 l.tileLength = 16;
               })});
  // Eleven rows do not divide by 3, so the interleaved groups are uneven: 4, 4 and 3 rows.
  c.push_back({"rows interleaved by 3", with(L(6, 11, 1, 16), [](RawLayout& l) { l.rowInterleave = 3; })});
  c.push_back({"row chunks of a wide strip", L(9000, 20, 1, 16)});
  // Floats, uncompressed.
  for (uint32_t bits : {16u, 24u, 32u}) c.push_back({"float", with(L(11, 4, 1, bits), [](RawLayout& l) { l.isFloat = true; })});
  // Deflate with the integer predictors.
  for (uint32_t bits : {8u, 16u, 32u}) {
    for (uint32_t p : {1u, 2u, 34892u, 34893u}) {
      c.push_back({"deflate", with(L(13, 6, 2, bits), [&](RawLayout& l) {
                     l.compression = 8;
                     l.predictor = p;
                   })});
    }
  }
  // Three tiles across and two down; the last column of tiles has 5 useful columns and the last
  // row 4 useful rows. The predictor still runs over whole tile rows, because the differences were
  // stored that way.
  c.push_back({"deflate tiles, image not a multiple of the tile", with(L(37, 20, 1, 16), [](RawLayout& l) {
                 l.compression = 8;
                 l.predictor = 2;
                 l.tileWidth = 16;
                 l.tileLength = 16;
               })});
  // Deflate with the floating-point predictors, odd widths leaving columns
  // outside the last whole group.
  for (uint32_t bits : {16u, 24u, 32u}) {
    for (uint32_t p : {1u, 3u, 34894u, 34895u}) {
      c.push_back({"deflate float", with(L(11, 5, 1, bits), [&](RawLayout& l) {
                     l.isFloat = true;
                     l.compression = 8;
                     l.predictor = p;
                   })});
    }
  }
  // Predictor 3 is also accepted on integer samples, so the sample format alone must not decide
  // whether it is undone.
  c.push_back({"deflate, float predictor on 16-bit integers", with(L(10, 3, 3, 16), [](RawLayout& l) {
                 l.compression = 8;
                 l.predictor = 3;
               })});
  return c;
}

TEST(DngRawRead, EveryEncodingReadsBackToTheBuilderSamples) {
  uint32_t seed = 1;
  for (const Case& c : encodings()) {
    for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
      RawLayout l = c.layout;
      l.order = order;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(l.bits) + " bits, predictor " +
                   std::to_string(l.predictor) + (order == TiffOrder::kBig ? ", big-endian" : ", little-endian"));
      // The seed advances for every layout and byte order, so no two files share a sample sequence
      // by seed. Inserting a case shifts the seeds of those after it.
      const RawSamples samples = samples_for(l, seed++);
      RawFixture f(build_raw_dng(l, samples));
      std::unique_ptr<zv::dng::ZorviDngImage> img;
      const DngOutcome out = run_dng([&] { img = f.read(); });
      // After an error img is still null, so the test has to stop here before the comparison
      // dereferences it.
      ASSERT_FALSE(out.threw) << out.code << " " << texts(out.lines);
      EXPECT_EQ("", compare_image(*img, samples));
    }
  }
}

TEST(DngRawRead, UnpackedSamplesEqualLibRaw) {
  if (!have_libraw()) GTEST_SKIP() << "LibRaw not available";
  // LibRaw takes no image smaller than 22 x 22, and its 0.20 release reads
  // uncompressed tiles from the wrong place, so only strips are compared.
  const std::vector<Case> cases = {
      {"16-bit strip", L(64, 32, 1, 16)},
      {"12-bit packed", L(62, 24, 1, 12)},
      {"14-bit packed", L(64, 24, 1, 14)},
      {"10-bit packed", L(64, 26, 1, 10)},
      {"16-bit strips", with(L(64, 30, 1, 16), [](RawLayout& l) { l.rowsPerStrip = 7; })},
      {"8-bit", L(48, 24, 1, 8)},
  };
  for (const Case& c : cases) {
    for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
      RawLayout l = c.layout;
      l.order = order;
      SCOPED_TRACE(std::string(c.name) + (order == TiffOrder::kBig ? ", big-endian" : ", little-endian"));
      const RawSamples samples = random_samples(static_cast<size_t>(l.width) * l.height, l.bits, 77);
      RawDescription raw;
      // The white level is the largest code of the depth, for example 4095 at 12 bits and 65535 at
      // 16.
      raw.whiteLevel = {(1u << l.bits) - 1};
      const TiffFile file = build_raw_dng(l, samples, raw);
      const LibRawRaw oracle = libraw_unpack(file.bytes);
      EXPECT_TRUE(oracle.ok) << oracle.error;
      // A file that LibRaw fails on is recorded as a failure, but the loop goes on so that the
      // remaining layouts are still compared.
      if (!oracle.ok) continue;
      ASSERT_EQ(oracle.planes, 1u);
      ASSERT_EQ(oracle.width, l.width);
      ASSERT_EQ(oracle.height, l.height);
      RawFixture f(file);
      auto img = f.read();
      // The expected values here are LibRaw's, not the builder's, so an error shared by the
      // builder and this reader would still show.
      RawSamples theirs(oracle.samples.begin(), oracle.samples.end());
      EXPECT_EQ("", compare_image(*img, theirs));
    }
  }
}

// A strip of a 16-bit image, compressed as given, in a file whose byte
// counts name the blob's size.
TiffFile deflate_file(const TiffBytes& blob, uint32_t w, uint32_t h) {
  // The whole image is one strip, and the blob is stored as given, so a test controls the
  // compressed bytes while the directory stays consistent with them.
  TiffBuilder b;
  TiffIfd& ifd = b.ifd0();
  ifd.longs(254, {0}).shorts(262, {34892}).longs(256, {w}).longs(257, {h}).shorts(258, {16}).shorts(259, {8})
      .shorts(277, {1}).longs(278, {h}).data_offsets(273, {blob}).longs(279, {static_cast<uint32_t>(blob.size())});
  return b.build();
}

TiffBytes zlib_of(const TiffBytes& raw) {
  // compress2 uses size both ways: on entry it is the room in out, here the worst case for this
  // input, and on return the bytes written. The resize removes the unused tail, which would
  // otherwise be counted as part of the strip.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  TiffBytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

TEST(DngRawRead, DeflateOutputOfTheWrongLengthIsRefused) {
  const uint32_t w = 8, h = 4;
  // One tile is 8 * 4 * 2 = 64 bytes. The cases below inflate to 62 and 66 bytes, one sample short
  // and one sample over.
  const TiffBytes exact(w * h * 2, 0x11);
  struct Bad {
    const char* name;
    TiffBytes blob;
    const char* detail;
  };
  TiffBytes truncated = zlib_of(exact);
  truncated.resize(truncated.size() / 2);
  TiffBytes garbage(40, 0x5A);
  const std::vector<Bad> bad = {
      {"inflates to less", zlib_of(TiffBytes(exact.size() - 2, 1)), "ZorviDngReadImage::readTile 3"},
      {"inflates to more", zlib_of(TiffBytes(exact.size() + 2, 1)), "ZorviDngReadImage::readTile 2"},
      {"truncated stream", truncated, "ZorviDngReadImage::readTile 3"},
      {"not zlib", garbage, "ZorviDngReadImage::readTile 3"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    RawFixture f(deflate_file(c.blob, w, h));
    expect_dng_error([&] { f.read(); }, kDngErrBadFormat, c.detail);
  }
  // A stream whose check value is wrong: zlib reports a data error but
  // produced exactly the tile.
  TiffBytes damaged = zlib_of(exact);
  // A zlib stream ends with its checksum, so changing the last byte leaves the compressed data
  // intact. All 64 bytes still come out, and the read is expected to succeed.
  damaged.back() ^= 0xFF;
  RawFixture f(deflate_file(damaged, w, h));
  auto img = f.read();
  // This is the last sample of the tile, so it shows that the output was complete. Both of its
  // bytes are 0x11, which makes the value independent of byte order.
  EXPECT_EQ(image_sample(*img, 3, 7, 0), 0x1111u);
}

// Layout faults: one table of files made wrong in one place each.
TEST(DngRawRead, HostileLayoutsGetTheirDetails) {
  const RawLayout base = L(8, 6, 1, 16);
  const RawSamples s = samples_for(base, 3);
  struct Bad {
    const char* name;
    RawLayout layout;
    // Edits the directory while the file is being built. It is empty for rows whose layout is
    // already the fault.
    std::function<void(TiffIfd&)> tweak;
    int32_t code;
    const char* detail;
  };
  RawLayout deflate = base;
  deflate.compression = 8;
  // 8 x 6 pixels in 4 x 4 tiles make four tiles, so the row that supplies three offsets is one
  // short.
  RawLayout tiled = with(base, [](RawLayout& l) {
    l.tileWidth = 4;
    l.tileLength = 4;
  });
  const std::vector<Bad> bad = {
      {"offset past the end", base, [](TiffIfd& i) { i.longs(273, {0x7FFFFFF0u}); }, kDngErrBadFormat,
       "ZorviDngReadImage::read 1"},
      {"fewer offsets than tiles", tiled, [](TiffIfd& i) { i.longs(324, {8, 8, 8}); }, kDngErrBadFormat,
       "ZorviDngReadImage::read 1"},
      {"byte count 0", deflate, [](TiffIfd& i) { i.longs(279, {0}); }, kDngErrBadFormat, "ZorviDngReadImage::read 2"},
      {"byte count past the file", deflate, [](TiffIfd& i) { i.longs(279, {0x7FFFFFF0u}); }, kDngErrBadFormat,
       "ZorviDngReadImage::read 2"},
      {"deflate 12-bit", with(deflate, [](RawLayout& l) { l.bits = 12; }), {}, kDngErrBadFormat,
       "ZorviDngReadImage::readTile 1"},
      {"lossless JPEG", base, [](TiffIfd& i) { i.shorts(259, {7}); }, kDngErrBadFormat,
       "ZorviDngReadImage::losslessJPEG"},
      {"PackBits", base, [](TiffIfd& i) { i.shorts(259, {32773}); }, kDngErrBadFormat,
       "ZorviDngReadImage::readTile 4"},
      {"LZW", base, [](TiffIfd& i) { i.shorts(259, {5}); }, kDngErrBadFormat, "ZorviDngReadImage::readTile 4"},
      {"4-bit samples", with(base, [](RawLayout& l) { l.bits = 4; }), {}, kDngErrBadFormat,
       "ZorviDngReadImage::readTile 4"},
      {"unknown predictor", deflate, [](TiffIfd& i) { i.shorts(317, {5}); }, kDngErrBadFormat,
       "ZorviDngReadImage::decodePredictor"},
      {"integer predictor on floats", with(deflate, [](RawLayout& l) { l.isFloat = true; }),
       [](TiffIfd& i) { i.shorts(317, {2}); }, kDngErrBadFormat, "ZorviDngReadImage::decodePredictor"},
      {"planes of different depths", with(base, [](RawLayout& l) { l.planes = 2; }),
       [](TiffIfd& i) { i.shorts(258, {8, 32}); }, kDngErrBadFormat, "checkRawLayout bits"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    // The samples follow c.layout, not the tweak. A tweaked file therefore holds data for the
    // original layout under tags that say something else, such as uncompressed samples marked as
    // PackBits.
    RawSamples samples = samples_for(c.layout, 5);
    RawFixture f(build_raw_dng(c.layout, samples, {}, c.tweak));
    expect_dng_error([&] { f.read(); }, c.code, c.detail);
  }
}

TEST(DngRawRead, DataEndingOneBytePastTheFileIsRefusedBeforeAnyTileIsRead) {
  // Both the uncompressed and the deflate path must check the extent of every strip before reading
  // the first.
  for (uint32_t compression : {1u, 8u}) {
    SCOPED_TRACE(compression);
    RawLayout l = L(8, 6, 1, 16);
    l.compression = compression;
    l.rowsPerStrip = 2;
    const RawSamples s = samples_for(l, 9);
    TiffFile file = build_raw_dng(l, s);
    // The last strip is the file's last block: cut the file one byte short
    // of it.
    const auto& at = file.block_offsets.begin()->second;
    // Encoding the same samples again gives the stored size of the last strip, which is needed to
    // find where its data ends. This relies on the encoding giving the same bytes each time.
    const std::vector<TiffBytes> blocks = encode_raw_blocks(l, s);
    file.bytes.resize(at.back() + blocks.back().size() - 1);
    RawFixture f(file);
    auto img = f.make_image();
    // Six rows in strips of two make three strips, of which the first two are complete. The image
    // is made here rather than by f.read() so that its fill pattern can be compared after the
    // error; a reader that checked strips one by one would have overwritten part of it.
    std::vector<uint8_t> before(img->data.data(), img->data.data() + img->dataSize);
    expect_dng_error([&] { f.ifd.readImage(*f.fs.stream, *img); }, kDngErrBadFormat, "ZorviDngReadImage::read 4");
    EXPECT_EQ(0, std::memcmp(before.data(), img->data.data(), img->dataSize)) << "a tile was read";
  }
}

TEST(DngRawRead, OffsetsOfMoreThanThirtyTwoTilesComeFromTheFile) {
  // 33 tiles read their offsets from the tag's array, 32 from the record's
  // held values; both must give the image.
  for (uint32_t across : {32u, 33u}) {
    SCOPED_TRACE(across);
    // The image is one tile high, so its width sets the tile count: 512 columns give 32 tiles and
    // 528 give 33.
    RawLayout l = L(across * 16, 16, 1, 8);
    l.tileWidth = 16;
    l.tileLength = 16;
    const RawSamples s = samples_for(l, across);
    RawFixture f(build_raw_dng(l, s));
    EXPECT_EQ("", compare_image(*f.read(), s));
  }
}

// Three-plane 8-bit linear raw in 16 x 16 JPEG tiles made by libjpeg.
struct JpegTiles {
  TiffFile file;
  std::vector<Bytes> tiles;
  Bytes pixels;  // the reference decode of each tile, placed in the image
};

JpegTiles jpeg_tile_file(uint32_t w, uint32_t h, const std::function<void(std::vector<Bytes>&)>& edit = {}) {
  JpegTiles out;
  // Rounds up to whole tiles: 40 x 20 gives 3 across and 2 down, six in all.
  const uint32_t across = (w + 15) / 16, down = (h + 15) / 16;
  for (uint32_t t = 0; t < across * down; ++t) {
    EncodeSpec spec;
    spec.width = 16;
    spec.height = 16;
    out.tiles.push_back(encode_jpeg(spec, make_test_pixels(16, 16, 3, t + 1)));
  }
  out.pixels.assign(static_cast<size_t>(w) * h * 3, 0);
  for (uint32_t t = 0; t < across * down; ++t) {
    const DecodedImage d = decode_jpeg(out.tiles[t]);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        // Tiles run left to right, then down. With 3 across, tile 4 starts at row 16, column 16.
        // For a width of 40, tile 2 covers columns 32 to 47, and those from 40 on are skipped.
        const uint32_t r = t / across * 16 + y, c = t % across * 16 + x;
        if (r >= h || c >= w) continue;
        for (int k = 0; k < 3; ++k) out.pixels[(static_cast<size_t>(r) * w + c) * 3 + k] = d.pixels[(y * 16 + x) * 3 + k];
      }
  }
  std::vector<Bytes> stored = out.tiles;
  // The edit comes after the reference decode and before the byte counts are taken, so a shortened
  // or replaced tile is stored with its own size. The test for an empty function is needed because
  // calling one throws.
  if (edit) edit(stored);
  std::vector<uint32_t> counts;
  for (const Bytes& b : stored) counts.push_back(static_cast<uint32_t>(b.size()));
  TiffBuilder b;
  b.ifd0().longs(254, {0}).shorts(262, {34892}).longs(256, {w}).longs(257, {h}).shorts(258, {8, 8, 8})
      .shorts(259, {34892}).shorts(277, {3}).longs(322, {16}).longs(323, {16})
      .data_offsets(324, std::vector<TiffBytes>(stored.begin(), stored.end())).longs(325, counts);
  out.file = b.build();
  return out;
}

TEST(DngRawRead, LossyJpegTilesEqualLibjpegTurbo) {
  JpegTiles t = jpeg_tile_file(40, 20);
  RawFixture f(t.file);
  auto img = f.read();
  RawSamples want(t.pixels.begin(), t.pixels.end());
  EXPECT_EQ("", compare_image(*img, want));
}

TEST(DngRawRead, JpegTilesThatDisagreeWithTheTile) {
  // A tile whose picture is smaller than the tile: the rest of the tile is 0.
  {
    JpegTiles t = jpeg_tile_file(32, 16, [](std::vector<Bytes>& tiles) {
      EncodeSpec spec;
      spec.width = 8;
      spec.height = 8;
      // Tile 1 covers columns 16 to 31, but the small picture fills only rows 0 to 7 and columns
      // 16 to 23. The samples checked at (15, 31) and (8, 16) lie outside it; (3, 3) is in the
      // unedited tile 0.
      tiles[1] = encode_jpeg(spec, make_test_pixels(8, 8, 3, 9));
    });
    RawFixture f(t.file);
    auto img = f.read();
    EXPECT_EQ(image_sample(*img, 15, 31, 0), 0u);
    EXPECT_EQ(image_sample(*img, 8, 16, 2), 0u);
    EXPECT_EQ(image_sample(*img, 3, 3, 1), t.pixels[(3 * 32 + 3) * 3 + 1]);
  }
  // A tile whose byte count cuts its JPEG: refused, not decoded from the
  // bytes of a longer earlier tile still in the buffer.
  {
    // Tile 0 stays whole and is longer than these 12 bytes, which is what could leave old data
    // behind them.
    JpegTiles t = jpeg_tile_file(32, 16, [](std::vector<Bytes>& tiles) { tiles[1].resize(12); });
    RawFixture f(t.file);
    expect_dng_error([&] { f.read(); }, kDngErrBadFormat, "ZorviDngReadImage::readTile 4");
  }
  // JPEG tiles in a 16-bit image.
  {
    JpegTiles t = jpeg_tile_file(16, 16);
    RawFixture f(t.file);
    // The record is changed after parsing, so the image is made with 16-bit samples while the
    // stored JPEG still has 8.
    f.ifd.bitsPerSample[0] = f.ifd.bitsPerSample[1] = f.ifd.bitsPerSample[2] = 16;
    expect_dng_error([&] { f.read(); }, kDngErrBadFormat, "ZorviDngReadImage::readTile 4");
  }
}

TEST(DngRawRead, PredictorsUndoInPlace) {
  // Predictor 34892 on an odd width: the last column stays as stored.
  zv::dng::ZorviDngIFD ifd;
  ifd.predictor = 34892;
  uint16_t row[2][5] = {{1, 2, 10, 20, 7}, {3, 4, 1, 1, 9}};
  zv::dng::ZorviDngPixelBuffer b(zv::dng::ZorviDngRect(0, 0, 2, 5), 0, 1, 3, 1, row, sizeof row);
  ZorviDngReadImage().decodePredictor(ifd, b);
  // Each sample adds the decoded one two columns before it: 10 + 1 = 11 and 20 + 2 = 22 in the
  // first row, 1 + 3 = 4 and 1 + 4 = 5 in the second. Column 4 has no partner to complete a pair,
  // so 7 and 9 remain.
  const uint16_t want[2][5] = {{1, 2, 11, 22, 7}, {3, 4, 4, 5, 9}};
  EXPECT_EQ(0, std::memcmp(row, want, sizeof row));
}

TEST(DngRawRead, PackBits) {
  struct C {
    std::vector<uint8_t> in;
    int32_t count;
    bool ok;
    std::vector<uint8_t> out;
  };
  const std::vector<C> cases = {
      {{2, 'a', 'b', 'c', 0xFE, 'x'}, 6, true, {'a', 'b', 'c', 'x', 'x', 'x'}},
      {{0xFD, 'z'}, 3, false, {}},  // a run of 4 overshoots 3
      {{}, 0, true, {}},
  };
  for (const C& c : cases) {
    std::vector<uint8_t> in = c.in;
    // The four extra bytes give the stream a real buffer even when the case has no input.
    in.resize(in.size() + 4);
    zv::dng::ZorviDngStream s(reinterpret_cast<char*>(in.data()), static_cast<uint32_t>(in.size()));
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(ZorviDngReadImage::DecodePackBits(s, out.data(), c.count), c.ok);
    // After a refusal the contents of out are not part of the contract tested here.
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.count), c.out);
    }
  }
}

}  // namespace
}  // namespace zv::test
