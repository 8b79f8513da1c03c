// Dates and times read from Exif date text, where such a text was stored, and
// 16-byte fingerprints (digests and unique IDs).
#ifndef ZORVI_DNG_DNG_DATE_TIME_H_
#define ZORVI_DNG_DNG_DATE_TIME_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::dng {

struct ZorviDngDateTime {
  uint32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;

  ZorviDngDateTime() = default;
  ZorviDngDateTime(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s)
      : year(y), month(mo), day(d), hour(h), minute(mi), second(s) {}

  // Reads six decimal numbers (year, month, day, hour, minute, second), each
  // after any run of blanks and colons, stores them and returns isValid().
  // Other separators are not skipped, so the fields after one read as 0.
  bool parse(const char* text);
  // Year 1-9999, month 1-12, day 1-31, hour 0-23, minute and second 0-59.
  bool isValid() const;
};

constexpr int32_t kDngTimeZoneUnknown = -901;

struct ZorviDngDateTimeInfo {
  bool dateOnly = true;           // false once a date-time tag was read into it
  ZorviDngDateTime dateTime;
  std::string subseconds;         // SubSecTime digits
  int32_t timeZone = kDngTimeZoneUnknown;  // minutes from UTC

  bool isValid() const { return dateTime.isValid(); }
};

enum ZorviDngDateTimeFormat : uint32_t {
  kDngDateTimeFormatUnknown = 0,
  kDngDateTimeFormatExif = 1,  // Exif date text
};

struct ZorviDngDateTimeStorageInfo {
  uint64_t offset = ~static_cast<uint64_t>(0);  // where the text was stored; all ones: unknown
  ZorviDngDateTimeFormat format = kDngDateTimeFormatUnknown;

  bool isValid() const { return offset != ~static_cast<uint64_t>(0); }
};

struct ZorviDngFingerPrint {
  uint8_t data[16] = {};
};

// Copies src and its terminating zero into dst, cut to capacity - 1 bytes so
// that dst is always terminated; returns dst (untouched for capacity 0).
char* convertString2Char(char* dst, size_t capacity, const std::string* src);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_DATE_TIME_H_
