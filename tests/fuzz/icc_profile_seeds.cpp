// Seeds of the ICC target: sRGB, Display P3, Adobe RGB-like and table
// profiles, three separate curves, and a gray profile, made with Little CMS.
#include "tests/color/icc_profiles.h"
#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(icc_profile_fuzzer) {
  using zv::test::Curve;
  using zv::test::Primaries;
  put(zv::test::srgb_profile());
  put(zv::test::rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara));
  put(zv::test::rgb_profile(Primaries::kAdobeRgb, Curve::kGamma22));
  put(zv::test::rgb_profile(Primaries::kSrgb, Curve::kTable256));
  put(zv::test::rgb_profile(Primaries::kSrgb, Curve::kGamma22, false));
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  put(zv::test::save_profile(cmsCreateGrayProfile(cmsD50_xyY(), g)));
  cmsFreeToneCurve(g);
  put(zv::test::save_profile(cmsCreateLab4Profile(nullptr)));
}
