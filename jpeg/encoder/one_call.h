// Pieces shared by the one-call JPEG functions.
#ifndef ZORVI_JPEG_ENCODER_ONE_CALL_H_
#define ZORVI_JPEG_ENCODER_ONE_CALL_H_

#include <cstdint>

struct DecInfo;

namespace zv::encoder {

// Exif orientation of the record's input (1..8), 0 when it has none.
int32_t exif_orientation(DecInfo* dec);

// Turns a decoded width x height picture of `format` in place so that an
// image of Exif orientation 3, 6 or 8 stands upright; the sizes swap when a
// quarter turn succeeded. Other orientations leave it as it is.
void turn_upright(int32_t orientation, uint8_t* pixels, int32_t format, int32_t* width,
                  int32_t* height);

}  // namespace zv::encoder

#endif  // ZORVI_JPEG_ENCODER_ONE_CALL_H_
