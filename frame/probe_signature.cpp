// Signature detection and the PNG and BMP header reads of the probes.
#include <cstdint>
#include <cstring>

#include "frame/errors.h"
#include "frame/image_probe.h"
#include "platform/android_log.h"
#include "platform/log_site.h"

using zv::frame::ProbeCursor;

namespace {

constexpr int32_t kSignatureBytes = 8;
constexpr uint8_t kPngSignature[kSignatureBytes] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// PNG: IHDR width and height, and the interlace method byte.
constexpr int32_t kPngHeaderBytes = 29;
constexpr int32_t kPngWidthAt = 16;
constexpr int32_t kPngHeightAt = 20;
constexpr int32_t kPngInterlaceAt = 28;

// BMP: the header size byte and the dimensions behind it.
constexpr int32_t kBmpHeaderBytes = 26;
constexpr int32_t kBmpHeaderSizeAt = 14;
constexpr int32_t kBmpWidthAt = 18;
constexpr int32_t kBmpCoreHeightAt = 20;
constexpr int32_t kBmpInfoHeightAt = 22;
constexpr int32_t kBmpCoreHeader = 12;
constexpr int32_t kBmpInfoHeader = 40;
constexpr int32_t kBmpV3MinHeader = 56;
constexpr int32_t kBmpV3MaxHeader = 64;

// Bit 7 of a WBMP's second byte announces extension headers.
constexpr uint8_t kWbmpExtensionBit = 0x80;

enum class Signature { kNone, kWbmp, kWbmpExtended, kJpeg, kGif, kPng, kBmp };

// Reads up to eight bytes, so b must have kSignatureBytes behind it. A zero first byte is enough
// for WBMP; the second byte then tells plain from extended.
Signature signature_of(const uint8_t* b) {
  if (b[0] == 0) return (b[1] & kWbmpExtensionBit) ? Signature::kWbmpExtended : Signature::kWbmp;
  if (b[0] == 0xFF && b[1] == 0xD8) return Signature::kJpeg;
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return Signature::kGif;
  if (std::memcmp(b, kPngSignature, kSignatureBytes) == 0) return Signature::kPng;
  if (b[0] == 'B' && b[1] == 'M') return Signature::kBmp;
  return Signature::kNone;
}

int32_t be32(const uint8_t* p) {
  // p[0] is widened to unsigned first: shifting a byte of 0x80 or more by 24 as int would reach
  // the sign bit. Such values come out negative.
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) |
                              p[3]);
}

int32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// |v| without overflow; INT32_MIN saturates (the size limits reject it).
int32_t magnitude(int32_t v) {
  // -600 gives 600; INT32_MIN gives 2147483648 in 64 bits, one above INT32_MAX, and is clamped.
  const int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
  return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}

ImageTypeCode parse_png(DecInfo* dec, ProbeCursor* cur, ImageInfo* info) {
  if (!zv::frame::probe_ensure(cur, kPngHeaderBytes)) {
    zv_set_error(kZvErrorBadData);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  const uint8_t* b = zv::frame::probe_peek(cur);
  // Offsets count from the file start, as the signature was only peeked at: 8 signature bytes, 4
  // of chunk length and 4 of chunk type put the width at 16 and the height at 20.
  dec->image_width = be32(b + kPngWidthAt);
  dec->image_height = be32(b + kPngHeightAt);
  info->progressive = b[kPngInterlaceAt];
  info->valid = 1;
  return ZORVIKIVO_IMAGE_PNG;
}

// `legacy` applies the header rules of KIVO_ParseJPEGOffset.
ImageTypeCode parse_bmp(DecInfo* dec, ProbeCursor* cur, ImageInfo* info, bool legacy,
                        const char* caller) {
  if (!zv::frame::probe_ensure(cur, kBmpHeaderBytes)) {
    zv_set_error(kZvErrorBadData);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  const uint8_t* b = zv::frame::probe_peek(cur);
  const int32_t header = b[kBmpHeaderSizeAt];
  // A 108-byte header passes under KIVO_Parse, which takes anything from 40 up, but not under the
  // legacy rules, which take 40 and 56 to 64.
  const bool info_header = legacy ? header == kBmpInfoHeader ||
                                        (header >= kBmpV3MinHeader && header <= kBmpV3MaxHeader)
                                  : header >= kBmpInfoHeader;
  // The 12-byte header stores 16-bit sides, so its height sits at 20, not 22.
  if (header == kBmpCoreHeader) {
    dec->image_width = le16(b + kBmpWidthAt);
    dec->image_height = le16(b + kBmpCoreHeightAt);
  } else if (info_header) {
    // A negative height marks a top-down file.
    dec->image_width = magnitude(le32(b + kBmpWidthAt));
    dec->image_height = magnitude(le32(b + kBmpInfoHeightAt));
  } else {
    zv::platform::log_site(kProbeTag, caller, __LINE__);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  info->valid = 1;
  return ZORVIKIVO_IMAGE_BMP;
}

// Peeks at the signature without skipping it, so the parsers that read on in this window see the
// file from its first byte. Callers must go by the returned type, since dec and info may be partly
// filled when it is unknown.
ImageTypeCode parse(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info, bool legacy,
                    const char* caller) {
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, kSignatureBytes)) {
    zv_set_error(kZvErrorBadData);
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  switch (signature_of(zv::frame::probe_peek(&cur))) {
    case Signature::kWbmp:
      info->valid = 1;
      return __KIVO_ParserWBMP(dec, window);
    case Signature::kJpeg:
      // KIVOJ_GetHInfo seeks dec->source to info->start_offset and reads it through a window of
      // its own, so this window must not be refilled afterwards: its counts no longer match the
      // source position.
      if (KIVOJ_GetHInfo(dec->source, info) == 0) {
        zv_set_error(kZvErrorBadData);
        return ZORVIKIVO_IMAGE_UNKNOWN;
      }
      dec->image_width = static_cast<int32_t>(info->width);
      dec->image_height = static_cast<int32_t>(info->height);
      if (!legacy) dec->has_icc = static_cast<int32_t>(info->has_icc);
      info->valid = 1;
      return ZORVIKIVO_IMAGE_JPEG;
    case Signature::kGif:
      // A minimum delay of 0 keeps the stated delays. info->valid is left to the parser, which
      // uses it as the image count.
      return __KIVO_ParserGIF(dec, window, info, 0);
    case Signature::kPng:
      return parse_png(dec, &cur, info);
    case Signature::kBmp:
      return parse_bmp(dec, &cur, info, legacy, caller);
    case Signature::kWbmpExtended:
    case Signature::kNone:
      break;
  }
  return ZORVIKIVO_IMAGE_UNKNOWN;
}

}  // namespace

ImageTypeCode KIVO_Parse(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info) {
  return parse(dec, window, info, false, __func__);
}

// Differs from KIVO_Parse in two ways: the BMP header rule is narrower, and dec->has_icc is left
// untouched for JPEG.
ImageTypeCode KIVO_ParseJPEGOffset(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info) {
  return parse(dec, window, info, true, __func__);
}

// Judges by the signature alone and does not refill: eight bytes must already lie at read_index.
// Blocks are not walked, so an animated GIF is reported as a plain GIF.
ImageTypeCode KIVO_GetImageType(int32_t /*start*/, KIVOJ_StreamWindow* window) {
  switch (signature_of(window->buffer + window->read_index)) {
    case Signature::kWbmp: return ZORVIKIVO_IMAGE_WBMP;
    case Signature::kJpeg: return ZORVIKIVO_IMAGE_JPEG;
    case Signature::kGif: return ZORVIKIVO_IMAGE_GIF;
    case Signature::kPng: return ZORVIKIVO_IMAGE_PNG;
    case Signature::kBmp: return ZORVIKIVO_IMAGE_BMP;
    case Signature::kWbmpExtended:
    case Signature::kNone: break;
  }
  return ZORVIKIVO_IMAGE_UNKNOWN;
}
