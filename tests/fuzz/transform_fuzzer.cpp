// The transforms on random geometry: area, nearest, Lanczos and bilinear
// resizes, rotations, flips, colour and layout conversions, and transform
// requests with a canvas, an offset, a rotation and a flip. Operation and
// geometry come from the input's tail; the rest fills the source image.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace {

using zv::fuzz::Block;
using zv::fuzz::format_bytes;

// Upper bound on pixels, 1,048,576, applied separately to the source, the target or canvas, a
// padded source and a resized image.
constexpr uint64_t kMaxTransformPixels = 1u << 20;

// Side from 16 tail bits: mostly small, sometimes up to past the pool
// thresholds, sometimes 0 or negative.
int32_t side(uint16_t v) {
  // The low 14 bits choose within a range and the top two bits choose the range: 0x4005 has top
  // bits 01 and low value 5, so it gives 6.
  const int32_t low = v & 0x3FFF;
  switch (v >> 14) {
    case 0: return 1 + low % 16;
    case 1: return 1 + low % 128;
    case 2: return 1 + low % 600;
    // Covers -2 to 1297: 0xC000 gives -2 and 0xC002 gives 0, so the calls also see sides without
    // pixels.
    default: return -2 + low % 1300;
  }
}

// Sides of zero or less pass on purpose. The casts to unsigned are reached only once both sides
// are positive, so a negative side cannot turn into a huge one.
bool fits(int64_t w, int64_t h) {
  return w <= 0 || h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxTransformPixels;
}

// A source image of `bytes` filled from the input, and a destination.
struct Images {
  // The destination starts as 0x5A throughout, so bytes that a call leaves alone still have a
  // known value when consume reads them.
  Images(const zv::fuzz::Input& in, size_t src_bytes, size_t dst_bytes)
      : src(src_bytes), dst(dst_bytes) {
    src.fill_from(in.data(), in.size());
    if (dst.get() != nullptr) std::memset(dst.get(), 0x5A, dst.size());
  }
  // Callers must check this before handing out the pointers; they skip the call when either
  // allocation failed.
  bool ok() const { return src.get() != nullptr && dst.get() != nullptr; }
  void consume() const { zv::fuzz::consume(dst.get(), dst.size()); }
  Block src;
  Block dst;
};

size_t bytes_or_zero(int32_t format, int32_t w, int32_t h) { return format_bytes(format, w, h); }

// The order and length of both tables matter. Rotations index with % 10 and requests with % 7,
// while run_resize uses % 5 to reach just the first five request formats.
constexpr int32_t kRotateFormats[] = {0, 9, 5, 7, 8, 2, 18, 19, 15, 3};
constexpr int32_t kRequestFormats[] = {2, 7, 8, 18, 19, 5, 0};

void run_rotate_flip(zv::fuzz::Input& in, int32_t w, int32_t h, uint8_t sel) {
  const int32_t format = kRotateFormats[sel % 10];
  size_t bytes = bytes_or_zero(format, w, h);
  // Rotations and flips work in place, so no destination is asked for and the source pointer alone
  // is tested, not ok().
  Images im(in, bytes, 0);
  if (im.src.get() == nullptr) return;
  const uint8_t how = in.tail8();
  // With bit 7 set the angle is how * 3 - 200, from 184 to 565 and never a multiple of 90;
  // otherwise the low two bits give 0, 90, 180 or 270.
  const int32_t degrees = how & 0x80 ? static_cast<int32_t>(how) * 3 - 200 : 90 * (how % 4);
  // The bits above the low two choose the operation: how = 0x05 gives case 1 with a turn of 90
  // degrees. Flips use the low two bits as their mode.
  switch ((how >> 2) % 6) {
    case 0: zorvi_rotate(im.src.get(), w, h, format, degrees); break;
    case 1: zorvi_fast_rotate(im.src.get(), w, h, format, degrees); break;
    case 2: zorvi_flip(im.src.get(), w, h, format, how % 4); break;
    case 3: zorvi_fast_flip(im.src.get(), w, h, format, how % 4); break;
    case 4:
      // This call is not told the format, so the guard keeps images of other layouts away from it.
      if (format == 5 || format == 7 || format == 8) zorvi_rotate_8888_neon(im.src.get(), w, h, degrees);
      break;
    case 5: zorvi_rotate_270(im.src.get(), w, h, format); break;
  }
  zv::fuzz::consume(im.src.get(), im.src.size());
}

void run_convert(zv::fuzz::Input& in, int32_t w, int32_t h, uint8_t sel) {
  using Fn = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);
  // The from and to formats only size the two blocks. They must match what fn reads and writes, or
  // the blocks would not fit the call.
  struct Conv {
    Fn fn;
    int32_t from, to;
  };
  static const Conv kConv[] = {
      {nv12_to_rgba8888, 19, 7},      {nv12_to_rgba8888_709, 19, 7}, {nv12_to_bgra8888, 19, 8},
      {nv12_to_rgb888, 19, 15},       {nv21_to_rgba8888, 18, 7},     {nv21_to_rgba8888_709, 18, 7},
      {nv21_to_bgra8888, 18, 8},      {nv21_to_rgb888, 18, 15},      {yuv420_to_rgba8888, 2, 7},
      {yuv420_to_rgba8888_709, 2, 7}, {yuv420_to_bgra8888, 2, 8},    {yuv_nv_reverse, 18, 19},
      {yuv420_to_nv12, 2, 19},        {yuv420_to_nv21, 2, 18},       {rgba8888_to_rgb565, 7, 0},
      {rgba8888_to_yuv420, 7, 2},     {rgba8888_to_yuv420_709, 7, 2}, {rgba8888_to_nv12, 7, 19},
      {rgba8888_to_nv12_709, 7, 19},  {rgba8888_to_nv21, 7, 18},     {rgba8888_to_nv21_709, 7, 18},
      {_nv12_to_rgba8888_tps, 19, 7}, {_yuv420_to_bgra8888_tps, 2, 8}, {_yuv_nv_reverse_tps, 18, 19},
  };
  // The index wraps at the table's length, so adding an entry changes which conversion an existing
  // sel value picks.
  const Conv& c = kConv[sel % (sizeof(kConv) / sizeof(kConv[0]))];
  Images im(in, bytes_or_zero(c.from, w, h), bytes_or_zero(c.to, w, h));
  if (!im.ok()) return;
  c.fn(w, h, im.src.get(), im.dst.get());
  im.consume();
}

void run_resize(zv::fuzz::Input& in, int32_t sw, int32_t sh, int32_t dw, int32_t dh, uint8_t sel) {
  // The format has to be settled before the blocks are made, because it sets both sizes.
  const uint8_t kind = sel % 12;
  int32_t format = 7;
  if (kind == 1) format = 15;
  if (kind == 3) format = 2;
  if (kind == 4) format = 18;
  // Only these four kinds take an extra tail byte. It selects among formats 2, 7, 8, 18 and 19.
  if (kind >= 7 && kind <= 10) format = kRequestFormats[in.tail8() % 5];
  // The top bit of sel picks three or four channels for Lanczos: sel 5 is kind 5 with format 7,
  // and 0x89 (137) is kind 5 with format 15.
  if (kind == 5 || kind == 6) format = (sel & 0x80) ? 15 : 7;
  Images im(in, bytes_or_zero(format, sw, sh), bytes_or_zero(format, dw, dh));
  if (!im.ok()) return;
  const uint8_t* s = im.src.get();
  uint8_t* d = im.dst.get();
  switch (kind) {
    case 0: zorvi_resize_rgba8888(s, d, sw, sh, dw, dh); break;
    case 1: zorvi_resize_rgb888(s, d, sw, sh, dw, dh); break;
    case 2:
      zorvi_resize_nearest_rgba8888(reinterpret_cast<const uint32_t*>(s), reinterpret_cast<uint32_t*>(d),
                                    sw, sh, dw, dh);
      break;
    case 3: zorvi_resize_yuv420(s, d, sw, sh, dw, dh); break;
    case 4: zorvi_resize_nv21(s, d, sw, sh, dw, dh); break;
    // The argument order differs here: the source size comes before the destination pointer.
    case 5: resizeLanczos(s, sw, sh, d, dw, dh, format == 15 ? 3 : 4, nullptr); break;
    case 6: zorvi_resize_lanczos(s, d, sw, sh, dw, dh, format == 15 ? 3 : 4); break;
    case 7: zv_bilinear(s, d, sw, sh, dw, dh, format, nullptr); break;
    case 8: zv_bilinear_ex(s, d, sw, sh, dw, dh, format, nullptr); break;
    case 9: zv_bilinear_sg(s, d, sw, sh, dw, dh, format, nullptr); break;
    case 10: {
      // This entry point takes a layout type in place of a format: 1 for format 2, 2 for formats
      // 18 and 19, and 0 for formats 7 and 8.
      const int32_t type = format == 2 ? 1 : (format == 18 || format == 19) ? 2 : 0;
      if (format == 7 || format == 8 || type != 0) zorvi_lanczos(s, d, sw, sh, dw, dh, type);
      break;
    }
    case 11: zorvi_resize_rgba8888_sg(s, d, sw, sh, dw, dh); break;
  }
  im.consume();
}

// A request over a stride x rows source (src_width x src_height of it used)
// into a canvas, with the planes laid out as the request's formats want.
void run_request(zv::fuzz::Input& in, int32_t sw, int32_t sh, int32_t cw, int32_t ch, uint8_t sel) {
  const uint8_t f = in.tail8();
  const uint8_t g = in.tail8();
  const uint8_t rw_b = in.tail8();
  const uint8_t rh_b = in.tail8();
  const uint8_t ox_b = in.tail8();
  const uint8_t oy_b = in.tail8();
  ZvTransformRequest r{};
  // One byte sets both formats: f = 10 gives index 3 (18) for the source and index 1 (7) for the
  // destination.
  r.src_format = kRequestFormats[f % 7];
  r.dst_format = kRequestFormats[(f >> 3) % 7];
  r.src_width = sw;
  r.src_height = sh;
  // Padding adds up to 8 columns and up to 4 rows: g = 0xC0 adds 3 columns and 4 rows.
  r.src_stride = sw + (g & 0x80 ? g % 9 : 0);
  r.src_rows = sh + (g & 0x40 ? (g >> 3) % 5 : 0);
  if ((g & 0xC0) == 0xC0 && (g & 1)) {  // the "< 1 means the region" forms
    r.src_stride = 0;
    r.src_rows = 0;
  }
  // The effective sizes are kept apart from the request, so the planes are still allocated at full
  // size when it carries 0.
  const int32_t stride = r.src_stride < 1 ? sw : r.src_stride;
  const int32_t rows = r.src_rows < 1 ? sh : r.src_rows;
  if (stride < 1 || rows < 1 || !fits(stride, rows)) {
    // A region without pixels: the request must be refused without a source.
    ZvTransformRequest empty = r;
    // A source that padding pushes over the pixel limit comes here too. The copy has no planes, no
    // destination and a resized size of zero.
    empty.canvas_width = cw;
    empty.canvas_height = ch;
    zorvi_image_transform(&empty);
    return;
  }
  r.canvas_width = cw;
  r.canvas_height = ch;
  // With the top bit set the size is the canvas less 0 to 7, which can reach zero or below.
  // Otherwise it is a percentage up to 127, plus one: canvas 100 with byte 50 gives 51.
  r.resized_width = rw_b & 0x80 ? cw - (rw_b & 0x7F) % 8 : 1 + (cw > 0 ? cw : 1) * (rw_b & 0x7F) / 100;
  r.resized_height = rh_b & 0x80 ? ch - (rh_b & 0x7F) % 8 : 1 + (ch > 0 ? ch : 1) * (rh_b & 0x7F) / 100;
  r.offset_x = ox_b & 0x80 ? -(ox_b & 3) : ox_b % 40;
  r.offset_y = oy_b & 0x80 ? -(oy_b & 3) : oy_b % 40;
  // Bit 5 selects a quarter turn taken from bits 1 and 2, so 0x22 gives 90. Without it, bit 4 asks
  // for 45 degrees, an angle that is no quarter turn.
  r.rotation = (g & 0x20) ? 90 * ((g >> 1) % 4) : ((g & 0x10) ? 45 : 0);
  r.bt709 = sel & 1;
  // Needed besides the canvas check, as the image can outgrow its canvas: 1000 x 1000 at 127
  // percent becomes 1271 x 1271, over the limit.
  if (!fits(r.resized_width, r.resized_height)) return;

  // Source planes: luma (or packed) then chroma, each an allocation of its own.
  const bool yuv = r.src_format == 2 || r.src_format == 18 || r.src_format == 19;
  // Chroma sides round up, so stride 5 and 3 rows give 3 x 2 samples: 6 bytes for each separate
  // plane, or 12 interleaved.
  const size_t hs = static_cast<size_t>(stride / 2 + (stride & 1));
  const size_t hr = static_cast<size_t>(rows / 2 + (rows & 1));
  Block plane0(yuv ? static_cast<size_t>(stride) * rows : format_bytes(r.src_format, stride, rows));
  Block chroma0(yuv ? (r.src_format == 2 ? hs * hr : 2 * hs * hr) : 0);
  Block chroma1(r.src_format == 2 ? hs * hr : 0);
  plane0.fill_from(in.data(), in.size());
  chroma0.fill_from(in.data(), in.size());
  chroma1.fill_from(in.data(), in.size());
  if (plane0.get() == nullptr || chroma0.get() == nullptr || chroma1.get() == nullptr) return;
  r.plane0 = plane0.get();
  // Planes that the format does not use stay null from the initialisation of r.
  if (r.src_format == 2) {
    r.plane_u = chroma0.get();
    r.plane_v = chroma1.get();
  } else if (yuv) {
    r.plane_uv = chroma0.get();
  }
  Block canvas(format_bytes(r.dst_format, cw, ch));
  if (canvas.get() == nullptr) return;
  std::memset(canvas.get(), 0x5A, canvas.size());
  // A canvas without pixels is passed as null, whatever pointer the block holds.
  r.dst = cw > 0 && ch > 0 ? canvas.get() : nullptr;
  // Bits 1 and 2 of sel choose the entry point and the bits above them its extra argument: sel =
  // 27 calls zorvi_image_transform2 with 3, and bit 0 has already set bt709.
  switch ((sel >> 1) % 4) {
    case 0: zorvi_image_transform(&r); break;
    case 1: zorvi_image_transform2(&r, (sel >> 3) % 4); break;
    default: zorvi_image_transform3(&r, (sel >> 3) % 5); break;
  }
  zv::fuzz::consume(canvas.get(), canvas.size());
}

}  // namespace

// The order of these tail reads is the input format; changing it gives saved inputs another
// meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t op = in.tail8();
  const uint8_t sel = in.tail8();
  const int32_t sw = side(in.tail16());
  const int32_t sh = side(in.tail16());
  const int32_t dw = side(in.tail16());
  const int32_t dh = side(in.tail16());
  // Both sizes are tested whatever the operation, so an oversized target also ends a run that
  // would only rotate or convert.
  if (!fits(sw, sh) || !fits(dw, dh)) return 0;
  switch (op % 4) {
    case 0: run_resize(in, sw, sh, dw, dh, sel); break;
    case 1: run_rotate_flip(in, sw, sh, sel); break;
    case 2: run_convert(in, sw, sh, sel); break;
    case 3: run_request(in, sw, sh, dw, dh, sel); break;
  }
  return 0;
}
