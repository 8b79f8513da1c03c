// Conversion of decoded pixels from an embedded ICC profile to sRGB, on
// Little CMS 2 (perceptual intent).
//
// Pixel layout of every conversion: three bytes R, G, B per pixel, width
// pixels per line, lines 4 x width bytes apart, height lines. Only the first
// 3 x width bytes of each line are converted; the rest keep their values.
//
// A profile that is sRGB in all but name (a matrix profile with sRGB's
// colorants and an sRGB-like curve), one that Little CMS cannot open, or one
// whose transform cannot be made means no conversion.
#ifndef ZORVI_ZORVI_ICC_H_
#define ZORVI_ZORVI_ICC_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// A reusable transform. Made by CreateICCInfo; the caller empties it with
// DestroyICCInfo and then frees the record (ZORVIKIVO_OsFree).
typedef struct ICCInfo {
  void* transform;       // cmsHTRANSFORM
  void* input_profile;   // cmsHPROFILE opened from the embedded bytes
  void* output_profile;  // cmsHPROFILE of the built-in sRGB profile
  void* spare_profile;   // cmsHPROFILE or null; closed by DestroyICCInfo when set
} ICCInfo;

// A new record, or null when the profile is skipped or refused, the
// transform cannot be made or the record cannot be allocated.
ZV_API ICCInfo* CreateICCInfo(const uint8_t* profile, uint32_t length);

// Converts the pixels in place through a transform made for the call.
// Returns 1 in every case; without a transform the pixels are untouched.
ZV_API int32_t TransformICCImage(uint8_t* pixels, const uint8_t* profile, uint32_t length,
                                 int32_t width, int32_t height);

// Converts the pixels in place through the record's transform; does nothing
// for a null record or a record without a transform. `unused1` and `unused2`
// are not read.
ZV_API void TransformICCRegionImage(ICCInfo* info, uint8_t* pixels, int32_t unused1,
                                    int32_t unused2, int32_t width, int32_t height);

// Deletes the transform and closes the profiles of the record (not the record
// itself). Returns 0 for a null record, otherwise the result of the last
// profile close.
ZV_API int32_t DestroyICCInfo(ICCInfo* info);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVI_ICC_H_
