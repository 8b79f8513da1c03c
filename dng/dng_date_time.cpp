/*
 * Reads Exif-style date text into six numbers and checks their ranges, and copies strings into
 * fixed buffers; parse stores what it read even when it returns false.
 */
#include "dng/dng_date_time.h"

#include <cstring>

namespace zv::dng {

bool ZorviDngDateTime::parse(const char* text) {
  uint32_t values[6] = {};
  if (text != nullptr) {
    const char* p = text;
    for (uint32_t& value : values) {
      while (*p == ' ' || *p == ':') ++p;
      uint32_t v = 0;
      // Text that ends early leaves p on the terminating zero, so later fields read as 0:
      // "2024:05" gives month 5 and day 0, and isValid() rejects it.
      while (*p >= '0' && *p <= '9') {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
      }
      value = v;
    }
  }
  year = values[0];
  month = values[1];
  day = values[2];
  hour = values[3];
  minute = values[4];
  second = values[5];
  return isValid();
}

bool ZorviDngDateTime::isValid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
         hour <= 23 && minute <= 59 && second <= 59;
}

char* convertString2Char(char* dst, size_t capacity, const std::string* src) {
  if (dst == nullptr || capacity == 0) return dst;
  size_t n = src != nullptr ? src->size() : 0;
  if (n > capacity - 1) n = capacity - 1;
  if (n != 0) std::memcpy(dst, src->data(), n);
  dst[n] = '\0';
  return dst;
}

}  // namespace zv::dng
