// The fast 1:1 writers: one RGB body and one YUV body, specialised by chroma
// sampling and by output layout.
//
// Rows of a two-row call (r = current row, window rows [y, y + h)): when
// r < y only row r + 1 is written, as the window's first row; else when
// r + 1 = y + h only row r; otherwise both, row r + 1 one row stride below
// row r.
#include "jpeg/decoder/blocks/fast_writers.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "jpeg/decoder/blocks/upsample.h"
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"

using namespace zv::jpeg;

namespace {

// Turns decoded luma and chroma rows into output pixels or YUV planes, one or two rows per call.
// install_fast_writer picks a member from a table by chroma sampling and output format; each
// member is a thin wrapper over write_rgb or write_yuv. Both bodies ask window_of which rows of
// the call lie inside the region, store those, then move the output pointers and row count held in
// the decoder state. The next call continues from that state, so calls must come in row order. RGB
// pixels go through convert, while YUV output copies luma and leaves chroma to write_chroma.
enum class Sampling { k420, k422H, k422V, k444 };

// Also decides whether a column is halved before it indexes the chroma rows; 4:2:0 is the one
// sampling for which this and two_rows both hold.
constexpr bool half_width(Sampling s) { return s == Sampling::k420 || s == Sampling::k422H; }
constexpr bool two_rows(Sampling s) { return s == Sampling::k420 || s == Sampling::k422V; }

// Tells which of the two luma rows handed to a call fall inside the window. kSingle is for writers
// that take one row per call, where no edge test is made.
enum class RowCase { kBoth, kTopEdge, kBottomEdge, kSingle };

struct Window {
  uint32_t a;      // luma sample of window column 0
  // Used by write_yuv alone to shift its start; the RGB writers handle an odd start column inside
  // convert.
  bool odd_x;
  // Parity of the first window row, which decides whether the bottom-edge row of a pair writer
  // still owes a chroma row.
  bool odd_y;
  RowCase rows;
};

Window window_of(const KIVOJ_DecoderInfo* state, bool pairs) {
  // Without frame info the window starts at 0,0 and has no bottom, so pair calls come out as kBoth
  // for any non-negative current row.
  const DecInfo* info = state->dec_info;
  const int64_t x = info != nullptr ? info->region.x : 0;
  const int64_t y = info != nullptr && info->region.y > 0 ? info->region.y : 0;
  // A height of zero or less means no lower limit; INT64_MAX then never equals r + 1, and the
  // bottom edge is not reported.
  const int64_t bottom = info != nullptr && info->region.height > 0 ? y + info->region.height
                                                                    : INT64_MAX;
  Window w{ycc_column_offset(state), (x & 1) != 0, (y & 1) != 0, RowCase::kSingle};
  if (pairs) {
    const int64_t r = state->current_row;
    // With y = 5 and height 4, bottom is 9: r = 4 gives kTopEdge (row 5 only), r = 6 gives kBoth
    // (rows 6 and 7), r = 8 gives kBottomEdge (row 8 only). The top test comes first, so a window
    // of just row 5 is still taken from luma1.
    w.rows = r < y ? RowCase::kTopEdge : (r + 1 == bottom ? RowCase::kBottomEdge : RowCase::kBoth);
  }
  return w;
}

// The luma rows a call writes: `first` at the output row, `second` (or
// null) one row stride below.
struct LumaRows {
  const uint8_t* first;
  const uint8_t* second;
};

LumaRows luma_rows(RowCase rows, const uint8_t* luma0, const uint8_t* luma1) {
  // For a top edge the second luma row becomes the first output row. A null second row is the
  // signal, all the way down to the kernels, that one row is to be written.
  switch (rows) {
    case RowCase::kBoth: return {luma0, luma1};
    case RowCase::kTopEdge: return {luma1, nullptr};
    default: return {luma0, nullptr};
  }
}

// A halved row holds one sample for two columns, so columns 4 and 5 both read sample 2.
uint32_t chroma_index(bool half, uint32_t column) { return half ? column >> 1 : column; }

// ---- RGB565, RGBA8888, BGRA8888 -------------------------------------------

enum class Out { kRgb565, kRgbx, kBgrx };

// Being constexpr, the result can serve as the template argument of ycc_store_pixel and as a
// kernel table index.
constexpr YccLayout layout_of(Out o) {
  return o == Out::kRgb565 ? YccLayout::kRgb565
                           : (o == Out::kRgbx ? YccLayout::kRgbx : YccLayout::kBgrx);
}

// n pixels from luma column x of the rows, stored from out0 (and out1).
template <bool kHalf, Out O>
void convert(const KIVOJ_DecoderInfo* state, uint32_t n, uint32_t x, const LumaRows& rows,
             const uint8_t* cb, const uint8_t* cr, uint8_t* out0, uint8_t* out1) {
  // The caller must pass a non-zero n: the odd-column step below decrements it before testing, and
  // zero would wrap round.
  constexpr YccLayout L = layout_of(O);
  // Pixel step in bytes between neighbouring pixels of a row.
  const ptrdiff_t pitch = O == Out::kRgb565 ? 2 * static_cast<ptrdiff_t>(state->pixel_step) : 4;
  // A half-width row that starts on an odd column: its first pixel stands
  // alone, the rest start on a pair.
  if (kHalf && (x & 1) != 0) {
    // For x = 3 and n = 4, pixel 3 takes chroma sample 1 here, and the remaining three pixels
    // start at x = 4 with sample 2. Without this step the kernels, which pair pixels from their
    // first one, would pair columns 3 and 4.
    const YccChroma c = ycc_chroma(cb[x >> 1], cr[x >> 1]);
    ycc_store_pixel<L>(out0, rows.first[x], c);
    if (rows.second != nullptr) ycc_store_pixel<L>(out1, rows.second[x], c);
    if (--n == 0) return;
    ++x;
    // The pitch is signed, so RGB565 with a pixel step of -1 moves two bytes back and the kernel
    // carries on leftwards from the next pixel.
    out0 += pitch;
    if (rows.second != nullptr) out1 += pitch;
  }
  const uint8_t* y0 = rows.first + x;
  // Null has to stay null here, since adding x to it would hide the one-row case from the kernels.
  const uint8_t* y1 = rows.second != nullptr ? rows.second + x : nullptr;
  const uint8_t* u = cb + chroma_index(kHalf, x);
  const uint8_t* v = cr + chroma_index(kHalf, x);
  if constexpr (O == Out::kRgb565) {
    // The kernel takes one or two rows in a single call, so the colour terms of a chroma sample
    // are computed once for both luma rows.
    const FastWriterKernels& k = fast_kernels_of(state);
    (kHalf ? k.rgb565_half : k.rgb565_full)(n, y0, y1, u, v, out0, out1, state->pixel_step);
  } else {
    const YccRgbKernels& k = ycc_rgb_of(state);
    const int l = static_cast<int>(L);
    // The 4-byte kernels take arrays of row pointers per component, so each row is wrapped in a
    // one-element array. The casts only fit the const rows to that parameter type.
    uint8_t* const in_y0[1] = {const_cast<uint8_t*>(y0)};
    uint8_t* const in_u[1] = {const_cast<uint8_t*>(u)};
    uint8_t* const in_v[1] = {const_cast<uint8_t*>(v)};
    uint8_t* const* const input[3] = {in_y0, in_u, in_v};
    uint8_t* const first_out[1] = {out0};
    // Two rows over half-width chroma go to the combined kernel, with the second luma row as a
    // fourth input after Y, Cb and Cr.
    if (y1 != nullptr && kHalf) {
      uint8_t* const in_y1[1] = {const_cast<uint8_t*>(y1)};
      uint8_t* const* const pair_input[4] = {in_y0, in_u, in_v, in_y1};
      uint8_t* const pair_out[2] = {out0, out1};
      k.h2v2[l](n, pair_input, pair_out);
      return;
    }
    // What remains is a single row, or two rows over full-width chroma (4:2:2 halved vertically).
    // The latter runs the plain kernel twice, with the same chroma rows and a different luma row.
    const YccRowsFn row = kHalf ? k.h2v1[l] : k.plain[l];
    row(n, input, 0, first_out, 1);
    if (y1 != nullptr) {
      uint8_t* const in_y1[1] = {const_cast<uint8_t*>(y1)};
      uint8_t* const* const second_input[3] = {in_y1, in_u, in_v};
      uint8_t* const second_out[1] = {out1};
      row(n, second_input, 0, second_out, 1);
    }
  }
}

// Resolves the window, converts the rows inside it, then moves the output pointer and the row
// count. The two are worked out separately because they can differ from the number of rows stored.
template <Sampling S, Out O>
void write_rgb(KIVOJ_DecoderInfo* state, const uint8_t* luma0, const uint8_t* luma1,
               const uint8_t* cb, const uint8_t* cr, uint32_t width) {
  constexpr bool kPairs = two_rows(S);
  const Window win = window_of(state, kPairs);
  const LumaRows rows = luma_rows(win.rows, luma0, luma1);
  // Rows counted and strides moved: one-row writers 1 and 1; RGB565 pairs
  // always 2, moving one stride after a top-edge row; 4-byte pairs as many
  // as they write.
  const bool both = win.rows == RowCase::kBoth;
  const uint32_t counted = !kPairs ? 1 : (O == Out::kRgb565 || both ? 2 : 1);
  // An RGB565 pair at the bottom edge stores one row yet moves two strides and counts two; the
  // same call for a 4-byte layout moves one stride and counts one.
  const int64_t strides = !kPairs ? 1
                          : O == Out::kRgb565 ? (win.rows == RowCase::kTopEdge ? 1 : 2)
                                              : (both ? 2 : 1);
  uint8_t* out = state->output_row;
  const int64_t stride = state->row_stride;
  // With no output pointer nothing is stored or moved, but the rows are still counted below. A
  // width of zero skips the conversion and still moves the pointer.
  if (out != nullptr) {
    if (width != 0) {
      // Worked out only when a second row is written, so out1 is null exactly when rows.second is.
      uint8_t* out1 = rows.second != nullptr ? advance_output(out, stride) : nullptr;
      convert<half_width(S), O>(state, width, win.a, rows, cb, cr, out, out1);
    }
    state->output_row = advance_output(out, strides * stride);
  }
  state->output_rows_written += counted;
}

// ---- YUV layouts 2, 18, 19 -----------------------------------------------

// One chroma row of the window from chroma starting at `from`.
template <Sampling S>
void write_chroma(KIVOJ_DecoderInfo* state, uint32_t width, uint32_t from, const uint8_t* cb,
                  const uint8_t* cr) {
  const FastWriterKernels& k = fast_kernels_of(state);
  const int64_t stride = state->row_stride;
  // Rounds up so that an odd width keeps its last column: 5 luma samples give 3 chroma samples.
  const uint32_t pairs = (width + 1) / 2;
  if (state->output_format == ZV_COLOR_YUV420) {
    uint8_t* u = state->first_chroma;
    uint8_t* v = state->second_chroma;
    // Chroma already halved in width is copied as stored. Full-width rows are reduced here: 4:4:4
    // averages neighbours, so 10 and 13 give 11, while vertically halved 4:2:2 keeps the even
    // samples.
    if constexpr (half_width(S)) {
      copy_samples(u, cb + from, pairs);
      copy_samples(v, cr + from, pairs);
    } else if constexpr (S == Sampling::k444) {
      k.average(width, cb + from, u);
      k.average(width, cr + from, v);
    } else {
      k.thin(width, cb + from, u);
      k.thin(width, cr + from, v);
    }
    // Each chroma plane has half the luma stride, rounded up: a stride of 101 moves the plane by
    // 51.
    state->first_chroma = advance_output(u, (stride + 1) / 2);
    state->second_chroma = advance_output(v, (stride + 1) / 2);
  } else {
    // NV21 stores Cr before Cb in each pair and NV12 the reverse, so swapping the two sources is
    // enough to serve both with the same kernels.
    const bool cr_first = state->output_format == ZV_COLOR_NV21;
    const uint8_t* a = (cr_first ? cr : cb) + from;
    const uint8_t* b = (cr_first ? cb : cr) + from;
    uint8_t* c = state->first_chroma;
    if constexpr (half_width(S)) {
      k.interleave(pairs, a, b, c);
    } else {
      // Full-width chroma keeps the even sample of each component here, for 4:4:4 too, which the
      // planar layout averages instead.
      k.thin_pairs(width, a, b, c);
    }
    // The interleaved plane moves by the luma stride rounded up to even, 101 to 102, so that a row
    // holds whole pairs.
    state->first_chroma = advance_output(c, (stride + 1) & ~static_cast<int64_t>(1));
  }
}

// Copies luma unconverted and writes a chroma row for every second output row. Output rows, not
// source rows, decide the pairing, so a window starting on an odd row still gets chroma with its
// first row.
template <Sampling S>
void write_yuv(KIVOJ_DecoderInfo* state, const uint8_t* luma0, const uint8_t* luma1,
               const uint8_t* cb, const uint8_t* cr, uint32_t width) {
  constexpr bool kPairs = two_rows(S);
  constexpr uint32_t kRows = kPairs ? 2 : 1;
  const uint32_t format = state->output_format;
  const bool planar = format == ZV_COLOR_YUV420;
  const bool yuv = planar || format == ZV_COLOR_NV21 || format == ZV_COLOR_NV12;
  uint8_t* out = state->output_row;
  const int64_t stride = state->row_stride;
  // A YUV layout that lacks a plane leaves its pointers alone, while any other format still moves
  // the output pointer by the rows of the call.
  if (!yuv || out == nullptr || state->first_chroma == nullptr ||
      (planar && state->second_chroma == nullptr)) {
    // Nothing to write in this layout: the rows are only counted.
    if (out != nullptr && !yuv) state->output_row = advance_output(out, kRows * stride);
    state->output_rows_written += kRows;
    return;
  }
  const Window win = window_of(state, kPairs);
  // With a = 5 and an odd region x, luma is copied from sample 6.
  const uint32_t s = win.a + (win.odd_x ? 1 : 0);
  // Halved chroma widths start at the sample covering column a, full ones
  // at s.
  const uint32_t chroma_from = half_width(S) ? win.a >> 1 : s;
  bool chroma = true;
  int64_t advance = stride;
  if constexpr (kPairs) {
    const LumaRows rows = luma_rows(win.rows, luma0, luma1);
    copy_samples(out, rows.first + s, width);
    if (rows.second != nullptr) copy_samples(advance_output(out, stride), rows.second + s, width);
    // An odd top edge pairs window rows (2k - 1, 2k): its bottom-edge row
    // carries no chroma of its own.
    chroma = !(win.odd_y && win.rows == RowCase::kBottomEdge);
    // A top-edge call stored one row, so the next pair must start one stride on; moving two would
    // leave a gap.
    if (win.rows != RowCase::kTopEdge) advance = 2 * stride;
  } else {
    copy_samples(out, luma0 + s, width);
    // One-row writers emit chroma with output rows 0, 2, 4 and so on, which is why this must read
    // the count before it is raised below.
    chroma = (state->output_rows_written & 1) == 0;
  }
  if (chroma) write_chroma<S>(state, width, chroma_from, cb, cr);
  state->output_row = advance_output(out, advance);
  state->output_rows_written += kRows;
}

}  // namespace

// A body with two template arguments must be passed in parentheses, as its comma would otherwise
// split the macro argument.
#define ZV_DEFINE_FAST_WRITER(name, body)                                                      \
  void name(KIVOJ_DecoderInfo* state, const uint8_t* luma0, const uint8_t* luma1,              \
            const uint8_t* cb, const uint8_t* cr, uint32_t width) {                            \
    body(state, luma0, luma1, cb, cr, width);                                                  \
  }

ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420, write_yuv<Sampling::k420>)
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGB565,
                      (write_rgb<Sampling::k420, Out::kRgb565>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888,
                      (write_rgb<Sampling::k420, Out::kRgbx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888,
                      (write_rgb<Sampling::k420, Out::kBgrx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1, write_yuv<Sampling::k422H>)
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565,
                      (write_rgb<Sampling::k422H, Out::kRgb565>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888,
                      (write_rgb<Sampling::k422H, Out::kRgbx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888,
                      (write_rgb<Sampling::k422H, Out::kBgrx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2, write_yuv<Sampling::k422V>)
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565,
                      (write_rgb<Sampling::k422V, Out::kRgb565>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888,
                      (write_rgb<Sampling::k422V, Out::kRgbx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888,
                      (write_rgb<Sampling::k422V, Out::kBgrx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444, write_yuv<Sampling::k444>)
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGB565,
                      (write_rgb<Sampling::k444, Out::kRgb565>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888,
                      (write_rgb<Sampling::k444, Out::kRgbx>))
ZV_DEFINE_FAST_WRITER(KIVOJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888,
                      (write_rgb<Sampling::k444, Out::kBgrx>))

#undef ZV_DEFINE_FAST_WRITER

// The crop re-encode consumes the rows without pixel output.
void KIVOJ_YcbcrWriteOutput1to1_NULL(KIVOJ_DecoderInfo*, const uint8_t*, const uint8_t*,
                                     const uint8_t*, const uint8_t*, uint32_t) {}

namespace zv::jpeg {
namespace {

// Writers by kind (rows 1..4) and output format (0, 7, 8, any other).
const KIVOJ_FastWriterFn* writer_table(uint32_t kind) {
  // The column order must match the format mapping in install_fast_writer: RGB565, RGBA8888,
  // BGRA8888, then the YUV member.
  static const KIVOJ_FastWriterFn k420[4] = {
      KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGB565, KIVOJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV420};
  static const KIVOJ_FastWriterFn k422h[4] = {KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H2V1};
  static const KIVOJ_FastWriterFn k422v[4] = {KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888,
                                              KIVOJ_YcbcrWriteOutput1to1_YUV422_H1V2};
  static const KIVOJ_FastWriterFn k444[4] = {
      KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGB565, KIVOJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888,
      KIVOJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888, KIVOJ_YcbcrWriteOutput1to1_YUV444};
  // Any kind not listed falls to the 4:4:4 members.
  switch (kind) {
    case kWriter420: return k420;
    case kWriter422H: return k422h;
    case kWriter422V: return k422v;
    default: return k444;
  }
}

}  // namespace

void install_fast_writer(KIVOJ_DecoderInfo* state, uint32_t kind) {
  // Clears the slot and the row count together, so no stale writer stays behind with a row count
  // that does not fit it.
  if (kind == kWriterNone) {
    if (state->color_stage != nullptr) state->color_stage->fast_writer = nullptr;
    state->fast_rows_per_call = 0;
    state->fast_writer_kind = kWriterNone;
    return;
  }
  // Comes after the kWriterNone test, so that "no writer" is kept, and before the table lookup, so
  // that writer, rows per call and recorded kind all agree.
  if (state->scale_code >= kScaleFirstDc) kind = kWriter444;
  const uint32_t format = state->output_format;
  const int column = format == ZV_COLOR_RGB565 ? 0 : format == ZV_COLOR_RGBA8888 ? 1
                     : format == ZV_COLOR_BGRA8888 ? 2 : 3;
  // Without a colour stage there is no slot to fill, but the rows per call and the kind are still
  // recorded.
  if (state->color_stage != nullptr) state->color_stage->fast_writer = writer_table(kind)[column];
  state->fast_rows_per_call = (kind == kWriter420 || kind == kWriter422V) ? 2 : 1;
  state->fast_writer_kind = kind;
}

}  // namespace zv::jpeg

void ycc_rgb_convert_internal(uint32_t count, const uint8_t* table, uint8_t* const* const* input,
                              uint32_t input_row, uint8_t* const* output, int rows) {
  // Only the outer pointers are tested; the row pointers must be valid for all the rows asked for.
  // Each output row needs 4 x count bytes.
  if (table == nullptr || input == nullptr || input[0] == nullptr || output == nullptr) return;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* in = input[0][input_row + static_cast<uint32_t>(r)];
    uint8_t* out = output[r];
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t t = table[in[i]];
      out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = t;
      out[4 * i + 3] = 0xFF;
    }
  }
}
