// Maker notes and DNG private data. The walk keeps no values; it follows the
// structures so that the same files parse and fail: every read is bounded
// by the stream, sizes and offsets from the file are computed in 64 bits,
// and an IFD is walked at most once per parse and at most kMaxMakerNoteDepth
// IFDs deep, so IFDs that point back at themselves end.
#include "dng/dng_maker_notes.h"

#include <cstring>
#include <string>
#include <utility>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

namespace {

// The 2-byte entry count plus one 12-byte entry.
constexpr uint64_t kMinMakerNoteIfdBytes = 14;
constexpr uint32_t kEntryBytes = 12;
// Enough for the longest signature compared, which is 12 bytes.
constexpr uint32_t kFirstBytes = 16;
constexpr uint32_t kCompanyNameBytes = 63;
constexpr uint32_t kTiffMagicNumber = 42;
constexpr uint16_t kOlympusVersion = 3;
constexpr uint32_t kRicohCameraInfoTag = 0x2001;
constexpr char kRicohCameraInfo[] = "[Ricoh Camera Info]";
// The 19 characters of the text above and one byte more; the IFD follows directly.
constexpr uint32_t kRicohCameraInfoHeader = 20;

// Olympus tags whose value is a further IFD, in parent-code order.
constexpr uint32_t kOlympusSubIfdTags[] = {0x2010, 0x2020, 0x2030, 0x2040, 0x2050, 0x3000};

int olympus_sub_ifd(uint32_t tag) {
  for (int i = 0; i < 6; ++i) {
    // The index is added to kParentOlympus2010, so the table's order has to follow the parent
    // codes: 0x2030 gives 2. A tag not listed gives -1.
    if (kOlympusSubIfdTags[i] == tag) return i;
  }
  return -1;
}

constexpr uint32_t fourcc(const char (&k)[5]) {
  // The first letter lands in the top byte, matching a key read big-endian: "MakN" is 0x4D616B4E.
  // Going through uint8_t stops a negative char from smearing its sign over the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(k[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(k[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(k[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(k[3]));
}

bool has_signature(const uint8_t* first, const char* signature, size_t n) {
  // Compares bytes rather than strings because signatures contain zeros. n must not exceed the
  // kFirstBytes that were read.
  return std::memcmp(first, signature, n) == 0;
}

bool has_prefix(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && text.compare(0, n, prefix) == 0;
}

// A byte-order mark at the position: "MM" big-endian, "II" little-endian;
// any other mark leaves the order alone and is reported as false.
bool take_mark(ZorviDngStream& s) {
  // The two letters of each mark are equal, so it reads the same in whatever order the stream has.
  // The two bytes are consumed even when false is returned.
  const uint16_t mark = s.get_ZMUINT16();
  if (mark == kByteOrderBig) {
    s.setBigEndian();
  } else if (mark == kByteOrderLittle) {
    s.setLittleEndian();
  } else {
    return false;
  }
  return true;
}

// The section mark of a private block: "MM" big-endian, anything else
// little-endian.
void take_section_mark(ZorviDngStream& s) {
  if (s.get_ZMUINT16() == kByteOrderBig) {
    s.setBigEndian();
  } else {
    s.setLittleEndian();
  }
}

}  // namespace

// Picks the maker by the note's leading signature, or failing that by the camera make, and hands
// the IFD behind the header to parseMakerNoteIFD. The delta passed on says what the note's offsets
// count from: here for the note's own start, offsetDelta for the base the caller gave.
void ZorviDngDecoder::parseMakerNote(ZorviDngStream& s, unsigned makerNoteCount, unsigned long long makerNoteOffset,
                                     long long offsetDelta, unsigned long long minOffset,
                                     unsigned long long maxOffset) {
  // Rows that set an order of their own leave the stream in the one it had.
  DngByteOrderGuard order(s);
  const uint64_t offset = makerNoteOffset;
  const int64_t count = makerNoteCount;
  // Zeros fill up a note shorter than 16 bytes, so a signature ending in zeros can match a cut
  // one: seven bytes of the EPSON signature match all eight. The count tests in the branches turn
  // such notes down.
  uint8_t first[kFirstBytes] = {};
  s.mPosition = offset;
  s.GET(first, makerNoteCount < kFirstBytes ? makerNoteCount : kFirstBytes);

  // A size below zero (a note shorter than its header) walks nothing.
  const auto walk = [&](int64_t size, uint64_t at, int64_t delta, uint32_t parent) {
    // Cast to unsigned, a negative size would become an enormous one. A PENTAX note of 9 bytes
    // passes its count test and arrives here as -1.
    if (size >= 0) parseMakerNoteIFD(s, static_cast<uint64_t>(size), at, delta, minOffset, maxOffset, parent);
  };
  const int64_t here = static_cast<int64_t>(offset);

  if (has_signature(first, "EPSON\0\1\0", 8)) {
    if (count >= 9) walk(count - 8, offset + 8, offsetDelta, kParentEpson);
    return;
  }
  if (has_signature(first, "FUJIFILM", 8)) {
    // This note is read as little-endian whatever the file's order. The IFD position follows the
    // signature, counts from the note's start and must lie past the 12 header bytes: with count
    // 1000 and p 12, 988 bytes are walked.
    s.setLittleEndian();
    s.mPosition = offset + 8;
    const int64_t p = s.get_ZMUINT32();
    if (p >= 12 && p < count) walk(count - p, offset + static_cast<uint64_t>(p), here, kParentFujifilm);
    return;
  }
  // These variants count offsets from the start of the note; the two in the next loop use the
  // caller's base.
  for (const char* leica : {"LEICA\0\0\0", "LEICA0\3\0", "LEICA\0\1\0", "LEICA\0\4\0", "LEICA\0\5\0", "LEICA\0\6\0"}) {
    if (has_signature(first, leica, 8)) {
      if (count >= 9) walk(count - 8, offset + 8, here, kParentLeica);
      return;
    }
  }
  for (const char* leica : {"LEICA\0\2\xFF", "LEICA\0\2\0"}) {
    if (has_signature(first, leica, 8)) {
      if (count >= 9) walk(count - 8, offset + 8, offsetDelta, kParentLeica);
      return;
    }
  }
  // Ten header bytes are followed by a small TIFF header with a byte-order mark, the number 42 and
  // the IFD position. Offsets count from that header, hence here + 10, and p must be at least 8 to
  // clear it.
  if (has_signature(first, "Nikon\0\2", 7)) {
    s.mPosition = offset + 10;
    if (!take_mark(s) || s.get_ZMUINT16() != kTiffMagicNumber) return;
    const int64_t p = s.get_ZMUINT32();
    if (p >= 8 && p < count - 10) walk(count - 10 - p, offset + 10 + static_cast<uint64_t>(p), here + 10, kParentNikon);
    return;
  }
  if (has_signature(first, "OLYMPUS\0", 8)) {
    s.mPosition = offset + 8;
    if (!take_mark(s) || s.get_ZMUINT16() != kOlympusVersion) return;
    if (count >= 13) walk(count - 12, offset + 12, here, kParentOlympus);
    return;
  }
  // Has to come after the "OLYMPUS\0" test, since that signature starts with the same five letters
  // but has a longer header and another offset base.
  if (has_signature(first, "OLYMP", 5)) {
    if (count >= 9) walk(count - 8, offset + 8, offsetDelta, kParentOlympus);
    return;
  }
  if (has_signature(first, "Panasonic\0\0\0", 12)) {
    if (count >= 13) walk(count - 12, offset + 12, offsetDelta, kParentPanasonic);
    return;
  }
  if (has_signature(first, "AOC\0", 4)) {
    if (count < 7) return;
    s.mPosition = offset + 4;
    // The mark is optional here, as in the PENTAX branch: the result is ignored, and without a
    // mark the stream keeps its order. The two bytes are skipped either way.
    take_mark(s);
    walk(count - 6, offset + 6, offsetDelta, kParentPentax);
    return;
  }
  if (has_signature(first, "PENTAX", 6)) {
    if (count < 9) return;
    s.mPosition = offset + 8;
    take_mark(s);
    walk(count - 10, offset + 10, here, kParentPentax);
    return;
  }
  if (has_signature(first, "RICOH", 5) || has_signature(first, "Ricoh", 5)) {
    if (count < 9) return;
    s.setBigEndian();
    walk(count - 8, offset + 8, offsetDelta, kParentRicoh);
    return;
  }

  // No signature: the camera make decides, and the IFD starts at the note.
  const std::string& make = exif.Make;
  // Relies on exif.Make having been read before the note. An empty or unlisted make matches no
  // prefix and nothing is walked.
  if (has_prefix(make, "NIKON")) {
    walk(count, offset, offsetDelta, kParentNikon);
  } else if (has_prefix(make, "CANON")) {
    walk(count, offset, offsetDelta, kParentCanon);
  } else if (has_prefix(make, "MINOLTA") || has_prefix(make, "KONICA MINOLTA")) {
    walk(count, offset, offsetDelta, kParentMinolta);
  } else if (has_prefix(make, "SONY")) {
    walk(count, offset, offsetDelta, kParentSony);
  } else if (has_prefix(make, "EASTMAN KODAK")) {
    walk(count, offset, offsetDelta, kParentKodak);
  } else if (has_prefix(make, "Mamiya")) {
    // A chain of IFDs of the note's size; one already walked ends it.
    walk(count, offset, offsetDelta, kParentMamiya);
    // parseMakerNoteIFD clears nextMakerNoteIFD on entry and sets it only after a completed walk,
    // so a refused IFD, such as one already seen, leaves 0 and ends the loop.
    while (nextMakerNoteIFD != 0) {
      walk(count, static_cast<uint64_t>(nextMakerNoteIFD + offsetDelta), offsetDelta, kParentMamiya);
    }
  } else if (has_prefix(make, "Hasselblad")) {
    walk(count, offset, offsetDelta, kParentHasselblad);
  } else if (has_prefix(make, "Kelvani")) {
    walk(count, offset, here, kParentKelvani);
  } else if (has_prefix(make, "CASIO COMPUTER")) {
    // This make also needs its own signature; the IFD starts right after those six bytes.
    if (has_signature(first, "QVC\0\0\0", 6)) walk(count - 6, offset + 6, here, kParentCasio);
  }
}

// Works in two passes: the first checks all entry types and may refuse the IFD, the second
// resolves each value's place and dispatches it. False means that no entry was dispatched, which
// lets the Olympus branch fall back to treating the tag as an ordinary one.
bool ZorviDngDecoder::parseMakerNoteIFD(ZorviDngStream& s, unsigned long long ifdSize, unsigned long long ifdOffset,
                                        long long offsetDelta, unsigned long long minOffset,
                                        unsigned long long maxOffset, unsigned parentCode) {
  nextMakerNoteIFD = 0;
  if (ifdSize < kMinMakerNoteIfdBytes) return false;
  // The depth test comes first, so an IFD refused for depth is not recorded as walked and may
  // still be reached by a shorter path.
  if (makerNoteDepth >= kMaxMakerNoteDepth || !makerNoteIfdsWalked.insert(ifdOffset).second) return false;

  ZorviDngStream c(&s);
  c.mPosition = ifdOffset;
  const uint32_t entries = c.get_ZMUINT16();
  // Ten entries take 122 bytes. The whole entry table must fit the size given.
  const uint64_t entryBytes = 2 + kEntryBytes * static_cast<uint64_t>(entries);
  if (entries == 0 || entryBytes > ifdSize) return false;
  // Every type must be known before any entry is dispatched.
  for (uint32_t i = 0; i < entries; ++i) {
    c.mPosition = ifdOffset + 2 + kEntryBytes * static_cast<uint64_t>(i) + 2;
    const uint32_t type = c.get_ZMUINT16();
    // Canon IFDs may contain entries of type 0; they pass here and are skipped during dispatch.
    if (TagTypeSize(type) == 0 && !(parentCode == kParentCanon && type == 0)) return false;
  }

  struct Depth {
    // Counting in a constructor and destructor restores the depth even when a read or a tag parser
    // throws.
    explicit Depth(uint32_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    uint32_t& depth;
  } depth(makerNoteDepth);

  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = ifdOffset + 2 + kEntryBytes * static_cast<uint64_t>(i);
    c.mPosition = entry;
    const uint32_t tag = c.get_ZMUINT16();
    const uint32_t type = c.get_ZMUINT16();
    const uint32_t count = c.get_ZMUINT32();
    if (type == 0) continue;
    const uint64_t size = static_cast<uint64_t>(TagTypeSize(type)) * count;
    // A value of up to 4 bytes sits in the entry itself, after tag, type and count; a larger one
    // is reached through the offset stored there.
    uint64_t value = entry + 8;
    if (size > 4) {
      const int64_t t = static_cast<int64_t>(c.get_ZMUINT32()) + offsetDelta;
      // An entry whose value lies out of range is skipped and the rest still parse. Subtracting
      // from maxOffset avoids an overflowing sum: with maxOffset 1000, an offset of 990 and 12
      // bytes fails, as only 10 remain.
      if (t < 0 || static_cast<uint64_t>(t) < minOffset || static_cast<uint64_t>(t) > maxOffset ||
          size > maxOffset - static_cast<uint64_t>(t)) {
        continue;
      }
      value = static_cast<uint64_t>(t);
      s.mPosition = value;
    }
    // The value is itself an offset to a further IFD. If that IFD is out of range or refused, the
    // entry goes to parseTag like any other.
    if (parentCode == kParentOlympus && type == kTagTypeIfd && count == 1) {
      const int k = olympus_sub_ifd(tag);
      if (k >= 0) {
        s.mPosition = value;
        const int64_t u = static_cast<int64_t>(s.get_ZMUINT32()) + offsetDelta;
        if (u >= 0 && static_cast<uint64_t>(u) >= minOffset && static_cast<uint64_t>(u) < maxOffset &&
            parseMakerNoteIFD(s, maxOffset - static_cast<uint64_t>(u), static_cast<uint64_t>(u), offsetDelta,
                              minOffset, maxOffset, kParentOlympus2010 + static_cast<uint32_t>(k))) {
          continue;
        }
        // Reading the pointer and the attempted walk moved the stream, so it is put back on the
        // value.
        s.mPosition = value;
      }
    }
    c.mPosition = value;
    parseTag(c, &exif, &shared, nullptr, parentCode, tag, type, count, value, offsetDelta);
  }
  // Read after the loop because nested walks overwrite the same member. The link is taken only if
  // its four bytes still lie within ifdSize.
  if (entryBytes + 4 <= ifdSize) {
    c.mPosition = ifdOffset + entryBytes;
    nextMakerNoteIFD = c.get_ZMUINT32();
  }
  return true;
}

// Handles maker-note tags of undefined type whose bytes hold an IFD of their own. True means the
// tag was taken here, even if the walk then refused the IFD; false leaves it to the caller.
bool ZorviDngDecoder::parseMakerNoteHooks(ZorviDngStream& s, uint32_t parentCode, uint32_t tagCode,
                                          uint32_t tagType, uint32_t tagCount, uint64_t tagOffset,
                                          int64_t offsetDelta) {
  if (tagType != kTagTypeUndefined) return false;
  const uint64_t end = s.mLength > 0 ? static_cast<uint64_t>(s.mLength) : 0;
  if (parentCode == kParentLeica && tagCount >= kMinMakerNoteIfdBytes) {
    parseMakerNoteIFD(s, tagCount, tagOffset, offsetDelta, tagOffset, end, kParentLeica);
    return true;
  }
  if (parentCode == kParentOlympus && tagCount >= kMinMakerNoteIfdBytes) {
    const int k = olympus_sub_ifd(tagCode);
    if (k < 0) return false;
    if (tagOffset <= end) {
      // The walk may run to the end of the stream instead of stopping at tagCount, so values
      // stored behind the tag's own bytes remain reachable.
      parseMakerNoteIFD(s, end - tagOffset, tagOffset, offsetDelta, tagOffset, end,
                        kParentOlympus2010 + static_cast<uint32_t>(k));
    }
    return true;
  }
  if (parentCode == kParentRicoh && tagCount >= 23 && tagCode == kRicohCameraInfoTag) {
    uint8_t header[kRicohCameraInfoHeader];
    s.mPosition = tagOffset;
    s.GET(header, kRicohCameraInfoHeader);
    if (std::memcmp(header, kRicohCameraInfo, 19) != 0) return false;
    const uint64_t at = tagOffset + kRicohCameraInfoHeader;
    // Unlike the cases above, values are confined to the tag's own bytes behind the header.
    parseMakerNoteIFD(s, tagCount - kRicohCameraInfoHeader, at, offsetDelta, at, tagOffset + tagCount,
                      kParentRicohCameraInfo);
    return true;
  }
  return false;
}

void ZorviDngDecoder::parseDNGPrivateData(ZorviDngStream& s) {
  // Count and offset come from the shared values, so the tag that sets them must have been parsed
  // first.
  const uint64_t count = shared.dngPrivateDataCount;
  const uint64_t offset = shared.dngPrivateDataOffset;
  if (count < 2) return;
  DngByteOrderGuard order(s);
  char name[kCompanyNameBytes + 1] = {};
  s.mPosition = offset;
  s.GET(name, static_cast<uint32_t>(count < kCompanyNameBytes ? count : kCompanyNameBytes));
  // The buffer ends in a zero, and the string stops at the first one, so the "Adobe" test below
  // needs a zero right after the name.
  const std::string company(name);

  if (has_prefix(company, "PENTAX") || has_prefix(company, "KELVANI")) {
    s.mPosition = offset + 8;
    take_mark(s);
    // The IFD follows eight name bytes and the mark. Its offsets count from the start of the block
    // and may not leave it.
    if (count >= 10) parseMakerNoteIFD(s, count - 10, offset + 10, static_cast<int64_t>(offset), offset, offset + count, kParentPentax);
    return;
  }
  if (company == "Adobe") {
    // Section keys and sizes are big-endian; the data of a section carries its own mark.
    s.setBigEndian();
    parsePrivateSections(s, offset, count);
  }
}

void ZorviDngDecoder::parsePrivateSections(ZorviDngStream& s, uint64_t o, uint64_t c) {
  // Offer one entry of a section to the Exif and then the shared values.
  const auto offer = [&](uint32_t parent, uint32_t tag, uint32_t length, uint64_t at) {
    s.mPosition = at;
    if (exif.parseTag(s, shared, parent, false, tag, kTagTypeUndefined, length, at)) return;
    // The Exif attempt may have moved the stream, so the shared values get it back at the start of
    // the entry.
    s.mPosition = at;
    shared.parseTag(s, exif, parent, false, tag, kTagTypeUndefined, length, at, 0);
  };
  // Entries of a table section, handed to the tag dispatch.
  const auto table = [&](uint32_t parent, bool typed, bool wideTags) {
    take_section_mark(s);
    const uint32_t entries = s.get_ZMUINT16();
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t tag = wideTags ? s.get_ZMUINT32() : s.get_ZMUINT16();
      const uint32_t type = typed ? s.get_ZMUINT16() : kTagTypeUndefined;
      const uint32_t n = s.get_ZMUINT32();
      const uint64_t at = s.mPosition;
      parseTag(s, &exif, &shared, nullptr, parent, tag, type, n, at, 0);
      // The next entry is found from the remembered position, since parseTag may leave the stream
      // anywhere. Values lie inline, directly behind their count.
      s.mPosition = at + static_cast<uint64_t>(TagTypeSize(type)) * n;
    }
  };

  // In 64 bits the section offset grows by at least 8 every step.
  for (uint64_t section = 6; section + 8 < c;) {
    // Sections start behind the six bytes of the name and its zero, and positions count from the
    // block's start. Each has a 4-byte key and a 4-byte size before its data.
    s.mPosition = o + section;
    const uint32_t key = s.get_ZMUINT32();
    const uint64_t z = s.get_ZMUINT32();
    const uint64_t data = o + section + 8;
    // Restores the big-endian order at the end of each round, so a section's mark does not affect
    // the reading of the next key.
    DngByteOrderGuard sectionOrder(s);
    s.mPosition = data;
    switch (key) {
      case fourcc("MakN"):
        if (z > 6) {
          take_section_mark(s);
          const int64_t formerOffset = s.get_ZMUINT32();
          // The note as a stream of its own, bounded by the private block.
          const uint64_t room = c - section - 8;
          // Takes the smaller of the declared size and what the block has left, less the 6 bytes
          // of mark and former offset. With c 100, section 6 and z 200, room is 86 and 80 bytes
          // are read.
          const uint64_t bytes = room > 6 ? (z - 6 < room - 6 ? z - 6 : room - 6) : 0;
          if (bytes == 0) break;
          DngBlock note;
          uint32_t noteBytes = 0;
          read_stream_block(s, data + 6, static_cast<uint32_t>(bytes), note, noteBytes);
          ZorviDngStream view(reinterpret_cast<char*>(note.data()), noteBytes);
          view.mBigEndian = s.mBigEndian;
          // Offsets in the note's own stream are not those of the file.
          auto walked = std::move(makerNoteIfdsWalked);
          // A moved-from container has no specified contents, so it is cleared explicitly before
          // use.
          makerNoteIfdsWalked.clear();
          // Offsets in the note still refer to the file it came from. Subtracting its former
          // position maps them into the view: formerly at 5000, an offset of 5200 becomes 200.
          parseMakerNote(view, noteBytes, 0, -formerOffset, 0, noteBytes);
          makerNoteIfdsWalked = std::move(walked);
        }
        break;
      case fourcc("SR2 "):
        if (z > 6) {
          take_section_mark(s);
          s.get_ZMUINT32();
        }
        break;
      case fourcc("RAF "):
        if (z > 4) {
          take_section_mark(s);
          for (uint32_t part = 0; part < 3; ++part) {
            const uint32_t length = s.get_ZMUINT32();
            const uint64_t at = s.mPosition;
            // An empty part is not offered, but its length field is still consumed, which keeps
            // the later parts on their own tag numbers.
            if (length != 0) offer(kParentPrivateRAF, kTagPrivateRAF + part, length, at);
            s.mPosition = at + length;
          }
        }
        break;
      case fourcc("Cntx"):
        if (z > 4) {
          take_section_mark(s);
          const uint32_t length = s.get_ZMUINT32();
          const uint64_t at = s.mPosition;
          if (length != 0) offer(kParentPrivateCntx, kTagPrivateCntx, length, at);
        }
        break;
      case fourcc("CRW "):
        if (z > 4) {
          take_section_mark(s);
          const uint32_t entries = s.get_ZMUINT16();
          const uint64_t start = s.mPosition;
          // The 0x5834 entries first, then all others.
          for (int pass = 0; pass < 2; ++pass) {
            s.mPosition = start;
            for (uint32_t i = 0; i < entries; ++i) {
              const uint32_t tag = s.get_ZMUINT16();
              const uint32_t length = s.get_ZMUINT32();
              const uint64_t at = s.mPosition;
              // Both sides are equal for tag 0x5834 in pass 0 and for the other tags in pass 1, so
              // each entry is offered once.
              if ((tag == 0x5834) == (pass == 0)) offer(kParentPrivateCRW, tag, length, at);
              s.mPosition = at + length;
            }
          }
        }
        break;
      case fourcc("KDC "):
        if (z > 4) table(kParentPrivateKDC, true, false);
        break;
      case fourcc("Koda"):
        if (z > 4) table(kParentPrivateKoda, true, false);
        break;
      case fourcc("Leaf"):
        if (z > 4) table(kParentPrivateLeaf, true, false);
        break;
      case fourcc("Pano"):
        if (z > 4) table(kParentPrivatePano, true, false);
        break;
      case fourcc("MRW "):
        // These entries have 4-byte tags and no type field, so each counts as undefined bytes and
        // its count is its length.
        if (z > 4) table(kParentPrivateMRW, false, true);
        break;
      default: break;
    }
    section += z + 8;
    // Sections begin at even offsets: from 6, a size of 5 leads to 19, which is raised to 20.
    section += section & 1;
  }
}

void ZorviDngDecoder::parseSonyPrivateData(ZorviDngStream&, unsigned long long, unsigned long long,
                                           unsigned long long) {}

}  // namespace zv::dng
