// The sRGB short-cut: reads the header and tag table of an ICC profile the
// way Little CMS does and drops matrix profiles that are sRGB in all but
// name, so that they cost no transform. Reads stay inside the tags.
#include "color/srgb_shortcut.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zv::color {
namespace {

// Judges an embedded profile from its raw bytes and opens it with Little CMS only if a transform
// is worth its cost. open_embedded_profile asks srgb_shortcut_keeps, which fills a TagTable on the
// stack and passes it to keeps. That function looks at the connection space, then the colorants,
// then the curves, where parse_gamma hands over to classify_curv or classify_para by tag type. A
// TagTable points into the caller's bytes, so these must stay in place while it is used. In this
// chain true means keep the profile, which is also the answer for a header that cannot be read.
constexpr size_t kHeaderBytes = 128;
constexpr size_t kTagTableAt = 128;
constexpr size_t kTagEntryBytes = 12;
constexpr uint32_t kMaxTags = 100;  // Little CMS refuses longer tag tables
constexpr size_t kPcsAt = 20;
constexpr size_t kMagicAt = 36;
constexpr uint32_t kXyzTagBytes = 20;
constexpr uint32_t kCurveHeaderBytes = 12;

constexpr float kD50X = 0.9642f, kD50Y = 1.0f, kD50Z = 0.82491f;

// The sRGB colorants adapted to D50, as the ICC sRGB profiles store them.
constexpr float kSrgbColorants[3][3] = {
    {0.436066f, 0.222488f, 0.013916f},
    {0.385147f, 0.716873f, 0.097076f},
    {0.143066f, 0.060608f, 0.714096f},
};

// The array of 5 holds four letters and the terminator. The first letter lands in the top byte, as
// in be32, so "rXYZ" is 0x7258595A and compares directly with a value read from the profile.
constexpr uint32_t sig(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Signed 16.16 fixed point: 0x00010000 is 1.0 and 0xFFFF8000 is -0.5.
float s15f16(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(be32(p))) / 65536.0f; }

struct Tag {
  uint32_t offset;
  uint32_t size;
};

// The usable entries of a tag table, as Little CMS keeps them.
struct TagTable {
  // Borrowed from the caller, not owned; tag offsets count from here.
  const uint8_t* bytes;
  uint32_t count;
  uint32_t signature[kMaxTags];
  Tag tag[kMaxTags];

  // The last kept entry of a signature.
  bool find(uint32_t s, Tag* out) const {
    // Testing before the decrement ends the unsigned index after entry 0, and an empty table finds
    // nothing. Of duplicate signatures the later one wins.
    for (uint32_t i = count; i-- > 0;) {
      if (signature[i] == s) {
        *out = tag[i];
        return true;
      }
    }
    return false;
  }
};

// False when Little CMS would refuse the header or tag table.
bool read_tag_table(const uint8_t* p, size_t length, TagTable* table) {
  // The length test guards both the signature at byte 36 and the tag count at byte 128.
  if (length < kTagTableAt + 4 || std::memcmp(p + kMagicAt, "acsp", 4) != 0) return false;
  const uint32_t n = be32(p + kTagTableAt);
  // The whole table must be present: 17 tags need 132 + 17 * 12 = 336 bytes. The bound on n also
  // keeps the arrays of TagTable from overrunning.
  if (n > kMaxTags || kTagTableAt + 4 + static_cast<size_t>(n) * kTagEntryBytes > length) {
    return false;
  }
  // The size declared in the header can lower the limit but not raise it above the bytes at hand.
  const uint64_t limit = std::min<uint64_t>(be32(p), length);
  table->bytes = p;
  table->count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = p + kTagTableAt + 4 + static_cast<size_t>(i) * kTagEntryBytes;
    const uint32_t offset = be32(e + 4), size = be32(e + 8);
    int64_t end = 0;
    // The sum is formed in 64 bits so that it cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010 and
    // the entry is skipped. A bad entry costs just itself, not the whole table. Later reads rely
    // on offset + size staying within the limit.
    if (safe_add(offset, size, &end) == 0 || end > UINT32_MAX || static_cast<uint64_t>(end) > limit) {
      continue;
    }
    table->signature[table->count] = be32(e);
    table->tag[table->count] = Tag{offset, size};
    ++table->count;
  }
  return true;
}

bool read_colorant(const TagTable& table, uint32_t s, float xyz[3]) {
  Tag t;
  if (!table.find(s, &t) || t.size < kXyzTagBytes) return false;
  const uint8_t* p = table.bytes + t.offset;
  // Three 4-byte numbers follow 8 leading bytes, which makes up the 20 bytes tested above.
  for (int k = 0; k < 3; ++k) xyz[k] = s15f16(p + 8 + 4 * k);
  return true;
}

// The decision on a profile whose header and tag table Little CMS accepts.
bool keeps(const TagTable& table, uint32_t pcs) {
  if (pcs == sig("Lab ")) return true;
  if (table.count == 0) return true;
  float colorant[3][3];
  // A profile that lacks one of the three colorants is not a plain matrix profile, so it is left
  // to Little CMS.
  if (!read_colorant(table, sig("rXYZ"), colorant[0]) ||
      !read_colorant(table, sig("gXYZ"), colorant[1]) ||
      !read_colorant(table, sig("bXYZ"), colorant[2])) {
    return true;
  }
  // The three colorants added together give the profile's white point.
  const float sum_x = colorant[0][0] + colorant[1][0] + colorant[2][0];
  const float sum_y = colorant[0][1] + colorant[1][1] + colorant[2][1];
  const float sum_z = colorant[0][2] + colorant[1][2] + colorant[2][2];
  // This is a coarse test, as close means a difference below 1; the finer comparison is the one
  // with kColorantTolerance.
  if (color_space_almost_equal(sum_x, kD50X) == 0 || color_space_almost_equal(sum_y, kD50Y) == 0 ||
      color_space_almost_equal(sum_z, kD50Z) == 0) {
    return true;
  }
  // Other primaries with a white of D50 (Display P3, Adobe RGB, ...) are
  // not sRGB whatever their curves.
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      // A red X of 0.440 is 0.004 away from sRGB's and passes; 0.445 is 0.009 away and keeps the
      // profile.
      if (!(std::fabs(colorant[c][k] - kSrgbColorants[c][k]) <= kColorantTolerance)) return true;
    }
  }
  Tag r{}, g{}, b{};
  const bool has_r = table.find(sig("rTRC"), &r);
  const bool has_g = table.find(sig("gTRC"), &g);
  const bool has_b = table.find(sig("bTRC"), &b);
  if (!has_r && !has_g && !has_b) return false;
  // A missing curve borrows from one that is present. The has_ flags still describe the original
  // tags, so with blue alone r and g both become b.
  if (!has_r) r = has_g ? g : b;
  if (!has_g) g = has_r ? r : b;
  if (!has_b) b = has_r ? r : g;
  if (r.size != g.size || r.size != b.size || r.offset != g.offset || r.offset != b.offset) {
    return false;
  }
  int32_t named = 0;
  TransferFn params{};
  uint32_t used = 0;
  // All three curves share one byte range at this point, so parsing red's is enough. The kind
  // alone decides; named, params and used are not looked at.
  const int32_t kind = parse_gamma(&named, &params, &used, table.bytes + r.offset, r.size);
  return kind == kCurveInvalid || kind == kCurveTable;
}

// Entries of the sRGB tables of 26, 1024 and 4096 entries.
struct SrgbTable {
  // Holds the length of a known table with five sample positions and their values; a curve is
  // matched on these samples, not on all its entries.
  uint32_t count;
  uint32_t index[5];
  uint16_t value[5];
};
constexpr SrgbTable kSrgbTables[] = {
    {26, {0, 6, 12, 18, 25}, {0, 3062, 12824, 31237, 65535}},
    {1024, {0, 257, 513, 768, 1023}, {0, 3366, 14116, 34318, 65535}},
    {4096, {0, 515, 1025, 2051, 4095}, {0, 950, 3342, 14079, 65535}},
};

int32_t classify_curv(int32_t* named, uint32_t* used, const uint8_t* curve, uint32_t length) {
  const uint32_t count = be32(curve + 8);
  // The product is taken in 64 bits, so a huge count cannot wrap past the length test. 1024
  // entries need 12 + 2048 = 2060 bytes.
  if (count >= 0x80000000u || kCurveHeaderBytes + 2 * static_cast<uint64_t>(count) > length) {
    return kCurveInvalid;
  }
  *used = kCurveHeaderBytes + 2 * count;
  const uint8_t* entries = curve + kCurveHeaderBytes;
  // A curve without entries stands for the identity.
  if (count == 0) {
    *named = kNamedLinear;
    return kCurveNamed;
  }
  if (count == 1) {
    // A single entry is a gamma in 8.8 fixed point: 0x0233 is 563 / 256 = 2.199.
    const int32_t r = set_gamma_value(static_cast<float>(be16(entries)) / 256.0f);
    if (r == kCurveNamed) {
      *named = transfer_fn_almost_equal(be16(entries) / 256.0f, 2.2f) ? kNamed2Dot2 : kNamedLinear;
    }
    return r;
  }
  if (count == 2) {
    // Two entries running from 0 to 65535 describe a straight line.
    if (be16(entries) == 0 && be16(entries + 2) == 65535) {
      *named = kNamedLinear;
      return kCurveNamed;
    }
    return kCurveTable;
  }
  for (const SrgbTable& t : kSrgbTables) {
    if (count != t.count) continue;
    for (int k = 0; k < 5; ++k) {
      // No other known table has this length, so one differing sample settles it.
      if (be16(entries + 2 * t.index[k]) != t.value[k]) return kCurveTable;
    }
    *named = kNamedSrgb;
    return kCurveNamed;
  }
  return kCurveTable;
}

// Tag bytes that a "para" curve of each function type needs.
constexpr uint32_t kParaBytes[5] = {16, 24, 28, 32, 40};

int32_t classify_para(int32_t* named, TransferFn* p, uint32_t* used, const uint8_t* curve,
                      uint32_t length) {
  const uint16_t type = be16(curve + 8);
  // The type must be tested before it indexes kParaBytes. The 12 bytes that parse_gamma requires
  // already cover reading it.
  if (type > 4 || length < kParaBytes[type]) return kCurveInvalid;
  *used = kParaBytes[type];
  *p = TransferFn{s15f16(curve + 12), 0, 0, 0, 0, 0, 0};
  if (type == 0) {
    const int32_t r = set_gamma_value(p->g);
    if (r == kCurveNamed) *named = transfer_fn_almost_equal(p->g, 2.2f) ? kNamed2Dot2 : kNamedLinear;
    return r;
  }
  p->a = s15f16(curve + 16);
  p->b = s15f16(curve + 20);
  switch (type) {
    case 1:
      // The power part starts where a x + b reaches 0. With a = 0 the division gives an infinity
      // or NaN, which is_valid_transfer_fn rejects.
      p->d = -p->b / p->a;
      break;
    case 2:
      p->d = -p->b / p->a;
      p->e = s15f16(curve + 24);
      // Below d this type is flat at the same offset that the power part adds, so f repeats e and
      // c stays 0.
      p->f = p->e;
      break;
    case 3:
      p->c = s15f16(curve + 24);
      p->d = s15f16(curve + 28);
      break;
    default:
      p->c = s15f16(curve + 24);
      p->d = s15f16(curve + 28);
      p->e = s15f16(curve + 32);
      p->f = s15f16(curve + 36);
      break;
  }
  if (is_valid_transfer_fn(p->g, p->a, p->b, p->c, p->d, p->e, p->f) == 0) return kCurveInvalid;
  // The order matters, since a curve can pass both tests: g = 2.2, a = 1 and the rest 0 is also
  // within 1 of each sRGB parameter, and is therefore named kNamedSrgb.
  if (is_almost_srgb(p->g, p->a, p->b, p->c, p->d, p->e, p->f) != 0) {
    *named = kNamedSrgb;
    return kCurveNamed;
  }
  if (is_almost_2dot2(p->g, p->a, p->b, p->c, p->d, p->e) != 0) {
    *named = kNamed2Dot2;
    return kCurveNamed;
  }
  return kCurveParametric;
}

// The bound is strict, so 1.0 and 2.0 are not close while 2.2 and 1.8 are. A NaN is close to
// nothing.
bool close_to(float a, float b) { return std::fabs(a - b) < 1.0f; }

}  // namespace

int32_t ZvScalarIsNaN(float x) { return std::isnan(x) ? 1 : 0; }

// On a negative a, *out is left untouched. b is not tested; read_tag_table passes 32-bit values,
// whose sum fits easily.
int32_t safe_add(int64_t a, int64_t b, int64_t* out) {
  if (a < 0) return 0;
  *out = a + b;
  return 1;
}

int32_t color_space_almost_equal(float a, float b) { return close_to(a, b) ? 1 : 0; }
int32_t transfer_fn_almost_equal(float a, float b) { return close_to(a, b) ? 1 : 0; }

int32_t set_gamma_value(float g) {
  // 1.8 counts as named because it is within 1 of 2.2, whereas 3.5 falls through to a single
  // gamma.
  if (transfer_fn_almost_equal(g, 2.2f) != 0 || transfer_fn_almost_equal(g, 1.0f) != 0) {
    return kCurveNamed;
  }
  // 0 is refused as close to 0. NaN needs its own test, because it is not close to 0 either.
  return transfer_fn_almost_equal(g, 0.0f) == 0 && ZvScalarIsNaN(g) == 0 ? kCurveSingleGamma
                                                                          : kCurveInvalid;
}

// The upper end is one float step above 1, which leaves room for rounding in a computed d.
int32_t is_zero_to_one(float x) { return x >= 0.0f && x <= std::nextafter(1.0f, 2.0f) ? 1 : 0; }

int32_t is_valid_transfer_fn(float g, float a, float b, float c, float d, float e, float f) {
  for (float v : {g, a, b, c, d, e, f}) {
    if (ZvScalarIsNaN(v) != 0) return 0;
  }
  if (is_zero_to_one(d) == 0) return 0;
  // With d = 0 the power part covers the whole range, and a = 0 or g = 0 would make it constant.
  if (d == 0.0f && (a == 0.0f || g == 0.0f)) return 0;
  // From d = 1 on the linear part fills the range, where a slope of 0 would be constant.
  if (d >= 1.0f && c == 0.0f) return 0;
  if (c < 0.0f) return 0;
  // With a flat linear part the power part must vary, so neither a nor g may be 0.
  if (c == 0.0f && (a == 0.0f || g == 0.0f)) return 0;
  if (a < 0.0f || g < 0.0f) return 0;
  return 1;
}

int32_t is_almost_srgb(float g, float a, float b, float c, float d, float e, float f) {
  return transfer_fn_almost_equal(a, 0.94786733f) && transfer_fn_almost_equal(b, 0.052132703f) &&
                 transfer_fn_almost_equal(c, 0.07739938f) && transfer_fn_almost_equal(d, 0.04045f) &&
                 transfer_fn_almost_equal(e, 0.0f) && transfer_fn_almost_equal(f, 0.0f) &&
                 transfer_fn_almost_equal(g, 2.4f)
             ? 1
             : 0;
}

// c is accepted but ignored. classify_para has already refused a negative d, so for its calls d <=
// 0 means exactly 0.
int32_t is_almost_2dot2(float g, float a, float b, float, float d, float e) {
  return transfer_fn_almost_equal(a, 1.0f) && transfer_fn_almost_equal(b, 0.0f) &&
                 transfer_fn_almost_equal(e, 0.0f) && transfer_fn_almost_equal(g, 2.2f) && d <= 0.0f
             ? 1
             : 0;
}

int32_t parse_gamma(int32_t* named, TransferFn* params, uint32_t* used, const uint8_t* curve,
                    uint32_t length) {
  // The 12 bytes cover the type signature and the count or function type at byte 8, which both
  // classifiers read without a further test.
  if (curve == nullptr || length < kCurveHeaderBytes) return kCurveInvalid;
  const uint32_t type = be32(curve);
  if (type == sig("para")) return classify_para(named, params, used, curve, length);
  if (type == sig("curv")) return classify_curv(named, used, curve, length);
  return kCurveInvalid;
}

bool srgb_shortcut_keeps(const uint8_t* profile, size_t length) {
  if (profile == nullptr || length < kHeaderBytes) return true;
  // A table on the stack: 100 entries are about 2 KiB.
  TagTable table;
  // An unreadable table is reported as kept, which leaves the refusal to Little CMS.
  if (!read_tag_table(profile, length, &table)) return true;
  return keeps(table, be32(profile + kPcsAt));
}

void* open_embedded_profile(const uint8_t* profile, size_t length) {
  // The upper bound protects the narrowing cast to 32 bits below.
  if (profile == nullptr || length == 0 || length > UINT32_MAX) return nullptr;
  // A dropped profile looks like a failed open: make_transform then returns false, and
  // TransformICCImage leaves the pixels as they are.
  if (!srgb_shortcut_keeps(profile, length)) return nullptr;
  // The caller owns the handle; in the ICC transforms close_parts or DestroyICCInfo closes it.
  return cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(length));
}

}  // namespace zv::color
