// PNG region decoding: the handle that keeps an index of a PNG, and the
// rectangle decode that resumes from the nearest entry at or before the
// rectangle's first row. Each decode runs on a reader of its own over the
// handle's saved input and only reads the handle's index.
#include <cstring>

#include "codecs/png_row_reader.h"
#include "frame/image_probe.h"
#include "frame/os_wrappers.h"
#include "transform/transform.h"
#include "zorvi/zpng_region.h"

namespace zv::codecs {
namespace {

constexpr size_t kPixelBytes = 4;

bool header_within_limits(uint32_t width, uint32_t height) {
  return width <= kProbeMaxSide && height <= kProbeMaxSide &&
         static_cast<int64_t>(width) * height <= kProbeMaxPixels;
}

void free_handle(ZPNGRegionHandle* handle) {
  if (handle == nullptr) return;
  zpng_destroy_read_struct(&handle->reader, &handle->info, nullptr);
  ZORVIKIVO_OsFree(handle->source);
  handle->source = nullptr;
  handle->buffer_copy = nullptr;
  ZORVIKIVO_OsFree(handle);
}

// The saved input of a handle: a copy of the path or of the bytes.
bool save_input(ZPNGRegionHandle* handle, const void* source, uint32_t size) {
  if (size == 0) {
    const size_t n = std::strlen(static_cast<const char*>(source)) + 1;
    handle->source = ZORVIKIVO_OsMalloc(n);
    if (handle->source == nullptr) return false;
    std::memcpy(handle->source, source, n);
    return true;
  }
  handle->buffer_copy = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(size));
  if (handle->buffer_copy == nullptr) return false;
  std::memcpy(handle->buffer_copy, source, size);
  handle->source = handle->buffer_copy;
  handle->size = size;
  return true;
}

// Everything one rectangle decode owns; released on every exit.
struct SubsetJob {
  png_structp reader;
  png_infop info;
  ZPNGRowReader* rr;  // owned by reader
  uint8_t* scratch;   // one decoded row, W x 4 bytes
  uint8_t* kept;      // interlaced: the kept rows, K x W x 4 bytes
};

void release(SubsetJob* job) {
  ZORVIKIVO_OsFree(job->kept);
  job->kept = nullptr;
  ZORVIKIVO_OsFree(job->scratch);
  job->scratch = nullptr;
  zpng_destroy_read_struct(&job->reader, &job->info, nullptr);
  job->rr = nullptr;
}

struct Rect {
  int32_t x, y, width, height, sample;
  int32_t out_width, out_height;  // width / sample, height / sample
  int32_t row_step, column_step;  // min(H, sample), min(W, sample)
};

// Reads and drops rows of the current pass until the row number is `row`
// or the image ends.
bool drop_until(ZPNGRowReader* rr, uint32_t row, int pass) {
  while (rr->pass == pass && rr->row_number < row && rr->row_number < rr->height) {
    if (!read_row(rr, nullptr)) return false;
  }
  return true;
}

// Drops n rows and reads the next into dst. `taken` is false when the row
// to take lies past the image.
bool take_row(ZPNGRowReader* rr, int pass, uint32_t drop, uint8_t* dst, bool* taken) {
  *taken = false;
  for (uint32_t i = 0; i < drop; ++i) {
    if (rr->pass != pass || rr->row_number >= rr->height) return true;
    if (!read_row(rr, nullptr)) return false;
  }
  if (rr->pass != pass || rr->row_number >= rr->height) return true;
  if (!read_row(rr, dst)) return false;
  *taken = true;
  return true;
}

void write_output_row(const SubsetJob& job, const Rect& r, uint8_t* out, int32_t i,
                      const uint8_t* src) {
  // A rectangle narrower than the sample has no output columns.
  if (r.out_width == 0) return;
  uint8_t* dst = out + static_cast<size_t>(i) * static_cast<size_t>(r.out_width) * kPixelBytes;
  substituteTranspColor_SampleSizeCrop(job.reader, job.info, dst, src, r.x, r.width, r.column_step);
}

bool decode_plain(SubsetJob* job, const Rect& r, uint8_t* out) {
  ZPNGRowReader* rr = job->rr;
  int32_t row = r.y;
  if (!configure_decoder(rr, &row, 0) || !drop_until(rr, static_cast<uint32_t>(r.y), 0)) return false;
  if (r.height < r.sample) return true;
  for (int32_t i = 0; i < r.out_height; ++i) {
    const uint32_t drop = i + 1 < r.out_height ? static_cast<uint32_t>(r.row_step - 1) : 0;
    bool taken = false;
    if (!take_row(rr, 0, drop, job->scratch, &taken)) return false;
    if (!taken) return true;
    write_output_row(*job, r, out, i, job->scratch);
  }
  return true;
}

bool decode_interlaced(SubsetJob* job, const Rect& r, uint8_t* out) {
  ZPNGRowReader* rr = job->rr;
  const uint32_t h = rr->height;
  int64_t kept_rows = r.out_height;
  if (r.sample == 1) {
    if (kept_rows > h) kept_rows = h;
  } else if (h <= static_cast<uint32_t>(r.out_height)) {
    kept_rows = static_cast<int64_t>(h) - 1;
  }
  size_t kept_bytes = 0;
  if (kept_rows > 0) {
    if (!transform::image_bytes(static_cast<int32_t>(rr->width), static_cast<int32_t>(kept_rows),
                                kPixelBytes, &kept_bytes)) {
      return false;
    }
    job->kept = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kept_bytes));
    if (job->kept == nullptr) return false;
  }
  const size_t pitch = static_cast<size_t>(rr->width) * kPixelBytes;
  int32_t resume = r.y;
  int64_t filled = kept_rows;  // kept rows every pass reached
  for (int pass = 0; pass < rr->passes; ++pass) {
    if (!configure_decoder(rr, &resume, pass) || !drop_until(rr, static_cast<uint32_t>(r.y), pass)) {
      return false;
    }
    int64_t i = 0;
    for (; i < kept_rows; ++i) {
      bool taken = false;
      if (!take_row(rr, pass, static_cast<uint32_t>(r.row_step - 1), job->kept + i * pitch, &taken)) {
        return false;
      }
      if (!taken) break;
    }
    if (i < filled) filled = i;
  }
  for (int64_t i = 0; i < filled; ++i) {
    write_output_row(*job, r, out, static_cast<int32_t>(i), job->kept + i * pitch);
  }
  return true;
}

ZPNGRegionHandle* build(const void* source, uint32_t size, ZpngReadFn read_fn, int32_t format) {
  if (source == nullptr || (size == 0) != (read_fn == nullptr)) return nullptr;
  auto* handle = static_cast<ZPNGRegionHandle*>(ZORVIKIVO_OsMalloc(sizeof(ZPNGRegionHandle)));
  if (handle == nullptr) return nullptr;
  std::memset(handle, 0, sizeof(*handle));
  handle->format = format;
  // The index is built from the handle's own copy, which its reader keeps
  // pointing at.
  if (!save_input(handle, source, size) ||
      onDecodeZPNGInit(&handle->reader, &handle->info, handle->source, read_fn, size) == 0) {
    free_handle(handle);
    return nullptr;
  }
  handle->width = png_get_image_width(handle->reader, handle->info);
  handle->height = png_get_image_height(handle->reader, handle->info);
  uint8_t* scratch = nullptr;
  const bool built = header_within_limits(handle->width, handle->height) &&
                     row_reader_make(handle->reader, handle->info) != nullptr &&
                     zpng_build_index(handle->reader, &scratch) == 1;
  ZORVIKIVO_OsFree(scratch);
  if (!built) {
    free_handle(handle);
    return nullptr;
  }
  return handle;
}

int32_t decode_subset(const ZPNGRegionHandle* handle, void* out, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t sample) {
  if (handle == nullptr || out == nullptr || sample < 1) return 0;
  if (handle->format != ZPNG_FORMAT_RGBA8888 && handle->format != ZPNG_FORMAT_BGRA8888) return 0;
  const ZPNGRowReader* indexed = row_reader_of(handle->reader);
  if (indexed == nullptr || indexed->index == nullptr || handle->source == nullptr) return 0;
  // The rectangle must lie inside the image.
  if (x < 0 || y < 0 || width < 0 || height < 0 ||
      static_cast<int64_t>(x) + width > static_cast<int64_t>(handle->width) ||
      static_cast<int64_t>(y) + height > static_cast<int64_t>(handle->height)) {
    return 0;
  }
  SubsetJob job;
  std::memset(&job, 0, sizeof(job));
  const bool memory = handle->size != 0;
  int32_t result = 0;
  if (onDecodeZPNGInit(&job.reader, &job.info, handle->source, memory ? zpng_read_fn : nullptr,
                       handle->size) == 1 &&
      (job.rr = row_reader_make(job.reader, job.info)) != nullptr &&
      job.rr->width == handle->width && job.rr->height == handle->height &&
      job.rr->passes == indexed->passes && job.rr->pixel_bits == indexed->pixel_bits) {
    ZPNGRowReader* rr = job.rr;
    // Decodes only read the handle's index.
    rr->index = indexed->index;
    rr->index_owned = false;
    rr->bgr = handle->format == ZPNG_FORMAT_BGRA8888;
    set_column_window(rr, static_cast<uint32_t>(x), static_cast<uint32_t>(x) + static_cast<uint32_t>(width));
    Rect r{x, y, width, height, sample, width / sample, height / sample, 0, 0};
    r.row_step = static_cast<uint32_t>(sample) < rr->height ? sample : static_cast<int32_t>(rr->height);
    r.column_step = static_cast<uint32_t>(sample) < rr->width ? sample : static_cast<int32_t>(rr->width);
    size_t scratch_bytes = 0;
    if (transform::image_bytes(static_cast<int32_t>(rr->width), 1, kPixelBytes, &scratch_bytes)) {
      job.scratch = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(scratch_bytes));
    }
    if (job.scratch != nullptr) {
      const bool ok = rr->interlaced ? decode_interlaced(&job, r, static_cast<uint8_t*>(out))
                                     : decode_plain(&job, r, static_cast<uint8_t*>(out));
      result = ok ? 1 : 0;
    }
  }
  release(&job);
  return result;
}

}  // namespace
}  // namespace zv::codecs

extern "C" {

ZPNGRegionHandle* onBuildTileIndexZPNG(const void* source, uint32_t size, ZpngReadFn read_fn,
                                       int32_t format) {
  return zv::codecs::build(source, size, read_fn, format);
}

int32_t onDecodeZPNGSubset(ZPNGRegionHandle* handle, void* out, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t sample) {
  return zv::codecs::decode_subset(handle, out, x, y, width, height, sample);
}

}  // extern "C"
