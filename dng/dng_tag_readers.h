// Readers that turn a tag's bytes into strings, a date-time, a matrix or a
// vector. Each reads at the stream's position, which the caller has set to
// the tag's value. Counts are checked against the bytes the stream holds
// before any buffer is sized by them (overrun error, kDngErrBadFormat).
#ifndef ZORVI_DNG_DNG_TAG_READERS_H_
#define ZORVI_DNG_DNG_TAG_READERS_H_

#include <cstdint>
#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

// s = the text up to the first zero byte of tagCount bytes; empty for a
// count of 0 or 0xFFFFFFFF. trimBlanks has no effect.
void ParseStringTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                    uint32_t tagCount, std::string& s, bool trimBlanks = false);
// s1 = the first text; s2 = the text after the first non-zero byte that is
// followed by a zero among bytes 0 .. tagCount - 3 (unchanged when there is
// none).
void ParseDualStringTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                        uint32_t tagCount, std::string& s1, std::string& s2);
// Exif encoded text: an 8-byte character code, then the text. UNICODE
// leaves s unchanged; codes other than ASCII and JIS blank a text with
// control or non-ASCII bytes.
void ParseEncodedStringTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                           uint32_t tagCount, std::string& s);
// 20 bytes of date text (type ASCII or 0, count >= 20). A text of blanks,
// colons and zeros is a null date: dt becomes empty and the result is true.
bool ParseDateTimeTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                      uint32_t tagType, uint32_t tagCount, ZorviDngDateTime& dt);
// rows x cols values in row order. False (m untouched) when the count does
// not match or a value is not finite.
bool ParseMatrixTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                    uint32_t tagType, uint32_t tagCount, uint32_t rows, uint32_t cols,
                    ZorviDngMatrix& m);
bool ParseVectorTag(ZorviDngStream& stream, uint32_t parentCode, uint32_t tagCode,
                    uint32_t tagType, uint32_t tagCount, uint32_t count, ZorviDngVector& v);

// Bytes one value of a field type takes from the stream through the
// tag-value readers: 0 for ASCII, UNDEFINED and unknown codes, which those
// readers read as 0 without consuming anything.
uint32_t tag_value_bytes(uint32_t type);
// Moves past n values of a tag as the tag-value readers would read them,
// failing with the stream's overrun error when they are not all there.
void skip_tag_values(ZorviDngStream& stream, uint32_t type, uint32_t n);
// Whether n bytes lie in the stream's data from `position` on.
bool stream_holds(const ZorviDngStream& stream, uint64_t position, uint64_t n);
// Copies count bytes at offset of the stream into block (the old block is
// released first). The bytes must lie in the stream, or the overrun error is
// thrown before anything is allocated; size is set once the copy is made.
void read_stream_block(ZorviDngStream& stream, uint64_t offset, uint32_t count, DngBlock& block,
                       uint32_t& size);
// Four single bytes, the first in the top 8 bits, whatever the byte order.
uint32_t read_packed_bytes(ZorviDngStream& stream);
// 16 raw bytes.
void read_fingerprint(ZorviDngStream& stream, ZorviDngFingerPrint& fingerprint);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_TAG_READERS_H_
