// Built-in ICC profiles of the DNG output colour spaces: ICC version 2.1
// display-device profiles with XYZ as connection space, written by hand from
// the space's own matrix and gamma encoding.
#ifndef ZORVI_DNG_DNG_ICC_PROFILE_H_
#define ZORVI_DNG_DNG_ICC_PROFILE_H_

#include <cstdint>

namespace zv::dng {

class ZorviDngColorSpace;

enum class DngIccSpace { kSRGB, kAdobeRGB, kColorMatch, kProPhoto, kGrayGamma18, kGrayGamma22 };

struct DngIccProfile {
  const uint8_t* data;  // process-wide, never freed
  uint32_t size;
};

// The profile of `kind`, made on first use from `space` (the space of that
// kind) and kept for the process.
const DngIccProfile& dng_icc_profile(DngIccSpace kind, const ZorviDngColorSpace& space);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_ICC_PROFILE_H_
