// Transform request execution: resize into the canvas (through a canvas in
// the source format when the formats differ), convert the whole canvas,
// then rotate and flip it. A request reports 1 only when every step ran.
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/lanczos.h"
#include "transform/resize_bilinear.h"
#include "transform/transform.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace zv::transform {
namespace {

// Three public entry points feed one routine, execute, and differ only in which flip and resize
// method they fix or pass on. It checks the request and looks up a conversion before it allocates
// or draws. The resize step takes its target from the request's own dst field, so execute points
// that field at a temporary buffer while formats differ and puts the caller's pointer back
// afterwards. Rotation and flip then work on the caller's buffer, already in the destination
// format.
constexpr int32_t kMethodHalving = 1;
constexpr int32_t kMethodArea = 2;
constexpr int32_t kMethodLanczos = 3;
constexpr int32_t kMethodBilinear = 0;  // and every other value
constexpr int32_t kNoFlip = 0;
constexpr int32_t kFlipHorizontal = 2;

constexpr int32_t kLanczosPacked = 0;
constexpr int32_t kLanczosI420 = 1;
constexpr int32_t kLanczosNv = 2;

using Conversion = void (*)(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst);

// The destination format comes first in each entry, while the function pointers take source before
// destination.
struct ConversionPair {
  int32_t dst_format;
  int32_t src_format;
  Conversion bt601;
  Conversion bt709;
};

// A pair not listed here makes the request fail. BGRA has no entry, so it can only be transformed
// to BGRA. The I420 to NV21 and NV12 entries repeat one function because both sides are YUV and no
// colour matrix is chosen.
constexpr ConversionPair kConversions[] = {
    {kFormatI420, kFormatRgba8888, rgba8888_to_yuv420, rgba8888_to_yuv420_709},
    {kFormatRgba8888, kFormatNv21, nv21_to_rgba8888, nv21_to_rgba8888_709},
    {kFormatRgba8888, kFormatNv12, nv12_to_rgba8888, nv12_to_rgba8888_709},
    {kFormatRgba8888, kFormatI420, yuv420_to_rgba8888, yuv420_to_rgba8888_709},
    {kFormatNv21, kFormatRgba8888, rgba8888_to_nv21, rgba8888_to_nv21_709},
    {kFormatNv21, kFormatI420, yuv420_to_nv21, yuv420_to_nv21},
    {kFormatNv12, kFormatRgba8888, rgba8888_to_nv12, rgba8888_to_nv12_709},
    {kFormatNv12, kFormatI420, yuv420_to_nv12, yuv420_to_nv12},
};

const ConversionPair* find_conversion(int32_t dst_format, int32_t src_format) {
  for (const ConversionPair& pair : kConversions) {
    if (pair.dst_format == dst_format && pair.src_format == src_format) {
      return &pair;
    }
  }
  return nullptr;
}

// Bytes of the intermediate canvas, computed without overflow.
bool intermediate_bytes(const ZvTransformRequest& r, size_t* bytes) {
  const int64_t w = r.canvas_width;
  const int64_t h = r.canvas_height;
  // Negative sizes must go before the casts below, which would turn them into huge unsigned
  // values.
  if (w < 0 || h < 0) {
    return false;
  }
  // With 31-bit sides both products fit in 64 bits. The YUV formula leaves slack: 4 x 2 gives 10 *
  // 3 = 30 bytes, against 12 for tightly packed 4:2:0.
  const uint64_t n = is_yuv420_format(r.src_format) ? static_cast<uint64_t>(2 * w + 2) * (h + 1)
                                          : static_cast<uint64_t>(w) * h * 4;
  // Only the packed formula yields 0 for an empty canvas; the YUV one stays positive, so execute
  // also tests the sides. Where pointers are 32 bits, a 30000 x 30000 RGBA canvas (3,600,000,000
  // bytes) is refused here.
  if (n == 0 || n > static_cast<uint64_t>(PTRDIFF_MAX) || n > SIZE_MAX) {
    return false;
  }
  *bytes = static_cast<size_t>(n);
  return true;
}

// What the area keep-ratio resizes refuse: they report nothing themselves.
bool area_request_drawable(const ZvTransformRequest& r) {
  const bool yuv = is_yuv420_format(r.src_format);
  const bool planes = !yuv || (r.src_format == kFormatI420
                                   ? r.plane_u != nullptr && r.plane_v != nullptr
                                   : r.plane_uv != nullptr);
  return planes && r.plane0 != nullptr && r.dst != nullptr && r.src_width >= 1 &&
         r.src_height >= 1 && r.resized_width >= 1 && r.resized_height >= 1 && r.offset_x >= 0 &&
         r.offset_y >= 0 && r.offset_x <= r.canvas_width &&
         (yuv ? r.offset_y <= r.canvas_height : r.resized_height <= r.canvas_height);
}

// Draws into r->dst in the source format; false means the method refused the request or its
// format.
bool resize(ZvTransformRequest* r, int32_t method) {
  uint8_t* dst = r->dst;
  const int32_t sw = r->src_width;
  const int32_t sh = r->src_height;
  const int32_t rw = r->resized_width;
  const int32_t rh = r->resized_height;
  switch (method) {
    case kMethodHalving:
      return bilinear_halving(r->plane0, dst, sw, sh, rw, rh, 0, r);
    case kMethodArea:
      if (!area_request_drawable(*r)) {
        return false;
      }
      if (r->src_format == kFormatRgba8888 || r->src_format == kFormatBgra8888) {
        zorvi_resize_rgba_keep_ratio_tps(r->plane0, sw, sh, r);
      } else if (r->src_format == kFormatNv21 || r->src_format == kFormatNv12) {
        zorvi_resize_y_nv_tps(r->plane0, r->plane_uv, nullptr, sw, sh, 0, 0, r);
      } else if (r->src_format == kFormatI420) {
        zorvi_resize_y_u_v_sg(r->plane0, r->plane_u, r->plane_v, nullptr, sw, sh, 0, 0, r);
      } else {
        return false;
      }
      // The calls above give no result to pass on, so the check before them is the only source of
      // failure besides an unknown format.
      return true;
    case kMethodLanczos: {
      int32_t type = -1;
      if (r->src_format == kFormatRgba8888 || r->src_format == kFormatBgra8888) {
        type = kLanczosPacked;
      } else if (r->src_format == kFormatNv21 || r->src_format == kFormatNv12) {
        type = kLanczosNv;
      } else if (r->src_format == kFormatI420) {
        type = kLanczosI420;
      } else {
        return false;
      }
      return lanczos_keep_ratio(r->plane0, dst, sw, sh, rw, rh, type, r);
    }
    // An unknown method, such as 7, is not an error and resizes bilinearly.
    default:
      return bilinear_resize(r->plane0, dst, sw, sh, rw, rh, 0, r, BilinearRun::kPool);
  }
}

int32_t execute(const char* fn, ZvTransformRequest* r, int32_t flip, int32_t method) {
  if (r == nullptr) {
    return kTransformFailed;
  }
  size_t bytes = 0;
  // The size is checked even when no temporary canvas will be needed, so an oversized request
  // fails for equal formats too.
  if (!intermediate_bytes(*r, &bytes) || r->dst == nullptr || r->canvas_width < 1 ||
      r->canvas_height < 1) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
    return kTransformFailed;
  }
  // Turns and flips the canvas cannot take are refused before any work.
  const bool turn_ok = r->rotation == 0 || r->rotation == 90 || r->rotation == 180 ||
                       r->rotation == 270;
  if (!turn_ok || flip < kNoFlip || flip > kFlipHorizontal) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
    return kTransformFailed;
  }
  // Equal formats skip the lookup, so a null pair is an error only when a conversion is needed.
  const bool convert = r->src_format != r->dst_format;
  const ConversionPair* pair = convert ? find_conversion(r->dst_format, r->src_format) : nullptr;
  if (convert && pair == nullptr) {
    ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
    return kTransformFailed;  // no conversion between the two formats
  }
  uint8_t* const caller_dst = r->dst;
  uint8_t* canvas = nullptr;
  if (convert) {
    canvas = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
    if (canvas == nullptr) {
      ZV_LOGI(kTagResize, "[%s:%d]\n", fn, __LINE__);
      return kTransformFailed;
    }
    // The area resizes receive no separate destination argument, so the request itself has to be
    // redirected. The request is therefore modified during the call and must not be shared with
    // another call running at the same time.
    r->dst = canvas;
  }
  const bool resized = resize(r, method);
  // Restored before any later return, so the caller never gets back a request pointing at the
  // freed canvas.
  r->dst = caller_dst;
  // If the resize failed, the conversion is skipped and, when formats differ, the caller's buffer
  // has not been written.
  if (resized && convert) {
    (r->bt709 != 0 ? pair->bt709 : pair->bt601)(r->canvas_width, r->canvas_height, canvas,
                                                caller_dst);
  }
  ZORVIKIVO_OsFree(canvas);
  if (!resized) {
    return kTransformFailed;
  }
  int32_t w = r->canvas_width;
  int32_t h = r->canvas_height;
  if (r->rotation != 0) {
    if (zorvi_rotate(caller_dst, w, h, r->dst_format, r->rotation) != kTransformOk) {
      return kTransformFailed;
    }
    // A quarter turn swaps the sides for the flip: 640 x 480 becomes 480 x 640. Only the locals
    // change; the request keeps its original canvas size.
    if (r->rotation == 90 || r->rotation == 270) {
      // The canvas is now h x w.
      const int32_t turned = w;
      w = h;
      h = turned;
    }
  }
  // The flip follows the turn, so its direction refers to the rotated picture.
  if (flip != kNoFlip && zorvi_flip(caller_dst, w, h, r->dst_format, flip) != kTransformOk) {
    return kTransformFailed;
  }
  return kTransformOk;
}

}  // namespace
}  // namespace zv::transform

using namespace zv::transform;

int32_t zorvi_image_transform(ZvTransformRequest* request) {
  return execute("zorvi_image_transform", request, kNoFlip, kMethodBilinear);
}

int32_t zorvi_image_transform2(ZvTransformRequest* request, int32_t flip) {
  return execute("zorvi_image_transform2", request, flip, kMethodBilinear);
}

// The method is passed on unchecked, and rotation still comes from the request.
int32_t zorvi_image_transform3(ZvTransformRequest* request, int32_t method) {
  return execute("zorvi_image_transform3", request, kNoFlip, method);
}
