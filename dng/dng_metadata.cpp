#include "dng/dng_metadata.h"

#include "dng/dng_exif.h"

namespace zv::dng {

namespace {

// count bytes at offset into block, checked against the stream first.
void copy_block(ZorviDngStream& s, uint64_t offset, uint32_t count, DngBlock& block, uint32_t& size) {
  block.release();
  size = 0;
  s.mPosition = offset;
  s.checkReadable(count);
  block.allocate(count);
  s.GET(block.data(), count);
  size = count;
}

}  // namespace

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
  copy_block(s, offset, count, MakerNote, MakerNoteSize);
}

void ZorviDngMetadata::setIPTC(ZorviDngStream& s, uint64_t offset, uint32_t length) {
  IPTCOffset = ~static_cast<uint64_t>(0);
  copy_block(s, offset, length, IPTCBlock, IPTCBlockSize);
  IPTCOffset = offset;
}

}  // namespace zv::dng
