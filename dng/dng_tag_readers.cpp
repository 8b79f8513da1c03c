/*
 * Decodes the value of one tag, starting at the stream's current position, into text, a date, a
 * matrix or a vector. Text is first copied into a temporary block with a zero added, so that
 * string handling has a sure end. Matrix and vector values are collected in a local object and
 * handed over only when all are finite. The remaining helpers measure, skip, test or copy byte
 * ranges by the same bounds rule as the stream.
 */
#include "dng/dng_tag_readers.h"

#include <cmath>
#include <cstring>

#include "dng/dng_memory.h"

namespace zv::dng {

namespace {

// The plain and dual string parsers treat this count as empty text and leave the stream alone,
// where reading it would throw an overrun.
constexpr uint32_t kNoCount = 0xFFFFFFFFu;
constexpr uint32_t kDateTimeBytes = 20;

// tagCount bytes from the stream and a terminating zero after them. The
// count is checked against the stream before the block is sized by it.
void read_terminated(ZorviDngStream& stream, uint32_t tagCount, DngBlock& text) {
  stream.checkReadable(tagCount);
  // The check above keeps tagCount below 2^31, so adding 1 cannot wrap even where size_t has 32
  // bits.
  text.allocate(static_cast<size_t>(tagCount) + 1);
  stream.GET(text.data(), tagCount);
  text.data()[tagCount] = 0;
}

const char* chars(const DngBlock& b) { return reinterpret_cast<const char*>(b.data()); }

}  // namespace

void ParseStringTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagCount,
                    std::string& s, bool) {
  if (tagCount == 0 || tagCount == kNoCount) {
    s.clear();
    return;
  }
  DngBlock text;
  read_terminated(stream, tagCount, text);
  s.assign(chars(text));
}

void ParseDualStringTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagCount,
                        std::string& s1, std::string& s2) {
  if (tagCount == 0 || tagCount == kNoCount) {
    s1.clear();
    s2.clear();
    return;
  }
  DngBlock text;
  read_terminated(stream, tagCount, text);
  const uint8_t* b = text.data();
  s1.assign(chars(text));
  // Also keeps tagCount - 3 from wrapping in the loop below.
  if (tagCount < 3) return;
  // For the six bytes A B 0 C D 0, i = 1 finds B before a zero and s2 starts at index 3, giving
  // CD. Leading zeros are passed over.
  for (uint32_t i = 0; i <= tagCount - 3; ++i) {
    if (b[i] != 0 && b[i + 1] == 0) {
      s2.assign(chars(text) + i + 2);
      return;
    }
  }
}

void ParseEncodedStringTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagCount,
                           std::string& s) {
  if (tagCount < 8) {
    s.clear();
    return;
  }
  uint8_t code[8];
  stream.GET(code, 8);
  // Upper-casing makes the comparison of codes ignore case.
  for (uint8_t& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  }
  if (std::memcmp(code, "UNICODE\0", 8) == 0) return;
  const uint32_t textBytes = tagCount - 8;
  DngBlock text;
  read_terminated(stream, textBytes, text);
  const bool plain = std::memcmp(code, "ASCII\0\0\0", 8) == 0 ||
                     std::memcmp(code, "JIS\0\0\0\0\0", 8) == 0;
  // One byte outside 32..126 blanks the whole text, and tabs and line breaks count as such. ASCII
  // and JIS texts skip this test.
  if (!plain && textBytes > 0) {
    for (const uint8_t* p = text.data(); *p != 0; ++p) {
      if (*p < 32 || *p >= 127) {
        text.data()[0] = 0;
        break;
      }
    }
  }
  s.assign(chars(text));
}

bool ParseDateTimeTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagType,
                      uint32_t tagCount, ZorviDngDateTime& dt) {
  if ((tagType != kTagTypeAscii && tagType != 0) || tagCount < kDateTimeBytes) return false;
  char text[kDateTimeBytes + 1];
  stream.GET(text, kDateTimeBytes);
  text[kDateTimeBytes] = 0;
  if (dt.parse(text)) return true;
  // A malformed date therefore leaves dt empty, while a wrong type or count returns earlier with
  // dt unchanged.
  dt = ZorviDngDateTime();
  for (const char* p = text; *p != 0; ++p) {
    if (*p != ' ' && *p != ':' && *p != '0') return false;
  }
  return true;
}

bool ParseMatrixTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagType,
                    uint32_t tagCount, uint32_t rows, uint32_t cols, ZorviDngMatrix& m) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and match a count of 0.
  if (static_cast<uint64_t>(rows) * cols != tagCount) return false;
  ZorviDngMatrix r(rows, cols);
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) r.m[i][j] = stream.getTagValue_ZMDOUBLE(tagType);
  // NaN or infinite entries would poison the colour arithmetic downstream.
  if (!r.isFinite()) return false;
  m = r;
  return true;
}

// Follows ParseMatrixTag: v changes only on success, but the stream position has moved even when a
// value is not finite.
bool ParseVectorTag(ZorviDngStream& stream, uint32_t, uint32_t, uint32_t tagType,
                    uint32_t tagCount, uint32_t count, ZorviDngVector& v) {
  if (tagCount != count) return false;
  ZorviDngVector r(count);
  for (uint32_t i = 0; i < count; ++i) r.v[i] = stream.getTagValue_ZMDOUBLE(tagType);
  if (!r.isFinite()) return false;
  v = r;
  return true;
}

// TagTypeSize also knows codes 14 and 15, which the tag-value readers do not consume; the upper
// limit here keeps skipping in step with reading.
uint32_t tag_value_bytes(uint32_t type) {
  if (type == kTagTypeAscii || type == kTagTypeUndefined || type > kTagTypeIfd) return 0;
  return TagTypeSize(type);
}

void skip_tag_values(ZorviDngStream& stream, uint32_t type, uint32_t n) {
  const uint64_t bytes = static_cast<uint64_t>(n) * tag_value_bytes(type);
  if (bytes == 0) return;
  stream.checkReadable(bytes);
  stream.mPosition += bytes;
}

// The test of checkReadable for a given position, but it answers false instead of logging and
// throwing. Comparing position first keeps the subtraction from wrapping.
bool stream_holds(const ZorviDngStream& stream, uint64_t position, uint64_t n) {
  const uint64_t size = stream.mBufferSize > 0 ? static_cast<uint64_t>(stream.mBufferSize) : 0;
  return position <= size && n <= size - position;
}

void read_stream_block(ZorviDngStream& stream, uint64_t offset, uint32_t count, DngBlock& block,
                       uint32_t& size) {
  block.release();
  size = 0;
  // The stream is left just after the copied bytes, or at offset if the check throws; callers that
  // need the old position must save it.
  stream.mPosition = offset;
  stream.checkReadable(count);
  block.allocate(count);
  stream.GET(block.data(), count);
  size = count;
}

uint32_t read_packed_bytes(ZorviDngStream& stream) {
  uint32_t v = 0;
  // Single-byte reads do not depend on mBigEndian: bytes 1, 2, 3, 4 give 0x01020304.
  for (int i = 0; i < 4; ++i) v = v << 8 | stream.get_ZMUINT8();
  return v;
}

void read_fingerprint(ZorviDngStream& stream, ZorviDngFingerPrint& fingerprint) {
  stream.GET(fingerprint.data, sizeof fingerprint.data);
}

}  // namespace zv::dng
