// Rectangles of a region instance at a sample size: JPEG and PNG decode
// natively up to 1/8 and finish larger sizes with an area resize of a 1/8
// decode; BMP, GIF, WBMP and DNG cut the rectangle at full size and
// area-resize it. RGB565 output is converted from RGBA8888 (JPEG writes it
// itself up to 1/8).
#include <cstring>

#include "api/region_internal.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_dng.h"
#include "zorvi/zv_region.h"

namespace zv::api {
namespace {

// A zero-filled scratch block, released with its holder.
class Scratch {
 public:
  Scratch() = default;
  // Two holders of one block would both free it, so copying is ruled out.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { ZORVIKIVO_OsFree(block_); }
  // width x height pixels of 4 bytes: false when it cannot be made.
  bool make(int64_t width, int64_t height) {
    const size_t bytes = pixel_bytes(width, height, 4);
    if (bytes == 0) return false;
    // Call make once per holder: block_ is overwritten here without freeing an earlier block.
    block_ = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
    if (block_ == nullptr) return false;
    // Pixels that a decoder leaves unwritten then read as zero, not as old heap contents.
    std::memset(block_, 0, bytes);
    return true;
  }
  uint8_t* get() const { return block_; }

 private:
  uint8_t* block_ = nullptr;  // owned
};

// Where one call logs.
struct Sites {
  const char* name;
  // Numbers that region_log prints after the name. The tmp ones stand for a scratch block that
  // could not be made, whichever of a decoder's blocks it was.
  int null_argument, no_sample, bad_sample, null_output, no_jpeg_tmp, no_png_tmp, no_std_tmp,
      no_dng_tmp;
};

// The values follow the field order, so a new field needs its number in both tables at the same
// position.
constexpr Sites kRegion2Sites = {"decodeRegion2", 1622, 1632, 1640, 1652, 1687, 1777, 1864, 1948};
constexpr Sites kRegionSites = {"decodeRegion", 1321, 1331, 1339, 1374, 1374, 1440, 1503, 1503};

// One rectangle to decode: [left, right) x [top, bottom) of the full image
// into out_width x out_height pixels.
struct RegionJob {
  RegionInstance* instance;
  // Needed by the DNG decoder alone; the other paths work from the fields copied into the job.
  DecodeRequest* request;
  uint8_t* out;
  int32_t out_width, out_height;
  int32_t left, right, top, bottom;
  // Full-image pixels per output pixel along each axis, at least 1.
  int32_t s;
  bool rgb565;
};

// Side of the 1/8 decode that covers `out_side` pixels at s / 8.
int32_t eighth_side(int32_t s, int32_t out_side) {
  // With s = 16 the factor is 2, so 100 output pixels need 200; with s = 12 it is 1.5, and 33 give
  // 49.5, cut to 49. Callers come here only with s above 8, so the result is never smaller than
  // out_side and the resize only shrinks.
  const float f = static_cast<float>(s) * 0.125f;
  return static_cast<int32_t>(f * static_cast<float>(out_side));
}

// The RGBA result `rgba` (out_width x out_height) into the caller's output.
void finish_rgb565(const RegionJob& job, const uint8_t* rgba) {
  rgba8888_to_rgb565(job.out_width, job.out_height, rgba, job.out);
}

int32_t decode_jpeg(const RegionJob& job, const Sites& sites) {
  auto* dec = static_cast<DecInfo*>(job.instance->handle);
  if (job.s <= kLargestNativeSample) {
    // The JPEG decoder takes the origin in pixels of the scaled image: left 400 at s = 4 is passed
    // as 100. It also writes RGB565 itself, so no staging block is needed here.
    return ZvDoDecodeRegionEx(dec, job.out, job.left / job.s, job.top / job.s, job.out_width,
                              job.out_height, job.rgb565 ? ZV_REGION_RGB565 : ZV_REGION_RGBA8888,
                              job.s);
  }
  const int32_t w8 = eighth_side(job.s, job.out_width), h8 = eighth_side(job.s, job.out_height);
  Scratch eighth;
  if (!eighth.make(w8, h8)) {
    region_log(sites.name, sites.no_jpeg_tmp);
    return 0;
  }
  // The origin is divided by 8, not by s, because it counts pixels of the 1/8 image: left 1600
  // becomes 200. Only w8 and h8 depend on s.
  const int32_t r = ZvDoDecodeRegionEx(dec, eighth.get(), job.left / kLargestNativeSample,
                                       job.top / kLargestNativeSample, w8, h8,
                                       ZV_REGION_RGBA8888, kLargestNativeSample);
  if (r == 0) return 0;
  if (!job.rgb565) {
    zorvi_resize_rgba8888(eighth.get(), job.out, w8, h8, job.out_width, job.out_height);
    return r;
  }
  // The resize writes 4 bytes a pixel while an RGB565 output has room for 2, so the result goes
  // through a second block before conversion.
  Scratch resized;
  if (!resized.make(job.out_width, job.out_height)) {
    region_log(sites.name, sites.no_jpeg_tmp);
    return 0;
  }
  zorvi_resize_rgba8888(eighth.get(), resized.get(), w8, h8, job.out_width, job.out_height);
  finish_rgb565(job, resized.get());
  return r;
}

// The RGBA target of a decode: the caller's output, or for RGB565 a
// staging block converted at the end.
bool rgba_target(const RegionJob& job, Scratch* staging, uint8_t** target) {
  // For RGBA the staging block is never made, so this case costs no allocation and cannot fail.
  if (!job.rgb565) {
    *target = job.out;
    return true;
  }
  // The target points into `staging`, so the caller must keep that holder alive until
  // finish_rgb565 has read it.
  if (!staging->make(job.out_width, job.out_height)) return false;
  *target = staging->get();
  return true;
}

int32_t decode_png(const RegionJob& job, const Sites& sites) {
  auto* handle = static_cast<ZPNGRegionHandle*>(job.instance->handle);
  Scratch staging;
  uint8_t* target = nullptr;
  if (!rgba_target(job, &staging, &target)) {
    region_log(sites.name, sites.no_png_tmp);
    return 0;
  }
  int32_t r = 0;
  if (job.s <= kLargestNativeSample) {
    // Unlike the JPEG call, this one takes the origin and the span in full-image pixels: 100
    // output columns at s = 4 are passed as a span of 400.
    r = ZvDoDecodeRegionPNGEx(handle, target, job.left, job.top, job.s * job.out_width,
                              job.s * job.out_height, ZV_REGION_RGBA8888, job.s);
  } else {
    const int32_t w8 = eighth_side(job.s, job.out_width), h8 = eighth_side(job.s, job.out_height);
    Scratch eighth;
    if (!eighth.make(w8, h8)) {
      region_log(sites.name, sites.no_png_tmp);
      return 0;
    }
    // The span is again in full-image pixels: at s = 16, 100 output columns give w8 = 200 and a
    // span of 1600, the same as 16 x 100.
    r = ZvDoDecodeRegionPNGEx(handle, eighth.get(), job.left, job.top, kLargestNativeSample * w8,
                              kLargestNativeSample * h8, ZV_REGION_RGBA8888,
                              kLargestNativeSample);
    if (r != 0) zorvi_resize_rgba8888(eighth.get(), target, w8, h8, job.out_width, job.out_height);
  }
  // Conversion comes last, once the staging block holds the final pixels, and is skipped after a
  // failure.
  if (r != 0 && job.rgb565) finish_rgb565(job, target);
  return r;
}

// No decoder runs here: keep_full_image decoded the whole picture when the instance was made, and
// each call only copies a rectangle out of it.
int32_t decode_full_image(const RegionJob& job, const Sites& sites) {
  const auto* dec = static_cast<const DecInfo*>(job.instance->handle);
  const uint8_t* full = job.instance->full_pixels;
  if (full == nullptr) return 0;
  Scratch staging;
  uint8_t* target = nullptr;
  if (!rgba_target(job, &staging, &target)) {
    region_log(sites.name, sites.no_std_tmp);
    return 0;
  }
  // Sized from the output, so a remainder is dropped: a 103 pixel wide rectangle at s = 4 has 25
  // output columns and a cut of 100, which keeps the ratio at exactly 4.
  const int64_t cut_w = int64_t{job.s} * job.out_width, cut_h = int64_t{job.s} * job.out_height;
  int32_t r = 0;
  // Cut and output have the same size at s = 1, so the copy goes straight into the target without
  // a resize.
  if (job.s == 1) {
    r = ZvDoDecodeRegionStdEx(full, target, dec->image_width, dec->image_height, job.left, job.top,
                              job.out_width, job.out_height, ZV_REGION_RGBA8888, 1);
  } else {
    Scratch cut;
    if (!cut.make(cut_w, cut_h)) {
      region_log(sites.name, sites.no_std_tmp);
      return 0;
    }
    r = ZvDoDecodeRegionStdEx(full, cut.get(), dec->image_width, dec->image_height, job.left,
                              job.top, static_cast<int32_t>(cut_w), static_cast<int32_t>(cut_h),
                              ZV_REGION_RGBA8888, 1);
    if (r != 0) {
      zorvi_resize_rgba8888(cut.get(), target, static_cast<int32_t>(cut_w),
                            static_cast<int32_t>(cut_h), job.out_width, job.out_height);
    }
  }
  if (r != 0 && job.rgb565) finish_rgb565(job, target);
  return r;
}

int32_t decode_dng(const RegionJob& job, const Sites& sites) {
  auto* kept = static_cast<ZvDngDecoder*>(job.instance->handle);
  auto* record = static_cast<DngRegionInstance*>(job.instance->dng_record);
  // The whole rectangle is decoded here, remainder included: 103 columns at s = 4 are resized to
  // 25, where decode_full_image would use only 100.
  const int32_t cut_w = job.right - job.left, cut_h = job.bottom - job.top;
  Scratch staging;
  uint8_t* target = nullptr;
  if (!rgba_target(job, &staging, &target)) {
    region_log(sites.name, sites.no_dng_tmp);
    return 0;
  }
  int32_t r = 0;
  if (job.s == 1) {
    // Mind the argument order: top and bottom come before left and right. The target fits because
    // run_region has checked that at s = 1 the output size equals the rectangle.
    r = DngDecodeRegion2Buf(job.top, job.bottom, job.left, job.right, job.request, kept, record,
                            target);
  } else {
    Scratch cut;
    if (!cut.make(cut_w, cut_h)) {
      region_log(sites.name, sites.no_dng_tmp);
      return 0;
    }
    r = DngDecodeRegion2Buf(job.top, job.bottom, job.left, job.right, job.request, kept, record,
                            cut.get());
    // Success is exactly 1 for this decoder, while the other paths take any nonzero result. Any
    // other value skips resize and conversion and is returned unchanged.
    if (r == 1) {
      zorvi_resize_rgba8888(cut.get(), target, cut_w, cut_h, job.out_width, job.out_height);
    }
  }
  if (r == 1 && job.rgb565) finish_rgb565(job, target);
  return r;
}

// The checks both entry points make, then the decode by instance type.
int32_t run_region(RegionInstance* instance, void* out, int32_t out_width, int32_t out_height,
                   int32_t left, int32_t right, int32_t top, int32_t bottom,
                   DecodeRequest* request, const Sites& sites) {
  // The liveness test looks the pointer up in the registry without reading through it, so it has
  // to come before the first use of the instance's fields.
  if (request == nullptr || !region_instance_live(instance)) {
    region_log(sites.name, sites.null_argument);
    return 0;
  }
  const int32_t s = request->sample_size;
  if (s < 1 || instance->handle == nullptr) {
    region_log(sites.name, sites.no_sample);
    return 0;
  }
  // Below 8 only 1, 2 and 4 pass, so 3 or 6 is refused; 8 and everything above it go on, and
  // values such as 12 take the resize route.
  if (s < kLargestNativeSample && s != 1 && s != 2 && s != 4) {
    ZV_LOGI(kRegionTag, "[%s:%d] - invalid sampleSize : %d\n", sites.name, sites.bad_sample, s);
    return 0;
  }
  if (out == nullptr) {
    region_log(sites.name, sites.null_output);
    return 0;
  }
  // The output must be the rectangle at 1 / s, as the callers size it: the
  // cut-and-resize paths write (right - left) / s x (bottom - top) / s.
  const int64_t span_w = int64_t{right} - left, span_h = int64_t{bottom} - top;
  // For left 10, right 113 and s = 4 the span is 103, so out_width must be 25. A reversed or empty
  // rectangle fails as well, since its quotient cannot reach 1. The 64-bit spans keep the
  // subtraction from overflowing.
  if (out_width < 1 || out_height < 1 || span_w / s != out_width || span_h / s != out_height) {
    return 0;
  }
  if (request->format != ZV_COLOR_RGB565 && request->format != ZV_COLOR_RGBA8888) return 0;
  const RegionJob job = {instance, request,  static_cast<uint8_t*>(out), out_width, out_height,
                         left,     right,    top,  bottom, s, request->format == ZV_COLOR_RGB565};
  // The instance's own type decides, because it tells what `handle` points to; the request may
  // have been used for another image since.
  switch (instance->type) {
    case ZORVIKIVO_IMAGE_JPEG:
      return decode_jpeg(job, sites);
    case ZORVIKIVO_IMAGE_PNG:
      return decode_png(job, sites);
    case ZORVIKIVO_IMAGE_BMP:
    case ZORVIKIVO_IMAGE_GIF:
    case ZORVIKIVO_IMAGE_WBMP:
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return decode_full_image(job, sites);
    case ZV_REGION_TYPE_DNG:
      return decode_dng(job, sites);
    default:
      // The platform decoder's wrapper holds a Java reference, not a decoder.
      return 0;
  }
}

}  // namespace
}  // namespace zv::api

// The output comes without a capacity, so the caller must provide out_width x out_height pixels of
// 2 bytes for RGB565 or 4 for RGBA8888.
extern "C" ZV_API int32_t decodeRegion2(RegionInstance* instance, void* out, int32_t out_width,
                                        int32_t out_height, int32_t left, int32_t right,
                                        int32_t top, int32_t bottom, DecodeRequest* request) {
  return zv::api::run_region(instance, out, out_width, out_height, left, right, top, bottom,
                             request, zv::api::kRegion2Sites);
}

extern "C" ZV_API uint8_t* decodeRegion(RegionInstance* instance, int32_t left, int32_t right,
                                        int32_t top, int32_t bottom, DecodeRequest* request) {
  using namespace zv::api;
  // run_region repeats these checks, but the request and the instance are already read here to
  // size the output.
  if (request == nullptr || !region_instance_live(instance)) {
    region_log(kRegionSites.name, kRegionSites.null_argument);
    return nullptr;
  }
  const int32_t s = request->sample_size;
  if (s < 1) {
    region_log(kRegionSites.name, kRegionSites.no_sample);
    return nullptr;
  }
  // Every type but JPEG decodes to RGBA8888 only.
  if (instance->type != ZORVIKIVO_IMAGE_JPEG && request->format != ZV_COLOR_RGBA8888) {
    return nullptr;
  }
  // Truncates just as run_region's size check does, so the two agree: a 400 x 200 rectangle at s =
  // 2 gives 200 x 100, which is 40000 bytes in RGB565.
  const int64_t out_w = (int64_t{right} - left) / s, out_h = (int64_t{bottom} - top) / s;
  const size_t bytes = pixel_bytes(out_w, out_h, request->format == ZV_COLOR_RGB565 ? 2 : 4);
  auto* out = bytes != 0 ? static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes)) : nullptr;
  if (out == nullptr) {
    region_log(kRegionSites.name, kRegionSites.null_output);
    return nullptr;
  }
  std::memset(out, 0, bytes);
  const int32_t r = run_region(instance, out, static_cast<int32_t>(out_w),
                               static_cast<int32_t>(out_h), left, right, top, bottom, request,
                               kRegionSites);
  // Stricter than decodeRegion2, which passes a decoder's status through: here anything but 1
  // frees the block and gives null.
  if (r != 1) {
    ZORVIKIVO_OsFree(out);
    return nullptr;
  }
  // The caller now owns the block, which came from ZORVIKIVO_OsMalloc and has to be released to
  // match.
  return out;
}
