// ICC profiles for the colour tests, made with Little CMS at test time, and
// byte-level patches of their header and tag table.
#ifndef ZORVI_TESTS_COLOR_ICC_PROFILES_H_
#define ZORVI_TESTS_COLOR_ICC_PROFILES_H_

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zv::test {

using IccBytes = std::vector<uint8_t>;

// Makes RGB test profiles in memory and reads or patches their big-endian header and tag table. A
// choice of primaries and a choice of curve go into cmsCreateRGBProfile, and save_profile turns
// the resulting handle into bytes and closes it. The byte helpers work on those bytes: the tag
// count sits at offset 128, and 12-byte entries of signature, offset and size follow from 132.
// They check no bounds, so a lookup needs a profile that really holds the number of entries it
// declares.
enum class Primaries { kSrgb, kDisplayP3, kAdobeRgb };
enum class Curve { kSrgbPara, kGamma22, kTable256, kLinear };

inline cmsCIExyYTRIPLE primaries_of(Primaries p) {
  switch (p) {
    case Primaries::kDisplayP3: return {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    case Primaries::kAdobeRgb: return {{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}};
    default: return {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
  }
}

inline cmsToneCurve* build_curve(Curve c) {
  switch (c) {
    case Curve::kGamma22: return cmsBuildGamma(nullptr, 2.2);
    case Curve::kLinear: return cmsBuildGamma(nullptr, 1.0);
    case Curve::kTable256: {
      cmsUInt16Number t[256];
      // Adding 0.5 rounds to nearest; i = 255 gives 65535.5, which the cast truncates to 65535, so
      // the top still fits 16 bits.
      for (int i = 0; i < 256; ++i) t[i] = static_cast<cmsUInt16Number>(65535.0 * std::pow(i / 255.0, 1.8) + 0.5);
      return cmsBuildTabulatedToneCurve16(nullptr, 256, t);
    }
    default: {
      // The order is g, a, b, c, d: (aX + b)^g from X = d upwards and cX below it.
      const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, params);
    }
  }
}

// Takes over the handle and closes it even when saving fails; a null handle or a failed save gives
// empty bytes. The first save call, without a buffer, only measures.
inline IccBytes save_profile(cmsHPROFILE profile) {
  cmsUInt32Number n = 0;
  IccBytes bytes;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &n)) {
    bytes.resize(n);
    cmsSaveProfileToMem(profile, bytes.data(), &n);
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

// A matrix profile with D65 white; `shared` writes one curve tag for the
// three channels, otherwise three copies.
inline IccBytes rgb_profile(Primaries p, Curve c, bool shared = true) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = primaries_of(p);
  cmsToneCurve* curves[3] = {build_curve(c), nullptr, nullptr};
  // Shared channels hold the same pointer, which is why the curve is then freed once and not three
  // times.
  curves[1] = shared ? curves[0] : build_curve(c);
  curves[2] = shared ? curves[0] : build_curve(c);
  IccBytes bytes = save_profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curves[0]);
  if (!shared) {
    cmsFreeToneCurve(curves[1]);
    cmsFreeToneCurve(curves[2]);
  }
  return bytes;
}

inline IccBytes srgb_profile() { return save_profile(cmsCreate_sRGBProfile()); }

inline uint32_t icc_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void icc_put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Offset of the tag-table entry of a signature, 0 when absent.
inline size_t tag_entry(const IccBytes& b, const char* sig) {
  const uint32_t n = icc_be32(&b[128]);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = 132 + 12 * static_cast<size_t>(i);
    if (std::memcmp(&b[e], sig, 4) == 0) return e;
  }
  return 0;
}
// The signature has to be present: for an absent one tag_entry gives 0 and this reads header bytes
// 4 to 7.
inline uint32_t tag_offset(const IccBytes& b, const char* sig) { return icc_be32(&b[tag_entry(b, sig) + 4]); }

}  // namespace zv::test

#endif  // ZORVI_TESTS_COLOR_ICC_PROFILES_H_
