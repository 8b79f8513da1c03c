/*
 * Sets up the base metadata with an Exif record and fills its two stream copies through
 * read_stream_block.
 */
#include "dng/dng_metadata.h"

#include "dng/dng_exif.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

ZorviDngMetadata::ZorviDngMetadata() { Exif.make(); }

ZorviDngMetadata::~ZorviDngMetadata() {
  Exif.reset();
  OriginalExif.reset();
  IPTCBlock.release();
  IPTCBlockSize = 0;
  MakerNote.release();
  MakerNoteSize = 0;
}

void ZorviDngMetadata::setBaseOrientation(const ZorviDngOrientation& orientation) {
  HasBaseOrientation = true;
  BaseOrientation = orientation;
}

void ZorviDngMetadata::setMakerNote(ZorviDngStream& s, uint64_t offset, uint32_t count) {
  read_stream_block(s, offset, count, MakerNote, MakerNoteSize);
}

void ZorviDngMetadata::setIPTC(ZorviDngStream& s, uint64_t offset, uint32_t length) {
  // The offset stays all ones while the copy runs, so a read that throws leaves no offset that
  // points at an absent block.
  IPTCOffset = ~static_cast<uint64_t>(0);
  read_stream_block(s, offset, length, IPTCBlock, IPTCBlockSize);
  IPTCOffset = offset;
}

}  // namespace zv::dng
