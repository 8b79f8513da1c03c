// The decoder of each image type, as the native APIs call them. One function
// per decoder, so that each decoder plugs in at one place.
#ifndef ZORVI_API_IMAGE_DISPATCH_H_
#define ZORVI_API_IMAGE_DISPATCH_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"

namespace zv::api {

// Decodes the image of `dec` (types 1, 2, 4, 5 and 6) into `out` at
// width x height in the record's output format: nonzero on success, 0 on
// failure, also for any other type and for an empty output size.
// `parallel` selects the parallel JPEG decoder; `sample` guides its band
// split.
int32_t decode_record_image(int32_t type, DecInfo* dec, void* out, int32_t width,
                            int32_t height, int32_t sample, bool parallel);

// Decodes a PNG from its path (`length` 0 or less) or from `length` bytes of
// memory into `out` at width x height in colour format `format`, taking
// every sample-th row and column: nonzero on success, 0 on failure.
int32_t decode_png(const void* source, int32_t length, void* out, int32_t width,
                   int32_t height, int32_t sample, int32_t format);

// Frees the record's kept JPEG state and the record.
void destroy_record(DecInfo* dec);

}  // namespace zv::api

#endif  // ZORVI_API_IMAGE_DISPATCH_H_
