// WBMP decoder (type 0: one bit per pixel, 1 white, 0 black) and its
// multi-byte integer helpers.
#include <cstring>

#include "codecs/bmp_decoder.h"
#include "codecs/bmp_row_reader.h"
#include "codecs/bmp_sampling.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace zv::codecs {
namespace {

// Turns a bilevel image into pixels of the caller's format, centred in a buffer of width by height
// pixels. decode checks the source, reads the header, settles the fitted size and then pulls
// packed rows through a RowReader. At 1:1 each bit is written out by store_bw; otherwise
// quarter_walk adds up samples and store_sum writes each finished line. The output size in dec is
// set only on success. The exported multi-byte and copy helpers at the end are not used by decode.
constexpr int64_t kMinInput = 4;
// Type, fixed header, width and height end by this many bytes.
constexpr int32_t kHeaderLimit = 19;
constexpr int32_t kHeaderRead = 20;
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kValueMask = 0x7F;
constexpr uint8_t kExtensionBit = 0x80;


// Packed samples: 63 in each of the three low byte lanes for white.
constexpr uint32_t kWhiteSample = 0x3F3F3F;
// RGB565 white of the 1:1 path.
constexpr uint16_t kWhite565 = 0xFFDF;

// The result 0 marks a format that decode refuses, so the default branches of the store functions
// see 32-bit formats only.
int32_t pixel_bytes(int32_t format) {
  switch (format) {
    case 0:
      return 2;
    case 1:
      return 3;
    case 7:
    case 8:
      return 4;
    default:
      return 0;
  }
}

// One multi-byte integer of h[*pos, end); false past the end or above the
// probe's side limit.
bool read_uint(const uint8_t* h, int32_t end, int32_t* pos, int64_t* value) {
  int64_t v = 0;
  for (;;) {
    if (*pos >= end) return false;
    const uint8_t b = h[(*pos)++];
    // Seven bits per byte, highest group first: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
    v = (v << 7) | (b & kValueMask);
    // Testing after each byte stops a long number before v can grow through further shifts.
    if (v > kProbeMaxSide) return false;
    if ((b & kMoreBit) == 0) break;
  }
  *value = v;
  return true;
}

struct Header {
  int64_t width, height, data_start;
};

bool read_header(IoSource* io, Header* out) {
  uint8_t copy[kHeaderRead];
  const uint8_t* h;
  int64_t avail;
  // A memory source is read in place; any other kind is copied from the position that decode has
  // just set to 0.
  if (io->kind == ZORVIKIVO_IO_MEMORY) {
    if (io->source == nullptr) return false;
    h = static_cast<const uint8_t*>(io->source);
    avail = io->size;
  } else {
    avail = bmp_read_fully(io, copy, kHeaderRead);
    h = copy;
  }
  if (avail > kHeaderLimit) avail = kHeaderLimit;
  // The length test must come first, since it covers the reads of h[0] and h[1].
  if (avail < kMinInput || h[0] != 0 || (h[1] & kExtensionBit) != 0) return false;
  int32_t pos = 2;
  const int32_t end = static_cast<int32_t>(avail);
  if (!read_uint(h, end, &pos, &out->width) || !read_uint(h, end, &pos, &out->height)) return false;
  // Pixels start right after the height: a width of 200 takes two bytes and a height of 100 one,
  // so data_start is 2 + 2 + 1 = 5.
  out->data_start = pos;
  // Zero sides are refused here because decode divides by both.
  return out->width >= 1 && out->height >= 1;
}

inline void store_bw(uint8_t* p, bool white, int32_t format) {
  switch (format) {
    case 0: {
      const uint16_t v = white ? kWhite565 : 0;
      // memcpy, because p need not be aligned for a 16-bit store.
      std::memcpy(p, &v, sizeof(v));
      break;
    }
    case 1:
      std::memset(p, white ? 255 : 0, 3);
      break;
    default:
      std::memset(p, white ? 255 : 0, 3);
      p[3] = 255;
      break;
  }
}

// Lane sums of four samples (0..252), written as they are.
inline void store_sum(uint8_t* p, uint32_t sum, int32_t format) {
  // Four white samples add up to 4 * 63 = 252 in a lane, so no lane carries into the next.
  const uint8_t b = static_cast<uint8_t>(sum), g = static_cast<uint8_t>(sum >> 8),
                r = static_cast<uint8_t>(sum >> 16);
  switch (format) {
    case 0: {
      // White, 252 in each lane, becomes 31, 63 and 31, that is 0xFFFF, where the 1:1 path writes
      // kWhite565.
      const uint16_t v = static_cast<uint16_t>((b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11));
      std::memcpy(p, &v, sizeof(v));
      break;
    }
    case 1:
      p[0] = r;
      p[1] = g;
      p[2] = b;
      break;
    case 7:
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
      break;
    default:
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
      break;
  }
}

// The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
inline bool bit_at(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

int32_t decode(DecInfo* dec, uint8_t* out, int32_t width, int32_t height) {
  IoSource* io = dec->source;
  if (io->kind != ZORVIKIVO_IO_PATH && io->kind != ZORVIKIVO_IO_MEMORY) return 0;
  if (ZORVIKIVO_Seek_IO(io, 0, kIoSeekSet) < 0 || io->size < kMinInput) return 0;
  const int32_t bpp = pixel_bytes(dec->output_format);
  if (bpp == 0 || width < 1 || height < 1) return 0;
  Header hd{};
  if (!read_header(io, &hd)) return 0;
  const int64_t iw = hd.width, ih = hd.height, row_bytes = (iw + 7) / 8;
  // Rows are padded to whole bytes, so 10 pixels take 2. A source too short for all rows is
  // refused before anything is written; extra bytes at the end are accepted.
  if (io->size < hd.data_start + ih * row_bytes) return 0;

  const int64_t w = width, h = height;
  int64_t fw, fh;
  bool copy = false;
  // Stretching takes the sampling path even when the sizes are equal, as copy stays false.
  if ((dec->options & kDecOptFitMask) == kBmpFitStretch) {
    fw = w;
    fh = h;
  } else if (iw <= w && ih <= h) {
    fw = iw;
    fh = ih;
    copy = true;
  } else if (static_cast<float>(iw) / static_cast<float>(w) >=
             static_cast<float>(ih) / static_cast<float>(h)) {
    fw = w;
    // 200 x 100 into 100 x 100: the width ratio 2 beats 1, so fw = 100 and fh = 100 * 100 / 200 =
    // 50.
    fh = ih * w / iw;
  } else {
    fw = iw * h / ih;
    fh = h;
  }
  if (fw > w) fw = w;
  if (fh > h) fh = h;
  // A very flat image can round down to nothing, such as 1000 x 1 into 100 x 100 with fh = 0. The
  // last test keeps the byte offsets of row_out within ptrdiff_t.
  if (fw < 1 || fh < 1 || w * h > PTRDIFF_MAX / bpp) return 0;
  // An odd leftover pixel goes to the top or left margin: h = 10 and fh = 7 leave 2 rows above and
  // 1 below.
  const int64_t top = (h - fh + 1) / 2, left = (w - fw + 1) / 2;
  const int32_t format = dec->output_format;
  auto row_out = [&](int64_t y) { return out + ((top + y) * w + left) * bpp; };

  const RowLayout layout{io, hd.data_start, row_bytes, nullptr, 0};
  RowReader reader;
  if (!reader.open(layout, 0, row_bytes)) return 0;
  const uint8_t* row = nullptr;
  if (copy) {
    for (int64_t y = 0; y < ih; ++y) {
      // Rows written before a failed read stay in out.
      if (!reader.next(&row)) return 0;
      uint8_t* o = row_out(y);
      for (int64_t x = 0; x < iw; ++x) store_bw(o + x * bpp, bit_at(row, x), format);
    }
  } else {
    const int64_t words = kQuarterWordsPerColumn * fw;
    auto* block =
        static_cast<uint32_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(words) * sizeof(uint32_t)));
    if (block == nullptr) return 0;
    std::memset(block, 0, static_cast<size_t>(words) * sizeof(uint32_t));
    const QuarterGrid grid = quarter_grid(block, static_cast<int32_t>(iw), static_cast<int32_t>(ih),
                                          static_cast<int32_t>(fw), static_cast<int32_t>(fh));
    // The first callback supplies the next packed row, the second turns one bit into three lane
    // samples, and the third receives the sums of output line t.
    const bool done = quarter_walk(
        grid, 0, [&](const uint8_t** next) { return reader.next(next); },
        [](const uint8_t* r, int32_t x) { return bit_at(r, x) ? kWhiteSample : 0u; },
        [&](const uint32_t* sums, int32_t t) {
          uint8_t* o = row_out(t);
          for (int64_t c = 0; c < fw; ++c) store_sum(o + c * bpp, sums[c], format);
        });
    // Freed before done is tested, so that a failed walk releases the block too.
    ZORVIKIVO_OsFree(block);
    if (!done) return 0;
  }
  dec->output_width = static_cast<int32_t>(fw);
  dec->output_height = static_cast<int32_t>(fh);
  return 1;
}

}  // namespace
}  // namespace zv::codecs

extern "C" {

ZV_API int32_t ZORVIKIVOI_DecodeWBMP(DecInfo* dec, uint8_t* out, int32_t width, int32_t height) {
  if (dec == nullptr || dec->source == nullptr || out == nullptr) return 0;
  return zv::codecs::decode(dec, out, width, height);
}

// Joins the 7-bit groups without gaps, highest bit first, and reports the bytes consumed in count.
// 0x81 0x48 becomes 0x03 0x20 with count 2; the 14 bits leave 2 filler bits at the end, which
// KIVOI_WBMPgetMultibyte2Int can shift out. packed needs room for 7 * count bits, rounded up to
// bytes.
ZV_API void KIVOI_WBMPdecodeMultibyte(const uint8_t* data, int32_t size, int32_t* position,
                                      int32_t* count, uint8_t* packed) {
  if (count == nullptr) return;
  *count = 0;
  if (data == nullptr || position == nullptr || packed == nullptr) return;
  int32_t p = *position;
  if (p < 0 || p >= size) return;
  int64_t bits = 0;
  int32_t n = 0;
  for (;;) {
    const uint8_t b = data[p++];
    ++n;
    for (int k = 6; k >= 0; --k, ++bits) {
      const int64_t at = bits >> 3;
      // Each byte is cleared when its first bit arrives, so the caller need not zero packed.
      if ((bits & 7) == 0) packed[at] = 0;
      packed[at] = static_cast<uint8_t>(packed[at] | (((b >> k) & 1) << (7 - (bits & 7))));
    }
    if ((b & 0x80) == 0 || p >= size) break;
  }
  *position = p;
  *count = n;
}

ZV_API uint32_t KIVOI_WBMPgetMultibyte2Int(const uint8_t* packed, int32_t byte_count,
                                           int32_t bit_count) {
  if (packed == nullptr) return 0;
  uint32_t v = 0;
  // Continuing the example, 0x03 0x20 gives 800, and 800 >> 2 = 200. With more than four bytes the
  // earliest ones are shifted out.
  for (int32_t i = 0; i < byte_count; ++i) v = (v << 8) | packed[i];
  if (bit_count <= 0) return v;
  // Shifting a 32-bit value by 32 or more is undefined in C++, hence the explicit 0.
  return bit_count >= 32 ? 0 : v >> bit_count;
}

ZV_API int32_t KIVOI_WBMPpow(int32_t base, int32_t exponent) {
  return zv::codecs::bmp_int_pow(base, exponent);
}

ZV_API int32_t KIVOI_MemcpyOverlap(const void* source, void* destination, int32_t n) {
  if (n < 0) return 0;
  // Zero bytes count as success even with null pointers, so this precedes the null test.
  if (n == 0) return 1;
  if (source == nullptr || destination == nullptr) return 0;
  // Going through a separate block lets source and destination overlap.
  void* tmp = ZORVIKIVO_OsMalloc(static_cast<size_t>(n));
  if (tmp == nullptr) return 0;
  std::memcpy(tmp, source, static_cast<size_t>(n));
  std::memcpy(destination, tmp, static_cast<size_t>(n));
  ZORVIKIVO_OsFree(tmp);
  return 1;
}

}  // extern "C"
