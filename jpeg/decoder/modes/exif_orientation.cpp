// The Exif orientation of a decode (option 0x1000): the picture is decoded
// as stored and then mirrored and turned in the caller's buffer by the
// library's transforms, so that every output layout the transforms know
// comes out upright, whichever of the eight orientations the file names.
#include <cstdint>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "jpeg/decoder/modes/exif_reader.h"
#include "platform/android_log.h"
#include "transform/rotate_kernels.h"
#include "zorvi/zorvi_transform.h"

namespace zv::jpeg {
namespace {

constexpr const char* kTag = "ZJPEG";

constexpr int32_t kFormatRgb565 = 0;
constexpr int32_t kFormatI420 = 2;
constexpr int32_t kFormatArgb = 5;
constexpr int32_t kFormatRgba8888 = 7;
constexpr int32_t kFormatBgra8888 = 8;
constexpr int32_t kFormatNv21 = 18;
constexpr int32_t kFormatNv12 = 19;

constexpr int32_t kQuarterTurn = 90;
constexpr int32_t kFullTurn = 360;
constexpr uint32_t kRotationStep = kDecOptRotate90;  // one quarter turn in the option bits

// Layouts that the rotation and a row mirror both handle.
bool can_orient(int32_t format) {
  switch (format) {
    case kFormatRgb565:
    case kFormatI420:
    case kFormatArgb:
    case kFormatRgba8888:
    case kFormatBgra8888:
    case kFormatNv21:
    case kFormatNv12:
      return true;
    default:
      return false;
  }
}

// Mirrors every row. The flips take no 2-byte pixels, so RGB565 rows go
// through the mirror kernel of the rotation.
bool mirror_rows(uint8_t* pixels, uint32_t width, uint32_t height, int32_t format) {
  if (format != kFormatRgb565) {
    return zorvi_flip_h(pixels, static_cast<int32_t>(width), static_cast<int32_t>(height),
                        format) != 0;
  }
  const auto mirror = zv::transform::select_rotate().mirror_in_place[zv::transform::kUnit2];
  const size_t pitch = size_t{width} * 2;
  for (uint32_t y = 0; y < height; ++y) mirror(pixels + y * pitch, static_cast<int32_t>(width));
  return true;
}

}  // namespace

uint32_t read_orientation(DecInfo* dec) {
  ExifInfo* info = KIVOJ_CreatExifInfo(dec);
  if (info == nullptr) return 0;
  const uint32_t orientation = info->orientation;
  KIVOJ_DestroyExifInfo(info);
  return orientation;
}

OrientationSteps orientation_steps(uint32_t orientation) {
  switch (orientation) {
    case 2: return {true, 0};
    case 3: return {false, 180};
    case 4: return {true, 180};
    case 5: return {true, 270};
    case 6: return {false, 90};
    case 7: return {true, 90};
    case 8: return {false, 270};
    default: return {false, 0};
  }
}

int32_t decode_exif_oriented(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                             StoredDecodeFn decode) {
  const OrientationSteps steps = orientation_steps(read_orientation(dec));
  if (!steps.mirror && steps.degrees == 0) return decode(dec, out, width, height);

  // The record's own rotation bits turn the upright picture further; they are
  // applied here too, and left in the record as they were.
  const uint32_t saved_options = dec->options;
  const uint32_t caller_turns = (saved_options & kDecOptRotationMask) / kRotationStep;
  const int32_t degrees =
      (steps.degrees + kQuarterTurn * static_cast<int32_t>(caller_turns)) % kFullTurn;
  const int32_t format = dec->output_format;
  if (!can_orient(format)) {
    ZV_LOGI(kTag, "[%s:%d]", "ZORVIKIVO_DecodeJPEG", __LINE__);
    zv_set_error(kZvErrorDecodeFailed);
    return 0;
  }
  const bool quarter = degrees % (2 * kQuarterTurn) != 0;
  const uint32_t stored_width = quarter ? height : width;
  const uint32_t stored_height = quarter ? width : height;
  dec->options = saved_options & ~kDecOptRotationMask;
  const int32_t r = decode(dec, out, stored_width, stored_height);
  dec->options = saved_options;
  if (r != 1) return r;

  // The canvas the decode filled: the request, or the output itself when the
  // fit asks for an exact canvas.
  uint32_t cw = stored_width;
  uint32_t ch = stored_height;
  if ((saved_options & kDecOptFitMask) == kFitExactCanvas) {
    cw = static_cast<uint32_t>(dec->output_width);
    ch = static_cast<uint32_t>(dec->output_height);
  }
  if (cw < 1 || ch < 1 || cw > stored_width || ch > stored_height) {
    ZV_LOGI(kTag, "[%s:%d]", "ZORVIKIVO_DecodeJPEG", __LINE__);
    zv_set_error(kZvErrorDecodeFailed);
    return 0;
  }
  auto* pixels = static_cast<uint8_t*>(out);
  bool done = !steps.mirror || mirror_rows(pixels, cw, ch, format);
  if (done && degrees != 0) {
    done = zorvi_rotate(pixels, static_cast<int32_t>(cw), static_cast<int32_t>(ch), format,
                        degrees) != 0;
  }
  if (!done) {
    ZV_LOGI(kTag, "[%s:%d]", "ZORVIKIVO_DecodeJPEG", __LINE__);
    zv_set_error(kZvErrorOutOfMemory);
    return 0;
  }
  return 1;
}

}  // namespace zv::jpeg
