// What the one-call JPEG functions share: the whole-image decode (file size
// and whole-file read, decode-info record, probe, decode at a truncated
// sample size, the turn upright by the Exif orientation) and the encode
// record of a packed image.
#ifndef ZORVI_JPEG_ENCODER_ONE_CALL_H_
#define ZORVI_JPEG_ENCODER_ONE_CALL_H_

#include <cstdint>

#include "zorvi/zorvikivo_encode.h"

struct DecInfo;

namespace zv::encoder {

// Log sites of one decode function ("[name:line]\n"); 0 logs nothing.
struct DecodeSites {
  const char* name;
  int null_argument;
  int after_file_size;
  int no_file_buffer;
  int reopen_failed;
  int no_record;
  int failed;
};

// A file (path set) or `size` bytes of memory.
struct DecodeSource {
  const char* path;
  const void* buffer;
  int32_t size;
};

// Decodes the probed record of image type `type` into `out` at width x
// height: nonzero on success. It may release the record and the whole-file
// buffer itself (destroy_record, ZORVIKIVO_OsFree) and then clears them.
struct DecodeStep {
  int32_t (*run)(void* context, int32_t type, DecInfo** dec, uint8_t** file_buffer, void* out,
                 int32_t width, int32_t height, int32_t sample);
  void* context;
};

struct DecodeRequest {
  void* out;
  int32_t format;       // output colour format
  int32_t sample_size;  // below 2: 1
  bool upright;         // turn by the Exif orientation
  int32_t* width;       // may be null: written with the output size, also
  int32_t* height;      // after a failed decode (then unturned)
};

// Files of kWholeFileLimit bytes or more are decoded from their path,
// smaller ones read whole; messages go to `tag` at information priority.
int32_t whole_decode(const DecodeSites& sites, const char* tag, const DecodeSource& source,
                     const DecodeRequest& request, const DecodeStep& step);

// Frees the record's kept JPEG state and the record (null: nothing).
void destroy_record(DecInfo* dec);

// Exif orientation of the record's input (1..8), 0 when it has none.
int32_t exif_orientation(DecInfo* dec);

// Turns a decoded width x height picture of `format` in place so that an
// image of Exif orientation 3, 6 or 8 stands upright; the sizes swap when a
// quarter turn succeeded. Other orientations leave it as it is.
void turn_upright(int32_t orientation, uint8_t* pixels, int32_t format, int32_t* width,
                  int32_t* height);

// Baseline encode record of a packed image: no Exif, no optimisation,
// default strides; every other field 0.
JpegEncParam packed_record(const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t format);

}  // namespace zv::encoder

#endif  // ZORVI_JPEG_ENCODER_ONE_CALL_H_
