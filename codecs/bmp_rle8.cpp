// RLE8 images: decoded from the whole input in memory. A picture written
// 1:1 goes straight to its place in the output; a shrunk one is decoded
// into an RGB image, resized to the fitted size and then placed.
#include <cstring>

#include "codecs/bmp_decoder.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvi_transform.h"

namespace zv::codecs {
namespace {

constexpr int32_t kRgbFormat = 1;
constexpr int32_t kRgbBytes = 3;

// Escape codes after a zero count byte.
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;

struct Input {
  const uint8_t* data;
  int64_t size;
};

// Walks the RLE8 stream from the data offset; put(x, y, index) receives
// every pixel written, y counted from the top. Runs are cut at the right
// edge and the walk ends at a row above the top or the end of the input.
template <class Put>
void rle8_walk(const Input& in, int64_t offset, int32_t width, int32_t height, int32_t depth,
               Put&& put) {
  const uint8_t* b = in.data;
  const int64_t size = in.size;
  int64_t p = offset;
  int32_t x = 0, y = height - 1;
  auto value_at = [&](uint8_t v, int32_t i) -> uint8_t {
    if (depth == 4) return (i & 1) ? (v & 0xF) : (v >> 4);
    return v;
  };
  while (p + 1 < size) {
    const uint8_t count = b[p];
    const uint8_t code = b[p + 1];
    if (count > 0) {
      p += 2;
      for (int32_t i = 0; i < count && x < width; ++i) put(x++, y, value_at(code, i));
      continue;
    }
    if (code == kEndOfLine) {
      if (y < 1) return;
      --y;
      x = 0;
      p += 2;
    } else if (code == kEndOfBitmap) {
      return;
    } else if (code == kDelta) {
      if (p + 3 >= size) {
        p += 2;
        continue;
      }
      const int32_t nx = x + b[p + 2];
      x = nx < width ? nx : width;
      y -= b[p + 3];
      if (y < 0) return;
      p += 4;
    } else {
      // Absolute run: depth 8 one byte per value, depth 4 two values per
      // byte, other depths one byte per two values (the byte is both).
      const int64_t q = p + 2;
      int64_t used = 0;
      uint8_t byte = 0;
      for (int32_t i = 0; i < code; ++i) {
        if (depth == 8 || (i & 1) == 0) {
          if (q + used >= size) break;
          byte = b[q + used++];
        }
        const uint8_t v = depth == 4 ? value_at(byte, i) : byte;
        if (x < width) put(x++, y, v);
      }
      p = q + used;
      if ((used & 1) != 0 && p < size) ++p;
    }
  }
}

// The whole input: memory in place, other kinds read into `buffer` (the
// context's read buffer of a file source) or a block of their own.
bool load_input(BMPDecInfo* c, Input* in, uint8_t** owned, int32_t* result) {
  IoSource* io = c->source;
  if (io_is_memory_kind(io->kind)) {
    *in = {static_cast<const uint8_t*>(io->source), io->size};
    return true;
  }
  uint8_t* buffer = c->read_buffer;
  if (buffer == nullptr) {
    if (io->size <= 0) {
      *result = kBmpRowsDone;
      return false;
    }
    buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(io->size)));
    if (buffer == nullptr) {
      *result = kBmpRowsNoMemory;
      return false;
    }
    *owned = buffer;
  }
  int64_t got = 0;
  if (ZORVIKIVO_Seek_IO(io, 0, kIoSeekSet) == 0) got = bmp_read_fully(io, buffer, io->size);
  if (got <= 0) {
    *result = io->position == io->size ? kBmpRowsDone : kBmpRowsNoMemory;
    return false;
  }
  *in = {buffer, got};
  return true;
}

uint8_t* alloc_rgb(int64_t width, int64_t height) {
  const int64_t bytes = width * height * kRgbBytes;
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > PTRDIFF_MAX) return nullptr;
  auto* p = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(bytes)));
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

inline int64_t output_index(const BMPDecInfo* c, int64_t x, int64_t y) {
  return c->start_index + y * c->row_step + x * c->pixel_step;
}

int32_t decode(BMPDecInfo* c) {
  if (c->palette == nullptr) return kBmpRowsNoMemory;
  Input in{};
  uint8_t* owned = nullptr;
  int32_t result = kBmpRowsDone;
  if (!load_input(c, &in, &owned, &result)) return result;
  const int32_t w = c->image_width, h = c->image_height;
  if (c->copy_through) {
    rle8_walk(in, c->data_offset, w, h, c->bit_depth, [&](int32_t x, int32_t y, uint8_t v) {
      putPixel(c->output, c->palette, output_index(c, x, y), v, c->output_format);
    });
    ZORVIKIVO_OsFree(owned);
    return kBmpRowsDone;
  }
  const int32_t fw = c->fitted_width, fh = c->fitted_height;
  uint8_t* image = alloc_rgb(w, h);
  uint8_t* fitted = image != nullptr ? alloc_rgb(fw, fh) : nullptr;
  if (fitted != nullptr) {
    rle8_walk(in, c->data_offset, w, h, c->bit_depth, [&](int32_t x, int32_t y, uint8_t v) {
      putPixel(image, c->palette, static_cast<int64_t>(y) * w + x, v, kRgbFormat);
    });
    zorvi_resize_rgb888(image, fitted, w, h, fw, fh);
    const uint8_t* p = fitted;
    for (int32_t y = 0; y < fh; ++y) {
      for (int32_t x = 0; x < fw; ++x, p += kRgbBytes) {
        bmp_store_rgb(c->output + output_index(c, x, y) * c->pixel_bytes, p[0], p[1], p[2],
                      c->output_format);
      }
    }
  } else {
    result = kBmpRowsNoMemory;
  }
  ZORVIKIVO_OsFree(fitted);
  ZORVIKIVO_OsFree(image);
  ZORVIKIVO_OsFree(owned);
  return result;
}

}  // namespace
}  // namespace zv::codecs

int32_t KIVOI_BMP_DecodeRLE8(BMPDecInfo* ctx) { return zv::codecs::decode(ctx); }
