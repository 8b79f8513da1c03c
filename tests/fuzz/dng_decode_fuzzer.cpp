// The whole DNG decode on hostile files: size query, stage chain, crop
// placement into an RGBA buffer (with noise reduction), region decoding
// through a kept decoder, and previews. Every DNG error is caught as the
// entry points do; anything else, and any write outside the buffers, is a
// finding. The buffers are exact-size heap blocks.
//
// Tail: mode (bits 0-1: whole, region, preview; bit 2: noise reduction),
// buffer width and height (1 ... 64 each), region origin (signed bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

constexpr uint64_t kMaxSamples = 1u << 18;

decInfo zeroed() {
  decInfo info;
  std::memset(&info, 0, sizeof info);
  return info;
}

// Whether the main image is small enough to decode quickly.
bool small_enough(const uint8_t* data, size_t size) {
  zv::fuzz::Block copy(data, size);
  ZorviDngDecoder d(reinterpret_cast<char*>(copy.get()), static_cast<unsigned>(size));
  decInfo info = zeroed();
  int ok = 0;
  dng_guarded_call([&] {
    ok = d.parseSize(&info);
    return 0;
  });
  if (ok != 1) return false;
  for (const auto& ifd : d.ifds) {
    if (!ifd) continue;
    const uint64_t samples = static_cast<uint64_t>(ifd->imageWidth) * ifd->imageLength * ifd->samplesPerPixel;
    if (samples > kMaxSamples) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const int32_t w = 1 + in.tail8() % 64, h = 1 + in.tail8() % 64;
  const int32_t rt = static_cast<int8_t>(in.tail8()), rl = static_cast<int8_t>(in.tail8());
  if (!small_enough(in.data(), in.size())) return 0;
  zv::fuzz::Block source(in.data(), in.size());
  zv::fuzz::Block out(static_cast<size_t>(w) * h * 4);
  if (source.get() == nullptr || out.get() == nullptr) return 0;
  char* bytes = reinterpret_cast<char*>(source.get());
  const unsigned length = static_cast<unsigned>(source.size());
  switch (mode & 3) {
    case 0:
    default: {
      ZorviDngDecoder d(bytes, length);
      decInfo info = zeroed();
      info.width = w;
      info.height = h;
      info.count_nr = (mode & 4) != 0 ? 1 : 0;
      dng_guarded_call([&] { return d.decode(out.get(), &info) ? 1 : 0; });
      break;
    }
    case 1: {
      ZorviDngDecoder kept(bytes, length);
      decInfo parsed = zeroed();
      int ok = 0;
      dng_guarded_call([&] {
        ok = kept.parseSize_for_RD(&parsed);
        return 0;
      });
      if (ok != 1) break;
      ZorviDngDecoder temp(bytes, length);
      DngRegionImageLoan loan(kept, temp);
      decInfo info = zeroed();
      info.rd_t = rt;
      info.rd_l = rl;
      info.rd_b = rt + h;
      info.rd_r = rl + w;
      info.width = w;
      info.height = h;
      info.count_nr = (mode & 4) != 0 ? 1 : 0;
      dng_guarded_call([&] { return temp.decode_for_RD(out.get(), &info) ? 1 : 0; });
      break;
    }
    case 2: {
      ZorviDngDecoder d(bytes, length);
      dng_guarded_call([&] {
        d.decodePreviewImage(out.get(), static_cast<unsigned>(w), static_cast<unsigned>(h));
        return 0;
      });
      break;
    }
    case 3: {
      ZorviDngDecoder d(bytes, length);
      unsigned sz[2] = {0, 0};
      dng_guarded_call([&] {
        d.parsePreviewSize(sz);
        return 0;
      });
      zv::fuzz::sink(sz[0] + sz[1]);
      break;
    }
  }
  zv::fuzz::consume(out.get(), out.size());
  return 0;
}
