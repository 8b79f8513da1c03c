// Fuzz target of the crop re-encode: the input is a JPEG followed by an
// option tail (one option byte, then window x, y, width and height, 16 bits
// each, taken modulo the image's size plus one). A window decode of the JPEG
// with a crop encoder attached (made for the window's whole MCUs, in a small
// or a roomy output block) must fail or write a JPEG, never read or write
// out of bounds; the caller's canvas is read back.
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/crop_reencode.h"
#include "jpeg/encoder/crop_attach.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo_crop_encode.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::fuzz::Block;

constexpr uint32_t kRgba = 7;

// The crop encoder's colour format for the frame's maximum sampling.
uint32_t crop_format(uint32_t h, uint32_t v) {
  if (h == 2 && v == 2) return 2;
  if (h == 2 && v == 1) return 3;
  if (h == 1 && v == 2) return 14;
  return 15;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint16_t x16 = in.tail16(), y16 = in.tail16(), w16 = in.tail16(), h16 = in.tail16();
  if (in.size() < 4 || in.size() > (4u << 20)) return 0;
  Block jpeg(in.data(), in.size());
  if (jpeg.get() == nullptr) return 0;
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(),
                                         static_cast<int32_t>(jpeg.size()), kRgba, 0);
  if (dec == nullptr) return 0;
  ImageInfo info{};
  if (ZORVIKIVO_JpgParser(dec, &info) == 1 && info.width > 0 && info.height > 0 &&
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <=
          zv::fuzz::kMaxPixels) {
    const uint32_t W = static_cast<uint32_t>(info.width), H = static_cast<uint32_t>(info.height);
    DecRegion region{1, static_cast<int32_t>(x16 % (W + 1)), static_cast<int32_t>(y16 % (H + 1)),
                     static_cast<int32_t>(w16 % (W + 1)), static_cast<int32_t>(h16 % (H + 1))};
    dec->region = region;
    const uint32_t mh = info.max_h_sampling >= 1 && info.max_h_sampling <= 4 ? info.max_h_sampling : 1;
    const uint32_t mv = info.max_v_sampling >= 1 && info.max_v_sampling <= 4 ? info.max_v_sampling : 1;
    uint32_t cw = 0, ch = 0;
    zv::jpeg::crop_output_size(region, W, H, mh, mv, &cw, &ch);
    int32_t capacity = (opt & 1) != 0 ? 64 : 1 << 16;
    auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(capacity)));
    JEInfo* enc = block == nullptr ? nullptr
                  : zjpeg_crop_encoder_init(block, &capacity, cw > 0 ? cw : 16,
                                            ch > 0 ? static_cast<int32_t>(ch) : 16,
                                            crop_format(mh, mv), 1);
    if (enc == nullptr) {
      ZORVIKIVO_OsFree(block);
    } else {
      zv::jpegenc::attach_crop_encoder(dec, enc);
      const size_t pixels = size_t{region.width > 0 ? static_cast<uint32_t>(region.width) : 1} *
                            (region.height > 0 ? static_cast<uint32_t>(region.height) : 1);
      Block canvas(pixels * 4);
      if (canvas.get() != nullptr) {
        std::memset(canvas.get(), 0, canvas.size());
        ZORVIKIVO_DecodeJPEG(dec, canvas.get(), W, H);
        zv::fuzz::consume(canvas.get(), canvas.size());
      }
      zv::jpegenc::detach_crop_encoder(dec);
      uint8_t* out = nullptr;
      int32_t out_size = 0;
      zjpeg_crop_encoder_destroy(enc, &out, &out_size);
      if (out != nullptr && out_size > 0) zv::fuzz::consume(out, static_cast<size_t>(out_size));
      ZORVIKIVO_OsFree(out);
    }
  }
  ZORVIKIVO_DestroyDecInfo(dec);
  return 0;
}
