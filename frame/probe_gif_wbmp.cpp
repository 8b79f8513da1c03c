// GIF block walk (image count and animation duration) and the WBMP header.
#include <cstdint>

#include "frame/errors.h"
#include "frame/image_probe.h"

using zv::frame::ProbeCursor;

namespace {

constexpr int32_t kGifHeaderBytes = 13;  // signature, version, logical screen
constexpr int32_t kGifWidthAt = 6;
constexpr int32_t kGifHeightAt = 8;
constexpr int32_t kGifPackedAt = 10;
constexpr uint8_t kGifColorTableBit = 0x80;
constexpr uint8_t kGifColorTableSizeMask = 0x07;

constexpr uint8_t kGifExtension = 0x21;
constexpr uint8_t kGifImage = 0x2C;
constexpr uint8_t kGifTrailer = 0x3B;
constexpr uint8_t kGifLabelGraphicControl = 0xF9;
constexpr uint8_t kGifLabelPlainText = 0x01;
constexpr uint8_t kGifLabelComment = 0xFE;
constexpr uint8_t kGifLabelApplication = 0xFF;

// Graphic control block: size byte 4, packed byte, delay, transparent index.
constexpr int32_t kGifControlBytes = 5;
constexpr uint8_t kGifControlSize = 4;
constexpr int32_t kGifDelayAt = 2;
constexpr int32_t kGifDelayUnitMs = 10;

// Image descriptor after its 0x2C: position, size, packed byte.
constexpr int32_t kGifDescriptorBytes = 9;
constexpr int32_t kGifDescriptorPackedAt = 8;

// WBMP: type and fixed-header bytes, then multi-byte width and height, all
// within the first 19 bytes.
constexpr int32_t kWbmpMinInput = 4;
constexpr int32_t kWbmpFixedBytes = 2;
constexpr int32_t kWbmpHeaderLimit = 19;
constexpr uint8_t kWbmpMoreBit = 0x80;
constexpr uint8_t kWbmpValueMask = 0x7F;

int32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

int64_t color_table_bytes(uint8_t packed) {
  // The low three bits give the entry count as 2 << n, at three bytes an entry: 7 means 256
  // entries, 768 bytes.
  return 3 * (int64_t{2} << (packed & kGifColorTableSizeMask));
}

// Data sub-blocks up to the zero-length terminator.
bool skip_sub_blocks(ProbeCursor* cur) {
  for (;;) {
    uint8_t size = 0;
    if (!zv::frame::probe_byte(cur, &size)) return false;
    if (size == 0) return true;
    if (!zv::frame::probe_skip(cur, size)) return false;
  }
}

// Sums in 64 bits and saturates at INT32_MAX, so many long frames cannot turn the duration
// negative.
void add_duration(DecInfo* dec, int64_t ms) {
  const int64_t sum = static_cast<int64_t>(dec->gif.animation_duration) + ms;
  dec->gif.animation_duration = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// kRanOut is not final: __KIVO_ParserGIF still accepts it when the window has consumed its whole
// stated length, so a GIF lacking only its trailer passes. kFailed is rejected outright.
enum class Walk { kDone, kRanOut, kFailed };

// Descriptor, local colour table, LZW code size and data of one image.
bool skip_image(ProbeCursor* cur) {
  if (!zv::frame::probe_ensure(cur, kGifDescriptorBytes)) return false;
  const uint8_t packed = zv::frame::probe_peek(cur)[kGifDescriptorPackedAt];
  zv::frame::probe_skip(cur, kGifDescriptorBytes);
  if ((packed & kGifColorTableBit) && !zv::frame::probe_skip(cur, color_table_bytes(packed))) {
    return false;
  }
  return zv::frame::probe_skip(cur, 1) && skip_sub_blocks(cur);
}

// Expects the cursor behind the global colour table. Counts images in info->valid and adds up the
// delays in dec, one block introducer byte at a time.
Walk walk_blocks(DecInfo* dec, ProbeCursor* cur, ImageInfo* info, int32_t min_delay_ms) {
  for (;;) {
    uint8_t b = 0;
    if (!zv::frame::probe_byte(cur, &b)) return Walk::kRanOut;
    if (b == kGifTrailer) return Walk::kDone;
    if (b == kGifImage) {
      // Counted before its data is walked, so an image cut off at the end of the input still
      // counts.
      ++info->valid;
      if (!skip_image(cur)) return Walk::kRanOut;
    } else if (b == kGifExtension) {
      uint8_t label = 0;
      if (!zv::frame::probe_byte(cur, &label)) return Walk::kRanOut;
      if (label == kGifLabelGraphicControl) {
        if (!zv::frame::probe_ensure(cur, kGifControlBytes)) return Walk::kFailed;
        const uint8_t* p = zv::frame::probe_peek(cur);
        // The skip covers five bytes; the zero terminator behind them is then passed over by the
        // loop as a byte of no meaning. With another size byte nothing is skipped and the scan
        // goes on from that byte.
        if (p[0] == kGifControlSize) {
          // The delay is in units of 10 ms, low byte first: 0A 00 is 10, so 100 ms, raised to
          // min_delay_ms if that is larger.
          const int64_t delay = int64_t{le16(p + kGifDelayAt)} * kGifDelayUnitMs;
          add_duration(dec, delay > min_delay_ms ? delay : min_delay_ms);
          zv::frame::probe_skip(cur, kGifControlBytes);
        }
      } else if (label == kGifLabelPlainText || label == kGifLabelComment ||
                 label == kGifLabelApplication) {
        if (!skip_sub_blocks(cur)) return Walk::kFailed;
      }
    }
    // Any other byte is passed over.
  }
}

// One WBMP multi-byte integer; `used` counts the header bytes read so far.
// 1 read, 0 past the header limit, -1 input ran out.
int32_t read_wbmp_uint(ProbeCursor* cur, int32_t* used, uint32_t* value) {
  uint32_t v = 0;
  for (;;) {
    // Checked before each read, and used carries over from width to height, so both sizes share
    // the 17 bytes after the fixed two.
    if (*used >= kWbmpHeaderLimit) return 0;
    uint8_t b = 0;
    if (!zv::frame::probe_byte(cur, &b)) return -1;
    ++*used;
    // Seven bits a byte, highest group first: 81 00 gives (1 << 7) | 0 = 128.
    v = (v << 7) | (b & kWbmpValueMask);
    if (!(b & kWbmpMoreBit)) break;
  }
  *value = v;
  return 1;
}

}  // namespace

// Needs the window at the GIF signature. info->valid and the duration are added to, not reset, so
// both must come in as 0 for the duration and the still or animated answer to be right.
ImageTypeCode __KIVO_ParserGIF(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info,
                               int32_t min_delay_ms) {
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, kGifHeaderBytes)) return ZORVIKIVO_IMAGE_UNKNOWN;
  const uint8_t* h = zv::frame::probe_peek(&cur);
  dec->image_width = le16(h + kGifWidthAt);
  dec->image_height = le16(h + kGifHeightAt);
  const uint8_t packed = h[kGifPackedAt];
  if (dec->image_width < 1 || dec->image_width > kProbeMaxSide || dec->image_height < 1 ||
      dec->image_height > kProbeMaxSide) {
    return ZORVIKIVO_IMAGE_UNKNOWN;
  }
  zv::frame::probe_skip(&cur, kGifHeaderBytes);
  // A global table that cannot be skipped leaves kRanOut with no image counted, which ends as
  // unknown.
  Walk walk = Walk::kRanOut;
  if (!(packed & kGifColorTableBit) || zv::frame::probe_skip(&cur, color_table_bytes(packed))) {
    walk = walk_blocks(dec, &cur, info, min_delay_ms);
  }
  if (walk == Walk::kFailed) return ZORVIKIVO_IMAGE_UNKNOWN;
  // A source that ended before its stated length is not a whole GIF.
  if (walk == Walk::kRanOut && window->consumed < window->length) return ZORVIKIVO_IMAGE_UNKNOWN;
  if (info->valid == 0) return ZORVIKIVO_IMAGE_UNKNOWN;
  return info->valid == 1 ? ZORVIKIVO_IMAGE_GIF : ZORVIKIVO_IMAGE_ANIMATED_GIF;
}

ImageTypeCode __KIVO_ParserWBMP(DecInfo* dec, KIVOJ_StreamWindow* window) {
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, kWbmpMinInput)) return ZORVIKIVO_IMAGE_UNKNOWN;
  zv::frame::probe_skip(&cur, kWbmpFixedBytes);
  int32_t used = kWbmpFixedBytes;
  uint32_t width = 0, height = 0;
  int32_t got = read_wbmp_uint(&cur, &used, &width);
  if (got == 1) got = read_wbmp_uint(&cur, &used, &height);
  // Only running out of input sets the error; a header past the limit is just reported as unknown.
  if (got < 0) zv_set_error(kZvErrorBadData);
  if (got != 1) return ZORVIKIVO_IMAGE_UNKNOWN;
  dec->image_width = static_cast<int32_t>(width);
  dec->image_height = static_cast<int32_t>(height);
  return ZORVIKIVO_IMAGE_WBMP;
}
