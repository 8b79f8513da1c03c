// Scalar row kernels of the YUV area resize and their dispatch point.
#include "platform/simd_dispatch.h"
#include "transform/resize_yuv_kernels.h"

namespace zv::transform {
namespace {

// Each sample is divided before the sum, so four 255s give 64 + 63 + 63 + 64 = 254 and fit a byte.
// Only a and d are rounded, so argument order matters: four 1s give 0, where mean gives 1.
inline uint8_t quarters(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return static_cast<uint8_t>(((a + 2) >> 2) + (b >> 2) + (c >> 2) + ((d + 2) >> 2));
}
// The 32-bit sum peaks at 1020, and the shift truncates: 1, 2, 2, 2 gives 7 >> 2 = 1.
inline uint8_t mean(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return static_cast<uint8_t>((a + b + c + d) >> 2);
}

template <int Unit, bool Mean>
void gather(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, const uint32_t* x1,
            const uint32_t* x2, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    for (int c = 0; c < Unit; ++c) {
      // Table offsets are already in bytes, so only c is added, not a factor of Unit.
      const uint32_t a = r1[x1[k] + c], b = r1[x2[k] + c], e = r2[x1[k] + c], d = r2[x2[k] + c];
      dst[Unit * k + c] = Mean ? mean(a, b, e, d) : quarters(a, b, e, d);
    }
  }
}

template <int Unit, bool Mean>
void pairs(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    for (int c = 0; c < Unit; ++c) {
      // With Unit 2, k = 3 and c = 1, i is 13, its neighbour 15, and the result goes to dst[7].
      const int32_t i = 2 * Unit * k + c;
      const uint32_t a = r1[i], b = r1[i + Unit], e = r2[i], d = r2[i + Unit];
      dst[Unit * k + c] = Mean ? mean(a, b, e, d) : quarters(a, b, e, d);
    }
  }
}

template <int Unit, bool Mean>
void stride4(const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int32_t o, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    for (int c = 0; c < Unit; ++c) {
      const int32_t i = 4 * Unit * k + c;
      // o counts units: with Unit 2, k = 1, c = 0 and o = 3, i is 8 and j is 14.
      const int32_t j = i + o * Unit;
      const uint32_t a = r1[i], b = r1[j], e = r2[i], d = r2[j];
      dst[Unit * k + c] = Mean ? mean(a, b, e, d) : quarters(a, b, e, d);
    }
  }
}

// Entries must follow the field order of YuvAreaKernels; swapping quarters and mean would still
// compile, as their types match.
constexpr YuvAreaKernels kScalar = {
    {gather<1, false>, gather<2, false>},   {gather<1, true>, gather<2, true>},
    {pairs<1, false>, pairs<2, false>},     {pairs<1, true>, pairs<2, true>},
    {stride4<1, false>, stride4<2, false>}, {stride4<1, true>, stride4<2, true>},
};

}  // namespace

// The NEON table copies its gather entries from here, and its other kernels finish their rows
// through it, possibly with a count of 0.
const YuvAreaKernels& resize_yuv_kernels_c() { return kScalar; }

const YuvAreaKernels& select_resize_yuv() {
  return platform::force_scalar() ? resize_yuv_kernels_c() : resize_yuv_kernels_neon();
}

}  // namespace zv::transform
