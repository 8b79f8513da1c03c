// Table-driven YUV 4:2:0 to RGB565, planar or with interleaved V, U chroma.
// The chroma tables are centred on 127: a chroma byte of 127 adds nothing.
#include <array>
#include <cstdint>

#include "zorvi/zorvikivo_encode_mcu.h"

namespace {

// Floor division by 2^16, which an arithmetic shift gives.
constexpr int32_t floor_shift16(int64_t v) {
  // Division truncates toward zero, which is already the floor for v >= 0. A negative v is negated
  // and rounded up first, so -1 gives -(65536 / 65536) = -1, not 0.
  return static_cast<int32_t>(v >= 0 ? v / 65536 : -((-v + 65535) / 65536));
}

template <typename F>
constexpr std::array<int32_t, 256> chroma_table(F f) {
  // Entry i holds f(i - 127), so f sees -127 to 128 and entry 127 holds f(0).
  std::array<int32_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = f(i - 127);
  return t;
}

// Adding 32768, half of 65536, rounds to nearest. Chroma 255 gives x = 128 and 11793536 / 65536,
// so red gains 179.
constexpr auto kCrR = chroma_table([](int x) { return floor_shift16(91881LL * x + 32768); });
constexpr auto kCbB = chroma_table([](int x) { return floor_shift16(116130LL * x + 32768); });
// The two green tables stay scaled by 65536 and are shifted once, after they are summed. The
// rounding half sits in kCbG alone, so it enters the sum once.
constexpr auto kCrG = chroma_table([](int x) { return -46802 * x; });
constexpr auto kCbG = chroma_table([](int x) { return -22554 * x + 32768; });

// Clamp table for sums from -512 to 511: entries up to 512 hold 0, entry 513 holds 1, and 767
// onwards hold 255.
constexpr std::array<uint8_t, 1024> range_table() {
  std::array<uint8_t, 1024> t{};
  for (int i = 0; i < 1024; ++i) {
    const int v = i - 512;
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}
constexpr auto kRange = range_table();

inline uint16_t pixel(int y, int cb, int cr) {
  // Moving the pointer to entry 512 lets a signed sum be the index. With byte inputs the sums run
  // from -225 (y 0, cb 0) to 482 (y 255, cb 255), inside the table.
  const uint8_t* range = ivo_EnRangeTalbe + 512;
  const int r = range[y + ivo_EnCrrTab[cr]];
  const int g = range[y + floor_shift16(int64_t{ivo_EnCrgTab[cr]} + ivo_EnCbgTab[cb])];
  const int b = range[y + ivo_EnCbbTab[cb]];
  // Keeps the top 5, 6 and 5 bits, red highest; 255, 255, 255 packs to 0xFFFF.
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// `cb_at`/`cr_at` give the chroma of 2x2 block (bx, by).
template <typename Chroma>
int32_t convert(const uint8_t* y_plane, int32_t width, int32_t height, uint16_t* out, Chroma chroma) {
  // A refused picture writes nothing and returns 1, the same value as a finished one.
  if (y_plane == nullptr || out == nullptr || width <= 0 || height <= 0) return 1;
  const size_t w = static_cast<size_t>(width);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* row = y_plane + y * w;
    uint16_t* dst = out + y * w;
    for (size_t x = 0; x < w; ++x) {
      int cb = 0, cr = 0;
      chroma(x / 2, y / 2, &cb, &cr);
      dst[x] = pixel(row[x], cb, cr);
    }
  }
  return 1;
}

}  // namespace

extern "C" {

// Element lists 0 ... n - 1 of the tables above (exported as C arrays).
#define ZV_S4(M, b) M(b), M((b) + 1), M((b) + 2), M((b) + 3)
// Each level repeats the one below four times, so a single use of ZV_S256 spells out 256
// initialisers.
#define ZV_S16(M, b) ZV_S4(M, b), ZV_S4(M, (b) + 4), ZV_S4(M, (b) + 8), ZV_S4(M, (b) + 12)
#define ZV_S64(M, b) ZV_S16(M, b), ZV_S16(M, (b) + 16), ZV_S16(M, (b) + 32), ZV_S16(M, (b) + 48)
#define ZV_S256(M, b) ZV_S64(M, b), ZV_S64(M, (b) + 64), ZV_S64(M, (b) + 128), ZV_S64(M, (b) + 192)
#define ZV_CRR(i) kCrR[i]
#define ZV_CBB(i) kCbB[i]
#define ZV_CRG(i) kCrG[i]
#define ZV_CBG(i) kCbG[i]
#define ZV_RANGE(i) kRange[i]

const int32_t ivo_EnCrrTab[256] = {ZV_S256(ZV_CRR, 0)};
const int32_t ivo_EnCbbTab[256] = {ZV_S256(ZV_CBB, 0)};
const int32_t ivo_EnCrgTab[256] = {ZV_S256(ZV_CRG, 0)};
const int32_t ivo_EnCbgTab[256] = {ZV_S256(ZV_CBG, 0)};
const uint8_t ivo_EnRangeTalbe[1024] = {ZV_S256(ZV_RANGE, 0), ZV_S256(ZV_RANGE, 256),
                                        ZV_S256(ZV_RANGE, 512), ZV_S256(ZV_RANGE, 768)};

int32_t ivo_YUV420toRGB565(const uint8_t* yuv, int32_t width, int32_t height, uint16_t* rgb565) {
  if (yuv == nullptr || width <= 0 || height <= 0) return 1;
  // Odd sizes round up so the last column and row have chroma. For 5x3, luma takes 15 bytes, cw is
  // 3, ch is 2, and v starts at byte 21.
  const size_t cw = (static_cast<size_t>(width) + 1) / 2;
  const size_t ch = (static_cast<size_t>(height) + 1) / 2;
  const uint8_t* u = yuv + static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* v = u + cw * ch;
  return convert(yuv, width, height, rgb565, [&](size_t bx, size_t by, int* cb, int* cr) {
    *cb = u[by * cw + bx];
    *cr = v[by * cw + bx];
  });
}

int32_t ivo_PYV0420toRGB565(const uint8_t* yvu, int32_t width, int32_t height, uint16_t* rgb565) {
  if (yvu == nullptr || width <= 0 || height <= 0) return 1;
  const size_t cw = (static_cast<size_t>(width) + 1) / 2;
  // A chroma row is 2 * cw bytes, V before U in each pair; at width 5 that is 6 bytes, one more
  // than a luma row.
  const uint8_t* vu = yvu + static_cast<size_t>(width) * static_cast<size_t>(height);
  return convert(yvu, width, height, rgb565, [&](size_t bx, size_t by, int* cb, int* cr) {
    *cr = vu[2 * (by * cw + bx)];
    *cb = vu[2 * (by * cw + bx) + 1];
  });
}

}  // extern "C"
