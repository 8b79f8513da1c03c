// Strip-parallel encoding: one large baseline image cut into horizontal
// strips, each an ordinary memory encode of its own strip record, run on
// several threads and joined in order into one JPEG. Strips start on MCU
// rows, which are restart boundaries, so the joined strips are one valid
// scan: the first strip carries the header with the whole height, the
// others begin with the restart marker that continues the numbering, and
// only the last one ends with the end-of-image marker.
//
// The file form cuts 64-row strips and runs them on a pool of six workers
// that the calling thread helps drain; the buffer form cuts six strips and
// runs one thread per strip. Every pool and thread ends within the call.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "frame/threadpool.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

constexpr int32_t kMinStripHeight = 512;
constexpr int32_t kFileStripRows = 64;
constexpr int32_t kFileWorkers = 6;
constexpr int kBufferStrips = 6;

// Bytes per pixel by which a packed input moves to a strip's first row; 0:
// the strip set-up locates the planes itself.
uint32_t packed_bytes_per_pixel(uint32_t format) {
  switch (format) {
    case kFmtRgb565: return 2;
    case kFmtRgb888: return 3;
    case kFmtGray: return 1;
    case kFmtRgba: case kFmtBgra: return 4;
    default: return 0;
  }
}

// Checks shared by both splitters before anything is allocated; false with
// the record's error_out set.
bool strips_acceptable(JpegEncParam* p, const char* function, int format_line) {
  if (!format_accepted(p->color_format)) {
    p->error_out = ZV_ENC_ERR_LAYOUT;
    ZV_LOGI(kLogTag, "[%s:%d]", function, format_line);
    return false;
  }
  // The frame header's 16-bit fields must hold the whole image.
  if (p->width < 1 || p->width > static_cast<uint32_t>(kMaxSide) || p->height > kMaxSide) {
    p->error_out = ZV_ENC_ERR_IMAGE_SIZE;
    ZV_LOGI(kLogTag, "[%s:%d]", function, format_line);
    return false;
  }
  return true;
}

// Fills strip record `s` of rows [first, first + rows) of the caller's image.
void fill_strip(JpegEncParam* s, const JpegEncParam* p, int32_t first, int32_t rows, bool last,
                HuffSpecArea* area, int32_t quality) {
  fill_strip_position(s, p, first, rows, last);
  s->exif_info = p->exif_info;
  s->shared_huffman_area = area;
  s->strip_quality = quality;
}

// A zeroed block of `count` records, or null.
template <typename T>
T* zeroed_array(size_t count) {
  auto* block = static_cast<T*>(ZORVIKIVO_OsMalloc(sizeof(T) * count));
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, sizeof(T) * count);
  return block;
}

void free_strips(JpegEncParam* strips, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ZORVIKIVO_OsFree(strips[i].strip_output_buffer);
    strips[i].strip_output_buffer = nullptr;
  }
  ZORVIKIVO_OsFree(strips);
}

// The first failed strip's code for the caller's record.
int32_t strip_error(const JpegEncParam* strips, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (strips[i].strip_done == 0) return strips[i].error_out != 0 ? strips[i].error_out : ZV_ENC_ERR_NO_MEMORY;
  }
  return 0;
}

// Writes the strips in order into a new file at path; the error code, with
// no file left behind on failure.
int32_t write_strips(const char* path, const JpegEncParam* strips, size_t count) {
  FILE* file = ZORVIKIVO_OsFopen(path, "wb");
  if (file == nullptr) return ZV_ENC_ERR_OPEN_FILE;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    const size_t n = static_cast<size_t>(strips[i].strip_output_size);
    ok = n == 0 || ZORVIKIVO_OsFwrite(strips[i].strip_output_buffer, 1, n, file) == n;
  }
  ok = ZORVIKIVO_OsFclose(file) == 0 && ok;
  if (ok) return 0;
  ZORVIKIVO_OsRemove(path);
  return ZV_ENC_ERR_OPEN_FILE;
}

void* strip_thread_main(void* record) {
  _ivo_tencode_jpeg_to_file(record);
  return nullptr;
}

}  // namespace

void fill_strip_position(JpegEncParam* s, const JpegEncParam* p, int32_t first, int32_t rows,
                         bool last) {
  s->width = p->width;
  s->color_format = p->color_format;
  s->plane0 = p->plane0;
  s->plane1 = p->plane1;
  s->plane2 = p->plane2;
  s->plane0_stride = p->plane0_stride;
  s->plane1_stride = p->plane1_stride;
  s->plane2_stride = p->plane2_stride;
  s->packed_input = p->packed_input;
  const uint32_t bpp = packed_bytes_per_pixel(p->color_format);
  if (bpp != 0 && p->packed_input != nullptr) {
    // RGB565 and RGB888 rows are read width pixels apart, whatever the stride.
    const bool by_width = p->color_format == kFmtRgb565 || p->color_format == kFmtRgb888;
    const uint64_t stride = by_width || p->plane0_stride == 0 ? p->width : p->plane0_stride;
    s->packed_input = p->packed_input + static_cast<uint64_t>(first) * bpp * stride;
  }
  s->height = rows;
  s->strip_mode = 1;
  s->full_height = p->height;
  s->strip_first_row = first;
  s->strip_has_predecessor = first > 0 ? 1 : 0;
  s->strip_has_successor = last ? 0 : 1;
}

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

uint32_t _ivo_tencode_jpeg_to_file(void* strip_record) {
  auto* s = static_cast<JpegEncParam*>(strip_record);
  if (s == nullptr) return 0;
  HuffSpecArea* area = s->shared_huffman_area;
  // The splitter stores the quality before the strips start; a strip run on
  // its own stores it here.
  if (area != nullptr && area->quality != s->strip_quality) area->quality = s->strip_quality;
  const int32_t result = ivo_enc_jpeg_to_buffer_ex(s, &s->strip_output_buffer, &s->strip_output_size, area);
  s->strip_result = static_cast<uint32_t>(result);
  if (result != 0) s->strip_done = 1;
  return 0;
}

int32_t ZORVIKIVO_PEncodeJpegToFile(JpegEncParam* param, const char* path, int32_t quality) {
  if (param == nullptr) {
    refuse_argument(param, "ZORVIKIVO_PEncodeJpegToFile", 738);
    return 0;
  }
  if (path == nullptr || !public_input_ok(param)) {
    refuse_argument(param, "ZORVIKIVO_PEncodeJpegToFile", 738);
    return 0;
  }
  const int32_t height = param->height;
  if (height < kMinStripHeight || param->progressive != 0) return ivo_enc_jpeg_to_file(param, path, quality);
  if (!strips_acceptable(param, "ZORVIKIVO_PEncodeJpegToFile", 813)) return 0;

  HuffSpecArea area = quality_area(quality);
  gather_tables(param, &area, true);
  // A last strip of fewer rows than an iMCU row pads its blocks differently
  // from the statistics pass, which could code a symbol the optimised
  // tables lack: with those tables it joins the strip above.
  const int32_t join_below = area.valid != 0 ? 16 : 2;
  const int32_t rest = height % kFileStripRows;
  const size_t count = static_cast<size_t>(height / kFileStripRows + (rest >= join_below ? 1 : 0));
  auto* strips = zeroed_array<JpegEncParam>(count);
  if (strips == nullptr) {
    param->error_out = ZV_ENC_ERR_NO_MEMORY;
    return 0;
  }
  zv_threadpool* pool = zv_threadpool_init(kFileWorkers);
  for (size_t i = 0; i < count; ++i) {
    const int32_t first = static_cast<int32_t>(i) * kFileStripRows;
    const bool last = i + 1 == count;
    const int32_t rows = !last ? kFileStripRows : rest >= join_below ? rest : kFileStripRows + rest;
    const uint64_t capacity_rows = rows < 16 ? 16 : static_cast<uint64_t>(rows);
    uint64_t capacity = static_cast<uint64_t>(param->width) * capacity_rows;
    if (capacity < 1024) capacity = 1024;
    JpegEncParam* s = &strips[i];
    s->strip_output_buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(capacity)));
    if (s->strip_output_buffer == nullptr) {
      param->error_out = ZV_ENC_ERR_NO_MEMORY;
      ZV_LOGI(kLogTag, "[%s:%d]", "ZORVIKIVO_PEncodeJpegToFile", 872);
      if (pool != nullptr) {
        zv::frame::threadpool_help(pool);
        zv_threadpool_free(pool, 1);
      }
      free_strips(strips, count);
      return 0;
    }
    s->strip_output_size = static_cast<int32_t>(capacity);
    fill_strip(s, param, first, rows, last, &area, quality);
    if (pool == nullptr ||
        zv_threadpool_add_task(pool, _ivo_tencode_jpeg_to_file, s, 0) != kZvThreadpoolQueued) {
      _ivo_tencode_jpeg_to_file(s);
    }
  }
  if (pool != nullptr) {
    zv::frame::threadpool_help(pool);
    zv_threadpool_free(pool, 1);  // joins the workers: every strip has ended
  }
  int32_t code = strip_error(strips, count);
  // Only a complete encode touches the file.
  if (code == 0) code = write_strips(path, strips, count);
  free_strips(strips, count);
  if (code != 0) {
    param->error_out = code;
    return 0;
  }
  return 1;
}

int32_t ZORVIKIVO_PEncodeJpegToBuffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                      int32_t quality) {
  if (param == nullptr || buffer == nullptr || *buffer == nullptr || size == nullptr ||
      !public_input_ok(param)) {
    refuse_argument(param, "ZORVIKIVO_PEncodeJpegToBuffer", 1402);
    return 0;
  }
  const int32_t height = param->height;
  int32_t strip_rows = (height / kBufferStrips + 15) / 16 * 16;
  if (kBufferStrips * strip_rows < height) strip_rows += 16;
  if (height < kMinStripHeight || height < strip_rows || param->progressive != 0) {
    param->strip_mode = 0;
    return ivo_enc_jpeg_to_buffer(param, buffer, size, quality);
  }
  if (!strips_acceptable(param, "ZORVIKIVO_PEncodeJpegToBuffer", 1467)) return 0;
  if (*size < 0) {
    param->error_out = ZV_ENC_ERR_NEGATIVE_SIZE;
    return 0;
  }
  HuffSpecArea area = quality_area(quality);
  gather_tables(param, &area, true);
  auto* strips = zeroed_array<JpegEncParam>(kBufferStrips);
  auto* threads = zeroed_array<pthread_t>(kBufferStrips);
  if (strips == nullptr || threads == nullptr) {
    ZV_LOGI(kLogTag, "[%s:%d]", "ZORVIKIVO_PEncodeJpegToBuffer", 1491);
    ZORVIKIVO_OsFree(strips);
    ZORVIKIVO_OsFree(threads);
    param->error_out = ZV_ENC_ERR_NO_MEMORY;
    return 0;
  }
  bool started[kBufferStrips] = {};
  int32_t code = 0;
  int count = 0;
  for (int i = 0; i < kBufferStrips && i * strip_rows < height; ++i) {
    const int32_t first = i * strip_rows;
    const int32_t rows = height - first < strip_rows ? height - first : strip_rows;
    const bool last = first + rows >= height;
    const uint64_t capacity = static_cast<uint64_t>(param->width) * static_cast<uint64_t>(rows);
    JpegEncParam* s = &strips[i];
    s->strip_output_buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(capacity)));
    if (s->strip_output_buffer == nullptr) {
      ZV_LOGI(kLogTag, "[%s:%d]", "ZORVIKIVO_PEncodeJpegToBuffer", 1509);
      code = ZV_ENC_ERR_NO_MEMORY;
      break;
    }
    ++count;
    s->strip_output_size = static_cast<int32_t>(capacity);
    fill_strip(s, param, first, rows, last, &area, quality);
    s->raw_app1_data = param->raw_app1_data;
    s->raw_app1_length = param->raw_app1_length;
    started[i] = ZORVIKIVO_OsThreadCreate(strip_thread_main, s, &threads[i]) == 1;
    if (!started[i]) _ivo_tencode_jpeg_to_file(s);
  }
  // Join in strip order and append each strip after the ones before it.
  uint8_t* out = *buffer;
  uint64_t capacity = static_cast<uint64_t>(*size);
  uint64_t copied = 0;
  for (int i = 0; i < count; ++i) {
    if (started[i]) {
      ZORVIKIVO_OsThreadWait(threads[i], -1);
      started[i] = false;
    }
    if (code != 0) continue;
    const JpegEncParam& s = strips[i];
    if (s.strip_result == 0) {
      ZV_LOGI(kLogTag, "[%s:%d]", "ZORVIKIVO_PEncodeJpegToBuffer", 1629);
      code = s.error_out != 0 ? s.error_out : ZV_ENC_ERR_NO_MEMORY;
      continue;
    }
    const uint64_t length = static_cast<uint64_t>(s.strip_output_size);
    if (copied + length > capacity) {
      // Twice the need, so the next strip usually fits; the caller's block
      // and size change only when the resize succeeds.
      const uint64_t grown = 2 * (copied + length);
      auto* block = grown > INT32_MAX ? nullptr
                                      : static_cast<uint8_t*>(ZORVIKIVO_OsRealloc(out, static_cast<size_t>(grown)));
      if (block == nullptr) {
        ZV_LOGI(kLogTag, "[%s:%d]", "ZORVIKIVO_PEncodeJpegToBuffer", 1641);
        code = ZV_ENC_ERR_NO_MEMORY;
        continue;
      }
      out = block;
      *buffer = block;
      capacity = grown;
    }
    std::memcpy(out + copied, s.strip_output_buffer, static_cast<size_t>(length));
    copied += length;
  }
  free_strips(strips, kBufferStrips);
  ZORVIKIVO_OsFree(threads);
  if (code != 0) {
    param->error_out = code;
    return 0;
  }
  *size = static_cast<int32_t>(copied);
  return 1;
}

}  // extern "C"
