// Internal hooks of the Exif APP1 writer.
#ifndef ZORVI_JPEG_ENCODER_EXIF_WRITER_H_
#define ZORVI_JPEG_ENCODER_EXIF_WRITER_H_

#include <ctime>

namespace zv::jpegenc {

// The clock DateTime is read from; null restores the system clock.
using ExifClock = std::time_t (*)();
void set_exif_clock(ExifClock clock);

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_EXIF_WRITER_H_
