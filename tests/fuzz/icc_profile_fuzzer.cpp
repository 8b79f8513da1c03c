// ICC profile bytes through the sRGB short-cut, Little CMS and the
// transform functions, converting a small image when a transform results.
#include <cstddef>
#include <cstdint>

#include "color/srgb_shortcut.h"
#include "frame/os_wrappers.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvi_icc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  zv::fuzz::Block bytes(data, size);
  if (bytes.get() == nullptr) return 0;
  const auto n = static_cast<uint32_t>(size);
  zv::color::srgb_shortcut_keeps(bytes.get(), size);
  int32_t named = 0;
  zv::color::TransferFn fn{};
  uint32_t used = 0;
  zv::color::parse_gamma(&named, &fn, &used, bytes.get(), n);

  uint8_t pixels[5 * 3 * 4];
  for (size_t i = 0; i < sizeof(pixels); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
  ICCInfo* info = CreateICCInfo(bytes.get(), n);
  if (info != nullptr) {
    TransformICCRegionImage(info, pixels, 0, 0, 5, 3);
    DestroyICCInfo(info);
    ZORVIKIVO_OsFree(info);
  }
  zv::fuzz::consume(pixels, sizeof(pixels));
  return 0;
}
