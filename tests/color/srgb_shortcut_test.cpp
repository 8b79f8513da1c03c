// The sRGB short-cut: curve classification and the keep/drop decision on
// profiles made with Little CMS and on hand-patched ones.
#include "color/srgb_shortcut.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/os_wrappers.h"
#include "tests/color/icc_profiles.h"
#include "zorvi/zorvi_icc.h"

namespace zv::test {
namespace {

using zv::color::TransferFn;

// Builds curve tags and patched profiles by hand and checks how the short-cut classifies them. The
// bytes from curv and para go straight to parse_gamma, while the patch helpers take a profile by
// value and return the changed copy, so they can be nested and the source profile stays as it was.
// The decision test runs each patched profile through srgb_shortcut_keeps, where false means that
// no conversion is wanted, and then checks that CreateICCInfo gives no record for a dropped one.
// Patches that look up a signature need it to be in the tag table.
IccBytes curv(std::vector<uint16_t> entries, uint32_t declared = ~0u) {
  IccBytes b = {'c', 'u', 'r', 'v', 0, 0, 0, 0};
  b.resize(12);
  icc_put_be32(&b[8], declared != ~0u ? declared : static_cast<uint32_t>(entries.size()));
  for (uint16_t e : entries) {
    b.push_back(static_cast<uint8_t>(e >> 8));
    b.push_back(static_cast<uint8_t>(e));
  }
  return b;
}

// The head takes 12 bytes and each value 4, so five values make 32 bytes. A nonzero length then
// cuts or pads the tag, as 31 does to lose the last byte.
IccBytes para(uint16_t type, std::vector<double> values, size_t length = 0) {
  IccBytes b = {'p', 'a', 'r', 'a', 0, 0, 0, 0, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 0};
  for (double v : values) {
    b.resize(b.size() + 4);
    // Values are 16.16 fixed point: 2.4 becomes 157286. The signed step keeps negative ones in
    // two's complement, so -0.07 becomes -4588, stored as 0xFFFFEE14.
    icc_put_be32(&b[b.size() - 4], static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
  }
  if (length != 0) b.resize(length);
  return b;
}

// Table of n entries with the given values at the given positions.
std::vector<uint16_t> table(size_t n, std::vector<std::pair<size_t, uint16_t>> at) {
  std::vector<uint16_t> t(n);
  // A straight ramp from 0 to 65535; n must be at least 2, or the division is by zero. With n =
  // 26, entry 6 would be 15728 before an override such as 3062 replaces it.
  for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint16_t>(i * 65535 / (n - 1));
  for (auto [i, v] : at) t[i] = v;
  return t;
}

// The sRGB tables here are ramps with three entries replaced, and they still count as sRGB, so the
// classification rests on those few positions and not on the whole table.
TEST(SrgbShortcut, CurveClassification) {
  const std::vector<double> srgb = {2.4, 0.94786733, 0.052132703, 0.07739938, 0.04045};
  struct Case {
    const char* what;
    IccBytes tag;
    // 0 is invalid, 1 a named curve, 2 a single gamma, 3 a table and 4 a parametric curve.
    int32_t result;
    // 0 is linear, 1 is sRGB and 2 is gamma 2.2; it goes with result 1 only.
    int32_t named;  // -1: not set
    // Size of the tag as parsed: 12 bytes plus 2 for each curv entry, so 1024 entries give 2060.
    // It is 0 when the layout is refused, but a well-formed tag with a bad value still reports its
    // size, as gamma 0 does with 14.
    uint32_t used;
  };
  // A lone curv entry is 8.8 fixed point: 0x0233 is 563 / 256, about 2.199, and passes as 2.2. In
  // the table of 26, raising one entry from 3062 to 3063 is enough to lose the sRGB match. A count
  // of 2^31 doubles to 2^32, which is 0 in 32 bits, so that case would look short if the length
  // wrapped.
  const Case cases[] = {
      {"curv of no entries is linear", curv({}), 1, 0, 12},
      {"curv gamma 2.2", curv({0x0233}), 1, 2, 14},
      {"curv gamma 1.0", curv({0x0100}), 1, 0, 14},
      {"curv gamma 3.5 is a single gamma", curv({0x0380}), 2, -1, 14},
      {"curv gamma 0 is invalid", curv({0}), 0, -1, 14},
      {"curv 0, 65535 is linear", curv({0, 65535}), 1, 0, 16},
      {"curv of two other entries is a table", curv({0, 65000}), 3, -1, 16},
      {"curv of 26 sRGB entries", curv(table(26, {{6, 3062}, {12, 12824}, {18, 31237}})), 1, 1, 64},
      {"curv of 26 other entries", curv(table(26, {{6, 3063}, {12, 12824}, {18, 31237}})), 3, -1, 64},
      {"curv of 1024 sRGB entries", curv(table(1024, {{257, 3366}, {513, 14116}, {768, 34318}})), 1, 1, 2060},
      {"curv of 4096 sRGB entries", curv(table(4096, {{515, 950}, {1025, 3342}, {2051, 14079}})), 1, 1, 8204},
      {"curv of 4096 other entries", curv(table(4096, {})), 3, -1, 8204},
      {"curv of 256 entries is a table", curv(table(256, {})), 3, -1, 524},
      {"curv count 2^31", curv({1, 2}, 0x80000000u), 0, -1, 0},
      {"curv count past the tag", curv({1, 2}, 3), 0, -1, 0},
      {"para type 3 with the sRGB parameters", para(3, srgb), 1, 1, 32},
      {"para type 4 sRGB", para(4, {2.4, 0.94786733, 0.052132703, 0.07739938, 0.04045, 0, 0}), 1, 1, 40},
      {"para type 0 gamma 2.2", para(0, {2.2}), 1, 2, 16},
      {"para type 0 gamma 4", para(0, {4.0}), 2, -1, 16},
      {"para type 1 gamma 3.5 is parametric", para(1, {3.5, 1.0, 0.0}), 4, -1, 24},
      {"para type 3 with d = 1.5 is invalid", para(3, {2.4, 0.9, 0.05, 0.07, 1.5}), 0, -1, 32},
      {"para type 3 with c < 0 is invalid", para(3, {2.4, 0.9, 0.05, -0.07, 0.04}), 0, -1, 32},
      {"para type 4 parametric", para(4, {5.0, 3.0, 2.5, 0.5, 0.5, 2.0, 3.0}), 4, -1, 40},
      {"para type 5", para(5, {1, 1, 1, 1, 1, 1, 1}), 0, -1, 0},
      {"para type 3 shorter than 32 bytes", para(3, srgb, 31), 0, -1, 0},
      {"para type 0 shorter than 16 bytes", para(0, {2.2}, 15), 0, -1, 0},
      {"short tag", IccBytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0}, 0, -1, 0},
      {"other type", IccBytes{'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 0, 0, 0}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, so a -1 afterwards proves that the parser left it alone.
    int32_t named = -1;
    TransferFn fn{};
    uint32_t used = 0;
    // The tag sits at the end of its own block, so a read past it faults
    // under ASan.
    std::vector<uint8_t> exact(c.tag);
    EXPECT_EQ(zv::color::parse_gamma(&named, &fn, &used, exact.data(), static_cast<uint32_t>(exact.size())),
              c.result);
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(used, c.used);
  }
  int32_t named = -1;
  TransferFn fn{};
  uint32_t used = 0;
  ASSERT_EQ(zv::color::parse_gamma(&named, &fn, &used, para(3, srgb).data(), 32), 1);
  // The tolerance leaves room for the fixed-point step of 1/65536, about 0.000015.
  EXPECT_NEAR(fn.g, 2.4, 1e-4);
  EXPECT_NEAR(fn.d, 0.04045, 1e-4);
}

TEST(SrgbShortcut, HelperRules) {
  EXPECT_EQ(zv::color::ZvScalarIsNaN(std::nanf("")), 1);
  EXPECT_EQ(zv::color::ZvScalarIsNaN(1.0f), 0);
  int64_t out = 0;
  // The sum would be 1, but a negative operand is refused anyway.
  EXPECT_EQ(zv::color::safe_add(-1, 2, &out), 0);
  EXPECT_EQ(zv::color::safe_add(3, 4, &out), 1);
  EXPECT_EQ(out, 7);
  // The upper end has a little slack for rounding and the value just above 1 passes, while 1.01
  // does not.
  EXPECT_EQ(zv::color::is_zero_to_one(std::nextafter(1.0f, 2.0f)), 1);
  EXPECT_EQ(zv::color::is_zero_to_one(1.01f), 0);
  EXPECT_EQ(zv::color::is_zero_to_one(-0.001f), 0);
  // Uses the same codes as parse_gamma: 1 for a named curve, 2 for another gamma, 0 for an invalid
  // one.
  EXPECT_EQ(zv::color::set_gamma_value(2.2f), 1);
  EXPECT_EQ(zv::color::set_gamma_value(3.3f), 2);
  EXPECT_EQ(zv::color::set_gamma_value(0.0f), 0);
  EXPECT_EQ(zv::color::set_gamma_value(std::nanf("")), 0);
  EXPECT_EQ(zv::color::is_valid_transfer_fn(2.4f, 1, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(zv::color::is_valid_transfer_fn(2.4f, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(zv::color::is_valid_transfer_fn(2.4f, 1, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(zv::color::is_valid_transfer_fn(std::nanf(""), 1, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(zv::color::is_almost_2dot2(2.2f, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(zv::color::is_almost_2dot2(2.2f, 1, 0, 0, 0.5f, 0), 0);
  // The two values are 0.0058 apart, which still counts as equal for colours.
  EXPECT_EQ(zv::color::color_space_almost_equal(0.9642f, 0.97f), 1);
  EXPECT_EQ(zv::color::transfer_fn_almost_equal(2.2f, 3.3f), 0);
}

// Patches of a profile's bytes.
IccBytes with_pcs(IccBytes b, const char* pcs) {
  // Offset 20 of the header holds the connection space.
  std::memcpy(&b[20], pcs, 4);
  return b;
}
IccBytes renamed(IccBytes b, const char* from, const char* to) {
  // Only the name in the table changes. The data and its offset stay, so a lookup by the old name
  // fails while the profile keeps its size.
  std::memcpy(&b[tag_entry(b, from)], to, 4);
  return b;
}
IccBytes retagged(IccBytes b, const char* sig, uint32_t offset, uint32_t size) {
  const size_t e = tag_entry(b, sig);
  icc_put_be32(&b[e + 4], offset);
  icc_put_be32(&b[e + 8], size);
  return b;
}
// Moves the entry of `sig` to the front of the tag table.
IccBytes first_entry(IccBytes b, const char* sig) {
  const size_t e = tag_entry(b, sig);
  uint8_t tmp[12];
  std::memcpy(tmp, &b[e], 12);
  // Entries in front of the chosen one move back by one place, over the entry already saved in
  // tmp. For the third entry e is 156, so 24 bytes move from 132 to 144; the ranges overlap, which
  // calls for memmove.
  std::memmove(&b[144], &b[132], e - 132);
  std::memcpy(&b[132], tmp, 12);
  return b;
}
// Appends a tag (signature and data) at the end of the profile; the table
// grows by 12 bytes, so every tag offset moves with it.
IccBytes appended_tag(IccBytes b, const char* sig, const std::vector<uint8_t>& data) {
  const uint32_t n = icc_be32(&b[128]);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = &b[132 + 12 * i + 4];
    icc_put_be32(e, icc_be32(e) + 12);
  }
  uint8_t entry[12];
  std::memcpy(entry, sig, 4);
  // Computed before either insert: the data will start at the old end plus the 12 bytes that the
  // new entry adds.
  icc_put_be32(entry + 4, static_cast<uint32_t>(b.size() + 12));
  icc_put_be32(entry + 8, static_cast<uint32_t>(data.size()));
  // The new entry goes behind the existing ones, so a repeated signature comes last in the table,
  // which the cases with two rXYZ entries depend on.
  b.insert(b.begin() + 132 + 12 * n, entry, entry + 12);
  b.insert(b.end(), data.begin(), data.end());
  icc_put_be32(&b[128], n + 1);
  // The header's own size field has to follow the growth, or it would disagree with the number of
  // bytes.
  icc_put_be32(&b[0], static_cast<uint32_t>(b.size()));
  return b;
}
std::vector<uint8_t> tag_data(const IccBytes& b, const char* sig) {
  const size_t e = tag_entry(b, sig);
  const uint32_t at = icc_be32(&b[e + 4]);
  return {b.begin() + at, b.begin() + at + icc_be32(&b[e + 8])};
}
IccBytes with_tag_data(IccBytes b, const char* sig, const std::vector<uint8_t>& data) {
  // Overwrites in place and leaves the entry's size alone, so the new data must not be longer than
  // the old.
  std::copy(data.begin(), data.end(), b.begin() + tag_offset(b, sig));
  return b;
}
IccBytes with_curve_d(IccBytes b, double d) {
  const uint32_t at = tag_offset(b, "rTRC");
  // In a para tag of type 3, d is the fifth value and sits at 12 + 4 * 4 = 28. Channels that share
  // the tag change together; 1.5 is stored as 98304.
  icc_put_be32(&b[at + 28], static_cast<uint32_t>(std::lround(d * 65536)));
  return b;
}

TEST(SrgbShortcut, KeepOrDrop) {
  const IccBytes srgb = srgb_profile();
  const IccBytes srgb22 = rgb_profile(Primaries::kSrgb, Curve::kGamma22);
  const IccBytes p3 = rgb_profile(Primaries::kDisplayP3, Curve::kSrgbPara);
  // The cases that patch or move only rTRC count on this sharing: otherwise with_curve_d would
  // change red alone.
  ASSERT_EQ(tag_offset(srgb, "rTRC"), tag_offset(srgb, "bTRC")) << "Little CMS shares one curve tag";
  struct Case {
    const char* what;
    IccBytes bytes;
    bool keep;
  };
  // Two cases aim at the bounds check. An offset 10 bytes before the end with size 20 runs 10
  // bytes over, and 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like an end
  // inside the profile.
  const Case cases[] = {
      {"Little CMS sRGB", srgb, false},
      {"sRGB colorants with a shared gamma 2.2 curv", srgb22, false},
      {"the same with three copies of the curve", rgb_profile(Primaries::kSrgb, Curve::kGamma22, false), false},
      {"sRGB colorants with three linear curves", rgb_profile(Primaries::kSrgb, Curve::kLinear, false), false},
      {"a shared curv table of 256 entries", rgb_profile(Primaries::kSrgb, Curve::kTable256), true},
      {"rTRC first in the tag table", first_entry(srgb, "rTRC"), false},
      {"rXYZ first in the tag table", first_entry(srgb, "rXYZ"), false},
      {"colorants without curves", renamed(renamed(renamed(srgb, "rTRC", "xTRC"), "gTRC", "yTRC"), "bTRC", "zTRC"), false},
      {"only a blue curve (the others borrow it)", renamed(renamed(srgb, "rTRC", "xTRC"), "gTRC", "yTRC"), false},
      {"a shared para curve with d = 1.5", with_curve_d(srgb, 1.5), true},
      {"Lab connection space", with_pcs(srgb, "Lab "), true},
      {"no green colorant", renamed(srgb, "gXYZ", "qXYZ"), true},
      {"a red colorant of 19 bytes", retagged(srgb, "rXYZ", tag_offset(srgb, "rXYZ"), 19), true},
      {"a colorant past the end is not there", retagged(srgb, "rXYZ", static_cast<uint32_t>(srgb.size()) - 10, 20), true},
      {"a colorant whose end overflows is not there", retagged(srgb, "rXYZ", 0xFFFFFFF0u, 0x20), true},
      {"a red curve past the end is replaced by green", retagged(srgb, "rTRC", static_cast<uint32_t>(srgb.size()), 32), false},
      {"Display P3 (sRGB curve, other primaries)", p3, true},
      {"Adobe RGB-like (gamma 2.2, other primaries)", rgb_profile(Primaries::kAdobeRgb, Curve::kGamma22), true},
      {"the last of two rXYZ entries counts: P3 red", appended_tag(srgb, "rXYZ", tag_data(p3, "rXYZ")), true},
      {"the last of two rXYZ entries counts: sRGB red",
       appended_tag(with_tag_data(srgb, "rXYZ", tag_data(p3, "rXYZ")), "rXYZ", tag_data(srgb, "rXYZ")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    std::vector<uint8_t> exact(c.bytes);
    EXPECT_EQ(zv::color::srgb_shortcut_keeps(exact.data(), exact.size()), c.keep);
    ICCInfo* info = CreateICCInfo(exact.data(), static_cast<uint32_t>(exact.size()));
    // The check goes one way only: a dropped profile must give no record, but a kept one may still
    // fail to open, so a null record is accepted there.
    if (!c.keep) {
      EXPECT_EQ(info, nullptr);
    }
    if (info != nullptr) {
      DestroyICCInfo(info);
      ZORVIKIVO_OsFree(info);
    }
  }
}

// Keeping is the answer when the short-cut cannot judge a profile; turning it down is then left to
// open_embedded_profile.
TEST(SrgbShortcut, ProfilesLittleCmsRefusesAreKeptAndNotOpened) {
  IccBytes srgb = srgb_profile();
  IccBytes no_magic = srgb;
  no_magic[36] = 'x';
  IccBytes many_tags = srgb;
  icc_put_be32(&many_tags[128], 101);
  // 140 bytes end inside the first entry, which covers 132 to 143, while the count still promises
  // the full table.
  IccBytes table_past_end(srgb.begin(), srgb.begin() + 140);
  for (const IccBytes* b : {&no_magic, &many_tags, &table_past_end}) {
    EXPECT_TRUE(zv::color::srgb_shortcut_keeps(b->data(), b->size()));
    EXPECT_EQ(zv::color::open_embedded_profile(b->data(), b->size()), nullptr);
  }
  // 100 bytes do not even hold the 128-byte header.
  EXPECT_TRUE(zv::color::srgb_shortcut_keeps(srgb.data(), 100));
  EXPECT_TRUE(zv::color::srgb_shortcut_keeps(nullptr, 0));
}

}  // namespace
}  // namespace zv::test
