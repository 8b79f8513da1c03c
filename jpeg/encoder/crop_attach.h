// Attaching a crop encoder to a decode-info record: a full-size window
// decode of the record then hands the window's quantised MCUs to the
// encoder, which writes them as a JPEG of their own.
#ifndef ZORVI_JPEG_ENCODER_CROP_ATTACH_H_
#define ZORVI_JPEG_ENCODER_CROP_ATTACH_H_

#include "frame/dec_info.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {

// The encoder stays the caller's: it is destroyed (and the JPEG taken) after
// the decode, and detached before it is.
void attach_crop_encoder(DecInfo* dec, JEInfo* encoder);
void detach_crop_encoder(DecInfo* dec);

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_CROP_ATTACH_H_
