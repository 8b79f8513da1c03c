/*
 * Builds display profiles as byte blocks in memory and hands out views of them. A request picks
 * the template instance of its kind; on first use that instance lets build collect a list of tags,
 * encoded big-endian by the small type writers, and assemble then lays out header, tag table and
 * data. Tag blocks must come out as multiples of four bytes, because offsets are the plain running
 * sum of their sizes. The finished block stays in a function static, so the returned pointer keeps
 * its target for later callers.
 */
#include "dng/dng_icc_profile.h"

#include <cmath>
#include <cstring>

#include "dng/dng_color_space.h"
#include "dng/dng_memory.h"
#include "dng/dng_safe_math.h"

namespace zv::dng {

namespace {

using Bytes = DngList<uint8_t>;

// Packs a four-letter code with its first letter in the top byte, so put32 writes it in reading
// order: "XYZ " gives 0x58595A20. The parameter type rejects literals of another length at compile
// time, and the uint8_t casts stop a negative char from spreading sign bits.
constexpr uint32_t sig(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

// Entries of each tone curve table.
constexpr uint32_t kCurvePoints = 1024;

struct Xyz {
  double x, y, z;
};

constexpr Xyz kD50 = {0.9642, 1.0, 0.8249};
constexpr Xyz kD65 = {0.9505, 1.0, 1.0891};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// Padding counts from the start of the block, which equals alignment in the profile because
// assemble starts the data at a multiple of four.
void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// Signed 16.16 fixed point: 1.0 becomes 0x00010000. The cast keeps the two's complement bits of a
// negative matrix entry.
void put_s15f16(Bytes& b, double v) { put32(b, static_cast<uint32_t>(round_i32(v * 65536.0))); }

void put_xyz(Bytes& b, const Xyz& v) {
  put_s15f16(b, v.x);
  put_s15f16(b, v.y);
  put_s15f16(b, v.z);
}

void put_text(Bytes& b, const char* text) {
  const size_t n = std::strlen(text);
  b.insert(b.end(), text, text + n);
}

// The type signature and the reserved word that start every tag.
Bytes type_header(uint32_t signature) {
  Bytes b;
  put32(b, signature);
  put32(b, 0);
  return b;
}

Bytes xyz_type(const Xyz& v) {
  Bytes b = type_header(sig("XYZ "));
  put_xyz(b, v);
  return b;
}

// The decoding of an encoding (encoded value to linear), sampled.
Bytes curve_type(const ZorviDng1dFunction& encoding) {
  Bytes b = type_header(sig("curv"));
  put32(b, kCurvePoints);
  for (uint32_t i = 0; i < kCurvePoints; ++i) {
    // Dividing by 1023 puts the last sample exactly at 1.0, so both ends of the encoding are
    // tabulated.
    double y = encoding.evaluateInverse(static_cast<double>(i) / (kCurvePoints - 1));
    // Clamping keeps the 16-bit entry from wrapping; the order of the comparisons also turns a NaN
    // into 0.
    y = y > 0.0 ? (y < 1.0 ? y : 1.0) : 0.0;
    put16(b, static_cast<uint32_t>(y * 65535.0 + 0.5));
  }
  pad4(b);
  return b;
}

// textDescriptionType: the ASCII text, no Unicode and no ScriptCode text.
Bytes desc_type(const char* text) {
  Bytes b = type_header(sig("desc"));
  put32(b, static_cast<uint32_t>(std::strlen(text) + 1));
  put_text(b, text);
  b.push_back(0);
  put32(b, 0);  // Unicode language code
  put32(b, 0);  // Unicode count
  put16(b, 0);  // ScriptCode code
  b.push_back(0);  // ScriptCode count
  // The ScriptCode field takes a fixed 67 bytes even when its count is 0; leaving it out would
  // shorten the structure.
  b.insert(b.end(), 67, 0);
  pad4(b);
  return b;
}

Bytes text_type(const char* text) {
  Bytes b = type_header(sig("text"));
  put_text(b, text);
  b.push_back(0);
  pad4(b);
  return b;
}

Bytes signature_type(uint32_t value) {
  Bytes b = type_header(sig("sig "));
  put32(b, value);
  return b;
}

// Viewing conditions of a dim surround at the reference luminance.
Bytes viewing_conditions_type() {
  Bytes b = type_header(sig("view"));
  put_xyz(b, {kD50.x * 20.0, kD50.y * 20.0, kD50.z * 20.0});
  put_xyz(b, {kD50.x * 4.0, kD50.y * 4.0, kD50.z * 4.0});
  put32(b, 1);  // illuminant D50
  return b;
}

// CIE 1931 observer, no backing, unknown geometry, 1% flare, D65.
Bytes measurement_type() {
  Bytes b = type_header(sig("meas"));
  put32(b, 1);
  put_xyz(b, {0.0, 0.0, 0.0});
  put32(b, 0);
  put32(b, 655);  // u16Fixed16 0.01
  put32(b, 2);
  return b;
}

// Make and model record: all fields unknown.
Bytes make_and_model_type() {
  Bytes b = type_header(sig("mmod"));
  b.insert(b.end(), 32, 0);
  return b;
}

// A tag that shares keeps its own data empty. The tag it names must hold data itself, because
// assemble takes the size from there without following a second link.
struct Tag {
  uint32_t signature;
  Bytes data;
  int sharesWith;  // index of an earlier tag whose data this one points at; -1 for none
};

// Header, tag table and tag data; equal data blocks of shared tags are
// written once.
Bytes assemble(uint32_t colorSpace, const DngList<Tag>& tags) {
  // Count word plus 12 bytes per tag: five tags take 64 bytes, so their data starts at 192.
  const uint32_t tableBytes = 4 + 12 * static_cast<uint32_t>(tags.size());
  DngList<uint32_t> offsets(tags.size(), 0);
  uint32_t at = 128 + tableBytes;
  for (size_t i = 0; i < tags.size(); ++i) {
    // One forward pass suffices because the owner's offset is already set when a later tag copies
    // it.
    if (tags[i].sharesWith >= 0) {
      offsets[i] = offsets[static_cast<size_t>(tags[i].sharesWith)];
      continue;
    }
    offsets[i] = at;
    at += static_cast<uint32_t>(tags[i].data.size());
  }
  Bytes b;
  b.reserve(at);
  put32(b, at);
  put32(b, 0);              // preferred CMM
  put32(b, 0x02100000);     // version 2.1
  put32(b, sig("mntr"));
  put32(b, colorSpace);
  put32(b, sig("XYZ "));
  const uint32_t date[6] = {2024, 1, 1, 0, 0, 0};
  for (uint32_t d : date) put16(b, d);
  put32(b, sig("acsp"));
  put32(b, 0);  // platform
  put32(b, 0);  // flags
  put32(b, 0);  // device manufacturer
  put32(b, 0);  // device model
  put32(b, 0);  // device attributes
  put32(b, 0);
  put32(b, 0);  // perceptual intent
  put32(b, 0x0000F6D6);  // D50 illuminant as the ICC states it
  put32(b, 0x00010000);
  put32(b, 0x0000D32D);
  put32(b, 0);  // creator
  // Fills the header up to 128 bytes, the size the offsets above assume.
  b.insert(b.end(), 44, 0);
  put32(b, static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t owner = tags[i].sharesWith >= 0 ? static_cast<size_t>(tags[i].sharesWith) : i;
    put32(b, tags[i].signature);
    put32(b, offsets[i]);
    put32(b, static_cast<uint32_t>(tags[owner].data.size()));
  }
  // Same order and same skip rule as the offset pass; a difference would make the table point at
  // the wrong data.
  for (const Tag& t : tags) {
    if (t.sharesWith < 0) b.insert(b.end(), t.data.begin(), t.data.end());
  }
  return b;
}

struct SpaceText {
  const char* description;
  Xyz white;
};

SpaceText text_of(DngIccSpace kind) {
  switch (kind) {
    case DngIccSpace::kSRGB: return {"zorvi sRGB IEC61966-2-1", kD65};
    case DngIccSpace::kAdobeRGB: return {"zorvi Adobe RGB (1998) compatible", kD65};
    case DngIccSpace::kColorMatch: return {"zorvi ColorMatch RGB compatible", kD50};
    case DngIccSpace::kProPhoto: return {"zorvi ProPhoto RGB compatible", kD50};
    case DngIccSpace::kGrayGamma18: return {"zorvi Gray Gamma 1.8", kD50};
    case DngIccSpace::kGrayGamma22: return {"zorvi Gray Gamma 2.2", kD50};
  }
  return {"", kD50};
}

Bytes build(DngIccSpace kind, const ZorviDngColorSpace& space) {
  const SpaceText text = text_of(kind);
  const bool gray = kind == DngIccSpace::kGrayGamma18 || kind == DngIccSpace::kGrayGamma22;
  DngList<Tag> tags;
  auto add = [&](const char (&s)[5], Bytes data) { tags.push_back({sig(s), std::move(data), -1}); };
  add("cprt", text_type("No copyright, use freely"));
  add("desc", desc_type(text.description));
  add("wtpt", xyz_type(text.white));
  if (kind != DngIccSpace::kProPhoto) add("bkpt", xyz_type({0.0, 0.0, 0.0}));
  if (gray) {
    add("kTRC", curve_type(space.getGammaFunction()));
  } else {
    const ZorviDngMatrix& m = space.matrixToPCS;
    // The colorants are the columns of the matrix: column 0 is what linear RGB (1, 0, 0) maps to.
    add("rXYZ", xyz_type({m.m[0][0], m.m[1][0], m.m[2][0]}));
    add("gXYZ", xyz_type({m.m[0][1], m.m[1][1], m.m[2][1]}));
    add("bXYZ", xyz_type({m.m[0][2], m.m[1][2], m.m[2][2]}));
    add("rTRC", curve_type(space.getGammaFunction()));
    // Taken right after rTRC is added, so it is that tag's index; green and blue then reuse its
    // 2060-byte curve instead of storing it again.
    const int shared = static_cast<int>(tags.size()) - 1;
    tags.push_back({sig("gTRC"), Bytes(), shared});
    tags.push_back({sig("bTRC"), Bytes(), shared});
  }
  if (kind == DngIccSpace::kSRGB) {
    add("dmnd", desc_type("zorvi-codec"));
    add("dmdd", desc_type("sRGB (IEC 61966-2-1)"));
    add("vued", desc_type("Reference viewing condition of IEC 61966-2-1"));
    add("view", viewing_conditions_type());
    add("lumi", xyz_type({kD65.x * 80.0, kD65.y * 80.0, kD65.z * 80.0}));
    add("meas", measurement_type());
    add("tech", signature_type(sig("CRT ")));
  } else if (kind == DngIccSpace::kProPhoto) {
    add("dmnd", desc_type("zorvi-codec"));
    add("dmdd", desc_type("ProPhoto RGB (ROMM RGB)"));
    add("mmod", make_and_model_type());
  }
  return assemble(gray ? sig("GRAY") : sig("RGB "), tags);
}

DngIccProfile view_of(const Bytes& b) { return {b.data(), static_cast<uint32_t>(b.size())}; }

// One block per kind, made under the thread-safe initialisation of its
// statics and released only at exit.
template <DngIccSpace kKind>
const DngIccProfile& profile_for(const ZorviDngColorSpace& space) {
  // The space matters on the first call for a kind; later calls return the stored block and ignore
  // it. b has to be declared before p, which points into its buffer.
  static const Bytes b = build(kKind, space);
  static const DngIccProfile p = view_of(b);
  return p;
}

}  // namespace

const DngIccProfile& dng_icc_profile(DngIccSpace kind, const ZorviDngColorSpace& space) {
  switch (kind) {
    case DngIccSpace::kSRGB: return profile_for<DngIccSpace::kSRGB>(space);
    case DngIccSpace::kAdobeRGB: return profile_for<DngIccSpace::kAdobeRGB>(space);
    case DngIccSpace::kColorMatch: return profile_for<DngIccSpace::kColorMatch>(space);
    case DngIccSpace::kProPhoto: return profile_for<DngIccSpace::kProPhoto>(space);
    case DngIccSpace::kGrayGamma18: return profile_for<DngIccSpace::kGrayGamma18>(space);
    case DngIccSpace::kGrayGamma22: break;
  }
  // Serves gray gamma 2.2 and also a value outside the enumeration.
  return profile_for<DngIccSpace::kGrayGamma22>(space);
}

}  // namespace zv::dng
