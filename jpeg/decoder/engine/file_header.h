// The file-header probe's companion: the pixels of an uncompressed RGB
// thumbnail that KIVOJ_ParseFileHeader (zorvi/kivoj_file_header.h) found.
#ifndef ZORVI_JPEG_DECODER_ENGINE_FILE_HEADER_H_
#define ZORVI_JPEG_DECODER_ENGINE_FILE_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/kivoj_file_header.h"
#include "zorvi/zorvikivo.h"

namespace zv::jpeg {

// Reads exactly n bytes from the source's position into `out` (copying,
// whatever the kind): false on a short read.
bool read_input_fully(IoSource* source, uint8_t* out, int32_t n);

// Reads the thumbnail that `thumb` describes from `source` into `out`
// (`out_bytes` long) as RGB888 (format 1) or RGBA8888 (format 7, alpha 255):
// 1, or 0 when the descriptor names no uncompressed RGB thumbnail of packed
// rows, the buffer is too small or the input cannot deliver the bytes.
int32_t read_uncompressed_thumbnail(IoSource* source, const KIVOJ_ThumbnailDescriptor* thumb,
                                    int32_t format, uint8_t* out, size_t out_bytes);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_FILE_HEADER_H_
