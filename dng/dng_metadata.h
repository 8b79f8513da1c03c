// ZorviDngMetadata: the decoder's base metadata: the orientation of the main
// image and the copies of the maker note and the IPTC block. It owns its
// blocks and is never copied.
#ifndef ZORVI_DNG_DNG_METADATA_H_
#define ZORVI_DNG_DNG_METADATA_H_

#include <cstdint>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_memory.h"
#include "dng/dng_orientation.h"
#include "dng/dng_stream.h"

namespace zv::dng {

class ZorviDngExif;

class ZorviDngMetadata {
 public:
  ZorviDngMetadata();
  virtual ~ZorviDngMetadata();
  ZorviDngMetadata(const ZorviDngMetadata&) = delete;
  ZorviDngMetadata& operator=(const ZorviDngMetadata&) = delete;

  void setBaseOrientation(const ZorviDngOrientation& orientation);
  // Copies count bytes at offset of the stream into MakerNote. The bytes
  // must lie in the stream (its overrun error otherwise) before anything is
  // allocated; the old copy is released first.
  void setMakerNote(ZorviDngStream& stream, uint64_t offset, uint32_t count);
  // The same for the IPTC block, which also records its offset.
  void setIPTC(ZorviDngStream& stream, uint64_t offset, uint32_t length);

  bool HasBaseOrientation = false;
  ZorviDngOrientation BaseOrientation;
  bool IsMakerNoteSafe = false;
  DngBlock MakerNote;  // owned
  uint32_t MakerNoteSize = 0;
  DngOwned<ZorviDngExif> Exif;          // owned; made empty by the constructor
  DngOwned<ZorviDngExif> OriginalExif;  // owned; none
  DngBlock IPTCBlock;  // owned
  uint32_t IPTCBlockSize = 0;
  uint64_t IPTCOffset = ~static_cast<uint64_t>(0);
  ZorviDngFingerPrint EmbeddedXMPDigest;
  bool XMPinSidecar = false;
  bool XMPisNewer = false;
  std::string SourceMIME;
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_METADATA_H_
