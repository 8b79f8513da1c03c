// Kernels of the rotation and the flips: transposes and row mirrors of
// 1-, 2- and 4-byte units. The NEON bodies equal their scalar twins byte for
// byte; select_rotate() is the one dispatch point.
#ifndef ZORVI_TRANSFORM_ROTATE_KERNELS_H_
#define ZORVI_TRANSFORM_ROTATE_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace zv::transform {

// Unit sizes, as indices into the kernel tables.
enum RotateUnit : int32_t { kUnit1 = 0, kUnit2 = 1, kUnit4 = 2, kUnitKinds = 3 };

// Unit x of source row y goes to unit y of destination row x, for x < width
// and y < height. Strides in bytes; either may be negative.
using TransposeFn = void (*)(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                             ptrdiff_t dst_stride, int32_t width, int32_t height);
// dst unit i = src unit width - 1 - i; the rows do not overlap.
using MirrorFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width);
// Units i and width - 1 - i of the row swap places.
using MirrorInPlaceFn = void (*)(uint8_t* row, int32_t width);

struct RotateKernels {
  TransposeFn transpose[kUnitKinds];
  MirrorFn mirror[kUnitKinds];
  MirrorInPlaceFn mirror_in_place[kUnitKinds];
};

void transpose_u8_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                    int32_t width, int32_t height);
void transpose_u16_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                     int32_t width, int32_t height);
void transpose_u32_c(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                     int32_t width, int32_t height);
void mirror_u8_c(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_u16_c(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_u32_c(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_in_place_u8_c(uint8_t* row, int32_t width);
void mirror_in_place_u16_c(uint8_t* row, int32_t width);
void mirror_in_place_u32_c(uint8_t* row, int32_t width);

void transpose_u8_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                       ptrdiff_t dst_stride, int32_t width, int32_t height);
void transpose_u16_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        ptrdiff_t dst_stride, int32_t width, int32_t height);
void transpose_u32_neon(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        ptrdiff_t dst_stride, int32_t width, int32_t height);
void mirror_u8_neon(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_u16_neon(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_u32_neon(const uint8_t* src, uint8_t* dst, int32_t width);
void mirror_in_place_u8_neon(uint8_t* row, int32_t width);
void mirror_in_place_u16_neon(uint8_t* row, int32_t width);
void mirror_in_place_u32_neon(uint8_t* row, int32_t width);

// The scalar or the NEON set, as zv::platform::force_scalar() says.
const RotateKernels& select_rotate();

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_ROTATE_KERNELS_H_
