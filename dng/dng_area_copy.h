// Sample-type conversions over strided areas, and in-place byte swaps. The
// area copies visit rows, then columns, then planes; steps count samples of
// their own side and may be negative. A 16-bit sample x stands for
// x / pixelRange; float results are clamped to [0, 1] (NaN to 0) before they
// are scaled back and rounded by adding 0.5 and truncating.
#ifndef ZORVI_DNG_DNG_AREA_COPY_H_
#define ZORVI_DNG_DNG_AREA_COPY_H_

#include <cstdint>

namespace zv::dng {

void DoCopyArea16_R32(const uint16_t* src, float* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                      int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                      int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange);
void DoCopyAreaR32_16(const float* src, uint16_t* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                      int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                      int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange);
void DoCopyAreaR32_8(const float* src, uint8_t* dst, uint32_t rows, uint32_t cols, uint32_t planes,
                     int32_t sRowStep, int32_t sColStep, int32_t sPlaneStep, int32_t dRowStep,
                     int32_t dColStep, int32_t dPlaneStep, uint32_t pixelRange);

void doSwapBytes16(uint16_t* samples, uint32_t count);
void doSwapBytes32(uint32_t* samples, uint32_t count);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_AREA_COPY_H_
