// Test-side walk of one TIFF IFD as the container parser reads it, for the
// tests and fuzz targets of the DNG records: every entry is offered to the
// IFD record, then the Exif values, then the shared values, each with the
// stream at the entry's value. Header-only so that the fuzz targets can use
// it without the test library.
#ifndef ZORVI_TESTS_COMMON_DNG_IFD_WALK_H_
#define ZORVI_TESTS_COMMON_DNG_IFD_WALK_H_

#include <cstdint>

#include "dng/dng_exif.h"
#include "dng/dng_ifd.h"
#include "dng/dng_shared.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::test {

// Parent codes of SubIFDs start here.
constexpr uint32_t kParentSubIfd = 65536;

struct DngTagHandlers {
  zv::dng::ZorviDngIFD* ifd = nullptr;       // may be null (Exif-like IFDs)
  zv::dng::ZorviDngExif* exif = nullptr;     // the Exif and shared values go together
  zv::dng::ZorviDngShared* shared = nullptr;
};

// Which handler took a tag.
enum class TagTaker { kNone, kIfd, kExif, kShared };

// Offers one tag, the stream positioned at its value before each handler.
inline TagTaker offer_tag(zv::dng::ZorviDngStream& s, const DngTagHandlers& h, uint32_t parent,
                          uint32_t tag, uint32_t type, uint32_t count, uint64_t value) {
  const bool sub = parent >= kParentSubIfd && parent < 2 * kParentSubIfd;
  const bool isMain = h.ifd != nullptr && (parent == 0 || sub) && h.ifd->usesNewSubFileType &&
                      h.ifd->newSubFileType == 0;
  s.mPosition = value;
  if (h.ifd != nullptr && h.ifd->parseTag(s, parent, tag, type, count, value)) return TagTaker::kIfd;
  if (h.exif == nullptr || h.shared == nullptr) return TagTaker::kNone;
  s.mPosition = value;
  if (h.exif->parseTag(s, *h.shared, parent, isMain, tag, type, count, value)) return TagTaker::kExif;
  s.mPosition = value;
  if (h.shared->parseTag(s, *h.exif, parent, isMain, tag, type, count, value, 0)) return TagTaker::kShared;
  return TagTaker::kNone;
}

// Walks the IFD at ifdOffset (offsets relative to the stream start) on a
// copy of the stream; returns the next-IFD offset, or 0 when an entry with
// tag and type 0 ended the IFD. Stream errors propagate.
inline uint64_t walk_ifd(zv::dng::ZorviDngStream& stream, uint64_t ifdOffset, uint32_t parent,
                         const DngTagHandlers& h) {
  zv::dng::ZorviDngStream s(&stream);
  if (h.ifd != nullptr) h.ifd->thisIFD = ifdOffset;
  s.mPosition = ifdOffset;
  const uint32_t entries = s.get_ZMUINT16();
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = ifdOffset + 2 + 12u * static_cast<uint64_t>(i);
    s.mPosition = entry;
    const uint32_t tag = s.get_ZMUINT16();
    const uint32_t type = s.get_ZMUINT16();
    if (tag == 0 && type == 0) return 0;
    const uint32_t count = s.get_ZMUINT32();
    const uint64_t size = static_cast<uint64_t>(zv::dng::TagTypeSize(type)) * count;
    if (zv::dng::TagTypeSize(type) == 0) continue;
    const uint64_t value = size <= 4 ? entry + 8 : s.get_ZMUINT32();
    offer_tag(s, h, parent, tag, type, count, value);
  }
  s.mPosition = ifdOffset + 2 + 12u * static_cast<uint64_t>(entries);
  const uint64_t next = s.get_ZMUINT32();
  if (h.ifd != nullptr) h.ifd->nextIFD = next;
  return next;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_IFD_WALK_H_
