// Byte access to TIFF structures held in memory (Exif APP1 payloads): the
// header's byte order and unaligned 16- and 32-bit reads in that order.
// Readers test their bounds before they read.
#ifndef ZORVI_JPEG_DECODER_ENGINE_TIFF_BYTES_H_
#define ZORVI_JPEG_DECODER_ENGINE_TIFF_BYTES_H_

#include <cstdint>

namespace zv::jpeg::exif {

constexpr uint32_t kIfdEntryBytes = 12;

// "Exif" and two zero bytes: the identifier before an APP1 segment's TIFF data.
inline constexpr uint8_t kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr int32_t kExifIdentifierBytes = 6;

// "II" (little-endian) or "MM" (big-endian) at p[0..1]; false for anything else.
inline bool byte_order(const uint8_t* p, bool* little_endian) {
  if (p[0] != p[1] || (p[0] != 'I' && p[0] != 'M')) return false;
  *little_endian = p[0] == 'I';
  return true;
}

struct TiffReader {
  const uint8_t* data;
  uint32_t length;
  bool little_endian;

  uint16_t u16(uint32_t at) const {
    const uint8_t* p = data + at;
    return static_cast<uint16_t>(little_endian ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]);
  }
  uint32_t u32(uint32_t at) const {
    const uint8_t* p = data + at;
    return little_endian ? p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24)
                         : (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
};

}  // namespace zv::jpeg::exif

#endif  // ZORVI_JPEG_DECODER_ENGINE_TIFF_BYTES_H_
