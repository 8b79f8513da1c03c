// Maker notes and DNG private data on tiny fixtures. The walk keeps no
// values, so each case shows what it walked through the next-IFD link the
// last maker-note IFD left behind (read in the byte order and at the place
// the branch chose), through the overrun error of a read past the stream,
// and through the stream's byte order afterwards. Nested IFDs (the Leica,
// Olympus and Ricoh hooks, Olympus sub-IFDs, the Mamiya chain) sit in a
// block after the note, so that the note's own IFD has no link to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_maker_notes.h"
#include "tests/common/dng_builder.h"
#include "tests/common/dng_container_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;
using zv::test::note_ifd;
using zv::test::small_note_ifd;
using zv::test::TiffBuilder;
using zv::test::TiffBytes;
using zv::test::TiffFile;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// The four bytes all differ, so a link read in the wrong byte order comes out as 0x44332211 and
// fails the comparison.
constexpr uint32_t kLink = 0x11223344;
// Differs from kLink, so a nested case cannot pass by picking up the link of an ordinary note IFD.
constexpr uint32_t kNestedLink = 0x55667788;
using Places = zv::test::NotePlaces;
using Maker = zv::test::NoteMaker;
using zv::test::join;
const TiffOrder LE = TiffOrder::kLittle, BE = TiffOrder::kBig;

// Signatures with zero bytes inside come in as std::string(literal, length), because a plain
// literal would end at its first zero.
TiffBytes text(const std::string& s, size_t n) { return zv::test::text_bytes(s, n); }
TiffBytes u16(TiffOrder o, uint16_t v) { return zv::test::u16_bytes(o, v); }
TiffBytes u32(TiffOrder o, uint32_t v) { return zv::test::u32_bytes(o, v); }

// What a case can observe after a parse. The values are copied out because the decoder is gone
// once walk returns.
struct Outcome {
  bool threw = false;
  int32_t code = 0;
  uint32_t link = 0;
  bool orderKept = false;
};

// Parses the fixture and collects the outcome. The decoder is declared outside the guarded call,
// so its link and byte order can still be read after a parse that threw. A refused note must not
// fail the file: parse is expected to return true unless it throws.
Outcome walk(const TiffFile& f) {
  DecoderOver d(f);
  Outcome o;
  const auto out = zv::test::run_dng([&] { EXPECT_TRUE(d.parse()); });
  o.threw = out.threw;
  o.code = out.code;
  o.link = d->nextMakerNoteIFD;
  // Compares the stream's order with the file's, because a note may switch the order for its own
  // IFD and has to switch it back.
  o.orderKept = d->stream->mBigEndian == (f.order == TiffOrder::kBig);
  return o;
}

// One note and its expected link. The makers are called with the byte order and the block
// positions, so a note can hold offsets to the extra block; a null extra means that the case needs
// no such block.
struct Case {
  const char* name;
  std::string make;
  Maker note;
  Maker extra;
  uint32_t link;  // expected link; 0 = nothing walked
};

// Runs each case in both file byte orders. A maker that uses its order argument follows the file,
// while one that writes a fixed LE or BE disagrees with the file in one of the two runs, which is
// where a missing switch or restore of the order would show.
void run_cases(const std::vector<Case>& cases) {
  for (TiffOrder order : {LE, BE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (order == BE ? " (big-endian file)" : " (little-endian file)"));
      const Outcome o = walk(zv::test::build_note_dng(order, c.make, c.note, c.extra));
      EXPECT_FALSE(o.threw) << o.code;
      EXPECT_EQ(o.link, c.link);
      EXPECT_TRUE(o.orderKept);
    }
  }
}

// The first bytes of the note pick the branch here, and each signature also settles where the IFD
// starts and which byte order it has. Refused notes leave the link at 0 and raise no error.
TEST(DngMakerNote, SignatureBranches) {
  const auto ifd = [](TiffOrder o) { return small_note_ifd(o, kLink); };
  // The number after FUJIFILM is the IFD's offset from the start of the note. 8 bytes of text and
  // 4 of offset make 12 the first possible place, so 8 would start the IFD inside the offset
  // itself and is refused.
  run_cases({
      {"EPSON", "", [&](TiffOrder o, const Places&) { return join({text(std::string("EPSON\0\1\0", 8), 8), ifd(o)}); }, nullptr, kLink},
      {"EPSON without room for an IFD", "",
       [&](TiffOrder, const Places&) { return text(std::string("EPSON\0\1\0", 8), 8); }, nullptr, 0},
      {"FUJIFILM, little-endian inside", "",
       [&](TiffOrder, const Places&) { return join({text("FUJIFILM", 8), u32(LE, 12), ifd(LE)}); }, nullptr, kLink},
      {"FUJIFILM of 12 bytes", "", [&](TiffOrder, const Places&) { return join({text("FUJIFILM", 8), u32(LE, 12)}); },
       nullptr, 0},
      {"FUJIFILM with its IFD before byte 12", "",
       [&](TiffOrder, const Places&) { return join({text("FUJIFILM", 8), u32(LE, 8), ifd(LE)}); }, nullptr, 0},
      {"LEICA 0 0 0", "", [&](TiffOrder o, const Places&) { return join({text(std::string("LEICA\0\0\0", 8), 8), ifd(o)}); },
       nullptr, kLink},
      {"LEICA0 3 0", "", [&](TiffOrder o, const Places&) { return join({text(std::string("LEICA0\3\0", 8), 8), ifd(o)}); },
       nullptr, kLink},
      {"LEICA 0 2 FF", "",
       [&](TiffOrder o, const Places&) { return join({text(std::string("LEICA\0\2\xFF", 8), 8), ifd(o)}); }, nullptr, kLink},
      {"Nikon, big-endian TIFF header", "",
       [&](TiffOrder, const Places&) {
         // The offset 8 counts from the embedded TIFF header, not from the note. The header begins
         // at byte 10, after the signature, so the IFD lies at byte 18 of the note.
         return join({text(std::string("Nikon\0\2\x10\0\0", 10), 10), u16(BE, 0x4D4D), u16(BE, 42), u32(BE, 8), ifd(BE)});
       },
       nullptr, kLink},
      {"Nikon, little-endian TIFF header", "",
       [&](TiffOrder, const Places&) {
         // The mark reads the same in either byte order, so it can be tested before the order is
         // known; the 42 and the offset after it depend on that order.
         return join({text(std::string("Nikon\0\2\x10\0\0", 10), 10), u16(LE, 0x4949), u16(LE, 42), u32(LE, 8), ifd(LE)});
       },
       nullptr, kLink},
      {"Nikon with magic 43", "",
       [&](TiffOrder, const Places&) {
         // Only the magic differs from the big-endian case above, so the link of 0 comes from the
         // check of that number.
         return join({text(std::string("Nikon\0\2\x10\0\0", 10), 10), u16(BE, 0x4D4D), u16(BE, 43), u32(BE, 8), ifd(BE)});
       },
       nullptr, 0},
      {"Nikon with its IFD inside the header", "",
       [&](TiffOrder, const Places&) {
         // The header takes 8 bytes, so an offset of 4 points at the offset field itself and the
         // IFD is refused.
         return join({text(std::string("Nikon\0\2\x10\0\0", 10), 10), u16(BE, 0x4D4D), u16(BE, 42), u32(BE, 4), ifd(BE)});
       },
       nullptr, 0},
      {"OLYMPUS II version 3", "",
       [&](TiffOrder, const Places&) { return join({text(std::string("OLYMPUS\0", 8), 8), u16(LE, 0x4949), u16(LE, 3), ifd(LE)}); },
       nullptr, kLink},
      {"OLYMPUS MM version 3", "",
       [&](TiffOrder, const Places&) { return join({text(std::string("OLYMPUS\0", 8), 8), u16(BE, 0x4D4D), u16(BE, 3), ifd(BE)}); },
       nullptr, kLink},
      {"OLYMPUS II version 2", "",
       [&](TiffOrder, const Places&) { return join({text(std::string("OLYMPUS\0", 8), 8), u16(LE, 0x4949), u16(LE, 2), ifd(LE)}); },
       nullptr, 0},
      {"OLYMP", "", [&](TiffOrder o, const Places&) { return join({text(std::string("OLYMP\0\1\0", 8), 8), ifd(o)}); },
       nullptr, kLink},
      {"Panasonic", "",
       [&](TiffOrder o, const Places&) { return join({text(std::string("Panasonic\0\0\0", 12), 12), ifd(o)}); }, nullptr, kLink},
      {"AOC with MM", "", [&](TiffOrder, const Places&) { return join({text(std::string("AOC\0", 4), 4), u16(BE, 0x4D4D), ifd(BE)}); },
       nullptr, kLink},
      {"AOC with another mark keeps the order", "",
       [&](TiffOrder o, const Places&) { return join({text(std::string("AOC\0", 4), 4), text("  ", 2), ifd(o)}); }, nullptr, kLink},
      {"PENTAX with II", "",
       [&](TiffOrder, const Places&) { return join({text("PENTAX ", 8), u16(LE, 0x4949), ifd(LE)}); }, nullptr, kLink},
      {"RICOH, big-endian", "", [&](TiffOrder, const Places&) { return join({text("RICOH", 8), ifd(BE)}); }, nullptr, kLink},
      {"Ricoh, big-endian", "", [&](TiffOrder, const Places&) { return join({text("Ricoh", 8), ifd(BE)}); }, nullptr, kLink},
  });
}

// These notes carry no maker signature, apart from the QVC mark, so the camera make picks the
// branch. The make is compared by prefix and by case: "NIKON CORPORATION" matches, while "Nikon"
// and "NIKO" do not.
TEST(DngMakerNote, CameraMakeBranches) {
  const auto plain = [](TiffOrder o, const Places&) { return small_note_ifd(o, kLink); };
  // The first entry has type 0, which the CANON branch tolerates and the SONY branch refuses. Both
  // cases use the same bytes, so only the make can explain the different results.
  const auto canon = [](TiffOrder o, const Places&) {
    return note_ifd(o, {{1, 0, 0, 0}, {2, zv::test::kTiffShort, 1, 5}}, kLink);
  };
  // The IFD starts after the 6-byte QVC mark. The plain note under the same make has no mark and
  // is not walked.
  const auto casio = [](TiffOrder o, const Places&) { return join({text(std::string("QVC\0\0\0", 6), 6), small_note_ifd(o, kLink)}); };
  run_cases({
      {"NIKON", "NIKON CORPORATION", plain, nullptr, kLink},
      {"Nikon in other case has no branch", "Nikon", plain, nullptr, 0},
      {"CANON accepts type 0", "CANON", canon, nullptr, kLink},
      {"SONY refuses type 0", "SONY", canon, nullptr, 0},
      {"MINOLTA", "MINOLTA CO., LTD", plain, nullptr, kLink},
      {"KONICA MINOLTA", "KONICA MINOLTA", plain, nullptr, kLink},
      {"SONY", "SONY", plain, nullptr, kLink},
      {"EASTMAN KODAK", "EASTMAN KODAK COMPANY", plain, nullptr, kLink},
      {"Hasselblad", "Hasselblad", plain, nullptr, kLink},
      {"Kelvani", "Kelvani", plain, nullptr, kLink},
      {"CASIO with QVC", "CASIO COMPUTER CO.,LTD.", casio, nullptr, kLink},
      {"CASIO without QVC", "CASIO COMPUTER CO.,LTD.", plain, nullptr, 0},
      {"a make shorter than the prefix", "NIKO", plain, nullptr, 0},
      {"unknown make", "Zorvi", plain, nullptr, 0},
      {"IFD of 13 bytes", "NIKON",
       [](TiffOrder o, const Places&) {
         // The smallest IFD is a 2-byte count and one 12-byte entry, 14 bytes in all, so a cut to
         // 13 leaves it one byte short.
         TiffBytes b = small_note_ifd(o, kLink);
         b.resize(13);
         return b;
       },
       nullptr, 0},
      {"IFD without entries", "NIKON", [](TiffOrder o, const Places&) { return join({note_ifd(o, {}, kLink), TiffBytes(12, 0)}); },
       nullptr, 0},
      {"entries past the IFD size", "NIKON",
       [](TiffOrder o, const Places&) {
         TiffBytes b = small_note_ifd(o, kLink);
         // Sets the low byte of the entry count, which is the second byte in big-endian order. Two
         // entries need 2 + 2 * 12 = 26 bytes, but the IFD has only 18, so it is refused as a
         // whole.
         b[o == BE ? 1 : 0] = 2;
         return b;
       },
       nullptr, 0},
      {"an unknown type", "NIKON",
       [](TiffOrder o, const Places&) { return note_ifd(o, {{1, 20, 1, 0}}, kLink); }, nullptr, 0},
  });
}

// A 14-byte IFD whose one entry starts a nested walk; the nested IFD (with
// the link) lies in the extra block.
TEST(DngMakerNote, NestedIfdHooks) {
  const auto nested = [](TiffOrder o, const Places&) { return small_note_ifd(o, kNestedLink); };
  // Builds the hook entry. With type 7 the count is a size in bytes, and 18 bytes do not fit in
  // the entry's 4-byte value field, so the value is an offset to the nested IFD. What the offset
  // is counted from depends on the signature before it.
  const auto entry = [](TiffOrder o, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return note_ifd(o, {{tag, type, count, value}}, 0, false);
  };
  // In the Ricoh cases the size of 38 is 20 bytes of text plus an 18-byte IFD. The two differ only
  // in that text, so the hook must compare it before it walks what follows.
  run_cases({
      {"Leica entry, offsets from the note", "",
       [&](TiffOrder o, const Places& at) {
         // This signature counts offsets from the start of the note, so the block's file position
         // is reduced by the note's.
         return join({text(std::string("LEICA\0\0\0", 8), 8), entry(o, 5, 7, 18, at.extra - at.note)});
       },
       nested, kNestedLink},
      {"Leica entry, offsets from the file", "",
       [&](TiffOrder o, const Places& at) {
         // With a 2 in the seventh byte the offsets count from the start of the file, and the
         // position is used as it is.
         return join({text(std::string("LEICA\0\2\0", 8), 8), entry(o, 5, 7, 18, at.extra)});
       },
       nested, kNestedLink},
      {"Leica entry too short to be an IFD", "",
       [&](TiffOrder o, const Places& at) {
         // 13 bytes are one fewer than a count and one entry need. A complete IFD does lie at that
         // place, so the stated size alone stops the walk.
         return join({text(std::string("LEICA\0\2\0", 8), 8), entry(o, 5, 7, 13, at.extra)});
       },
       nested, 0},
      {"Leica entry pointing back at its own IFD", "",
       [&](TiffOrder o, const Places&) { return join({text(std::string("LEICA\0\0\0", 8), 8), entry(o, 5, 7, 18, 8)}); },
       nullptr, 0},
      {"Olympus UNDEFINED entry 0x2010", "",
       [&](TiffOrder o, const Places& at) {
         return join({text(std::string("OLYMP\0\1\0", 8), 8), entry(o, 0x2010, 7, 18, at.extra)});
       },
       nested, kNestedLink},
      {"Olympus UNDEFINED entry of another tag", "",
       [&](TiffOrder o, const Places& at) {
         // Same bytes as the case above but for the tag, which shows that the hook depends on the
         // tag and not on the type or the size.
         return join({text(std::string("OLYMP\0\1\0", 8), 8), entry(o, 0x2011, 7, 18, at.extra)});
       },
       nested, 0},
      {"Olympus sub-IFD entry 0x2020", "",
       [&](TiffOrder, const Places& at) {
         // An entry of the IFD type holds the sub-IFD's offset directly, with a count of 1. It
         // counts from the note in this branch, and the sub-IFD is read in the note's
         // little-endian order even in a big-endian file.
         return join({text(std::string("OLYMPUS\0", 8), 8), u16(LE, 0x4949), u16(LE, 3),
                     entry(LE, 0x2020, zv::test::kTiffIfd, 1, at.extra - at.note)});
       },
       [](TiffOrder, const Places&) { return small_note_ifd(LE, kNestedLink); }, kNestedLink},
      {"Ricoh camera info", "",
       [&](TiffOrder, const Places& at) { return join({text("RICOH", 8), entry(BE, 0x2001, 7, 38, at.extra)}); },
       [](TiffOrder, const Places&) { return join({text("[Ricoh Camera Info]", 20), small_note_ifd(BE, kNestedLink)}); },
       kNestedLink},
      {"Ricoh entry without the camera-info text", "",
       [&](TiffOrder, const Places& at) { return join({text("RICOH", 8), entry(BE, 0x2001, 7, 38, at.extra)}); },
       [](TiffOrder, const Places&) { return join({text("[Ricoh Camera Data]", 20), small_note_ifd(BE, kNestedLink)}); }, 0},
      {"hook values outside the note's limits are skipped", "",
       [&](TiffOrder o, const Places& at) {
         // The offset equals the file size, the first position past the last byte, so none of the
         // 18 bytes can be read. The entry is passed over without an error.
         return join({text(std::string("LEICA\0\2\0", 8), 8), entry(o, 5, 7, 18, static_cast<uint32_t>(at.fileSize))});
       },
       nested, 0},
  });
}

TEST(DngMakerNote, MamiyaChainFollowsLinksAndEndsCycles) {
  // The note is one IFD linked to a second in the extra block, whose link
  // goes to a third (also there) and then on to `last`.
  for (TiffOrder order : {LE, BE}) {
    // The cycle case would never finish if the chain were followed without a record of the IFDs
    // already walked.
    for (int last : {0, 1, 2}) {  // 0: end, 1: back to the second IFD, 2: past the stream
      SCOPED_TRACE(testing::Message() << last << (order == BE ? " big-endian" : " little-endian"));
      const TiffFile f = zv::test::build_note_dng(
          order, "Mamiya", [](TiffOrder o, const Places& at) { return small_note_ifd(o, at.extra); },
          [&](TiffOrder o, const Places& at) {
            const uint32_t end = last == 0 ? 0 : last == 1 ? at.extra : static_cast<uint32_t>(at.fileSize) + 64;
            // The second IFD is 18 bytes long, so the third begins at at.extra + 18, which is the
            // link the second one holds.
            return join({small_note_ifd(o, at.extra + 18), small_note_ifd(o, end)});
          });
      const Outcome o = walk(f);
      // Only the link past the stream is an error; a link back to an IFD already walked ends the
      // chain quietly.
      EXPECT_EQ(o.threw, last == 2);
      if (last == 2) {
        EXPECT_EQ(o.code, kDngErrBadFormat);
      }
      // The link is 0 in all three endings, so no followed link stays behind, not even after the
      // error.
      EXPECT_EQ(o.link, 0u);
      EXPECT_TRUE(o.orderKept);
    }
  }
}

TEST(DngPrivateData, CompanyNamesAndSections) {
  const auto epsonNote = [](TiffOrder o) { return join({text(std::string("EPSON\0\1\0", 8), 8), small_note_ifd(o, kLink)}); };
  // An "Adobe" block: an unknown section of odd size, then a MakN section
  // with z bytes of maker note (from its mark on) stated.
  const auto adobe = [&](const std::string& name, uint32_t z) {
    // The closure captures by value because it outlives this call: name and z are gone by the time
    // the fixture is built.
    return [=](TiffOrder, const Places&) {
      const TiffBytes note = epsonNote(BE);
      // The name and its zero take 6 bytes for "Adobe". The section of 3 bytes is followed by one
      // pad byte, without which the next key would be read one byte off. With z at 0 the MakN size
      // is the true one: 6 bytes for the mark and the number after it, plus a note of 8 + 18,
      // which makes 32.
      return join({text(name, name.size() + 1), u32(BE, 0x58585858), u32(BE, 3), TiffBytes{1, 2, 3, 0},
                  u32(BE, 0x4D616B4E), u32(BE, z != 0 ? z : static_cast<uint32_t>(6 + note.size())), u16(BE, 0x4D4D),
                  u32(BE, 500), note});
    };
  };
  struct PrivCase {
    const char* name;
    Maker priv;
    uint32_t link;
    // Expected error code; 0 means that the parse must not throw.
    int32_t code;
  };
  const std::vector<PrivCase> cases = {
      {"count 1 is ignored", [](TiffOrder, const Places&) { return TiffBytes{'P'}; }, 0, 0},
      {"PENTAX", [](TiffOrder, const Places&) { return join({text("PENTAX ", 8), u16(BE, 0x4D4D), small_note_ifd(BE, kLink)}); },
       kLink, 0},
      {"KELVANI", [](TiffOrder, const Places&) { return join({text("KELVANI", 8), u16(LE, 0x4949), small_note_ifd(LE, kLink)}); },
       kLink, 0},
      {"Adobe sections from byte 6, the odd one padded", adobe("Adobe", 0), kLink, 0},
      {"Adobe2 is not Adobe", adobe("Adobe2", 0), 0, 0},
      {"a MakN size past the block is held to it", adobe("Adobe", 0xFFFFFFF0u), kLink, 0},
      {"RAF parts stepping past the stream",
       [](TiffOrder, const Places&) {
         // The stated size of 20 matches the bytes that follow (2 + 3 * 4 + 6), so the section
         // itself is in order and the error comes from the length 0x7FFFFFF0 inside it.
         return join({text("Adobe", 6), u32(BE, 0x52414620), u32(BE, 20), u16(BE, 0x4D4D), u32(BE, 4), u32(BE, 7),
                     u32(BE, 0x7FFFFFF0), TiffBytes(6, 0)});
       },
       0, kDngErrBadFormat},
      {"a table section stepping past the stream",
       [](TiffOrder, const Places&) {
         // Here too the stated size of 40 is what follows it, so the overrun arises from the
         // table's contents and not from the section's size.
         return join({text("Adobe", 6), u32(BE, 0x4C656166), u32(BE, 40), u16(BE, 0x4D4D), u16(BE, 3),
                     u16(BE, 1), u16(BE, 3), u32(BE, 1), u16(BE, 0), u16(BE, 2), u16(BE, 4), u32(BE, 0x10000000),
                     TiffBytes(18, 0)});
       },
       0, kDngErrBadFormat},
      {"a section key nobody knows", [](TiffOrder, const Places&) {
         // Nothing close to 0x7FFFFFFF bytes follows, yet under an unknown key this is no error,
         // unlike the two cases before.
         return join({text("Adobe", 6), u32(BE, 0x51515151), u32(BE, 0x7FFFFFFF), TiffBytes(8, 0)});
       }, 0, 0},
  };
  for (TiffOrder order : {LE, BE}) {
    for (const PrivCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (order == BE ? " (big-endian file)" : " (little-endian file)"));
      const Outcome o = walk(zv::test::build_note_dng(order, "", nullptr, nullptr, c.priv));
      EXPECT_EQ(o.threw ? o.code : 0, c.code);
      // After an error the link is not compared, since the walk may have stopped at any point.
      if (!o.threw) {
        EXPECT_EQ(o.link, c.link);
      }
      // Checked after errors as well: the sections are big-endian, so in a little-endian file the
      // order has to be restored on the way out of a throw too.
      EXPECT_TRUE(o.orderKept);
    }
  }
  // Without a DNG version the block is not walked.
  TiffBuilder b;
  // The same bytes as the PENTAX case, which does yield kLink, so the missing version alone
  // accounts for the 0.
  b.ifd0().bytes(50740, join({text("PENTAX ", 8), u16(BE, 0x4D4D), small_note_ifd(BE, kLink)}));
  EXPECT_EQ(walk(b.build()).link, 0u);
}

TEST(DngMakerNote, WalkedDirectlyWithinLimits) {
  // parseMakerNoteIFD skips out-of-line values outside its limits one by
  // one and still walks the IFD.
  TiffBytes bytes = join({note_ifd(LE, {{1, zv::test::kTiffLong, 4, 0x100}, {2, zv::test::kTiffLong, 4, 20}}, kLink), TiffBytes(40, 0)});
  // The fixture has 70 bytes: 2 + 2 * 12 + 4 for the IFD, then 40 of padding. Each entry states 4
  // longs, or 16 bytes. The first would lie at 256, past the end, and the second covers bytes 20
  // to 35, inside the buffer.
  ZorviDngDecoder d(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  EXPECT_TRUE(d.parseMakerNoteIFD(*d.stream, bytes.size(), 0, 0, 0, bytes.size(), kParentSony));
  EXPECT_EQ(d.nextMakerNoteIFD, kLink);
  // The same IFD is walked once per parse.
  EXPECT_FALSE(d.parseMakerNoteIFD(*d.stream, bytes.size(), 0, 0, 0, bytes.size(), kParentSony));
  // The refused second call also sets the link back to 0, so a caller cannot follow the one left
  // by the first call.
  EXPECT_EQ(d.nextMakerNoteIFD, 0u);
  // No result is compared; the call passes if it returns without throwing.
  d.parseSonyPrivateData(*d.stream, 0, 0, 0);
}

TEST(DngMakerNote, TiffBlockInsideTheStreamWalksTheNoteOverItsOwnCount) {
  // A note holding an IFD with one entry and its link, whose MakerNote
  // count is cut to 14 bytes: no room for the link. The note's IFD must end
  // at its own count even when the TIFF block starts further into the
  // stream; with the whole count it still walks there, its offsets moved by
  // the block's start.
  constexpr uint32_t kStart = 64;
  // 2 bytes of count, 12 of entry and 4 of link. A count of 14 cuts off exactly the link.
  constexpr uint32_t kNoteBytes = 18;
  const auto note = [](TiffOrder o, const Places&) { return small_note_ifd(o, kLink); };
  for (TiffOrder order : {LE, BE}) {
    for (uint32_t count : {kNoteBytes, 14u}) {
      SCOPED_TRACE(testing::Message() << "count " << count << (order == BE ? " (big-endian file)" : " (little-endian file)"));
      TiffFile f = zv::test::build_note_dng(order, "SONY", note);
      // The first 8 bytes of the MakerNote entry, used as a search pattern to find it in the
      // finished file. They must be built in the file's byte order to match.
      const TiffBytes entry = join({u16(order, 37500), u16(order, zv::test::kTiffUndefined), u32(order, kNoteBytes)});
      const auto at = std::search(f.bytes.begin(), f.bytes.end(), entry.begin(), entry.end());
      ASSERT_NE(at, f.bytes.end());
      // The count follows the 2-byte tag and the 2-byte type, hence the 4. Only the stated count
      // changes; the link's bytes stay in the file, so a reader that ignored the count would still
      // find them.
      zv::test::patch_bytes(f, static_cast<uint32_t>(at - f.bytes.begin()) + 4, u32(order, count));
      // The filler is not zero, so an offset used without the block's start lands on 0xA5 bytes
      // instead of something that looks like an empty value.
      std::vector<uint8_t> bytes(kStart, 0xA5);
      bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
      DecoderOver d(bytes);
      // The parse takes the stream's current position as the start of the TIFF block, so this has
      // to be set before it runs.
      d->stream->mPosition = kStart;
      const auto out = zv::test::run_dng([&] { EXPECT_TRUE(d.parse()); });
      EXPECT_FALSE(out.threw) << out.code;
      EXPECT_EQ(d->tiffBlockOffset, kStart);
      // Shows that the main IFD was read at its moved offsets and that the SONY branch applies, so
      // a link of 0 cannot come from a make that was not found.
      EXPECT_EQ(d->exif.Make, "SONY");
      EXPECT_EQ(d->nextMakerNoteIFD, count == kNoteBytes ? kLink : 0u);
    }
  }
}

}  // namespace
