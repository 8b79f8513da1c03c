// Row and column selection of the PNG decoder and the transparency rule
// every decoded row goes through before it is final.
//
// Transparency: a pixel with alpha 0 becomes 0, 0, 0, 0 and every other
// pixel is premultiplied (premultiply_kernels.h). Images without an alpha
// channel or tRNS chunk are opaque and pass unchanged. Images with a tRNS
// key get alpha 0 from libpng exactly where the full-precision samples equal
// the key, so keyed pixels, and only those, become transparent black.
#include <cstdint>
#include <cstring>

#include "codecs/png_reader.h"
#include "codecs/premultiply_kernels.h"

namespace zv::codecs {
namespace {

constexpr size_t kPixelBytes = 4;

// Whether decoded pixels of this image can have an alpha below 255.
bool may_be_transparent(png_structp reader, png_infop info, const PngHeaderFacts& facts) {
  return (facts.color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
         png_get_valid(reader, info, PNG_INFO_tRNS) != 0;
}

void finish_pixels(png_structp reader, png_infop info, const PngHeaderFacts& facts, uint8_t* dst,
                   int32_t count) {
  if (count > 0 && may_be_transparent(reader, info, facts)) {
    select_premultiply_rgba()(dst, dst, count);
  }
}

inline void copy_pixel(uint8_t* dst, int32_t k, const uint8_t* src, int64_t x) {
  std::memcpy(dst + kPixelBytes * static_cast<size_t>(k), src + kPixelBytes * static_cast<size_t>(x),
              kPixelBytes);
}

// First column of a sampled row: the middle of the first step, or of the
// row when it is narrower than a step.
inline int64_t sample_offset(uint32_t width, int32_t step) {
  return width > static_cast<uint32_t>(step) ? step / 2 : width / 2;
}

struct RowDrop {
  uint8_t* row;
  int32_t count;
};

void drop_rows_body(png_structp reader, void* context) {
  const auto* drop = static_cast<const RowDrop*>(context);
  for (int32_t i = 0; i < drop->count; ++i) png_read_row(reader, drop->row, nullptr);
}

}  // namespace
}  // namespace zv::codecs

using zv::codecs::PngHeaderFacts;
using zv::codecs::PngReaderFields;

extern "C" {

int32_t skip_src_rows_count(ZpngReader reader, ZpngInfo, int32_t source_height,
                            int32_t output_height) {
  PngReaderFields* fields = zv::codecs::png_reader_fields(reader);
  if (fields == nullptr || source_height < 1) return 0;
  const int64_t s = source_height, d = output_height;
  const int64_t lead = static_cast<int64_t>(fields->y_sample) - fields->org_img_curr_y;
  // The one i in 0 .. S-1 with 0 <= lead - i*D < D, if there is one.
  if (d >= 1 && lead >= 0 && lead / d < s) {
    const int64_t i = lead / d;
    fields->diff_cur_y = static_cast<int32_t>(lead - i * d);
    fields->y_sample = static_cast<int32_t>(fields->y_sample + s);
    fields->org_img_curr_y = static_cast<int32_t>(fields->org_img_curr_y + (i + 1) * d);
    return static_cast<int32_t>(i);
  }
  fields->diff_cur_y = static_cast<int32_t>(lead + d - s * d);
  fields->org_img_curr_y = static_cast<int32_t>(fields->org_img_curr_y + s * d);
  return 0;
}

int32_t skip_src_rows(ZpngReader reader, uint8_t* row, int32_t n) {
  if (reader == nullptr || row == nullptr || n < 0) return 0;
  zv::codecs::RowDrop drop{row, n};
  return zv::codecs::png_guarded(reader, zv::codecs::drop_rows_body, &drop) ? 1 : 0;
}

int32_t substituteTranspColor(ZpngReader reader, ZpngInfo info, uint8_t* row) {
  PngHeaderFacts facts;
  if (row == nullptr || !zv::codecs::png_header_facts(reader, info, &facts)) return 0;
  zv::codecs::finish_pixels(reader, info, facts, row, static_cast<int32_t>(facts.width));
  return 1;
}

int32_t substituteTranspColorResize(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                    const uint8_t* src, int32_t dst_width) {
  PngHeaderFacts facts;
  if (dst == nullptr || src == nullptr || dst_width < 0 ||
      !zv::codecs::png_header_facts(reader, info, &facts)) {
    return 0;
  }
  const int64_t w = facts.width;
  int64_t acc = w / 2;
  int32_t k = 0;
  for (int64_t x = 0; x < w && k < dst_width; ++x) {
    const int64_t v = acc - x * dst_width;
    if (v >= 0 && v < dst_width) {
      zv::codecs::copy_pixel(dst, k++, src, x);
      acc += w;
    }
  }
  zv::codecs::finish_pixels(reader, info, facts, dst, k);
  return 1;
}

int32_t substituteTranspColorSampleSize(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                        const uint8_t* src, int32_t dst_width, int32_t step) {
  PngHeaderFacts facts;
  if (dst == nullptr || src == nullptr || step < 1 ||
      !zv::codecs::png_header_facts(reader, info, &facts)) {
    return 0;
  }
  int32_t k = 0;
  for (int64_t x = zv::codecs::sample_offset(facts.width, step); x < facts.width && k < dst_width;
       x += step) {
    zv::codecs::copy_pixel(dst, k++, src, x);
  }
  zv::codecs::finish_pixels(reader, info, facts, dst, k);
  return 1;
}

int32_t substituteTranspColor_SampleSizeCrop(ZpngReader reader, ZpngInfo info, uint8_t* dst,
                                             const uint8_t* src, int32_t x, int32_t crop_width,
                                             int32_t step) {
  PngHeaderFacts facts;
  if (dst == nullptr || src == nullptr || step < 1 || x < 0 || crop_width < 0 ||
      !zv::codecs::png_header_facts(reader, info, &facts)) {
    return 0;
  }
  int64_t end = static_cast<int64_t>(x) + crop_width;
  if (end > facts.width) end = facts.width;
  end -= end % step;
  const int32_t cap = crop_width / step;
  int32_t k = 0;
  for (int64_t c = x + zv::codecs::sample_offset(facts.width, step); c < end && k < cap; c += step) {
    zv::codecs::copy_pixel(dst, k++, src, c);
  }
  zv::codecs::finish_pixels(reader, info, facts, dst, k);
  return 1;
}

}  // extern "C"
