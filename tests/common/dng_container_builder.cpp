/*
 * Builds DNG fixtures whose interest lies in their metadata: maker notes, private data blocks,
 * camera colour tags and several images in one file. Small byte helpers assemble blobs with an
 * internal byte order and offsets of their own, which then go into a TiffBuilder as opaque entry
 * values. Where a blob has to know its own place in the file, the file is built twice, or built
 * with a placeholder and patched; both ways depend on the blob's size not changing.
 */
#include "tests/common/dng_container_builder.h"

#include <cstring>

#include "tests/common/dng_raw_builder.h"

namespace zv::test {

void append16(TiffBytes& b, TiffOrder order, uint16_t v) {
  if (order == TiffOrder::kBig) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  } else {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}

void append32(TiffBytes& b, TiffOrder order, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (order == TiffOrder::kBig ? 24 - 8 * i : 8 * i)));
}

// Writes exactly the given number of bytes: longer text is cut, shorter text is filled with zeros.
// "Adobe" with 6 gives the five letters and one zero.
void append_text(TiffBytes& b, const std::string& text, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

TiffBytes u16_bytes(TiffOrder order, uint16_t v) {
  TiffBytes b;
  append16(b, order, v);
  return b;
}

TiffBytes u32_bytes(TiffOrder order, uint32_t v) {
  TiffBytes b;
  append32(b, order, v);
  return b;
}

TiffBytes text_bytes(const std::string& text, size_t bytes) {
  TiffBytes b;
  append_text(b, text, bytes);
  return b;
}

TiffBytes join(std::initializer_list<TiffBytes> parts) {
  TiffBytes b;
  for (const TiffBytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Hand-writes an IFD for use inside a blob. Entries keep the given order, and a value too big for
// four bytes must be passed as an offset, with its bytes appended by the caller.
TiffBytes note_ifd(TiffOrder order, const std::vector<NoteEntry>& entries, uint32_t link, bool withLink) {
  TiffBytes b;
  append16(b, order, static_cast<uint16_t>(entries.size()));
  for (const NoteEntry& e : entries) {
    append16(b, order, e.tag);
    append16(b, order, e.type);
    append32(b, order, e.count);
    if (e.type == kTiffShort && e.count == 1) {
      // A SHORT sits in the first two bytes of the field.
      append16(b, order, static_cast<uint16_t>(e.value));
      append16(b, order, 0);
    } else {
      append32(b, order, e.value);
    }
  }
  if (withLink) append32(b, order, link);
  return b;
}

TiffBytes small_note_ifd(TiffOrder order, uint32_t link) {
  return note_ifd(order, {{1, kTiffShort, 1, 7}}, link);
}

// Overwrites in place and never resizes, so all recorded offsets stay right. Bytes that would run
// past the end are dropped as a whole, without any error.
void patch_bytes(TiffFile& file, uint32_t at, const TiffBytes& bytes) {
  if (at + bytes.size() <= file.bytes.size()) std::memcpy(file.bytes.data() + at, bytes.data(), bytes.size());
}

// Each maker is called once per build, first with default places and then with the real ones, so
// that notes can contain absolute file offsets. A maker must return the same number of bytes both
// times, or the places measured in the first build would not fit the second. An empty maker leaves
// its entry out, and its place is then 0.
TiffFile build_note_dng(TiffOrder order, const std::string& make, const NoteMaker& note, const NoteMaker& extra,
                        const NoteMaker& priv) {
  const auto build = [&](const NotePlaces& at, NotePlaces* got) {
    TiffBuilder b(order);
    b.ifd0().ascii(271, make).bytes(50706, {1, 4, 0, 0});
    if (priv) b.ifd0().bytes(50740, priv(order, at));
    TiffIfd& exif = b.ifd0().child(34665);
    if (note) exif.undefined(37500, note(order, at));
    if (extra) exif.undefined(kNoteExtraTag, extra(order, at));
    TiffFile f = b.build();
    // Offsets are looked up by IFD address, so this has to happen while the builder is alive.
    if (got != nullptr) {
      got->note = f.value_offset(exif, 37500);
      got->extra = f.value_offset(exif, kNoteExtraTag);
      got->priv = f.value_offset(b.ifd0(), 50740);
      got->fileSize = f.bytes.size();
    }
    return f;
  };
  NotePlaces places;
  build(NotePlaces(), &places);
  return build(places, nullptr);
}

void add_dng_camera(TiffIfd& ifd, bool twoIlluminants) {
  // Matrices are nine signed fractions over 10000, so -2000 stands for -0.2. The second matrix and
  // its illuminant are added together or not at all.
  ifd.bytes(50706, {1, 4, 0, 0}).bytes(50707, {1, 1, 0, 0}).ascii(50708, "Zorvi ZV-1");
  ifd.srationals(50721, {{8000, 10000}, {-2000, 10000}, {-1000, 10000}, {-3000, 10000}, {11000, 10000},
                         {1000, 10000}, {-500, 10000}, {1500, 10000}, {6000, 10000}})
      .shorts(50778, {21});
  if (twoIlluminants) {
    ifd.srationals(50722, {{9000, 10000}, {-3000, 10000}, {-500, 10000}, {-4000, 10000}, {12000, 10000},
                           {2000, 10000}, {-1000, 10000}, {2500, 10000}, {4000, 10000}})
        .shorts(50779, {17});
  }
}

void add_cfa_image(TiffIfd& ifd, uint32_t width, uint32_t height, uint32_t seed) {
  RawLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits = 16;
  ifd.longs(254, {0}).shorts(262, {32803}).shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2}).bytes(50710, {0, 1, 2});
  // Widening to size_t before multiplying keeps the sample count from wrapping at 32 bits.
  add_raw_image(ifd, layout, random_samples(static_cast<size_t>(width) * height, 12, seed));
}

namespace {

// A "Nikon" maker note: its header, a TIFF header in `inner` order and an
// IFD with an inline and an out-of-line value, offsets relative to the
// TIFF header.
TiffBytes nikon_note(TiffOrder inner) {
  TiffBytes b;
  // The explicit length is needed because the header contains zero bytes, where a plain literal
  // would end early.
  append_text(b, std::string("Nikon\0\2\x10\0\0", 10), 10);
  append16(b, inner, inner == TiffOrder::kBig ? 0x4D4D : 0x4949);
  append16(b, inner, 42);
  // The inner IFD follows its 8-byte TIFF header directly. Offsets count from that header, so 38
  // here is byte 48 of the note, after the 10-byte prefix. The whole note is 10 + 8 + 30 + 8 = 56
  // bytes in either byte order.
  append32(b, inner, 8);
  // Entries at 8 .. 8 + 2 + 24, the link, then the 8-byte value at 38.
  const TiffBytes ifd = note_ifd(inner, {{1, kTiffShort, 1, 3}, {2, kTiffLong, 2, 38}}, 0);
  b.insert(b.end(), ifd.begin(), ifd.end());
  append32(b, inner, 0x01020304);
  append32(b, inner, 0x05060708);
  return b;
}

// An 8-bit image of `planes` planes with its NewSubFileType and photometric
// interpretation.
void add_small_image(TiffIfd& ifd, uint32_t newSubFileType, uint16_t photometric, uint32_t width, uint32_t height,
                     uint32_t planes, uint32_t seed) {
  RawLayout layout;
  layout.width = width;
  layout.height = height;
  layout.planes = planes;
  layout.bits = 8;
  ifd.longs(254, {newSubFileType}).shorts(262, {photometric});
  add_raw_image(ifd, layout, random_samples(static_cast<size_t>(width) * height * planes, 8, seed));
}

}  // namespace

// Puts many kinds of metadata into one file: a preview in IFD0, two SubIFDs, Exif with a nested
// child, one more pointer IFD and a chained second image. The order argument governs the TIFF
// structure, while the private block and the opcode lists stay big-endian in both cases.
TiffFile build_container_dng(TiffOrder order) {
  TiffBuilder b(order);
  TiffIfd& ifd0 = b.ifd0();

  add_small_image(ifd0, 1, 2, 4, 3, 3, 7);
  ifd0.ascii(271, "NIKON CORPORATION").ascii(272, "ZV-1").shorts(274, {6});
  add_dng_camera(ifd0, true);
  ifd0.srationals(50723, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}})
      .srationals(50724, {{11, 10}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {9, 10}})
      .rationals(50727, {{1, 1}, {3, 2}, {1, 1}})
      .rationals(50728, {{1, 2}, {1, 1}, {2, 3}})
      .srationals(50730, {{-1, 2}})
      .rationals(50731, {{4, 5}})
      .shorts(50741, {1})
      .ascii(50827, "ZV_0001.NEF")
      .undefined(50828, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
      .ascii(50936, "Zorvi standard")
      .longs(51089, {8, 6})
      .undefined(33723, {0x1C, 2, 0, 0, 2, 0, 4, 0})
      .bytes(700, {'<', 'x', '/', '>'});
  // Hue/saturation maps of 4 hues and 3 saturations, a 4 x 2 x 2 look table
  // and a three-point tone curve.
  std::vector<float> map1, map2, look;
  // Each map has 4 x 3 x 1 = 12 cells of three floats, 36 in all, and the look table 4 x 2 x 2 =
  // 16 cells, 48 floats. In map2 the first float counts from 0 to 11, so no two cells are alike.
  for (int i = 0; i < 12; ++i) map1.insert(map1.end(), {0.0f, 1.0f, 1.0f});
  for (int i = 0; i < 12; ++i) map2.insert(map2.end(), {static_cast<float>(i), 0.9f, 1.0f});
  for (int i = 0; i < 16; ++i) look.insert(look.end(), {1.0f, 1.0f, 0.95f});
  ifd0.longs(50937, {4, 3, 1}).floats(50938, map1).floats(50939, map2).longs(50981, {4, 2, 2}).floats(50982, look)
      .floats(50940, {0.0f, 0.0f, 0.5f, 0.6f, 1.0f, 1.0f});

  // The "Adobe" private block: an unknown section of odd size, then a
  // MakN section with a Nikon maker note.
  const TiffBytes note = nikon_note(TiffOrder::kBig);
  TiffBytes priv;
  append_text(priv, "Adobe", 6);
  append32(priv, TiffOrder::kBig, 0x58585858);  // "XXXX"
  // The length is 3 although 4 bytes follow: the pad is not counted, and a reader has to skip it
  // to find the next section.
  append32(priv, TiffOrder::kBig, 3);
  priv.insert(priv.end(), {1, 2, 3, 0});  // 3 bytes and the pad
  append32(priv, TiffOrder::kBig, 0x4D616B4E);  // "MakN"
  // The 6 extra bytes are the 2-byte order mark and the 4-byte number written before the note, so
  // the section length is 6 + 56 = 62.
  append32(priv, TiffOrder::kBig, static_cast<uint32_t>(6 + note.size()));
  append16(priv, TiffOrder::kBig, 0x4D4D);
  append32(priv, TiffOrder::kBig, 1000);
  priv.insert(priv.end(), note.begin(), note.end());
  ifd0.bytes(50740, priv);

  TiffIfd& raw = ifd0.child();
  add_cfa_image(raw, 32, 24, 3);
  raw.shorts(50713, {2, 2}).longs(50714, {64, 65, 66, 67}).longs(50717, {4095})
      .rationals(50719, {{1, 1}, {1, 1}}).rationals(50720, {{30, 1}, {22, 1}});
  // Opcode lists (big-endian): list 1 an unknown opcode with 4 parameter
  // bytes, list 3 a MapPolynomial record.
  TiffBytes list1, list3;
  // Five words of count, opcode, version, flags and parameter size come before the parameters. The
  // size of 4 covers the single last word here, and the 8 in list 3 covers its two zero words.
  for (uint32_t v : {1u, 99u, 0x01030000u, 0u, 4u, 0xAABBCCDDu}) append32(list1, TiffOrder::kBig, v);
  for (uint32_t v : {1u, 8u, 0x01030000u, 1u, 8u, 0u, 0u}) append32(list3, TiffOrder::kBig, v);
  raw.undefined(51008, list1).undefined(51022, list3);

  // A second child under the same default tag, so that entry now has count 2 and its offsets sit
  // out of line.
  add_small_image(ifd0.child(), 4, 4, 32, 24, 1, 5);

  TiffIfd& exif = ifd0.child(34665);
  // Zeros of the note's exact size reserve the space, and the real note is copied over them once
  // build() has fixed the offset.
  exif.rationals(33434, {{1, 60}}).rationals(33437, {{28, 10}}).undefined(37500, TiffBytes(nikon_note(order).size(), 0));
  exif.child(40965).ascii(1, "R98");
  ifd0.child(34853).bytes(0, {2, 3, 0, 0}).ascii(1, "N");

  add_small_image(b.chain(), 1, 2, 2, 2, 3, 9);

  TiffFile file = b.build();
  // Must come before the builder goes out of scope, since exif belongs to it and serves as the
  // lookup key.
  patch_bytes(file, file.value_offset(exif, 37500), nikon_note(order));
  return file;
}

}  // namespace zv::test
