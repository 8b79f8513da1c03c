// Exif fixtures written by hand: TIFF data in either byte order with IFD0,
// an Exif IFD, a GPS IFD and IFD1 (with a thumbnail), the APP1 segment
// around it, and JPEG files with segments inserted after their SOI.
#ifndef ZORVI_TESTS_JPEG_MODES_EXIF_FIXTURES_H_
#define ZORVI_TESTS_JPEG_MODES_EXIF_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/oracle/jpeg_oracle.h"

namespace zv::test {

enum TiffType : uint16_t {
  kTiffByte = 1, kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5,
  kTiffUndefined = 7, kTiffSRational = 10
};

// One IFD entry. Values are numbers for SHORT, LONG and the rationals (two
// numbers per rational), bytes for BYTE, ASCII and UNDEFINED. `count` and
// `raw_value` override what the values imply, for hostile entries.
struct Tag {
  uint16_t tag = 0;
  uint16_t type = kTiffShort;
  std::vector<uint32_t> nums;
  Bytes bytes;
  int64_t count = -1;      // -1: from the values
  int64_t raw_value = -1;  // -1: the values, or their offset
};

inline Tag short_tag(uint16_t tag, uint32_t v) { return Tag{tag, kTiffShort, {v}, {}}; }
inline Tag long_tag(uint16_t tag, uint32_t v) { return Tag{tag, kTiffLong, {v}, {}}; }
inline Tag rational_tag(uint16_t tag, std::vector<uint32_t> v, uint16_t type = kTiffRational) {
  return Tag{tag, type, std::move(v), {}};
}
// ASCII with its terminating NUL counted.
inline Tag ascii_tag(uint16_t tag, const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return Tag{tag, kTiffAscii, {}, b};
}
inline Tag bytes_tag(uint16_t tag, uint16_t type, Bytes b) { return Tag{tag, type, {}, std::move(b)}; }

class TiffWriter {
 public:
  explicit TiffWriter(bool little_endian) : le_(little_endian) {}
  Bytes& bytes() { return b_; }
  void u8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    if (le_) {
      u8(v);
      u8(v >> 8);
    } else {
      u8(v >> 8);
      u8(v);
    }
  }
  void u32(uint32_t v) {
    if (le_) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  }
  void put16(size_t at, uint32_t v) {
    TiffWriter t(le_);
    t.u16(v);
    b_[at] = t.b_[0];
    b_[at + 1] = t.b_[1];
  }
  void put32(size_t at, uint32_t v) {
    TiffWriter t(le_);
    t.u32(v);
    for (size_t i = 0; i < 4; ++i) b_[at + i] = t.b_[i];
  }
  bool little_endian() const { return le_; }

 private:
  bool le_;
  Bytes b_;
};

inline uint32_t tiff_unit(uint16_t type) {
  switch (type) {
    case kTiffShort: case 8: return 2;
    case kTiffLong: case 9: case 11: return 4;
    case kTiffRational: case kTiffSRational: case 12: return 8;
    default: return 1;
  }
}

// Writes an IFD at the end of `w` and its out-of-line values after it;
// returns the offset of the next-IFD word.
inline size_t write_ifd(TiffWriter& w, const std::vector<Tag>& tags) {
  const size_t at = w.bytes().size();
  w.u16(static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    for (int k = 0; k < 12; ++k) w.u8(0);
  }
  const size_t next = w.bytes().size();
  w.u32(0);
  for (size_t i = 0; i < tags.size(); ++i) {
    const Tag& t = tags[i];
    const size_t e = at + 2 + 12 * i;
    TiffWriter v(w.little_endian());
    const bool numeric = t.type == kTiffShort || t.type == kTiffLong || t.type == kTiffRational ||
                         t.type == kTiffSRational;
    if (numeric) {
      for (uint32_t n : t.nums) {
        if (t.type == kTiffShort) v.u16(n); else v.u32(n);
      }
    } else {
      v.bytes() = t.bytes;
    }
    const uint32_t unit = tiff_unit(t.type);
    const uint32_t count = t.count >= 0 ? static_cast<uint32_t>(t.count)
                                        : static_cast<uint32_t>(v.bytes().size() / unit);
    w.put16(e, t.tag);
    w.put16(e + 2, t.type);
    w.put32(e + 4, count);
    if (t.raw_value >= 0) {
      w.put32(e + 8, static_cast<uint32_t>(t.raw_value));
      if (!v.bytes().empty()) {
        w.bytes().insert(w.bytes().end(), v.bytes().begin(), v.bytes().end());
      }
    } else if (v.bytes().size() <= 4) {
      for (size_t k = 0; k < v.bytes().size(); ++k) w.bytes()[e + 8 + k] = v.bytes()[k];
    } else {
      if (w.bytes().size() % 2 != 0) w.u8(0);
      w.put32(e + 8, static_cast<uint32_t>(w.bytes().size()));
      w.bytes().insert(w.bytes().end(), v.bytes().begin(), v.bytes().end());
    }
  }
  if (w.bytes().size() % 2 != 0) w.u8(0);
  return next;
}

struct ExifSpec {
  bool little_endian = true;
  std::vector<Tag> ifd0;
  std::vector<Tag> exif;    // Exif IFD, linked from IFD0 by tag 0x8769
  std::vector<Tag> gps;     // GPS IFD, linked by tag 0x8825
  std::vector<Tag> ifd1;    // written when not empty, or when there is a thumbnail
  Bytes thumbnail;          // JPEG thumbnail after IFD1 (tags 513 and 514 added)
};

struct ExifLayout {
  Bytes tiff;
  uint32_t exif_ifd = 0;
  uint32_t gps_ifd = 0;
  uint32_t ifd1 = 0;
  uint32_t thumbnail = 0;   // offset of the thumbnail bytes in the TIFF data
};

inline ExifLayout build_exif(const ExifSpec& spec) {
  TiffWriter w(spec.little_endian);
  w.u8(spec.little_endian ? 'I' : 'M');
  w.u8(spec.little_endian ? 'I' : 'M');
  w.u16(42);
  w.u32(8);
  std::vector<Tag> ifd0 = spec.ifd0;
  const size_t exif_slot = ifd0.size();
  if (!spec.exif.empty()) ifd0.push_back(long_tag(0x8769, 0));
  const size_t gps_slot = ifd0.size();
  if (!spec.gps.empty()) ifd0.push_back(long_tag(0x8825, 0));
  const size_t ifd0_next = write_ifd(w, ifd0);
  ExifLayout out;
  const auto link = [&](size_t slot, uint32_t at) { w.put32(8 + 2 + 12 * slot + 8, at); };
  if (!spec.exif.empty()) {
    out.exif_ifd = static_cast<uint32_t>(w.bytes().size());
    link(exif_slot, out.exif_ifd);
    write_ifd(w, spec.exif);
  }
  if (!spec.gps.empty()) {
    out.gps_ifd = static_cast<uint32_t>(w.bytes().size());
    link(gps_slot, out.gps_ifd);
    write_ifd(w, spec.gps);
  }
  if (!spec.ifd1.empty() || !spec.thumbnail.empty()) {
    std::vector<Tag> ifd1 = spec.ifd1;
    const size_t offset_slot = ifd1.size();
    if (!spec.thumbnail.empty()) {
      ifd1.push_back(long_tag(513, 0));
      ifd1.push_back(long_tag(514, static_cast<uint32_t>(spec.thumbnail.size())));
    }
    out.ifd1 = static_cast<uint32_t>(w.bytes().size());
    w.put32(ifd0_next, out.ifd1);
    const size_t ifd1_at = w.bytes().size();
    write_ifd(w, ifd1);
    if (!spec.thumbnail.empty()) {
      out.thumbnail = static_cast<uint32_t>(w.bytes().size());
      w.put32(ifd1_at + 2 + 12 * offset_slot + 8, out.thumbnail);
      w.bytes().insert(w.bytes().end(), spec.thumbnail.begin(), spec.thumbnail.end());
    }
  }
  out.tiff = w.bytes();
  return out;
}

// A marker segment: FF, marker, 16-bit length, payload.
inline Bytes segment(uint8_t marker, const Bytes& payload) {
  Bytes s(payload.size() + 4);
  s[0] = 0xFF;
  s[1] = marker;
  s[2] = static_cast<uint8_t>((payload.size() + 2) >> 8);
  s[3] = static_cast<uint8_t>((payload.size() + 2) & 0xFF);
  std::copy(payload.begin(), payload.end(), s.begin() + 4);
  return s;
}

// The Exif APP1 segment around TIFF data.
inline Bytes exif_app1(const Bytes& tiff) {
  static constexpr uint8_t kId[6] = {'E', 'x', 'i', 'f', 0, 0};
  Bytes payload(tiff.size() + 6);
  std::copy(kId, kId + 6, payload.begin());
  std::copy(tiff.begin(), tiff.end(), payload.begin() + 6);
  return segment(0xE1, payload);
}

// `jpeg` with `segments` inserted right after its SOI.
inline Bytes with_segments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  size_t total = jpeg.size();
  for (const Bytes& s : segments) total += s.size();
  Bytes out(total);
  auto at = std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
  for (const Bytes& s : segments) at = std::copy(s.begin(), s.end(), at);
  std::copy(jpeg.begin() + 2, jpeg.end(), at);
  return out;
}

// A small baseline 4:2:0 JPEG.
inline Bytes small_jpeg(int width = 40, int height = 24) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.sampling = {{2, 2}, {1, 1}, {1, 1}};
  return encode_jpeg(spec);
}

// A JPEG whose IFD0 carries Orientation `orientation`.
inline Bytes oriented_jpeg(const Bytes& jpeg, uint32_t orientation, bool little_endian) {
  ExifSpec spec;
  spec.little_endian = little_endian;
  spec.ifd0 = {ascii_tag(0x010F, "Zorvi"), short_tag(0x0112, orientation)};
  return with_segments(jpeg, {exif_app1(build_exif(spec).tiff)});
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_MODES_EXIF_FIXTURES_H_
