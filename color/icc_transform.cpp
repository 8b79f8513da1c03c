// ICC transforms to sRGB on Little CMS: set-up from embedded profile bytes
// (through the sRGB short-cut), in-place conversion of three-byte pixels on
// four-byte-per-pixel lines, and release.
#include <lcms2.h>

#include <cstdint>
#include <cstring>

#include "color/srgb_shortcut.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvi_icc.h"

namespace zv::color {
namespace {

constexpr uint32_t kLineBytesPerPixel = 4;

struct TransformParts {
  cmsHPROFILE input;
  cmsHPROFILE output;
  cmsHTRANSFORM transform;
};

// A built-in profile by name; only sRGB (no name, or "*sRGB") is offered.
cmsHPROFILE OpenStockProfile(cmsContext context, const char* name) {
  if (name != nullptr && std::strcmp(name, "*sRGB") != 0) return nullptr;
  return cmsCreate_sRGBProfileTHR(context);
}

// One-byte-per-channel pixel format of a profile's colour space, 0 for a
// space without one.
cmsUInt32Number output_format(cmsHPROFILE profile) {
  const int space = _cmsLCMScolorSpace(cmsGetColorSpace(profile));
  cmsUInt32Number channels = 0;
  switch (space) {
    case PT_GRAY: channels = 1; break;
    case PT_RGB: case PT_CMY: case PT_YCbCr: case PT_YUV: case PT_Lab: channels = 3; break;
    case PT_CMYK: channels = 4; break;
    default: return 0;
  }
  return COLORSPACE_SH(space) | CHANNELS_SH(channels) | BYTES_SH(1);
}

// Closing a null profile does nothing and reports failure.
cmsBool close_profile(void* profile) {
  return profile != nullptr ? cmsCloseProfile(static_cast<cmsHPROFILE>(profile)) : FALSE;
}

void close_parts(TransformParts* parts) {
  if (parts->transform != nullptr) cmsDeleteTransform(parts->transform);
  if (parts->input != nullptr) cmsCloseProfile(parts->input);
  if (parts->output != nullptr) cmsCloseProfile(parts->output);
  *parts = TransformParts{};
}

bool make_transform(const uint8_t* profile, uint32_t length, TransformParts* parts) {
  *parts = TransformParts{};
  parts->input = open_embedded_profile(profile, length);
  if (parts->input == nullptr) return false;
  parts->output = OpenStockProfile(nullptr, nullptr);
  const cmsUInt32Number format = parts->output != nullptr ? output_format(parts->output) : 0;
  if (format != 0) {
    parts->transform = cmsCreateProofingTransform(parts->input, TYPE_RGB_8, parts->output, format,
                                                  nullptr, INTENT_PERCEPTUAL, INTENT_PERCEPTUAL, 0);
  }
  if (parts->transform == nullptr) {
    close_parts(parts);
    return false;
  }
  return true;
}

// Converts in place; nothing for sizes that do not fit the line arithmetic.
void convert(cmsHTRANSFORM transform, uint8_t* pixels, int32_t width, int32_t height) {
  if (transform == nullptr || pixels == nullptr || width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * kLineBytesPerPixel > UINT32_MAX) {
    return;
  }
  const cmsUInt32Number w = static_cast<cmsUInt32Number>(width);
  const cmsUInt32Number line = w * kLineBytesPerPixel;
  cmsDoTransformLineStride(transform, pixels, pixels, w, static_cast<cmsUInt32Number>(height), line,
                           line, w, w);
}

}  // namespace
}  // namespace zv::color

using zv::color::TransformParts;

extern "C" {

ICCInfo* CreateICCInfo(const uint8_t* profile, uint32_t length) {
  TransformParts parts;
  if (!zv::color::make_transform(profile, length, &parts)) return nullptr;
  auto* info = static_cast<ICCInfo*>(ZORVIKIVO_OsMalloc(sizeof(ICCInfo)));
  if (info == nullptr) {
    zv::color::close_parts(&parts);
    return nullptr;
  }
  info->transform = parts.transform;
  info->input_profile = parts.input;
  info->output_profile = parts.output;
  info->spare_profile = nullptr;
  return info;
}

int32_t TransformICCImage(uint8_t* pixels, const uint8_t* profile, uint32_t length, int32_t width,
                          int32_t height) {
  if (pixels == nullptr) return 1;
  TransformParts parts;
  if (zv::color::make_transform(profile, length, &parts)) {
    zv::color::convert(parts.transform, pixels, width, height);
    zv::color::close_parts(&parts);
  }
  return 1;
}

void TransformICCRegionImage(ICCInfo* info, uint8_t* pixels, int32_t, int32_t, int32_t width,
                             int32_t height) {
  if (info == nullptr || info->transform == nullptr) return;
  // Little CMS converts in place when both sides have the same layout, as
  // here, so no copy of the pixels is needed.
  zv::color::convert(static_cast<cmsHTRANSFORM>(info->transform), pixels, width, height);
}

int32_t DestroyICCInfo(ICCInfo* info) {
  if (info == nullptr) return 0;
  if (info->transform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(info->transform));
  info->transform = nullptr;
  zv::color::close_profile(info->input_profile);
  cmsBool last = zv::color::close_profile(info->output_profile);
  if (info->spare_profile != nullptr) last = zv::color::close_profile(info->spare_profile);
  info->input_profile = nullptr;
  info->output_profile = nullptr;
  info->spare_profile = nullptr;
  return last ? 1 : 0;
}

}  // extern "C"
