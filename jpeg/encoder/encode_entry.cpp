// Encode entry points: the public single-image encodes with their argument
// checks and quality clamp, and the memory, file, stream and descriptor
// encodes that run set-up, header, the iMCU-row loop and the trailer. The
// memory encode also writes one strip of a strip-parallel encode: a strip
// with a predecessor has no header and continues the restart numbering, a
// strip with a successor ends without the end-of-image marker.
//
// After the trailer the state's error code (a failed sink, a missing input
// plane, a write the file or callback refused) decides the result: every
// such encode fails with that code in the record's error_out.
#include <cstdint>
#include <cstring>

#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {

HuffSpecArea quality_area(int32_t quality) {
  HuffSpecArea area;
  std::memset(&area, 0, sizeof(area));
  area.quality = quality;
  return area;
}

void gather_tables(JpegEncParam* param, HuffSpecArea* area, bool strips) {
  // Progressive scans build their own tables.
  if (param->progressive != 0) return;
  if (param->optimize_huffman != 0 && huffman_statistics(param, area->quality, area, strips) != 0) {
    area->valid = 1;
  }
}

bool public_input_ok(const JpegEncParam* p) {
  if (p->packed_input != nullptr) return true;
  switch (p->color_format) {
    case kFmtI420:
      return p->plane0 != nullptr && p->plane1 != nullptr && p->plane2 != nullptr;
    case kFmtNv21:
    case kFmtNv12:
      return p->plane0 != nullptr && p->plane1 != nullptr;
    default:
      // Every other format is read from the packed input only.
      return false;
  }
}

void refuse_argument(JpegEncParam* param, const char* function, int line) {
  zv_set_codec_error(kZvCodecErrorMissingArgument);
  if (param != nullptr) param->error_out = ZV_ENC_ERR_ARGUMENT;
  ZV_LOGI(kLogTag, "[%s:%d]", function, line);
}

namespace {

int32_t clamp_quality(int32_t quality) {
  if (quality < 2) return 1;
  return quality > 100 ? 100 : quality;
}

// The failure of an encode whose state exists: its code, 0 when it ran clean.
int32_t state_error(const JEInfo* state) {
  if (state->error_code != 0) return state->error_code;
  return state->sink != nullptr && state->sink->failed ? ZV_ENC_ERR_NO_MEMORY : 0;
}

// Every iMCU row of the record's rows; stops at the first failure.
void encode_rows(JEInfo* state) {
  const uint32_t step = 8u * state->max_v;
  while (state->rows_done < static_cast<uint32_t>(state->image_height) && state_error(state) == 0) {
    __ivo_jpeg_enc_process_image_data(state);
    state->rows_done = static_cast<uint16_t>(state->rows_done + step);
  }
}

void release(JEInfo* state) {
  __ivo_jpeg_enc_release_mem(state);
  ZORVIKIVO_OsFree(state);
}

// A strip record must describe rows inside its image that start on an iMCU
// row, with a predecessor only after the first row.
bool strip_fields_ok(const JpegEncParam* p, const JEInfo* state) {
  const int64_t first = p->strip_first_row;
  const int64_t full = p->full_height;
  const uint32_t step = 8u * state->max_v;
  return full >= 1 && full <= kMaxSide && first >= 0 && first + p->height <= full &&
         first % step == 0 && (p->strip_has_predecessor == 0) == (first == 0);
}

// Restart numbering of a strip that continues the strips before it: its
// first MCU gets the marker the whole-image encode would put there.
void continue_restarts(JEInfo* state, uint32_t first_row) {
  const uint32_t mcus_before = first_row / (8u * state->max_v) * state->mcus_per_row;
  const uint32_t interval = state->restart_interval;
  if (interval == 0) return;
  state->next_restart = (mcus_before / interval - 1) % 8;
  state->mcus_since_restart = 0;
}

}  // namespace

bool position_strip(JEInfo* state, const JpegEncParam* param) {
  if (!strip_fields_ok(param, state) || !locate_strip_planes(state, param)) return false;
  if (param->strip_has_predecessor != 0) {
    continue_restarts(state, static_cast<uint32_t>(param->strip_first_row));
  }
  return true;
}

namespace {

// Start of a progressive file: SOI and the JFIF APP0 segment; frame and
// scan headers come with the passes.
void write_progressive_start(JEInfo* state) {
  const uint8_t soi[2] = {0xFF, 0xD8};
  sink_put(state->sink, soi, 2);
  __ivo_jpeg_enc_write_app0_marker(state);
}

// SOI, APP0, the first pass over the rows, every later pass and the
// end-of-image trailer of a progressive encode; the state's error code.
int32_t encode_progressive(JEInfo* state) {
  write_progressive_start(state);
  encode_rows(state);
  if (state_error(state) == 0) run_progressive_passes(state);
  __ivo_jpeg_enc_make_end_mark(state);
  return state_error(state);
}

// Header, rows and end-of-image trailer of a baseline encode to a file, a
// stream or a descriptor (which never carry the raw APP1 segment); the
// state's error code after them.
int32_t encode_baseline(JEInfo* state) {
  if (state->progressive != 0) return encode_progressive(state);
  state->raw_app1 = nullptr;
  state->raw_app1_length = 0;
  __ivo_jpeg_enc_make_header(state);
  encode_rows(state);
  __ivo_jpeg_enc_make_end_mark(state);
  return state_error(state);
}

// Hands a memory encode's block back: on success the JPEG and its length,
// on failure the live block with the size as given.
void hand_back(const JEInfo* state, uint8_t** buffer, int32_t* size, bool ok) {
  *buffer = state->sink->buffer;
  if (ok) *size = static_cast<int32_t>(state->sink->total);
}

// The encode's result after its trailer: 1, or 0 with error_out set.
int32_t finish(JpegEncParam* param, int32_t code) {
  if (code == 0) return 1;
  param->error_out = code;
  return 0;
}

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

int32_t ivo_enc_jpeg_to_buffer_ex(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                  HuffSpecArea* area) {
  if (param == nullptr) return 0;
  if (buffer == nullptr || size == nullptr || area == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  if (*size < 0) {
    param->error_out = ZV_ENC_ERR_NEGATIVE_SIZE;
    return 0;
  }
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, *buffer, static_cast<uint32_t>(*size)};
  gather_tables(param, area, false);
  JEInfo* state = __ivo_jpeg_enc_initiaize(param, &desc, area, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "[%s : initiaize fail!!(%d)]\n", "ivo_enc_jpeg_to_buffer_ex", 258);
    return 0;
  }
  if (state->progressive != 0) {
    int32_t code = ZV_ENC_ERR_LAYOUT;
    // Strips are baseline only: a progressive strip has no scans to join.
    if (param->strip_mode == 0) code = encode_progressive(state);
    if (code == 0 && state->sink->total > static_cast<uint64_t>(INT32_MAX)) code = ZV_ENC_ERR_NO_MEMORY;
    hand_back(state, buffer, size, code == 0);
    release(state);
    return finish(param, code);
  }
  const bool strip = param->strip_mode != 0;
  if (strip && !position_strip(state, param)) {
    // The block is still the caller's: nothing was written.
    release(state);
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    ZV_LOGI(kLogTag, "[%s:%d]", "ivo_enc_jpeg_to_buffer_ex", 270);
    return 0;
  }
  if (strip && param->strip_has_predecessor != 0) {
    // position_strip continued the restart numbering.
  } else if (strip) {
    // The first strip's frame header declares the whole image.
    state->image_height = param->full_height;
    __ivo_jpeg_enc_make_header(state);
    state->image_height = param->height;
  } else {
    __ivo_jpeg_enc_make_header(state);
  }
  encode_rows(state);
  if (strip && param->strip_has_successor != 0) {
    __ivo_jpeg_enc_make_without_end_mark(state);
  } else {
    __ivo_jpeg_enc_make_end_mark(state);
  }
  int32_t code = state_error(state);
  // The length goes back through a signed 32-bit size.
  if (code == 0 && state->sink->total > static_cast<uint64_t>(INT32_MAX)) code = ZV_ENC_ERR_NO_MEMORY;
  hand_back(state, buffer, size, code == 0);
  release(state);
  return finish(param, code);
}

int32_t ivo_enc_jpeg_to_buffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                               int32_t quality) {
  if (param == nullptr) return 0;
  if (buffer == nullptr || size == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  if (*size < 0) {
    param->error_out = ZV_ENC_ERR_NEGATIVE_SIZE;
    ZV_LOGI(kLogTag, "[%s:%d]", "ivo_enc_jpeg_to_buffer", 141);
    return 0;
  }
  if (*size < 2048) {
    ZV_LOGI(kLogTag, "[%s:%d]", "ivo_enc_jpeg_to_buffer", 147);
    // A failed resize leaves the caller's block and size as they were.
    auto* grown = static_cast<uint8_t*>(ZORVIKIVO_OsRealloc(*buffer, 2048));
    if (grown == nullptr) {
      param->error_out = ZV_ENC_ERR_NO_MEMORY;
      return 0;
    }
    *buffer = grown;
    *size = 2048;
  }
  HuffSpecArea area = quality_area(quality);
  return ivo_enc_jpeg_to_buffer_ex(param, buffer, size, &area);
}

int32_t ivo_enc_jpeg_to_file_ex(JpegEncParam* param, const char* path, HuffSpecArea* area) {
  if (param == nullptr) return 0;
  if (path == nullptr || area == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  gather_tables(param, area, false);
  // The state comes first, so that a refused record leaves an existing file
  // alone; the file is opened once the encode can run.
  EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, nullptr, nullptr, 0};
  JEInfo* state = __ivo_jpeg_enc_initiaize(param, &desc, area, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "[%s : pJEInfo fail!!(%d)]\n", "ivo_enc_jpeg_to_file_ex", 1835);
    return 0;
  }
  FILE* file = ZORVIKIVO_OsFopen(path, "wb");
  if (file == nullptr) {
    release(state);
    param->error_out = ZV_ENC_ERR_OPEN_FILE;
    ZV_LOGI(kLogTag, "[%s:%d]", "ivo_enc_jpeg_to_file_ex", 1818);
    return 0;
  }
  state->sink->file = file;
  int32_t code = encode_baseline(state);
  release(state);
  if (ZORVIKIVO_OsFclose(file) != 0 && code == 0) code = ZV_ENC_ERR_OPEN_FILE;
  // No partial file stays behind.
  if (code != 0) ZORVIKIVO_OsRemove(path);
  return finish(param, code);
}

int32_t ivo_enc_jpeg_to_file(JpegEncParam* param, const char* path, int32_t quality) {
  if (param == nullptr) return 0;
  HuffSpecArea area = quality_area(quality);
  return ivo_enc_jpeg_to_file_ex(param, path, &area);
}

int32_t ivo_enc_jpeg_to_stream_ex(JpegEncParam* param, EncWriteCallback callback,
                                  HuffSpecArea* area, void* context) {
  if (param == nullptr) return 0;
  if (callback == nullptr || area == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  // No pass loop here: a progressive record would give no image data.
  if (param->progressive != 0) {
    param->error_out = ZV_ENC_ERR_LAYOUT;
    return 0;
  }
  EncOutputDesc desc{ZV_ENC_OUTPUT_STREAM, nullptr, nullptr, 0};
  JEInfo* state = __ivo_jpeg_enc_initiaize(param, &desc, area, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "[%s : pJEInfo fail!!(%d)]\n", "ivo_enc_jpeg_to_stream_ex", 1934);
    return 0;
  }
  set_stream_callback(state, callback, context);
  const int32_t code = encode_baseline(state);
  release(state);
  return finish(param, code);
}

int32_t ivo_enc_jpeg_to_stream(JpegEncParam* param, EncWriteCallback callback, int32_t quality,
                               void* context) {
  if (param == nullptr) return 0;
  if (callback == nullptr || context == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  HuffSpecArea area = quality_area(quality);
  return ivo_enc_jpeg_to_stream_ex(param, callback, &area, context);
}

int32_t ivo_enc_jpeg_to_buffer_ex_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                              HuffSpecArea* area) {
  if (param == nullptr) return 0;
  if (output == nullptr || area == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  if (param->progressive != 0) {
    param->error_out = ZV_ENC_ERR_LAYOUT;
    return 0;
  }
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, output->buffer, output->capacity};
  JEInfo* state = __ivo_jpeg_enc_initiaize(param, &desc, area, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "[%s : pJEInfo fail!!(%d)]\n", "ivo_enc_jpeg_to_buffer_ex_full_buffer", 2000);
    return 0;
  }
  int32_t code = encode_baseline(state);
  if (code == 0 && state->sink->total > UINT32_MAX) code = ZV_ENC_ERR_NO_MEMORY;
  output->buffer = state->sink->buffer;
  if (code == 0) output->capacity = static_cast<uint32_t>(state->sink->total);
  release(state);
  return finish(param, code);
}

int32_t ivo_enc_jpeg_to_buffer_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                           int32_t quality) {
  if (param == nullptr) return 0;
  HuffSpecArea area = quality_area(quality);
  return ivo_enc_jpeg_to_buffer_ex_full_buffer(param, output, &area);
}

int32_t ivo_enc_jpeg_to_file_ex_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                            HuffSpecArea* area) {
  if (param == nullptr) return 0;
  if (output == nullptr || output->file == nullptr || area == nullptr) {
    if (output != nullptr && output->file != nullptr) {
      ZORVIKIVO_OsFclose(output->file);
      output->file = nullptr;
    }
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  FILE* file = output->file;
  output->file = nullptr;  // closed below, whatever happens
  int32_t code = ZV_ENC_ERR_LAYOUT;
  if (param->progressive == 0) {
    EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, file, nullptr, 0};
    JEInfo* state = __ivo_jpeg_enc_initiaize(param, &desc, area, nullptr);
    if (state == nullptr) {
      ZV_LOGI(kLogTag, "[%s : pJEInfo fail!!(%d)]\n", "ivo_enc_jpeg_to_file_ex_full_buffer", 2068);
      ZORVIKIVO_OsFclose(file);
      return 0;
    }
    code = encode_baseline(state);
    release(state);
  }
  if (ZORVIKIVO_OsFclose(file) != 0 && code == 0) code = ZV_ENC_ERR_OPEN_FILE;
  return finish(param, code);
}

int32_t ivo_enc_jpeg_to_file_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                         int32_t quality) {
  if (param == nullptr) return 0;
  HuffSpecArea area = quality_area(quality);
  return ivo_enc_jpeg_to_file_ex_full_buffer(param, output, &area);
}

int32_t ZORVIKIVO_EncodeJpegToFile(JpegEncParam* param, const char* path, int32_t quality) {
  if (param == nullptr || path == nullptr) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToFile", 629);
    return 0;
  }
  quality = clamp_quality(quality);
  if (!public_input_ok(param)) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToFile", 640);
    return 0;
  }
  return ivo_enc_jpeg_to_file(param, path, quality);
}

int32_t ZORVIKIVO_EncodeJpegToBuffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                     int32_t quality) {
  if (buffer == nullptr) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToBuffer", 1326);
    return 0;
  }
  if (param == nullptr || *buffer == nullptr) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToBuffer", 1333);
    return 0;
  }
  if (!public_input_ok(param)) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToBuffer", 1344);
    return 0;
  }
  if (size == nullptr) {
    refuse_argument(param, "ZORVIKIVO_EncodeJpegToBuffer", 1353);
    return 0;
  }
  return ivo_enc_jpeg_to_buffer(param, buffer, size, clamp_quality(quality));
}

}  // extern "C"
