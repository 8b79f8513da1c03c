// Output geometry: size by fit mode, IDCT scale, one-pass mode, block sizes,
// the written window and the placement of the first output pixel.
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/output_geometry.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/engine/decompress_tables.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/int_math.h"
#include "platform/android_log.h"

using namespace zv::jpeg;

namespace {

constexpr uint32_t kMaxScaleCode = 6;
constexpr uint32_t kDefaultBlockSize = 8;
constexpr uint32_t kSmallScaleLimit = 64;  // the 1/16..1/64 tests need more than this

// ceil(a x b / c) as (c + a x b - 1) / c.
uint32_t ceil_mul_div(uint64_t a, uint64_t b, uint64_t c) {
  return static_cast<uint32_t>((c + a * b - 1) / c);
}

bool is_rotated_quarter(uint32_t rotation) {
  return rotation == kDecOptRotate90 || rotation == kDecOptRotate270;
}

void swap_request(KIVOJ_OutputRequest* request) {
  const uint32_t width = request->requested_width;
  request->requested_width = request->requested_height;
  request->requested_height = width;
}

// Pointer arithmetic on the caller's address without assuming it is non-null.
uint8_t* advance(uint8_t* pointer, uint64_t offset) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(pointer) +
                                    static_cast<uintptr_t>(offset));
}

// The size decisions of one decode, from the request to the written window.
struct SizePlan {
  // What the decision starts from.
  uint32_t W = 0, H = 0;          // image
  uint32_t nf = 0;                // frame components
  bool progressive = false;
  bool region = false;            // the clone rules
  uint32_t rotation = 0;          // kDecOptRotation* bits
  uint32_t fit = 0;               // kFit*
  uint32_t sample = 0;            // the record's sample size, 0 none
  uint32_t rw0 = 0, rh0 = 0;      // the request as given
  // What it decides.
  uint32_t w0 = 0, h0 = 0;        // preliminary output
  uint32_t RW = 0, RH = 0;        // the request after the rotation swap
  uint32_t w = 0, h = 0;          // output
  uint32_t same = 0;              // output equals the scaled size
  uint32_t s = kScaleFull;        // scale code
  uint32_t m = 1;                 // scale multiplier
  uint32_t sw = 0, sh = 0;        // scaled size
  uint32_t one_pass = 0;
};

// The canvas is the request; the preliminary output is the request at the
// record's sample size, or the request capped by the image. The request is
// swapped for a quarter turn. False for a zero request with a sample size.
bool preliminary_size(const DecInfo* info, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                      SizePlan& p) {
  state->canvas_width = p.rw0;
  state->canvas_height = p.rh0;
  state->rotation = p.rotation;
  if (p.sample != 0) {
    // A zero request would leave a zero canvas for a window of at least 1 x 1.
    if (p.rw0 == 0 || p.rh0 == 0) return refuse_at("choose_output_geometry", __LINE__);
    if (info->mode == kDecModeIterative && info->image_width >= 0 && info->image_height >= 0 &&
        static_cast<uint32_t>(info->image_width) <= p.rw0 &&
        static_cast<uint32_t>(info->image_height) <= p.rh0) {
      request->requested_width = static_cast<uint32_t>(info->image_width);
      request->requested_height = static_cast<uint32_t>(info->image_height);
    }
    p.w0 = request->requested_width;
    p.h0 = request->requested_height;
    if (p.w0 == 0) p.w0 = trunc_u32(static_cast<double>(p.W) / p.sample + 0.5);
    if (p.h0 == 0) p.h0 = trunc_u32(static_cast<double>(p.H) / p.sample + 0.5);
    if (!(p.rw0 > p.h0 && p.rh0 > p.w0) && is_rotated_quarter(p.rotation)) swap_request(request);
  } else {
    p.w0 = (p.rw0 == 0 || p.rw0 > p.W) ? p.W : p.rw0;
    p.h0 = (p.rh0 == 0 || p.rh0 > p.H) ? p.H : p.rh0;
    if (is_rotated_quarter(p.rotation)) swap_request(request);
  }
  p.RW = request->requested_width;
  p.RH = request->requested_height;
  return true;
}

// The output size by fit mode. False when the request holds the whole image
// (no reduction: the scale stays full).
bool aspect_fit(SizePlan& p) {
  const uint32_t W = p.W, H = p.H, RW = p.RW, RH = p.RH;
  if (RW >= W && RH >= H) {
    if (p.fit == kFitStretch) {
      p.w = RW;
      p.h = RH;
      p.same = (RW == W && RH == H) ? 1 : 0;
    } else {
      p.w = p.w0;
      p.h = p.h0;
      p.same = 1;
    }
    return false;
  }
  const bool region = p.region;
  const auto derived = [region](uint64_t a, uint64_t b, uint64_t c) {
    return region ? static_cast<uint32_t>(a * b / c) : ceil_mul_div(a, b, c);
  };
  uint32_t w = 0;
  uint32_t h = 0;
  if (RW <= W && RH <= H &&
      (RH == static_cast<uint64_t>(RW) * H / W || RW == static_cast<uint64_t>(RH) * W / H)) {
    w = RW;
    h = RH;
  } else if (p.fit == kFitStretch) {
    w = RW;
    h = RH;
  } else {
    if (RW < W) {
      w = RW;
      h = derived(RW, H, W);
    } else {
      w = p.w0;
      h = p.h0;
    }
    if (p.fit == kFitCover) {
      if (h < RH) {
        w = derived(RH, W, H);
        h = RH;
      }
      if (w > W || h > H) {
        w = W;
        h = H;
      }
    } else if (h > RH) {
      w = derived(RH, W, H);
      h = RH;
    }
  }
  p.w = w == 0 ? 1 : w;
  p.h = h == 0 ? 1 : h;
  return true;
}

// The smallest scale whose rounded size still covers the output along the
// dimension that limits the reduction; 1/16 to 1/64 only past 64 samples.
uint32_t scale_code_for(const SizePlan& p) {
  const bool width_driven = static_cast<uint64_t>(p.h) * p.W <= static_cast<uint64_t>(p.w) * p.H;
  const uint32_t v = width_driven ? p.w : p.h;
  const uint32_t D = width_driven ? p.W : p.H;
  const bool try_small = width_driven ? p.w > kSmallScaleLimit : p.H > kSmallScaleLimit;
  const auto covers = [v, D](uint32_t code) {
    return v <= trunc_u32(0.5 + D / static_cast<double>(1u << code));
  };
  if (try_small) {
    for (uint32_t code = kScaleLast; code >= kScaleFirstDc; --code) {
      if (covers(code)) return code;
    }
  }
  for (uint32_t code = kScaleEighth; code >= kScaleHalf; --code) {
    if (covers(code)) return code;
  }
  return kScaleFull;
}

// The decode mode's step to a smaller scale, then the caps: no 3/8 for
// progressive files, 1/64 at most, 1/8 at most for four components and
// progressive plain states.
void apply_decode_mode(DecInfo* info, const KIVOJ_DecoderInfo* state, SizePlan& p) {
  switch (state->decode_mode) {
    case kModeFast:
      if (p.s == kScaleHalf) {
        p.s = kScaleEighth;
        p.m = kScaleMultiplierThreeEighths;
      } else {
        ++p.s;
      }
      break;
    case kModeFaster:
      if (p.s == kScaleFull) {
        p.s = kScaleEighth;
        p.m = kScaleMultiplierThreeEighths;
      } else {
        ++p.s;
      }
      break;
    case kModeEighth:
      p.same = 0;
      p.s = kScaleEighth;
      p.m = 1;
      break;
    default:
      break;
  }
  if (p.progressive && p.m == kScaleMultiplierThreeEighths) {
    p.same = 0;
    p.s = kScaleHalf;
    p.m = 1;
  }
  if (p.s > kMaxScaleCode) p.s = kMaxScaleCode;
  if (p.s >= kScaleFirstDc && (p.nf == 4 || (p.progressive && !p.region))) p.s = kScaleEighth;
  if (p.progressive && !p.region) info->midpoints.capture_state = kMidpointOff;
}

// The image at the chosen scale (16-bit sides); one sample more than the
// output is dropped.
void scaled_size(SizePlan& p) {
  if (p.s == kScaleFull) {
    p.sw = p.W * p.m;
    p.sh = p.H * p.m;
  } else {
    const double denom = static_cast<double>(1u << p.s);
    p.sw = trunc_u32(0.5 + static_cast<double>(p.W) * p.m / denom);
    p.sh = trunc_u32(0.5 + static_cast<double>(p.H) * p.m / denom);
  }
  p.sw &= 0xFFFF;
  p.sh &= 0xFFFF;
  if (p.w + 1 == p.sw) p.sw = p.w;
  if (p.h + 1 == p.sh) p.sh = p.h;
}

// Whether the reduced scales decode in one pass; a non-interleaved
// sequential file never does (and a region clone of one is refused).
bool choose_one_pass(DecInfo* info, const KIVOJ_DecoderInfo* state, uint32_t options,
                     SizePlan& p) {
  const uint32_t s = p.s;
  const uint32_t nf = p.nf;
  const uint32_t mcu_w = 8u * state->max_h_samp_factor;
  const uint32_t mcu_h = 8u * state->max_v_samp_factor;
  const bool partial_mcus =
      (mcu_w != 0 && p.W % mcu_w != 0) || (mcu_h != 0 && p.H % mcu_h != 0);
  uint32_t one_pass = 0;
  if (s != kScaleFull && nf != 1 && p.m != kScaleMultiplierThreeEighths) {
    // A region clone decides as the whole decode does, so that a rectangle
    // decodes to the pixels of the same rectangle of the whole image.
    if (!p.progressive) {
      if (s == kScaleHalf || s == kScaleQuarter) {
        one_pass = 1;
      } else if (s == kScaleEighth) {
        one_pass = (partial_mcus || nf == 4) ? 1 : 0;
        if (info->band_scan_pass != 0) one_pass = 0;
      }
    } else {
      // As for a sequential frame, so that a progressive file decodes to the
      // pixels of a sequential file with the same coefficients.
      one_pass = s == kScaleHalf || s == kScaleQuarter ||
                         (s == kScaleEighth && (partial_mcus || nf == 4))
                     ? 1
                     : 0;
    }
    if (state->max_h_samp_factor >= 3 || state->max_v_samp_factor >= 3) one_pass = 0;
  }
  const bool fewer_in_first_scan =
      !p.progressive && state->first_scan_comp_count > 0 &&
      static_cast<uint32_t>(state->first_scan_comp_count) < nf;
  if (p.region && fewer_in_first_scan && info->non_interleaved == 0) {
    return refuse_at("choose_output_geometry", __LINE__);
  }
  if (fewer_in_first_scan) info->non_interleaved = 1;
  if (!p.region && (options & kDecOptIterativeSetup) != 0) one_pass = 0;
  p.one_pass = one_pass;
  return true;
}

// The IDCT block sizes; an output at the scaled size sets the same-size flag.
void block_sizes(KIVOJ_DecoderInfo* state, SizePlan& p) {
  state->luma_block_size = kDefaultBlockSize;
  state->row_group_block_size = kDefaultBlockSize;
  state->h_block_size = 0;
  state->v_block_size = 0;
  const uint32_t w = p.w;
  const bool at_scale = w == p.sw && p.h == p.sh;
  // Region clones take the whole decode's block sizes too.
  const uint32_t d = p.s <= kScaleEighth ? 1u << p.s : (w > p.W ? 1 : p.W / w);
  uint32_t b = kDefaultBlockSize / d;
  if (b == 0) b = 1;
  if (at_scale) {
    p.same = 1;
    if (w > 7) {
      state->luma_block_size = p.one_pass ? 2 * b : b;
      state->row_group_block_size = b;
      state->h_block_size = b;
      state->v_block_size = b;
    }
  } else if (p.one_pass) {
    state->luma_block_size = 2 * b;
    state->row_group_block_size = b;
    state->h_block_size = b;
    state->v_block_size = b;
  }
}

// Stores the decisions and the written window: cover mode cuts the scaled
// image to the request, centred.
void written_window(KIVOJ_DecoderInfo* state, const SizePlan& p) {
  state->output_width = p.w;
  state->output_height = p.h;
  state->same_size = p.same;
  state->scale_code = p.s;
  state->scale_multiplier = p.m;
  state->scaled_width = static_cast<uint16_t>(p.sw);
  state->scaled_height = static_cast<uint16_t>(p.sh);
  state->one_pass = p.one_pass;
  state->written_width = p.w;
  state->written_height = p.h;
  state->span_width = p.sw;
  state->span_height = p.sh;
  state->span_col_offset = 0;
  state->span_row_offset = 0;
  state->scale_denom =
      p.m == kScaleMultiplierThreeEighths ? kScaleMultiplierThreeEighths : 1u << p.s;
  if (p.w > p.RW) {
    state->written_width = p.RW;
    state->span_width = ceil_mul_div(p.RW, p.sw, p.w);
    state->span_col_offset =
        static_cast<uint32_t>(static_cast<int32_t>(p.sw - state->span_width) >> 1);
  }
  if (p.h > p.RH) {
    state->written_height = p.RH;
    state->span_height = ceil_mul_div(p.RH, p.sh, p.h);
    state->span_row_offset =
        static_cast<uint32_t>(static_cast<int32_t>(p.sh - state->span_height) >> 1);
  }
}

}  // namespace

namespace zv::jpeg {

bool choose_output_geometry(DecInfo* info, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                            bool region) {
  SizePlan p;
  p.W = state->image_width;
  p.H = state->image_height;
  if (p.W == 0 || p.H == 0) return refuse_at(__func__, __LINE__);
  p.nf = state->component_count;
  p.progressive = state->marker_flags->frame_type == kFrameProgressive;
  p.region = region;
  p.rotation = info->options & kDecOptRotationMask;
  p.fit = info->options & kDecOptFitMask;
  p.sample = info->sample_size > 0 ? static_cast<uint32_t>(info->sample_size) : 0;
  p.rw0 = request->requested_width;
  p.rh0 = request->requested_height;

  if (!preliminary_size(info, request, state, p)) return false;
  if (aspect_fit(p)) p.s = scale_code_for(p);
  // A sample-size request turned by a quarter gets its request back.
  if (p.sample != 0 && p.rw0 > p.h && p.rh0 > p.w && is_rotated_quarter(p.rotation)) {
    request->requested_width = p.rh0;
    request->requested_height = p.rw0;
  }
  apply_decode_mode(info, state, p);
  scaled_size(p);
  if (!choose_one_pass(info, state, info->options, p)) return false;
  block_sizes(state, p);
  written_window(state, p);
  return true;
}

namespace {

// Bytes of a w x h canvas of the planar layouts whose size is not the same
// turned (4:2:2 and 4:4:0); 0 for the others.
uint64_t planar_bytes(uint32_t format, uint64_t w, uint64_t h) {
  if (format == ZV_COLOR_YUV422) return w * h + 2 * ((w + 1) / 2) * h;
  if (format == ZV_COLOR_YUV440) return w * h + 2 * w * ((h + 1) / 2);
  return 0;
}

}  // namespace

bool place_output(DecInfo* info, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                  bool region) {
  const uint32_t fit = info->options & kDecOptFitMask;
  const uint32_t t = state->rotation / 4;
  // The caller's request, which its buffer holds.
  const uint32_t asked_width = state->canvas_width;
  const uint32_t asked_height = state->canvas_height;
  const uint32_t X = (t % 2 == 0) ? state->written_width : state->written_height;
  const uint32_t Y = (t % 2 == 0) ? state->written_height : state->written_width;
  uint32_t xo = 0;
  uint32_t yo = 0;
  // Only the packed writers turn their rows; the others write the window
  // unturned from the turned window's position, which must fit as well.
  const uint32_t f = state->output_format;
  const bool turns = f == ZV_COLOR_RGB565 || f == ZV_COLOR_RGB565_ALT || f == ZV_COLOR_ARGB8888 || f == ZV_COLOR_RGBA8888 ||
                     f == ZV_COLOR_BGRA8888;
  if (fit == kFitExactCanvas) {
    // The canvas is the output as the caller sees it: turned a quarter by a
    // writer that turns, the output's rows become its columns.
    const bool across = t % 2 != 0 && turns;
    state->canvas_width = across ? state->output_height : state->output_width;
    state->canvas_height = across ? state->output_width : state->output_height;
    // A whole-image decode's planes span the caller's canvas, which is this
    // one (set-up took the request's size before the canvas was known).
    if (info->region.flag == 0 && info->band_flag == 0) {
      info->region.width = static_cast<int32_t>(state->canvas_width);
      info->region.height = static_cast<int32_t>(state->canvas_height);
    }
  } else {
    // The written window must fit the canvas: no centred position exists
    // otherwise, and its rows would run past the caller's buffer.
    if (X > state->canvas_width || Y > state->canvas_height) return refuse_at(__func__, __LINE__);
    if (fit != kFitTopLeft) {
      xo = (state->canvas_width - X) / 2;
      yo = (state->canvas_height - Y) / 2;
    }
  }
  if (t % 2 != 0 && !turns &&
      (static_cast<uint64_t>(xo) + state->written_width > state->canvas_width ||
       static_cast<uint64_t>(yo) + state->written_height > state->canvas_height)) {
    return refuse_at(__func__, __LINE__);
  }
  // A canvas of the planar layouts with one subsampled axis, written
  // unturned, may take more bytes than the caller's turned request holds.
  if (planar_bytes(f, state->canvas_width, state->canvas_height) >
      planar_bytes(f, asked_width, asked_height)) {
    return refuse_at(__func__, __LINE__);
  }
  const uint64_t cw = state->canvas_width;
  const uint64_t ch = state->canvas_height;
  uint8_t* const base = request->output_buffer;
  const bool R = info->region.flag != 0;
  const bool B = info->band_flag != 0;
  const bool K = state->keep_decoder != 0;
  const uint64_t rw = static_cast<uint32_t>(info->region.width);
  const uint64_t rh = static_cast<uint32_t>(info->region.height);
  const uint64_t ry = static_cast<uint32_t>(info->region.y);
  // Band clones resuming from a midpoint and the record that dispatches them
  // write four-byte rows at their own rows of the whole canvas.
  const uint64_t yb = info->midpoints.pending != nullptr || info->band_list != nullptr ? ry : yo;
  const uint64_t yr = R ? ry : yo;
  const uint64_t yB = B ? ry : yo;

  const auto at = [base](uint64_t offset) { return advance(base, offset); };
  const auto packed = [&](int64_t bpp, uint8_t* start) {
    // A turned window starts at its far corner, inside the canvas.
    const int64_t iw = state->written_width;
    const int64_t ih = state->written_height;
    const int64_t icw = static_cast<int64_t>(cw);
    switch (t) {
      case 0:
        state->output_row = start;
        state->pixel_step = bpp == 2 ? 1 : 4;
        state->row_stride = static_cast<int32_t>(bpp * static_cast<int64_t>(R ? rw : cw));
        break;
      case 1:
        state->output_row = advance(start, bpp * ih - bpp);
        state->pixel_step = static_cast<int32_t>(bpp == 2 ? icw : 4 * icw);
        state->row_stride = static_cast<int32_t>(-bpp);
        break;
      case 2:
        state->output_row = advance(start, bpp * (iw + icw * (ih - 1)) - bpp);
        state->pixel_step = bpp == 2 ? -1 : -4;
        state->row_stride = static_cast<int32_t>(-bpp * icw);
        break;
      default:
        state->output_row = advance(start, (bpp * iw - bpp) * icw);
        state->pixel_step = static_cast<int32_t>(bpp == 2 ? -icw : -4 * icw);
        state->row_stride = static_cast<int32_t>(bpp);
        break;
    }
  };

  switch (state->output_format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
      packed(2, (R && !region) ? base : at((xo + cw * yo) * 2));
      break;
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
      packed(4, at((xo + cw * (region ? yo : yb)) * 4));
      break;
    case ZV_COLOR_YUV420: {
      const uint64_t pw = (B && !region) ? cw : rw;
      const uint64_t ph = (B && !region) ? ch : rh;
      const uint64_t row_w = B ? cw : rw;
      uint8_t* luma = base;
      uint8_t* first = at(pw * ph);
      uint8_t* second = advance(first, ((pw + 1) / 2) * ((ph + 1) / 2));
      if (!K && !region) {
        // Band windows lay their planes out over the whole canvas at their
        // own rows.
        const uint64_t y = B && R ? ry : yb;
        luma = advance(luma, row_w * y + xo);
        const uint64_t chroma = ((row_w + 1) / 2) * (y / 2) + xo / 2;
        first = advance(first, chroma);
        second = advance(second, chroma);
      }
      state->output_row = luma;
      state->first_chroma = first;
      state->second_chroma = second;
      state->pixel_step = 1;
      state->row_stride = static_cast<int32_t>(R ? rw : cw);
      break;
    }
    case ZV_COLOR_YUV422:
    case ZV_COLOR_YUV440: {
      if (region && state->output_format == ZV_COLOR_YUV440) break;  // region clones place planar 4:2:2 only
      const uint64_t y = region ? yo : yB;
      uint8_t* first = at(cw * ch);
      uint8_t* second = state->output_format == ZV_COLOR_YUV422 ? advance(first, ((cw + 1) / 2) * ch)
                                                  : advance(first, ((ch + 1) / 2) * cw);
      const uint64_t chroma = ((cw + 1) / 2) * y + xo / 2;
      state->output_row = at(cw * y + xo);
      state->first_chroma = advance(first, chroma);
      state->second_chroma = advance(second, chroma);
      break;
    }
    case ZV_COLOR_YUV444:
    case ZV_COLOR_YUYV:
      if (region) break;
      if (state->output_format == ZV_COLOR_YUV444) {
        const uint64_t pw = B ? cw : rw;
        const uint64_t ph = B ? ch : rh;
        const uint64_t offset = (B ? cw : rw) * yr + xo;
        state->output_row = at(offset);
        state->first_chroma = at(pw * ph + offset);
        state->second_chroma = at(2 * pw * ph + offset);
      } else {
        const uint64_t row_bytes = (2 * cw + 3) & ~static_cast<uint64_t>(3);
        const uint64_t xb = (2 * static_cast<uint64_t>(xo) + 3) & ~static_cast<uint64_t>(3);
        const uint64_t offset = row_bytes * yr + xb;
        state->output_row = at(offset);
        state->first_chroma = at(1 + offset);
        state->second_chroma = at(3 + offset);
      }
      break;
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12: {
      const uint64_t pw = (B && !region) ? cw : rw;
      const uint64_t ph = (B && !region) ? ch : rh;
      const uint64_t row_w = B ? cw : rw;
      uint8_t* luma = base;
      uint8_t* first = at(pw * ph);
      if (!region) {
        // Only a band's planes span the canvas; a window's planes are the
        // window itself and start at its first row.
        const uint64_t y = B ? yr : yo;
        luma = advance(luma, row_w * y + xo);
        first = advance(first, ((row_w + 1) & ~static_cast<uint64_t>(1)) * (y / 2) + xo);
      }
      state->output_row = luma;
      state->first_chroma = first;
      state->second_chroma = advance(first, 1);
      state->pixel_step = 1;
      state->row_stride = static_cast<int32_t>(R ? rw : cw);
      break;
    }
    default:
      break;
  }
  return true;
}

bool finish_geometry(DecInfo* info, KIVOJ_DecoderInfo* state) {
  if (state->same_size == 0) {
    const size_t bytes = 4u * static_cast<size_t>(state->output_width);
    for (auto& row : state->accum_rows) {
      if (row != nullptr) continue;
      row = static_cast<uint32_t*>(KIVO_FakeMalloc(state, bytes));
      if (row == nullptr) return refuse_at(__func__, __LINE__);
      std::memset(row, 0, bytes);
    }
  }
  const uint32_t H = state->image_height;
  info->image_width = state->image_width;
  info->image_height = state->image_height;
  state->output_row_limit = state->output_height + 1;
  state->upscale_src_pos = 0;
  state->upscale_first_pos = static_cast<int32_t>(H / 4);
  state->upscale_second_pos = static_cast<int32_t>(3 * H / 4);
  return true;
}

}  // namespace zv::jpeg

namespace zv::jpeg {

bool blocks_have_tables(const KIVOJ_DecoderInfo* state, bool need_skip) {
  const KIVOJ_HuffState* entropy = state->entropy;
  const uint32_t blocks = state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu
                                                                 : kMaxBlocksInMcu;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (entropy->block_dc[b] == nullptr || entropy->block_ac[b] == nullptr) return false;
    if (need_skip && entropy->block_skip[b] == nullptr) return false;
  }
  return true;
}

}  // namespace zv::jpeg
