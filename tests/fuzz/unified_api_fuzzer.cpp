// The rest of the unified native API over memory: the allocating decode with
// its DNG fallback, the type probe and metadata that know DNG, the crop
// re-encode of a rectangle from the tail, and resize-then-compress of the
// input's bytes taken as pixels.
//
// Tail bytes, last first: mode (bits 0-1), format index (bits 2-4), resize
// method (bits 5-7); sample size; then four 16-bit values: left, right, top,
// bottom of the crop (mode 2) or width, height, new width, new height of the
// resize (mode 3, each kept to 1..256).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_unified.h"

namespace {

constexpr int32_t kFormats[] = {0, 2, 4, 7, 8, 18, 19, 7};

int32_t side(uint16_t v) { return 1 + v % 256; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const auto sample = static_cast<int8_t>(in.tail8());
  const uint16_t a = in.tail16(), b = in.tail16(), c = in.tail16(), d = in.tail16();
  const int32_t format = kFormats[(mode >> 2) & 7];
  const int32_t method = mode >> 5;
  if (in.size() == 0 || in.size() > (8u << 20)) return 0;
  zv::fuzz::Block bytes(in.data(), in.size());
  if (bytes.get() == nullptr) return 0;
  const auto n = static_cast<int32_t>(bytes.size());

  switch (mode & 3) {
    case 0: {
      int32_t w = 0, h = 0;
      const int type = ZvParserImageCodec(bytes.get(), n, &w, &h);
      if (type == 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > zv::fuzz::kMaxPixels) break;
      DecodeRequest request{};
      request.sample_size = sample;
      request.format = format;
      uint8_t* px = decodeByteArray(bytes.get(), n, &request);
      if (px != nullptr) {
        zv::fuzz::consume(px, 1);
        std::free(px);
      }
      break;
    }
    case 1: {
      CodecMetadataRecord record{};
      ZvParseMetadataBA(reinterpret_cast<char*>(bytes.get()), n, &record);
      zv::fuzz::consume(reinterpret_cast<const uint8_t*>(&record), sizeof record);
      unsigned w = 0, h = 0;
      ZvParseDNGPreview(reinterpret_cast<char*>(bytes.get()), static_cast<unsigned>(n), &w, &h);
      break;
    }
    case 2: {
      int32_t out_size = 0;
      uint8_t* jpeg = ZvCropEncoderByteArray(bytes.get(), n, &out_size, static_cast<int16_t>(a),
                                             static_cast<int16_t>(b), static_cast<int16_t>(c),
                                             static_cast<int16_t>(d));
      if (jpeg != nullptr) {
        zv::fuzz::consume(jpeg, static_cast<size_t>(out_size));
        std::free(jpeg);
      }
      break;
    }
    default: {
      const int32_t w = side(a), h = side(b), nw = side(c), nh = side(d);
      const size_t need = zv::fuzz::format_bytes(format == 4 ? 7 : format, w, h);
      zv::fuzz::Block pixels(need);
      if (pixels.get() == nullptr) break;
      pixels.fill_from(bytes.get(), bytes.size());
      int32_t out_size = 4096;
      auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(4096));
      if (block == nullptr) break;
      if (resizeCompressToByte(&block, &out_size, pixels.get(), w, h, nw, nh, format == 4 ? 7 : format, 80,
                               method) != 0) {
        zv::fuzz::consume(block, static_cast<size_t>(out_size));
      }
      ZORVIKIVO_OsFree(block);
      break;
    }
  }
  return 0;
}
