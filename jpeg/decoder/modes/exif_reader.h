// The Exif reader inside the decoder: the APP1 search over a stream window,
// the TIFF parse that fills an Exif-info record, and the Exif orientation of
// a decode. The exported readers are declared in zorvi/kivoj_exif.h.
#ifndef ZORVI_JPEG_DECODER_MODES_EXIF_READER_H_
#define ZORVI_JPEG_DECODER_MODES_EXIF_READER_H_

#include <cstdint>

#include "frame/stream_window.h"
#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo.h"

// Walks the JPEG's markers from the window (at the JPEG's first byte) to its
// Exif APP1 segment and parses its TIFF data into `info`: 1 when found and
// accepted, else 0. Memory inputs are parsed in place.
int32_t KIVOJ_GetExifInfo(KIVOJ_StreamWindow* window, ExifInfo* info);

// TIFF data in memory: 1 when the header is accepted (whatever IFD0 and IFD1
// then hold), 0 when refused. Only the orientation of IFD0 is stored.
// `data_offset` is the caller's offset of the data; it is not read.
int32_t KIVOJ_ReadExifInfo(const uint8_t* data, uint32_t data_offset, uint32_t length,
                           ExifInfo* info);

// IFD0 at `offset`: the IFD1 offset, or 0 when IFD0 cannot be read or has
// no successor.
uint32_t KIVOJ_Read0thIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                              int32_t little_endian, ExifInfo* info);

// The 12-byte entry at `entry_offset`: 1 when its value lies within the
// data, else 0.
int32_t KIVOJ_ReadExifField(const uint8_t* data, uint32_t entry_offset, uint32_t length,
                            int32_t little_endian, ExifField* field);

namespace zv::jpeg {

// The largest SubIFD chain a TIFF reader follows.
constexpr int32_t kMaxSubIfdDepth = 4;

// A decode of the record's JPEG into `out` as stored (the record's options
// unchanged): 1 or 0, as ZORVIKIVO_DecodeJPEG.
using StoredDecodeFn = int32_t (*)(DecInfo* dec, void* out, uint32_t width, uint32_t height);

// Option 0x1000 of ZORVIKIVO_DecodeJPEG: reads the Exif orientation, decodes
// with `decode` (the request turned to the stored image's shape) and turns
// and flips the canvas so that it shows the picture upright, followed by the
// record's own rotation bits. `width` x `height` is the canvas as shown.
int32_t decode_exif_oriented(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                             StoredDecodeFn decode);

// What an Exif orientation asks of a stored image: mirror each row first
// (`mirror`), then turn clockwise by `degrees` (0, 90, 180 or 270).
struct OrientationSteps {
  bool mirror;
  int32_t degrees;
};
// Orientations 1 to 8; anything else leaves the image as stored.
OrientationSteps orientation_steps(uint32_t orientation);

// The IFD0 orientation of the record's input (KIVOJ_CreatExifInfo), 0 when
// the input has no Exif data that can be read.
uint32_t read_orientation(DecInfo* dec);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_EXIF_READER_H_
