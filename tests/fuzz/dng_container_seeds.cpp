// Seeds of the container fuzzer: the builder's DNG with every structure in
// both byte orders, a maker note of each signature and camera make, the
// nested-IFD hooks, a Mamiya chain that loops, "Adobe" and Pentax private
// blocks, and a next-IFD chain that loops; each with the tails that turn on
// the region parse, the camera colour and the preview walks.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/dng_builder.h"
#include "tests/common/dng_container_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using namespace zv::test;

// Builds whole DNG files in memory and appends to each the flag byte that the fuzzer takes off
// again, once per file byte order. The maker notes are closures, not ready bytes, because a note
// that links to the extra block needs the places build_note_dng hands it. The seed body runs each
// closure beside that block, then goes on to notes told apart by make, private data and looping
// chains.
const TiffOrder LE = TiffOrder::kLittle, BE = TiffOrder::kBig;

// Takes the length explicitly because signatures hold NUL bytes, where a plain C-string conversion
// would stop: "AOC\0" must give 4 bytes, not 3. n must not exceed the literal's size, its closing
// NUL included.
TiffBytes sig(const char* s, size_t n) { return text_bytes(std::string(s, n), n); }

// Entries that ignore the order they are handed write their IFD in a fixed one, so under one of
// the two file orders the note disagrees with the file around it. The lambdas capture by copy
// because they outlive the local helpers.
std::vector<NoteMaker> maker_notes() {
  const auto ifd = [](TiffOrder o) { return small_note_ifd(o, 0x11223344); };
  // Makes an IFD from one entry whose value field carries the link. Some callers pass at.extra
  // itself, others at.extra - at.note, the distance from the note's start. The last entry passes
  // 8, the distance to its own IFD, just after the 8-byte signature.
  const auto nested = [](TiffOrder o, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return note_ifd(o, {{tag, type, count, value}}, 0, false);
  };
  return {
      [=](TiffOrder o, const NotePlaces&) { return join({sig("EPSON\0\1\0", 8), ifd(o)}); },
      [=](TiffOrder, const NotePlaces&) { return join({sig("FUJIFILM", 8), u32_bytes(LE, 12), ifd(LE)}); },
      [=](TiffOrder o, const NotePlaces&) { return join({sig("LEICA\0\0\0", 8), ifd(o)}); },
      [=](TiffOrder o, const NotePlaces&) { return join({sig("LEICA\0\2\xFF", 8), ifd(o)}); },
      [=](TiffOrder, const NotePlaces&) {
        // A TIFF header follows the 10-byte signature: 2 bytes of order mark, 2 for 42 and 4 for
        // the offset. That offset, 8, counts from the header, so the IFD lies 18 bytes into the
        // note.
        return join({sig("Nikon\0\2\x10\0\0", 10), u16_bytes(BE, 0x4D4D), u16_bytes(BE, 42), u32_bytes(BE, 8), ifd(BE)});
      },
      [=](TiffOrder, const NotePlaces&) {
        return join({sig("OLYMPUS\0", 8), u16_bytes(LE, 0x4949), u16_bytes(LE, 3), ifd(LE)});
      },
      [=](TiffOrder o, const NotePlaces&) { return join({sig("OLYMP\0\1\0", 8), ifd(o)}); },
      [=](TiffOrder o, const NotePlaces&) { return join({sig("Panasonic\0\0\0", 12), ifd(o)}); },
      [=](TiffOrder, const NotePlaces&) { return join({sig("AOC\0", 4), u16_bytes(BE, 0x4D4D), ifd(BE)}); },
      [=](TiffOrder, const NotePlaces&) { return join({sig("PENTAX \0", 8), u16_bytes(LE, 0x4949), ifd(LE)}); },
      [=](TiffOrder, const NotePlaces&) { return join({sig("RICOH\0\0\0", 8), ifd(BE)}); },
      [=](TiffOrder o, const NotePlaces& at) { return join({sig("LEICA\0\0\0", 8), nested(o, 5, 7, 18, at.extra - at.note)}); },
      [=](TiffOrder o, const NotePlaces& at) { return join({sig("OLYMP\0\1\0", 8), nested(o, 0x2010, 7, 18, at.extra)}); },
      [=](TiffOrder, const NotePlaces& at) {
        return join({sig("OLYMPUS\0", 8), u16_bytes(LE, 0x4949), u16_bytes(LE, 3),
                     nested(LE, 0x2020, kTiffIfd, 1, at.extra - at.note)});
      },
      [=](TiffOrder, const NotePlaces& at) { return join({sig("RICOH\0\0\0", 8), nested(BE, 0x2001, 7, 38, at.extra)}); },
      [=](TiffOrder o, const NotePlaces&) { return join({sig("LEICA\0\0\0", 8), nested(o, 5, 7, 18, 8)}); },
  };
}

// The block the hooks point at: Ricoh camera info followed by an IFD.
TiffBytes extra_block(TiffOrder o) { return join({text_bytes("[Ricoh Camera Info]", 20), small_note_ifd(o, 0x55667788)}); }

}  // namespace

ZV_FUZZ_SEEDS(dng_container_fuzzer) {
  // 0 leaves just the size parse, 1 adds the region parse, 2 the camera colour, and 7 turns on all
  // three optional steps.
  const std::vector<uint8_t> tails[] = {{0}, {1}, {2}, {7}};
  for (TiffOrder order : {LE, BE}) {
    const TiffFile full = build_container_dng(order);
    for (const auto& tail : tails) put(zv::fuzz::with_tail(full.bytes, tail));

    for (const NoteMaker& note : maker_notes()) {
      const TiffFile f = build_note_dng(order, "", note, [](TiffOrder o, const NotePlaces&) { return extra_block(o); });
      // 4 sets only the bit for the preview and metadata walks, which run after the size parse.
      put(zv::fuzz::with_tail(f.bytes, {4}));
    }
    for (const char* make : {"NIKON", "CANON", "MINOLTA", "SONY", "EASTMAN KODAK", "Hasselblad", "Kelvani"}) {
      // These notes are a bare IFD with no signature, so within one byte order only the make
      // string differs between the seven files.
      const TiffFile f = build_note_dng(order, make, [](TiffOrder o, const NotePlaces&) { return small_note_ifd(o, 7); });
      put(zv::fuzz::with_tail(f.bytes, {0}));
    }
    // A Mamiya chain whose last link returns to its second IFD.
    put(zv::fuzz::with_tail(
        build_note_dng(
            order, "Mamiya", [](TiffOrder o, const NotePlaces& at) { return small_note_ifd(o, at.extra); },
            [](TiffOrder o, const NotePlaces& at) { return join({small_note_ifd(o, at.extra + 18), small_note_ifd(o, at.extra)}); })
            .bytes,
        {0}));
    // Private data: Pentax, and an "Adobe" block with MakN, RAF, Cntx, CRW
    // and table sections.
    put(zv::fuzz::with_tail(build_note_dng(order, "", nullptr, nullptr,
                                           [](TiffOrder, const NotePlaces&) {
                                             return join({sig("PENTAX \0", 8), u16_bytes(BE, 0x4D4D), small_note_ifd(BE, 9)});
                                           })
                                .bytes,
                            {0}));
    put(zv::fuzz::with_tail(
        build_note_dng(order, "NIKON", nullptr, nullptr,
                       [](TiffOrder, const NotePlaces&) {
                         const TiffBytes note = join({sig("EPSON\0\1\0", 8), small_note_ifd(BE, 5)});
                         const auto section = [](const char* key, const TiffBytes& body) {
                           // The length is big-endian in either file order and leaves out the pad
                           // byte that evens an odd body: the 17-byte "RAF " body is stored with
                           // length 17 and takes 8 + 17 + 1 = 26 bytes.
                           return join({sig(key, 4), u32_bytes(BE, static_cast<uint32_t>(body.size())), body,
                                        TiffBytes(body.size() & 1, 0)});
                         };
                         return join({sig("Adobe\0", 6),
                                      section("MakN", join({u16_bytes(BE, 0x4D4D), u32_bytes(BE, 100), note})),
                                      section("RAF ", join({u16_bytes(BE, 0x4D4D), u32_bytes(BE, 2), u16_bytes(BE, 1),
                                                            u32_bytes(BE, 0), u32_bytes(BE, 1), TiffBytes(1, 0)})),
                                      section("Cntx", join({u16_bytes(BE, 0x4949), u32_bytes(LE, 3), TiffBytes(3, 1)})),
                                      section("CRW ", join({u16_bytes(BE, 0x4D4D), u16_bytes(BE, 2), u16_bytes(BE, 0x5834),
                                                            u32_bytes(BE, 2), TiffBytes(2, 0), u16_bytes(BE, 1),
                                                            u32_bytes(BE, 1), TiffBytes(1, 0)})),
                                      section("Leaf", join({u16_bytes(BE, 0x4D4D), u16_bytes(BE, 1), u16_bytes(BE, 1),
                                                            u16_bytes(BE, 3), u32_bytes(BE, 2), TiffBytes(4, 0)})),
                                      section("MRW ", join({u16_bytes(BE, 0x4D4D), u16_bytes(BE, 1), u32_bytes(BE, 7),
                                                            u32_bytes(BE, 2), TiffBytes(2, 0)}))});
                       })
            .bytes,
        {0}));
    // A next-IFD chain that returns to IFD0.
    TiffBuilder b(order);
    add_cfa_image(b.ifd0(), 8, 6);
    add_dng_camera(b.ifd0());
    b.chain().longs(256, {2});
    TiffFile loop = b.build();
    const uint32_t at = loop.ifd_offsets.back().second;
    // The entry count must be read in the file's own order, since it locates the field patched
    // next.
    const uint32_t entries = order == BE ? loop.bytes[at] << 8 | loop.bytes[at + 1] : loop.bytes[at + 1] << 8 | loop.bytes[at];
    // The next-IFD offset sits after the 2-byte count and the 12-byte entries, at + 14 for a
    // single entry. IFD0 starts at 8, right behind the TIFF header.
    patch_bytes(loop, at + 2 + 12 * entries, u32_bytes(order, 8));
    put(zv::fuzz::with_tail(loop.bytes, {7}));
  }
}
