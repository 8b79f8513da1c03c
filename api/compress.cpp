// One-call JPEG compression of caller pixels, with an optional resize first.
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/os_wrappers.h"
#include "frame/raw_image.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_zjpg.h"
#include "zorvi/zv_unified.h"

namespace {

constexpr char kTag[] = "ZvBitmapFactory";
constexpr char kToFile[] = "resizeCompressToFile";
constexpr char kToByte[] = "resizeCompressToByte";

// Log sites.
constexpr int kFileNullArgument = 645;
constexpr int kFileBadSize = 650;
constexpr int kFileNoConvertBuffer = 700;
constexpr int kFileNoResizeBuffer = 713;
constexpr int kFileRefused = 720;
constexpr int kByteNullArgument = 765;
constexpr int kByteBadSize = 770;
constexpr int kByteNoResizeBuffer = 782;
constexpr int kByteRefused = 790;

// The area and Lanczos branches of resize() treat anything but NV21 as pixels of four bytes, so a
// format of another pixel size must not be added here without a branch of its own there.
bool four_byte_format(int32_t format) {
  return format == ZV_COLOR_ARGB8888 || format == ZV_COLOR_RGBA8888 ||
         format == ZV_COLOR_BGRA8888;
}

// The formats the bilinear resize takes.
bool bilinear_format(int32_t format) {
  // ARGB8888 is absent here although the area and Lanczos methods take it, while the planar and
  // semi-planar YUV formats are accepted here alone.
  return format == ZV_COLOR_YUV420 || format == ZV_COLOR_RGBA8888 ||
         format == ZV_COLOR_BGRA8888 || format == ZV_COLOR_NV21 || format == ZV_COLOR_NV12;
}

// Decides for resizeCompressToByte which method and format may reach resize(). RGBA8888 and
// BGRA8888 pass with each of the four methods, ARGB8888 with area or Lanczos only, and NV21 with
// the two bilinear ones only. An unknown method must be refused here, because the default branch
// of resize() would run it as Lanczos.
bool resizable(int32_t method, int32_t format) {
  switch (method) {
    case ZV_RESIZE_BILINEAR:
    case ZV_RESIZE_BILINEAR_HALVING:
      return bilinear_format(format);
    case ZV_RESIZE_AREA:
    case ZV_RESIZE_LANCZOS3:
      return four_byte_format(format);
    default:
      return false;
  }
}

// Image bytes in the format, or 0 when unknown or too large for size_t.
size_t image_bytes(int32_t width, int32_t height, int32_t format) {
  bool known = false;
  const uint64_t n = zv::frame::raw_image_buffer_size(width, height, format, &known);
  // The size is computed in 64 bits and compared before the cast. Where size_t has 32 bits, the
  // cast would otherwise cut a larger size and the block would come out smaller than the image.
  if (!known || n > std::numeric_limits<size_t>::max()) return 0;
  return static_cast<size_t>(n);
}

// A cleared block of the frame wrappers, freed with the object.
class Block {
 public:
  // A failed allocation leaves the pointer null and skips the clearing, so the owner has to test
  // get() before use. The zeros mean that bytes a conversion or resize leaves unwritten reach the
  // encoder as 0 and not as old heap contents.
  explicit Block(size_t bytes) : p_(static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes))) {
    if (p_ != nullptr) std::memset(p_, 0, bytes);
  }
  ~Block() { ZORVIKIVO_OsFree(p_); }
  // A copy would hold the same pointer, and the two destructors would free it twice.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_;
};

// Resizes packed pixels of the format, or a contiguous NV21 image (luma
// plane, then the interleaved chroma), by the method.
void resize(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t nw, int32_t nh,
            int32_t format, int32_t method) {
  // The NV21 branches for area and Lanczos serve resizeCompressToFile, since resizable() refuses
  // that pair of choices for the buffer form.
  const bool nv21 = format == ZV_COLOR_NV21;
  switch (method) {
    // The bilinear functions receive the format itself, so they need no separate NV21 case here.
    case ZV_RESIZE_BILINEAR:
      zv_bilinear(src, dst, w, h, nw, nh, format, nullptr);
      break;
    case ZV_RESIZE_BILINEAR_HALVING:
      zv_bilinear_ex(src, dst, w, h, nw, nh, format, nullptr);
      break;
    case ZV_RESIZE_AREA:
      if (nv21) {
        zorvi_resize_nv21(src, dst, w, h, nw, nh);
      } else {
        zorvi_resize_rgba8888(src, dst, w, h, nw, nh);
      }
      break;
    // Reached with Lanczos only, as both callers turn other methods away beforehand.
    default:
      if (nv21) {  // luma as one-byte pixels, chroma pairs as two-byte pixels
        zorvi_resize_lanczos(src, dst, w, h, nw, nh, 1);
        // The chroma plane starts right after the luma, and its sides round up so that an odd last
        // column or row keeps its pair. A 5 by 3 image has 15 luma bytes, then 3 by 2 pairs, which
        // are 12 bytes from offset 15. The casts make the plane offsets size_t products, which a
        // large image could overflow in int32_t.
        zorvi_resize_lanczos(src + static_cast<size_t>(w) * h,
                             dst + static_cast<size_t>(nw) * nh, (w + 1) / 2, (h + 1) / 2,
                             (nw + 1) / 2, (nh + 1) / 2, 2);
      } else {
        zorvi_resize_lanczos(src, dst, w, h, nw, nh, 4);
      }
      break;
  }
}

// Zero and negative sides are refused before a buffer size is computed from them. The caller
// passes its own name and log site, so the message points to the entry point.
bool sizes_ok(const char* name, int line, int32_t w, int32_t h, int32_t nw, int32_t nh) {
  if (w > 0 && h > 0 && nw > 0 && nh > 0) return true;
  ZV_LOGI(kTag, "[%s:%d] - width : %d, height : %d, reWdt : %d, reHgt : %d\n", name, line, w, h,
          nw, nh);
  return false;
}

}  // namespace

extern "C" {

// Arguments go to the encoder unchecked and its result comes back as it is; the checks in this
// file belong to the resizing forms.
ZV_API int32_t compressToFile(const char* path, const uint8_t* pixels, int32_t width,
                              int32_t height, int32_t format, int32_t quality) {
  return ZjpgEncodeToFile(path, pixels, width, height, format, quality);
}

ZV_API int32_t compressToByte(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                              int32_t width, int32_t height, int32_t format, int32_t quality) {
  return ZjpgEncodeToBuffer(buffer, size, pixels, width, height, format, quality);
}

// Works in NV21 whatever the method: the RGBA8888 pixels are converted at full size, the NV21
// image is resized, and the result is encoded to the path. Each refusal or failed allocation
// returns 0 before the encoder is called, so the output path is not touched by then.
ZV_API int32_t resizeCompressToFile(const char* path, const uint8_t* pixels, int32_t width,
                                    int32_t height, int32_t new_width, int32_t new_height,
                                    int32_t format, int32_t quality, int32_t method) {
  if (path == nullptr || pixels == nullptr) {
    ZV_LOGI(kTag, "[%s:%d]\n", kToFile, kFileNullArgument);
    return 0;
  }
  if (!sizes_ok(kToFile, kFileBadSize, width, height, new_width, new_height)) return 0;
  // With nothing to resize, the caller's pixels go to the encoder in their own format. The
  // RGBA8888 and method checks below do not apply to this case, so BGRA8888 passes here at an
  // unchanged size and is refused at a changed one.
  if (width == new_width && height == new_height) {
    return ZjpgEncodeToFile(path, pixels, width, height, format, quality);
  }
  // The conversion to NV21 reads RGBA8888: other layouts would come out
  // with their channels taken for others, or read past the pixels.
  if (format != ZV_COLOR_RGBA8888 || method < ZV_RESIZE_BILINEAR || method > ZV_RESIZE_LANCZOS3) {
    ZV_LOGI(kTag, "[%s:%d] - format : %d, method : %d\n", kToFile, kFileRefused, format, method);
    return 0;
  }
  const size_t yuv_bytes = image_bytes(width, height, ZV_COLOR_NV21);
  // Both blocks stay allocated until the function returns, so the peak is one NV21 image at the
  // old size plus one at the new size.
  Block yuv(yuv_bytes);
  if (yuv.get() == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - fail csc buff malloc : %d", kToFile, kFileNoConvertBuffer,
            static_cast<int>(yuv_bytes));
    return 0;
  }
  rgba8888_to_cbcr21(width, height, pixels, yuv.get());
  // The exact NV21 size: odd and thin images need more than 1.5 bytes a pixel.
  const size_t target_bytes = image_bytes(new_width, new_height, ZV_COLOR_NV21);
  Block target(target_bytes);
  if (target.get() == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - fail resize buff malloc : %d", kToFile, kFileNoResizeBuffer,
            static_cast<int>(target_bytes));
    return 0;
  }
  // The format argument describes the caller's pixels only; from the conversion on, the data is
  // NV21, and both this call and the encoder must be told so.
  resize(yuv.get(), target.get(), width, height, new_width, new_height, ZV_COLOR_NV21, method);
  return ZjpgEncodeToFile(path, target.get(), new_width, new_height, ZV_COLOR_NV21, quality);
}

// Resizes directly in the caller's format, without the NV21 step of the file form, which is why
// more formats are accepted and why the set depends on the method.
ZV_API int32_t resizeCompressToByte(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                    int32_t width, int32_t height, int32_t new_width,
                                    int32_t new_height, int32_t format, int32_t quality,
                                    int32_t method) {
  if (buffer == nullptr || pixels == nullptr) {
    ZV_LOGI(kTag, "[%s:%d]\n", kToByte, kByteNullArgument);
    return 0;
  }
  if (!sizes_ok(kToByte, kByteBadSize, width, height, new_width, new_height)) return 0;
  // Comes before the resizable() test, so an unchanged size leaves the method unused and the
  // choice of format to the encoder.
  if (width == new_width && height == new_height) {
    return ZjpgEncodeToBuffer(buffer, size, pixels, width, height, format, quality);
  }
  if (!resizable(method, format)) {
    ZV_LOGI(kTag, "[%s:%d] - format : %d, method : %d\n", kToByte, kByteRefused, format, method);
    return 0;
  }
  // Sized for the caller's format, because the resized image keeps it.
  const size_t target_bytes = image_bytes(new_width, new_height, format);
  Block target(target_bytes);
  if (target.get() == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - fail resize buff malloc : %d", kToByte, kByteNoResizeBuffer,
            static_cast<int>(target_bytes));
    return 0;
  }
  resize(pixels, target.get(), width, height, new_width, new_height, format, method);
  // The encoder reads from the block, which is freed only after this call has returned.
  return ZjpgEncodeToBuffer(buffer, size, target.get(), new_width, new_height, format, quality);
}

}  // extern "C"
