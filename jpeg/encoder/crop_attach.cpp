// The decode-info record's crop-encoder calls over the crop encoder.
#include "jpeg/encoder/crop_attach.h"

#include "zorvi/zorvikivo_crop_encode.h"

namespace zv::jpegenc {
namespace {

// Casts the untyped handle back, so it must be the JEInfo that attach_crop_encoder stored.
int32_t make_header(void* handle, const uint16_t* const tables[4], const uint32_t selectors[4]) {
  return zjpeg_crop_encoder_make_header(static_cast<JEInfo*>(handle), tables, selectors);
}

int32_t encode_mcu(void* handle, int16_t* const* blocks) {
  return zjpeg_crop_encoder_enc(static_cast<JEInfo*>(handle), blocks);
}

}  // namespace

// Handle and both callbacks are set or cleared together. A null encoder clears all three, which is
// how detaching works; a null record is ignored.
void attach_crop_encoder(DecInfo* dec, JEInfo* encoder) {
  if (dec == nullptr) return;
  dec->crop_encoder.handle = encoder;
  dec->crop_encoder.make_header = encoder != nullptr ? make_header : nullptr;
  dec->crop_encoder.encode_mcu = encoder != nullptr ? encode_mcu : nullptr;
}

void detach_crop_encoder(DecInfo* dec) { attach_crop_encoder(dec, nullptr); }

}  // namespace zv::jpegenc
