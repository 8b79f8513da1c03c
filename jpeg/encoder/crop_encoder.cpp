// The crop encoder: a baseline state that writes a header with the source's
// quantisation tables and Huffman-codes quantised blocks the decoder hands
// it, MCU by MCU. Nothing is transformed or quantised.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_crop_encode.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// What a crop encoder owns besides its state: the output description and
// the table area the state keeps pointing at.
struct CropOutput {
  EncOutputDesc desc;
  HuffSpecArea area;
};

constexpr int32_t kCropQuality = 95;

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

JEInfo* zjpeg_crop_encoder_init(void* destination, int32_t* capacity, uint32_t width, int32_t height,
                                uint32_t color_format, int32_t to_buffer) {
  JpegEncParam param{};
  param.width = width;
  param.height = height;
  param.color_format = color_format;
  auto* out = static_cast<CropOutput*>(ZORVIKIVO_OsMalloc(sizeof(CropOutput)));
  if (out == nullptr) {
    ZV_LOGI(kLogTag, "[%s:%d]", "zjpeg_crop_encoder_init", 8656);
    return nullptr;
  }
  std::memset(out, 0, sizeof(*out));
  out->area.quality = kCropQuality;
  if (to_buffer != 0) {
    out->desc.kind = ZV_ENC_OUTPUT_MEMORY;
    out->desc.buffer = static_cast<uint8_t*>(destination);
    out->desc.capacity = capacity != nullptr && *capacity > 0 && destination != nullptr
                             ? static_cast<uint32_t>(*capacity)
                             : 0;
  } else {
    out->desc.kind = ZV_ENC_OUTPUT_FILE;
    out->desc.file =
        destination != nullptr ? ZORVIKIVO_OsFopen(static_cast<const char*>(destination), "wb") : nullptr;
    if (out->desc.file == nullptr) {
      ZV_LOGI(kLogTag, "[%s:%d]", "zjpeg_crop_encoder_init", 8670);
      ZORVIKIVO_OsFree(out);
      return nullptr;
    }
  }
  JEInfo* state = __ivo_jpeg_enc_initiaize(&param, &out->desc, &out->area, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "[%s : pJEInfo fail!!(%d)]\n", "zjpeg_crop_encoder_init", 8683);
    if (out->desc.file != nullptr) ZORVIKIVO_OsFclose(out->desc.file);
    ZORVIKIVO_OsFree(out);
    return nullptr;
  }
  state->crop_output = out;
  state->exif_info = nullptr;
  return state;
}

int32_t zjpeg_crop_encoder_make_header(JEInfo* handle, const uint16_t* const tables[4],
                                       const uint32_t selectors[4]) {
  if (handle == nullptr) return 0;
  JEInfo* state = handle;
  // DQT goes out for every slot up to the last table the source has, so a
  // component selecting slot 2 or 3 finds its table even when a slot below
  // is empty.
  int32_t given = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (tables != nullptr && tables[i] != nullptr) given = i + 1;
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (state->num_components > i && selectors != nullptr && selectors[i] <= 3) {
      state->components[i].quant_slot = static_cast<uint8_t>(selectors[i]);
    }
    if (state->quant_tables[i] == nullptr &&
        __ivo_jpeg_enc_set_quant_table(state, chrominance_base_table(), i) == 0) {
      break;
    }
    if (tables != nullptr && tables[i] != nullptr) {
      for (int k = 0; k < 64; ++k) state->quant_tables[i]->values[k] = tables[i][k];
    }
  }
  state->given_quant_tables = given;
  __ivo_jpeg_enc_make_header(state);
  return 1;
}

int32_t zjpeg_crop_encoder_enc(JEInfo* handle, int16_t* const* blocks) {
  if (handle == nullptr || blocks == nullptr) return 0;
  __ivo_jpeg_enc_encode_1mcu_blk(handle, blocks);
  return 1;
}

int32_t zjpeg_crop_encoder_destroy(JEInfo* handle, uint8_t** buffer, int32_t* size) {
  if (handle == nullptr) {
    ZV_LOGI(kLogTag, "[%s:%d] - pEncInfo is NULL", "zjpeg_crop_encoder_destroy", 8707);
    return 0;
  }
  JEInfo* state = handle;
  __ivo_jpeg_enc_make_end_mark(state);
  auto* out = static_cast<CropOutput*>(state->crop_output);
  const int32_t kind = out != nullptr ? out->desc.kind : -1;
  if (kind == ZV_ENC_OUTPUT_MEMORY) {
    if (buffer != nullptr) *buffer = state->sink->buffer;
    if (size != nullptr) *size = static_cast<int32_t>(state->sink->total);
  } else if (kind == ZV_ENC_OUTPUT_FILE) {
    ZORVIKIVO_OsFclose(out->desc.file);
  } else {
    ZV_LOGI(kLogTag, "[%s:%d] - not supported type : %d", "zjpeg_crop_encoder_destroy", 8723, kind);
  }
  // A sink that could not grow or write leaves a cut-off JPEG: not a success.
  const bool failed = state->error_code != 0;
  __ivo_jpeg_enc_release_mem(state);
  ZORVIKIVO_OsFree(state);
  ZORVIKIVO_OsFree(out);
  return failed ? 0 : 1;
}

}  // extern "C"
