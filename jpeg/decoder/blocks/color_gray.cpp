// Gray colour stage: the drivers (the accumulation of color_accumulate.h
// with every field holding the gray sample), the 1:1 writer and the packed
// writer.
//
// The 32-bit formats follow the pixel step of the output geometry, as
// RGB565 does, so rotated output stays inside the caller's buffer. Formats
// 5, 14 and 15 are laid out as the YCbCr 1:1 writer lays them out, with
// neutral chroma.
#include "jpeg/decoder/blocks/color_gray.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_accumulate.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/blocks/row_layouts.h"

using namespace zv::jpeg;

namespace {

constexpr uint8_t kNeutralChroma = 128;

// The region's left edge with the bits outside an alignment mask cleared, so never to the right of
// region.x. The mask comes from sample_size when region_level isn't kRegionPlain, else from
// col_align_code if the region's flag is set. Without either, or without dec_info, the row starts
// at column 0.
uint32_t gray_start_column(const KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  if (info == nullptr) return 0;
  const uint32_t x = static_cast<uint32_t>(info->region.x);
  if (state->region_level != kRegionPlain) {
    return column_align_mask(static_cast<uint32_t>(info->sample_size)) & x;
  }
  if (info->region.flag != 0) return column_align_mask(state->col_align_code) & x;
  return 0;
}

}  // namespace

// Writes one unscaled gray row in the output format, moves the row pointers on and counts the row.
// The caller passes a row already moved by span_col_offset; the region's start column is added
// here, so callers must not add it too.
void KIVOJ_GrayWriteOutput1to1(KIVOJ_DecoderInfo* state, const uint8_t* row, uint32_t n) {
  const uint32_t format = state->output_format;
  const bool odd_x = state->dec_info != nullptr && (state->dec_info->region.x & 1) != 0;
  const bool shifted = format == ZV_COLOR_YUV420 || format == ZV_COLOR_GRAY || format == ZV_COLOR_NV21 ||
                       format == ZV_COLOR_NV12;
  // For the four shifted formats an odd region.x moves the start one sample right: if the mask
  // turns 5 into 4, the extra 1 gives 5 again.
  const uint8_t* g = row + gray_start_column(state) + ((shifted && odd_x) ? 1 : 0);
  // Parity follows the rows written, not the source rows, so the formats that store chroma on
  // alternate rows begin with chroma on output row 0.
  const bool even = (state->output_rows_written & 1u) == 0;
  const int64_t s = state->row_stride;
  const int64_t c = state->canvas_width;
  // Clipping takes n by address, so it has to come before pairs is derived. A refused row returns
  // uncounted and leaves the chroma parity as it was.
  if (!clip_to_written_window(state, &n)) return;
  const uint32_t pairs = (n + 1) / 2;
  uint8_t* out = state->output_row;
  // A layout the output geometry did not place (no plane pointers) is not
  // written; format 4 has no placement of its own.
  const bool planar = format == ZV_COLOR_YUV420 || format == ZV_COLOR_YUV422 || format == ZV_COLOR_YUV440 ||
                      format == ZV_COLOR_YUV444;
  const bool semi_planar = format == ZV_COLOR_NV21 || format == ZV_COLOR_NV12;
  if (out == nullptr || ((planar || semi_planar) && state->first_chroma == nullptr) ||
      (planar && state->second_chroma == nullptr)) {
    // A row with nowhere to go still counts as written.
    ++state->output_rows_written;
    return;
  }

  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT: {
      const int64_t step = 2 * static_cast<int64_t>(state->pixel_step);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = g[i];
        // Gray 200 gives fields 25, 50 and 25, so p is 0xCE59, stored as 0x59 then 0xCE whatever
        // the host's byte order.
        const uint16_t p = static_cast<uint16_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3));
        uint8_t* px = advance_output(out, step * i);
        px[0] = static_cast<uint8_t>(p & 0xFF);
        px[1] = static_cast<uint8_t>(p >> 8);
      }
      state->output_row = advance_output(out, s);
      break;
    }
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888: {
      const int64_t step = state->pixel_step;
      const int alpha = format == ZV_COLOR_ARGB8888 ? 0 : 3;
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* px = advance_output(out, step * i);
        // Equal colour bytes make the channel order irrelevant; only the position of the alpha
        // byte differs between these formats, and it is overwritten next.
        px[0] = px[1] = px[2] = px[3] = g[i];
        px[alpha] = 0xFF;
      }
      state->output_row = advance_output(out, s);
      break;
    }
    case ZV_COLOR_YUV420:
    case ZV_COLOR_YUV422:
    case ZV_COLOR_YUV440:
    case ZV_COLOR_YUV444: {
      const bool half_width = format == ZV_COLOR_YUV420 || format == ZV_COLOR_YUV422;
      const bool every_row = format == ZV_COLOR_YUV422 || format == ZV_COLOR_YUV444;
      const int64_t pitch = format == ZV_COLOR_YUV420 ? s : c;
      copy_samples(out, g, n);
      // YUV420 and YUV440 fill chroma on even output rows only, and their chroma pointers stay put
      // on odd ones.
      if (every_row || even) {
        const size_t chroma = half_width ? pairs : n;
        // Rounded up like pairs: a pitch of 5 gives a chroma pitch of 3.
        const int64_t chroma_pitch = half_width ? (pitch + 1) >> 1 : pitch;
        std::memset(state->first_chroma, kNeutralChroma, chroma);
        std::memset(state->second_chroma, kNeutralChroma, chroma);
        state->first_chroma = advance_output(state->first_chroma, chroma_pitch);
        state->second_chroma = advance_output(state->second_chroma, chroma_pitch);
      }
      state->output_row = advance_output(out, pitch);
      break;
    }
    case ZV_COLOR_GRAY:
      copy_samples(out, g, n);
      state->output_row = advance_output(out, c);
      break;
    case ZV_COLOR_YUYV:
      for (uint32_t i = 0; i < n; i += 2) {
        out[2 * i] = g[i];
        out[2 * i + 1] = kNeutralChroma;
        // An odd width repeats its last sample to complete the pair, so 5 pixels fill 12 bytes.
        // The row advance below rounds an odd canvas width up the same way: 5 also gives 12.
        out[2 * i + 2] = i + 1 < n ? g[i + 1] : g[i];
        out[2 * i + 3] = kNeutralChroma;
      }
      state->output_row = advance_output(out, 2 * c + 2 * (c & 1));
      state->first_chroma = advance_output(state->output_row, 1);
      state->second_chroma = advance_output(state->output_row, 3);
      break;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      copy_samples(out, g, n);
      if (even) {
        // Both chroma components are neutral, so one fill of 2 * pairs bytes serves either
        // interleaving order. The advance is rounded up to even to keep pairs whole.
        std::memset(state->first_chroma, kNeutralChroma, 2 * static_cast<size_t>(pairs));
        state->first_chroma = advance_output(state->first_chroma, (s + 1) & ~static_cast<int64_t>(1));
      }
      state->output_row = advance_output(out, s);
      break;
    default:
      break;
  }
  ++state->output_rows_written;
}

namespace {

// Puts the sample in all three fields. Four samples add up to at most 4 * 255 = 1020, which fits
// in 10 bits, so no field carries into the next.
struct GrayPack {
  const uint8_t* g;
  uint32_t operator()(uint32_t x) const { return pack_once(g[x], g[x], g[x]); }
};

// The gray row at the upsampler's current index, or null.
const uint8_t* current_row(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_Upsampler* up = state->upsample;
  if (up == nullptr || up->color_rows[0] == nullptr) return nullptr;
  return up->color_rows[0][up->group_row_index];
}

}  // namespace

// Full-image driver for 1:1 output and reductions. One call uses up the source row, so the pending
// flag is cleared on every path.
void KIVOJ_DoGrayConvert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/, uint32_t rows) {
  const uint8_t* g = current_row(state);
  if (state->keep_decoder == 0 && rows >= 1 && g != nullptr) {
    const uint32_t x = state->span_col_offset;
    const AccumSpan s = written_span(state);
    if (state->same_size != 0) {
      KIVOJ_GrayWriteOutput1to1(state, g + x, state->scaled_width);
    } else if (reduction_span_ready(state, s)) {
      reduce_row(state, GrayPack{g + x}, s, PackedFlush{state, KIVOJ_GrayWriteOutput, s.w, false});
    }
    // reduce_row picks its action from this counter and doesn't advance it, so it moves only
    // afterwards, and also for rows that complete no output. Reducing 4 rows to 2, row 0 adds
    // first points and row 1 adds second points and flushes.
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

// Region variant: 1:1 rows are chosen by source row, reduced ones at flush time. Rows above the
// window still go through the accumulators, which keeps their indexes in step with the counter.
void KIVOJ_DoGrayConvert_Partial(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                                 uint32_t rows) {
  const DecInfo* info = state->dec_info;
  const uint8_t* g = current_row(state);
  if (rows >= 1 && info != nullptr && g != nullptr) {
    const uint32_t x = state->span_col_offset;
    if (state->same_size != 0) {
      const int64_t top = info->region.y;
      const int64_t bottom = top + info->region.height;
      // The bottom is exclusive: top 10 and height 4 take rows 10 to 13. The width test keeps a
      // negative value out of the unsigned cast.
      if (top <= state->current_row && state->current_row < bottom && info->region.width > 0) {
        KIVOJ_GrayWriteOutput1to1(state, g + x, static_cast<uint32_t>(info->region.width));
      }
    } else {
      // The window's rows begin at its aligned left edge.
      const AccumSpan s = written_span(state);
      if (reduction_span_ready(state, s)) {
        reduce_row(state, GrayPack{g + x + ycc_column_offset(state)}, s,
                   PackedFlush{state, KIVOJ_GrayWriteOutput, state->output_width, true});
      }
    }
    ++state->color_row_counter;
  }
  state->color_pass_pending = 0;
}

void KIVOJ_DoGrayUpscaleConvert(KIVOJ_DecoderInfo* state, uint8_t** /*output_rows*/,
                                uint32_t rows) {
  const uint8_t* g = current_row(state);
  const AccumSpan s{state->scaled_height, state->output_height, state->scaled_width,
                    state->output_width};
  // Clearing the flag here ends the upsampler's repeat calls for a row that can't be used.
  if (rows < 1 || g == nullptr || s.H == 0 || s.W == 0 || s.w == 0 || !accumulators_ready(state)) {
    state->color_pass_pending = 0;
    return;
  }
  // upscale_step advances the row counter and decides whether the pass stays pending, so neither
  // is touched here.
  upscale_step(state, GrayPack{g}, s, PackedFlush{state, KIVOJ_GrayWriteOutput, s.w, false});
}

// Flush target of the accumulating drivers. Gray output needs just one of the three equal fields;
// other formats go through the shared layout writer as RGB.
void KIVOJ_GrayWriteOutput(KIVOJ_DecoderInfo* state, const uint32_t* packed, uint32_t n) {
  if (state->output_format == ZV_COLOR_GRAY) {
    uint8_t* out = state->output_row;
    if (out != nullptr && clip_to_written_window(state, &n)) {
      for (uint32_t i = 0; i < n; ++i) out[i] = high_mean(packed[i]);
      state->output_row = advance_output(out, state->canvas_width);
      ++state->output_rows_written;
    } else if (out == nullptr) {
      // A null output still counts the row, while a row refused by clipping neither counts nor
      // moves the pointer.
      ++state->output_rows_written;
    }
    return;
  }
  // A gray pixel through the RGB-to-YCbCr formula gives Y = g and neutral
  // chroma exactly.
  const RgbSource<PackedRgbPixels> src{{packed, 0, n != 0 ? n - 1 : 0}};
  write_layout(state, src, n, state->pixel_step);
}
