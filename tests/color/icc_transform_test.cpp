// ICC conversions against direct Little CMS transforms of packed copies,
// the bytes they must leave alone, records, and hostile profiles.
#include <lcms2.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/os_wrappers.h"
#include "tests/color/icc_profiles.h"
#include "tests/common/buffers.h"
#include "zorvi/zorvi_icc.h"

namespace zv::test {
namespace {

// Lines of 4 x w bytes: three colour bytes per pixel, then w bytes that no
// conversion may touch.
std::vector<uint8_t> strided_pixels(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  // The shift term breaks the 256-byte period that i * 131 alone would have, so lines or pixels
  // that change places show up. Byte 1 is 131; byte 32 is 4192 ^ 1 = 4193, stored as 97.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 131) ^ (i >> 5));
  return px;
}

// Little CMS on a packed copy of the colour bytes, laid back on the lines.
std::vector<uint8_t> direct_transform(const IccBytes& profile, std::vector<uint8_t> px, int w, int h) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  // An ASSERT cannot be used in a function that returns a value, so the null checks below skip the
  // work and still reach the closing calls.
  EXPECT_NE(t, nullptr);
  std::vector<uint8_t> packed(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h && t != nullptr; ++y) {
    uint8_t* line = &px[static_cast<size_t>(y) * w * 4];
    // Only the first 3 * w bytes of a line go through the transform. For w = 37 a line has 148
    // bytes: 111 are converted and the last 37 keep their source values, so the expected image
    // also covers the bytes that must stay.
    std::copy(line, line + 3 * w, packed.begin());
    cmsDoTransform(t, packed.data(), packed.data(), static_cast<cmsUInt32Number>(w));
    std::copy(packed.begin(), packed.end(), line);
  }
  if (t != nullptr) cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return px;
}

// Sends each profile through both entry points, the single call and the record with its region
// call, and holds both to the same expected image.
TEST(IccTransform, ConvertedProfilesEqualLittleCms) {
  struct Case {
    const char* what;
    IccBytes profile;
  };
  const Case cases[] = {
      {"Display P3", rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara)},
      {"Adobe RGB-like", rgb_profile(Primaries::kAdobeRgb, Curve::kGamma22)},
      {"sRGB colorants with a curve table", rgb_profile(Primaries::kSrgb, Curve::kTable256)},
  };
  for (const Case& c : cases) {
    for (auto [w, h] : {std::pair{37, 5}, {1, 1}, {2, 1}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(w) + "x" + std::to_string(h));
      const std::vector<uint8_t> src = strided_pixels(w, h);
      const std::vector<uint8_t> want = direct_transform(c.profile, src, w, h);
      // Without this check a profile that changes nothing would let a conversion that does nothing
      // pass.
      EXPECT_NE(want, src) << "the conversion changes pixels";
      const size_t bytes = static_cast<size_t>(w) * h * 4;
      GuardedBuffer once(bytes);
      std::copy(src.begin(), src.end(), once.data());
      EXPECT_EQ(TransformICCImage(once.data(), c.profile.data(), static_cast<uint32_t>(c.profile.size()), w, h), 1);
      EXPECT_EQ(first_difference(once.contents(), want), "");
      EXPECT_TRUE(once.intact());
      ICCInfo* info = CreateICCInfo(c.profile.data(), static_cast<uint32_t>(c.profile.size()));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->spare_profile, nullptr);
      GuardedBuffer region(bytes);
      std::copy(src.begin(), src.end(), region.data());
      // The expected image knows nothing of the position 123, 456, so the match also shows that
      // the position has no effect on the pixels.
      TransformICCRegionImage(info, region.data(), 123, 456, w, h);
      EXPECT_EQ(first_difference(region.contents(), want), "");
      EXPECT_TRUE(region.intact());
      // Destroying closes the transform but leaves the record itself allocated. That is why its
      // field can still be read, a second call can report 0, and the memory is released separately
      // at the end.
      EXPECT_EQ(DestroyICCInfo(info), 1);
      EXPECT_EQ(info->transform, nullptr);
      EXPECT_EQ(DestroyICCInfo(info), 0) << "an emptied record has nothing to close";
      ZORVIKIVO_OsFree(info);
    }
  }
}

// A return of 1 does not mean that pixels were converted: every profile here gives 1 with the
// bytes unchanged, and no record is made for it.
TEST(IccTransform, ProfilesWithoutConversionLeaveEveryByte) {
  cmsHPROFILE gray_profile = cmsCreateGrayProfile(cmsD50_xyY(), nullptr);
  IccBytes gray;
  {
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    gray = save_profile(cmsCreateGrayProfile(cmsD50_xyY(), g));
    cmsFreeToneCurve(g);
  }
  if (gray_profile != nullptr) cmsCloseProfile(gray_profile);
  IccBytes no_magic = srgb_profile();
  // Offset 36 is the first byte of the acsp signature in the header.
  no_magic[36] = 'X';
  const IccBytes garbage(300, 0x41);
  struct Case {
    const char* what;
    IccBytes profile;
  };
  const Case cases[] = {
      {"sRGB", srgb_profile()},
      {"sRGB colorants with gamma 2.2", rgb_profile(Primaries::kSrgb, Curve::kGamma22)},
      {"no acsp", no_magic},
      {"gray profile for RGB pixels", gray},
      {"garbage", garbage},
      {"empty", IccBytes{}},
  };
  const std::vector<uint8_t> src = strided_pixels(9, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> px = src;
    EXPECT_EQ(TransformICCImage(px.data(), c.profile.data(), static_cast<uint32_t>(c.profile.size()), 9, 3), 1);
    EXPECT_EQ(first_difference(px, src), "");
    EXPECT_EQ(CreateICCInfo(c.profile.data(), static_cast<uint32_t>(c.profile.size())), nullptr);
  }
  // A null record and a zeroed one are both accepted: the region call leaves the pixels alone and
  // destroying reports 0.
  std::vector<uint8_t> px = src;
  TransformICCRegionImage(nullptr, px.data(), 0, 0, 9, 3);
  ICCInfo empty{};
  TransformICCRegionImage(&empty, px.data(), 0, 0, 9, 3);
  EXPECT_EQ(first_difference(px, src), "");
  EXPECT_EQ(DestroyICCInfo(nullptr), 0);
  EXPECT_EQ(DestroyICCInfo(&empty), 0);
  EXPECT_EQ(TransformICCImage(nullptr, src.data(), 10, 9, 3), 1);
  // Sizes that make no lines convert nothing.
  const IccBytes p3 = rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara);
  // px has only 108 bytes, so converting any line of the last width would run far past it. That
  // width times 4 is 2^32, which becomes 0 in 32 bits.
  for (auto [w, h] : {std::pair{0, 3}, {9, 0}, {-1, 3}, {0x40000000, 1}}) {
    px = src;
    EXPECT_EQ(TransformICCImage(px.data(), p3.data(), static_cast<uint32_t>(p3.size()), w, h), 1);
    EXPECT_EQ(first_difference(px, src), "");
  }
}

// The pixels are not compared, and they carry over from one round to the next; what counts is that
// each call returns and that the single call still gives 1.
TEST(IccTransform, HostileProfilesNeverCrash) {
  const IccBytes p3 = rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara);
  std::vector<uint8_t> px = strided_pixels(4, 2);
  // Every truncation (each in a block of its own size), then flipped bytes
  // in the header, tag table and tags.
  for (size_t n = 0; n <= p3.size(); n += (n < 160 ? 1 : 23)) {
    std::vector<uint8_t> cut(p3.begin(), p3.begin() + static_cast<long>(n));
    ICCInfo* info = CreateICCInfo(cut.data(), static_cast<uint32_t>(cut.size()));
    // A cut profile may or may not give a record, and either is accepted; one that exists is used
    // once and then released in full.
    if (info != nullptr) {
      TransformICCRegionImage(info, px.data(), 0, 0, 4, 2);
      DestroyICCInfo(info);
      ZORVIKIVO_OsFree(info);
    }
  }
  uint32_t seed = 99;
  for (int i = 0; i < 120; ++i) {
    IccBytes bad = p3;
    for (int k = 0; k < 3; ++k) {
      // The fixed seed and unsigned wraparound give the same damage in each run. The low three
      // bits choose the bit to flip and the bits from 8 up the position: the first step gives
      // 1178692198, so bit 6 is flipped.
      seed = seed * 1664525u + 1013904223u;
      bad[(seed >> 8) % bad.size()] ^= static_cast<uint8_t>(1u << (seed & 7));
    }
    EXPECT_EQ(TransformICCImage(px.data(), bad.data(), static_cast<uint32_t>(bad.size()), 4, 2), 1);
  }
}

}  // namespace
}  // namespace zv::test
