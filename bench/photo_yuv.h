// YUV frames of the benchmark photographs, converted with libyuv (BT.601,
// limited range): I420 (Y, U, V planes) and the NV12 / NV21 forms (Y, then
// interleaved U V or V U), each one contiguous buffer, chroma rounded up.
#ifndef ZORVI_BENCH_PHOTO_YUV_H_
#define ZORVI_BENCH_PHOTO_YUV_H_

#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zv::bench {

enum class YuvLayout { kI420, kNv12, kNv21 };

// `rgb` is interleaved R, G, B of w x h pixels.
inline std::vector<uint8_t> rgb_to_yuv(const std::vector<uint8_t>& rgb, int w, int h,
                                       YuvLayout layout) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
  std::vector<uint8_t> i420(luma + 2 * chroma);
  uint8_t* y = i420.data();
  uint8_t* u = y + luma;
  uint8_t* v = u + chroma;
  // libyuv's RAW is R, G, B in memory.
  libyuv::RAWToI420(rgb.data(), w * 3, y, w, u, cw, v, cw, w, h);
  if (layout == YuvLayout::kI420) return i420;
  std::vector<uint8_t> nv(luma + 2 * chroma);
  std::copy(y, y + luma, nv.begin());
  uint8_t* pair = nv.data() + luma;
  libyuv::MergeUVPlane(layout == YuvLayout::kNv12 ? u : v, cw, layout == YuvLayout::kNv12 ? v : u,
                       cw, pair, 2 * cw, cw, ch);
  return nv;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_PHOTO_YUV_H_
