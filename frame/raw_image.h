// Raw image record and alpha blend; the interface is the public one in
// zorvi/zorvikivo_image.h. The size rule is shared with the tests.
#ifndef ZORVI_FRAME_RAW_IMAGE_H_
#define ZORVI_FRAME_RAW_IMAGE_H_

#include <cstdint>

#include "zorvi/zorvikivo_image.h"

namespace zv::frame {

constexpr int32_t kRawImageMaxSide = 50000;
constexpr int32_t kRawImageTag = 2;

// Buffer bytes of a width x height raw image (sides 1..kRawImageMaxSide) in
// the colour format, computed in 64 bits. *known is false for a format
// outside the table; its size is then width x height x 2.
uint64_t raw_image_buffer_size(int32_t width, int32_t height, int32_t format, bool* known);

}  // namespace zv::frame

#endif  // ZORVI_FRAME_RAW_IMAGE_H_
