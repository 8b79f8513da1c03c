// The exported DNG calls on hostile files: the unified whole decode at a
// sample size into RGBA or RGB565 (allocated, and into an exact-size caller
// buffer), and a region instance with one rectangle. Results are codes;
// a crash or a write outside the buffers is a finding.
//
// Tail: mode (bit 0: RGB565, bit 1: region instance, bit 2: noise
// reduction), sample size (0 ... 15), region origin and size (bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dng/dng_dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zv_dng.h"

namespace {

constexpr int64_t kMaxPixels = 1 << 18;

// The entry points' own size query, to keep the decodes small.
bool small_enough(char* bytes, unsigned length) {
  zv::dng::decInfo info;
  std::memset(&info, 0, sizeof info);
  if (parseDNGImageBuffer(bytes, length, &info) != 1) return false;
  const int64_t raw = static_cast<int64_t>(info.width) * info.height;
  const int64_t crop = static_cast<int64_t>(info.cropSizeWidth) * info.cropSizeHeight;
  return raw >= 0 && raw <= kMaxPixels && crop >= 0 && crop <= kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t mode = in.tail8();
  const int32_t s = in.tail8() % 16;
  const int32_t t = static_cast<int8_t>(in.tail8()), l = static_cast<int8_t>(in.tail8());
  const int32_t h = in.tail8() % 64, w = in.tail8() % 64;
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;
  char* bytes = reinterpret_cast<char*>(source.get());
  const unsigned length = static_cast<unsigned>(source.size());
  if (!small_enough(bytes, length)) return 0;
  DecodeRequest req;
  std::memset(&req, 0, sizeof req);
  req.sample_size = s;
  req.noise_reduction_count = (mode & 4) != 0 ? 1 : 0;
  const int format = (mode & 1) != 0 ? 0 : 1;
  if ((mode & 2) == 0) {
    uint8_t* p = ZDngDecodeBuffer(bytes, static_cast<int>(length), format, &req);
    if (p == nullptr) return 0;
    // The same decode into a caller buffer of exactly the output size.
    const int32_t ow = req.width, oh = req.height;
    size_t n = static_cast<size_t>(ow) * oh * (format == 0 ? 2 : 4);
    if (s >= 2) n = 0;  // the reduced size is not reported; the allocating call covered it
    if (n != 0) {
      zv::fuzz::consume(p, n);
      zv::fuzz::Block out(n);
      if (out.get() != nullptr)
        ZDngDecodeBuffer2Buf(bytes, static_cast<int>(length), out.get(), static_cast<int>(n), format, &req);
      zv::fuzz::consume(out.get(), out.size());
    }
    std::free(p);
    return 0;
  }
  if (DngNewInstanceBuffer(bytes, static_cast<int>(length), &req) != 1) return 0;
  auto* kept = static_cast<ZvDngDecoder*>(req.handle);
  auto* inst = static_cast<DngRegionInstance*>(req.second_handle);
  uint8_t* p = DngDecodeRegion(t, t + h, l, l + w, &req, kept, inst);
  if (p != nullptr) zv::fuzz::consume(p, static_cast<size_t>(w) * h * 4);
  std::free(p);
  DngRdDestroy(kept, inst);
  return 0;
}
