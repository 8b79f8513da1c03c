// The file-header and thumbnail probe on hand-built files: thumbnails in a
// JFIF APP0, a JFIF-extension APP0, Exif IFD1 (JPEG and uncompressed strips,
// both byte orders) and a Photoshop APP13, found from every input kind, also
// past the window; uncompressed thumbnails read back to the pixels written
// into them; the main image's size and progressive flag against
// libjpeg-turbo; and hostile offsets, counts and sizes that must never make
// a thumbnail appear outside the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/file_header.h"
#include "frame/stream_window.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/modes/exif_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_file_header.h"

namespace {

using zv::test::Bytes;
using zv::test::ExifSpec;
using zv::test::Input;
using zv::test::Kind;

using zv::test::build_exif;
using zv::test::exif_app1;
using zv::test::long_tag;
using zv::test::segment;
using zv::test::short_tag;
using zv::test::with_segments;

// The initial result 0 is neither the 200 of a successful parse nor the 201 of a refused one, so
// it cannot pass for an outcome.
struct Probe {
  int32_t result = 0;
  KIVOJ_FileHeader header{};
};

// Runs one parse on a fresh input and returns the header by value, so it stays valid after the
// input and its stream block are gone. The defaults suit a plain in-memory file; tests vary the
// kind and chunk to change how the bytes arrive.
Probe probe(const Bytes& file, Kind kind = Kind::kMemory, int32_t chunk = 0, int32_t mode = 8) {
  Input in(kind, file, 7, 0, chunk);
  IoSource* source = in.dec()->source;
  uint8_t* block = KIVOJ_AllocateStreamBuffer(source);
  KIVOJ_StreamWindow window{};
  zv::frame::setup_stream_window(&window, source, block);
  Probe p;
  // The parse has to begin at the SOI, so the source is placed at offset 0 after the window is set
  // up and before the header is read.
  EXPECT_EQ(ZORVIKIVO_Seek_IO(source, 0, 0), 0);
  p.result = KIVOJ_ParseFileHeader(&window, mode, &p.header);
  KIVOJ_ReleaseStreamBuffer(source, block);
  return p;
}

Bytes rgb_pixels(uint32_t w, uint32_t h) {
  Bytes px(size_t{w} * h * 3);
  // Neighbouring bytes differ by 7 or 8 modulo 256: the sequence starts 0, 7, 14, 22. Swapped
  // channels or data shifted by a byte therefore do not compare equal.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + i / 3);
  return px;
}

// The thumbnail size is written as given and not checked against the pixel bytes, so a test can
// announce 160x120 and supply only 1000 bytes. Each side is a single byte, so 255 is the largest.
Bytes jfif_app0(uint8_t tw, uint8_t th, const Bytes& pixels) {
  Bytes p = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 72, 0, 72, tw, th};
  p.insert(p.end(), pixels.begin(), pixels.end());
  return segment(0xE0, p);
}

// The code byte selects the thumbnail format: 0x10 is an embedded JPEG and 0x11 a palette image.
Bytes jfxx_app0(uint8_t code, const Bytes& data) {
  Bytes p = {'J', 'F', 'X', 'X', 0, code};
  p.insert(p.end(), data.begin(), data.end());
  return segment(0xE0, p);
}

// A Photoshop APP13 with one unrelated resource and a thumbnail resource.
Bytes photoshop_app13(uint32_t format, uint32_t w, uint32_t h, const Bytes& data, uint32_t size_word) {
  // The identifier includes its closing zero, 14 bytes in all, and the resource blocks start right
  // after it.
  Bytes p = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  // Photoshop resources are big-endian even when an Exif segment in the same file is
  // little-endian.
  auto be32 = [&p](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
  };
  // 0x0404 with the name "ab" (length byte + 2: padded to 4) and 3 data bytes (padded).
  for (uint8_t b : Bytes{'8', 'B', 'I', 'M', 0x04, 0x04, 2, 'a', 'b', 0}) p.push_back(b);
  // The size counts the three data bytes without the pad byte that follows. A walk that does not
  // round it up to 4 lands one byte before the next 8BIM signature and misses the thumbnail.
  be32(3);
  for (int b : {1, 2, 3, 0}) p.push_back(static_cast<uint8_t>(b));
  for (uint8_t b : Bytes{'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0}) p.push_back(b);
  // 28 is the thumbnail resource's own header: six 32-bit words and two 16-bit ones. This size is
  // true to the data, whatever size_word claims.
  be32(28 + static_cast<uint32_t>(data.size()));
  be32(format);
  be32(w);
  be32(h);
  // Rows are padded to a multiple of four bytes: for a width of 16, (384 + 31) / 32 * 4 = 48,
  // which here equals 16 * 3.
  be32((w * 24 + 31) / 32 * 4);
  // The word is written for both the total and the compressed size. It comes from the caller so
  // that a test can make it disagree with the data.
  be32(size_word);
  be32(size_word);
  p.push_back(0);
  p.push_back(24);
  p.push_back(0);
  p.push_back(1);
  p.insert(p.end(), data.begin(), data.end());
  return segment(0xED, p);
}

// Returns the first match, or SIZE_MAX when there is none, a value no 32-bit thumbnail offset can
// equal. Adding in the loop condition, instead of subtracting, avoids wrapping when the needle is
// the longer one.
size_t find(const Bytes& hay, const Bytes& needle) {
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) return i;
  }
  return SIZE_MAX;
}

TEST(FileHeader, ThumbnailsInEveryPlaceFromEveryInputKind) {
  const Bytes main = zv::test::small_jpeg(40, 24);
  const Bytes thumb = zv::test::small_jpeg(16, 8);
  const Bytes rgb = rgb_pixels(16, 12);
  // An Exif strip thumbnail: uncompressed RGB after IFD1.
  auto strip_exif = [&](bool le) {
    // The strip's position is known only once the IFDs are laid out, so StripOffsets starts as 0,
    // the pixels are appended and the entry is then patched.
    ExifSpec spec;
    spec.little_endian = le;
    spec.ifd0 = {short_tag(0x0112, 1)};
    // These entries describe 16x12 uncompressed (259 = 1), RGB (262 = 2), interleaved (284 = 1)
    // pixels in one strip of 16 * 12 * 3 = 576 bytes.
    spec.ifd1 = {short_tag(256, 16), short_tag(257, 12), short_tag(259, 1), short_tag(262, 2),
                 long_tag(273, 0), short_tag(284, 1), long_tag(279, static_cast<uint32_t>(rgb.size()))};
    zv::test::ExifLayout layout = build_exif(spec);
    const uint32_t at = static_cast<uint32_t>(layout.tiff.size());
    layout.tiff.insert(layout.tiff.end(), rgb.begin(), rgb.end());
    // StripOffsets is the fifth IFD1 entry.
    zv::test::TiffWriter w(le);
    w.bytes() = layout.tiff;
    // Skips the two-byte count and four 12-byte entries, then eight bytes to the value field: ifd1
    // + 58. The writer uses the block's own byte order, as the patched offset must.
    w.put32(layout.ifd1 + 2 + 12 * 4 + 8, at);
    return exif_app1(w.bytes());
  };
  auto jpeg_exif = [&](bool le) {
    ExifSpec spec;
    spec.little_endian = le;
    spec.ifd0 = {short_tag(0x0112, 6)};
    spec.ifd1 = {short_tag(259, 6)};
    spec.thumbnail = thumb;
    return exif_app1(build_exif(spec).tiff);
  };
  struct Case {
    const char* name;
    Bytes file;
    const Bytes* data;  // the thumbnail's bytes as written
    // Width and height are 0 where the container states no size for its JPEG; the Photoshop header
    // does state one, so 16x8 is expected there. Layout is 2 for RGB pixels and 0 for a JPEG.
    uint32_t kind, layout, width, height;
  } cases[] = {
      {"JFIF RGB", with_segments(main, {jfif_app0(16, 12, rgb)}), &rgb, 1, 2, 16, 12},
      {"JFXX JPEG", with_segments(main, {jfxx_app0(0x10, thumb)}), &thumb, 6, 0, 0, 0},
      {"Exif IFD1 JPEG, II", with_segments(main, {jpeg_exif(true)}), &thumb, 6, 0, 0, 0},
      {"Exif IFD1 JPEG, MM", with_segments(main, {jpeg_exif(false)}), &thumb, 6, 0, 0, 0},
      {"Exif IFD1 strips, II", with_segments(main, {strip_exif(true)}), &rgb, 0, 2, 16, 12},
      {"Exif IFD1 strips, MM", with_segments(main, {strip_exif(false)}), &rgb, 0, 2, 16, 12},
      {"Photoshop JPEG", with_segments(main, {photoshop_app13(1, 16, 8, thumb, static_cast<uint32_t>(thumb.size()))}),
       &thumb, 7, 0, 16, 8},
      {"Photoshop raw RGB", with_segments(main, {photoshop_app13(0, 16, 12, rgb, static_cast<uint32_t>(rgb.size()))}),
       &rgb, 1, 2, 16, 12},
  };
  for (const Case& c : cases) {
    for (Kind kind : zv::test::kKinds) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << zv::test::kind_name(kind));
      const Probe p = probe(c.file, kind, kind == Kind::kStream ? 11 : 0);
      ASSERT_EQ(p.result, 200);
      EXPECT_EQ(p.header.width, 40u);
      EXPECT_EQ(p.header.height, 24u);
      EXPECT_EQ(p.header.progressive, 0u);
      const KIVOJ_ThumbnailDescriptor& d = p.header.thumbnail;
      EXPECT_EQ(d.found, 1u);
      EXPECT_EQ(d.kind, c.kind);
      EXPECT_EQ(d.layout, c.layout);
      EXPECT_EQ(d.width, c.width);
      EXPECT_EQ(d.height, c.height);
      EXPECT_EQ(d.size, c.data->size());
      // The offset counts from the start of the whole file, not from the segment or the TIFF
      // block, so it can be checked by searching the file for the bytes.
      EXPECT_EQ(d.offset, find(c.file, *c.data));
      EXPECT_EQ(d.unused[0], 0u);
    }
  }
}

TEST(FileHeader, UncompressedThumbnailsReadBackToTheirPixels) {
  const Bytes main = zv::test::small_jpeg(40, 24);
  const Bytes rgb = rgb_pixels(160, 120);  // 57600 bytes: past the window, in a long APP0
  // The 57600 pixel bytes, 14 header bytes and two length bytes make 57616, which still fits the
  // 16-bit segment length.
  const Bytes file = with_segments(main, {jfif_app0(160, 120, rgb)});
  for (Kind kind : {Kind::kMemory, Kind::kPath, Kind::kStream}) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    const Probe p = probe(file, kind, 4000);
    ASSERT_EQ(p.result, 200);
    ASSERT_EQ(p.header.thumbnail.found, 1u);
    EXPECT_EQ(p.header.thumbnail.size, 57600u);
    // The descriptor is used with a newly opened input, which shows that it does not depend on the
    // one the probe used.
    Input in(kind, file, 7, 0, 4000);
    // Room for four bytes per pixel plus one guard byte. The four-byte read below is given one
    // byte less than the vector holds, so the guard must survive.
    std::vector<uint8_t> out(160 * 120 * 4 + 1, 0xEE);
    // Format 1 writes three bytes per pixel, so 57600 is exactly enough. Format 7 below writes
    // four, with 0xFF as the fourth.
    ASSERT_EQ(zv::jpeg::read_uncompressed_thumbnail(in.dec()->source, &p.header.thumbnail, 1,
                                                    out.data(), 57600),
              1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 57600), rgb);
    ASSERT_EQ(zv::jpeg::read_uncompressed_thumbnail(in.dec()->source, &p.header.thumbnail, 7,
                                                    out.data(), out.size() - 1),
              1);
    // Stopping at the first difference gives one message with its coordinates instead of up to
    // 19200 failures.
    for (size_t i = 0; i < 160 * 120; ++i) {
      if (std::memcmp(&out[4 * i], &rgb[3 * i], 3) != 0 || out[4 * i + 3] != 0xFF) {
        ADD_FAILURE() << "first difference at pixel " << i % 160 << ", " << i / 160;
        break;
      }
    }
    EXPECT_EQ(out.back(), 0xEE);  // nothing past the buffer it was given
    // A buffer one byte short, a JPEG thumbnail and a wrong layout are refused.
    EXPECT_EQ(zv::jpeg::read_uncompressed_thumbnail(in.dec()->source, &p.header.thumbnail, 1,
                                                    out.data(), 57599),
              0);
    // Each refusal case changes one field of a descriptor that was just accepted, so the refusal
    // can only come from that field.
    KIVOJ_ThumbnailDescriptor jpeg = p.header.thumbnail;
    jpeg.kind = KIVOJ_THUMB_JPEG;
    EXPECT_EQ(zv::jpeg::read_uncompressed_thumbnail(in.dec()->source, &jpeg, 1, out.data(), out.size()), 0);
    KIVOJ_ThumbnailDescriptor planar = p.header.thumbnail;
    planar.planar_configuration = 2;
    EXPECT_EQ(zv::jpeg::read_uncompressed_thumbnail(in.dec()->source, &planar, 1, out.data(), out.size()), 0);
  }
}

TEST(FileHeader, MainImageAgainstLibjpegAndWalkRules) {
  zv::test::EncodeSpec spec;
  spec.width = 301;
  spec.height = 77;
  for (bool progressive : {false, true}) {
    spec.progressive = progressive;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    const zv::test::DecodedImage ref = zv::test::decode_jpeg(jpeg);
    const Probe p = probe(jpeg);
    EXPECT_EQ(p.result, 200);
    EXPECT_EQ(p.header.width, static_cast<uint32_t>(ref.width));
    EXPECT_EQ(p.header.height, static_cast<uint32_t>(ref.height));
    EXPECT_EQ(p.header.progressive, progressive ? 1u : 0u);
    EXPECT_EQ(p.header.thumbnail.found, 0u);
  }
  const Bytes main = zv::test::small_jpeg(40, 24);
  const Bytes thumb = zv::test::small_jpeg(16, 8);
  ExifSpec exif;
  exif.thumbnail = thumb;
  const Bytes with_exif = exif_app1(build_exif(exif).tiff);
  ExifSpec no_ifd1;
  no_ifd1.ifd0 = {short_tag(0x0112, 3)};
  // The Photoshop thumbnail is not looked at once Exif gave one.
  const Bytes ps = photoshop_app13(1, 16, 8, main, static_cast<uint32_t>(main.size()));
  // The Photoshop segment holds the main image's bytes and not the thumbnail's, so both kind and
  // size show which segment supplied the result.
  Probe p = probe(with_segments(main, {with_exif, ps}));
  EXPECT_EQ(p.header.thumbnail.kind, 6u);
  EXPECT_EQ(p.header.thumbnail.size, thumb.size());
  // No IFD1: nothing, and the walk reaches the SOS.
  p = probe(with_segments(main, {exif_app1(build_exif(no_ifd1).tiff)}));
  EXPECT_EQ(p.result, 200);
  EXPECT_EQ(p.header.thumbnail.found, 0u);
  // A JFIF segment announcing more bytes than it holds.
  p = probe(with_segments(main, {jfif_app0(160, 120, Bytes(1000, 1))}));
  // The announced 160x120 needs 57600 bytes and the segment holds 1000. That costs only the
  // thumbnail: the main image is still parsed.
  EXPECT_EQ(p.result, 200);
  EXPECT_EQ(p.header.thumbnail.found, 0u);
  // Width 0, other modes, a segment reaching the end of the input, no SOI.
  Bytes zero_width = main;
  const size_t sof = find(zero_width, Bytes{0xFF, 0xC0});
  // The width follows the marker (2 bytes), length (2), precision (1) and height (2), so it is the
  // two bytes at offset 7.
  zero_width[sof + 7] = 0;
  zero_width[sof + 8] = 0;
  EXPECT_EQ(probe(zero_width).result, 201);
  EXPECT_EQ(probe(main, Kind::kMemory, 0, 3).result, 201);
  // SOI and one complete APP0 with nothing after it: the walk runs out of input before any frame
  // header.
  Bytes cut = {0xFF, 0xD8};
  const Bytes app0 = jfif_app0(0, 0, {});
  cut.insert(cut.end(), app0.begin(), app0.end());
  EXPECT_EQ(probe(cut).result, 201);
  EXPECT_EQ(probe(Bytes(100, 0x11)).result, 201);
}

TEST(FileHeader, HostileStructuresNeverPlaceAThumbnailOutsideTheInput) {
  const Bytes main = zv::test::small_jpeg(40, 24);
  auto exif_with = [](std::vector<zv::test::Tag> ifd1, bool le = true) {
    ExifSpec spec;
    spec.little_endian = le;
    spec.ifd0 = {short_tag(0x0112, 1)};
    spec.ifd1 = std::move(ifd1);
    return exif_app1(build_exif(spec).tiff);
  };
  ExifSpec loop;
  loop.ifd1 = {short_tag(256, 1)};
  zv::test::ExifLayout looping = build_exif(loop);
  // IFD1 names IFD0 as its successor and itself a huge entry count.
  looping.tiff[looping.ifd1] = 0xFF;
  looping.tiff[looping.ifd1 + 1] = 0xFF;
  // Tags 513 and 514 are the JPEG thumbnail's offset and length. In 32 bits 0xFFFFFFF0 + 100 wraps
  // to 84, which a check on the sum alone would take for a position inside the file.
  struct Case {
    const char* name;
    Bytes segment;
  } cases[] = {
      {"offset wrapping 32 bits", exif_with({long_tag(513, 0xFFFFFFF0u), long_tag(514, 100)})},
      {"length past the input", exif_with({long_tag(513, 8), long_tag(514, 0x7FFFFFFF)})},
      {"strip offset past the input", exif_with({long_tag(273, 0x10000), long_tag(279, 16)})},
      {"IFD1 count past the segment", exif_app1(looping.tiff)},
      {"Photoshop size past the input", photoshop_app13(1, 16, 8, Bytes(10, 0), 0xFFFFFF00u)},
      {"Photoshop resource size wrapping", [] {
         // Rounding the size 0xFFFFFFFF up to even wraps to 0. A walk that did so would step
         // straight onto the next resource, which carries the thumbnail identifier, and could
         // accept it.
         Bytes p = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                    '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                    '8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 28};
         p.resize(p.size() + 28, 1);
         return segment(0xED, p);
       }()},
      {"JFXX palette without a JFIF size", jfxx_app0(0x11, Bytes(64, 3))},
  };
  for (const Case& c : cases) {
    for (Kind kind : {Kind::kMemory, Kind::kStream}) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << zv::test::kind_name(kind));
      const Bytes file = with_segments(main, {c.segment});
      const Probe p = probe(file, kind, 5);
      // The main image is intact in each case, so a bad thumbnail structure must not turn the
      // parse into a failure or disturb the size.
      EXPECT_EQ(p.result, 200);
      EXPECT_EQ(p.header.width, 40u);
      EXPECT_EQ(p.header.thumbnail.found, 0u);
    }
  }
  // Every truncation of a file with all four kinds of segment fails or
  // succeeds without reading past the input (ASan) and never reports a
  // thumbnail beyond what is there.
  const Bytes rgb = rgb_pixels(4, 4);
  const Bytes full = with_segments(main, {jfif_app0(4, 4, rgb), jfxx_app0(0x10, Bytes(20, 9)),
                                          exif_with({long_tag(513, 8), long_tag(514, 4)}),
                                          photoshop_app13(1, 2, 2, Bytes(6, 0), 6)});
  // Cuts begin at one byte, before the SOI is complete, and stop short of 700 bytes or of the full
  // file, whichever comes first.
  for (size_t n = 1; n < 700 && n < full.size(); ++n) {
    const Bytes part(full.begin(), full.begin() + static_cast<long>(n));
    const Probe p = probe(part);
    if (p.header.thumbnail.found != 0) {
      // The end may equal n, since it is one past the last thumbnail byte. The 64-bit sum keeps a
      // huge offset from wrapping into range.
      EXPECT_LE(uint64_t{p.header.thumbnail.offset} + p.header.thumbnail.size, n);
    }
  }
}

}  // namespace
