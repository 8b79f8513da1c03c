// Encoder state set-up: the private block pool, the state record, the
// components and their sample buffers, the scan layout, the output sink and
// the restart interval, and the release of it all.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {

// Builds the state an encode runs on and takes it down again. __ivo_jpeg_enc_initiaize zeroes a
// state, copies the request into it, lets __ivo_jpeg_enc_initail_setup size the components and lay
// out the scan, then sets strides, plane pointers, sink and restart interval in that order, since
// each step reads what earlier ones stored. Much of the memory comes from a per-state pool of
// aligned blocks, so a failure at any depth can simply return and leave the freeing to
// __ivo_jpeg_enc_release_mem. The first error code recorded is the one reported through the
// parameter record.
const uint8_t kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Codes in the gaps of the enumeration, such as 5, 6, 9 to 13 and 16, fall to the default and are
// refused.
bool format_accepted(uint32_t format) {
  switch (format) {
    case kFmtRgb565: case kFmtRgb888: case kFmtI420: case kFmtI422: case kFmtGray:
    case kFmtRgba: case kFmtBgra: case kFmtI440: case kFmtI444: case kFmtYuyv:
    case kFmtNv21: case kFmtNv12:
      return true;
    default:
      return false;
  }
}

// Keeps an earlier code, so a general failure reported further up the call chain does not hide the
// specific cause. A null state is ignored.
void set_error(JEInfo* state, int32_t code) {
  if (state != nullptr && state->error_code == 0) state->error_code = code;
}

namespace {

// Raw bytes of a pool block of `size` usable bytes, 0 on overflow.
size_t raw_size(size_t size, size_t extra) { return size > SIZE_MAX - extra ? 0 : size + extra; }

// Rounds the block's address up to 16 by at most 15 bytes, for example 0x1008 to 0x1010, so raw
// must already include that slack. A raw size of 0 is how raw_size reports overflow. Both pointers
// are kept because the block must be freed by its original address while callers know only the
// aligned one.
void* pool_take(JEInfo* state, size_t raw) {
  if (state == nullptr || raw == 0 || state->pool_count >= kPoolSlots) return nullptr;
  void* block = ZORVIKIVO_OsMalloc(raw);
  if (block == nullptr) return nullptr;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
  state->pool_raw[state->pool_count] = block;
  state->pool_aligned[state->pool_count] = reinterpret_cast<void*>(aligned);
  // The count moves only upwards: a slot emptied by __ivo_enc_fake_free is not handed out again,
  // so kPoolSlots limits the blocks taken over the state's life, not those held at once.
  ++state->pool_count;
  return reinterpret_cast<void*>(aligned);
}

void* pool_zeroed(JEInfo* state, size_t size) {
  void* p = pool_alloc(state, size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void log_fail(const char* message, const char* function, int line) {
  ZV_LOGI(kLogTag, message, function, line);
}

constexpr const char* kSetup = "__ivo_jpeg_enc_initail_setup";
constexpr const char* kMemFail = "[%s : memalloc Fail!!(%d)]\n";

// The sum is formed in 64 bits before dividing, and b must not be 0. For 100 pixels in MCUs of 16
// it gives 115 / 16 = 7.
uint32_t ceil_div(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// Sampling factors (h, v) of components 0, 1, 2 for a layout format.
void format_sampling(uint32_t layout, uint8_t out[6]) {
  // The 2x2 default covers 4:2:0 planar, NV21 and NV12, and also the RGB inputs, whose
  // layout_format is 0; their chroma is therefore halved both ways.
  uint8_t y_h = 2, y_v = 2;
  switch (layout) {
    case kFmtI422: case kFmtYuyv: y_h = 2; y_v = 1; break;
    case kFmtI440: y_h = 1; y_v = 2; break;
    case kFmtI444: case kFmtGray: y_h = 1; y_v = 1; break;
    default: break;
  }
  const uint8_t f[6] = {y_h, y_v, 1, 1, 1, 1};
  std::memcpy(out, f, 6);
}

bool fill_component(JEInfo* state, int index, uint8_t id, uint8_t h, uint8_t v, uint8_t slot_q,
                    uint8_t slot_huff) {
  // Does not touch max_h and max_v, unlike __ivo_jpeg_enc_set_component_info; the caller raises
  // them itself.
  EncComponent* c = &state->components[index];
  c->id = id;
  c->index = static_cast<uint8_t>(index);
  c->h = h;
  c->v = v;
  c->quant_slot = slot_q;
  c->dc_slot = slot_huff;
  c->ac_slot = slot_huff;
  return true;
}

// Plane pointers of rows first_row onward of an image of full_height rows
// (strides already set). One-plane RGB and gray inputs are read from the
// packed input as given: a strip's caller has already advanced it. False
// when a plane position does not fit the address space.
bool locate_planes(JEInfo* state, const JpegEncParam* p, uint64_t full_height, uint64_t first_row) {
  const uint64_t w = state->image_width;
  const uint64_t h = full_height;
  // Halves round up so an odd last column or row still has chroma. For a 5x3 4:2:0 image hw is 3
  // and hh is 2, so U starts at byte 15 and V at 15 + 6 = 21.
  const uint64_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  uint8_t* base = p->packed_input;
  state->packed_input = base;
  uint64_t at[3] = {0, 0, 0};
  uint8_t* planes[3] = {p->plane0, p->plane1, p->plane2};
  switch (state->color_format) {
    case kFmtGray: state->planes[0] = base; return true;
    case kFmtI420: at[1] = w * h; at[2] = at[1] + hw * hh; break;
    case kFmtI422: at[1] = w * h; at[2] = at[1] + hw * h; break;
    case kFmtI440: at[1] = w * h; at[2] = at[1] + w * hh; break;
    case kFmtI444: at[1] = w * h; at[2] = 2 * w * h; break;
    case kFmtYuyv: {
      // A row takes two bytes per pixel rounded up to a multiple of 4, as a pixel pair shares one
      // U and one V: width 5 needs 10 bytes and is stepped by 12.
      const uint64_t skip = first_row * ((2 * w + 3) & ~uint64_t{3});
      if (skip > SIZE_MAX) return false;
      uint8_t* y = base == nullptr ? nullptr : base + skip;
      // The three pointers go into the same interleaved row, whose bytes run Y, U, Y, V, which
      // puts U at offset 1 and V at offset 3.
      state->planes[0] = y;
      state->planes[1] = y == nullptr ? nullptr : y + 1;
      state->planes[2] = y == nullptr ? nullptr : y + 3;
      return true;
    }
    case kFmtNv21:
    case kFmtNv12: {
      uint8_t* y = p->plane0;
      uint8_t* chroma = p->plane1;
      // The chroma plane follows full_height rows of the Y stride.
      const uint64_t chroma_at = h * state->strides[0];
      const uint64_t y_skip = first_row * state->strides[0];
      // Two luma rows share one chroma row, so the chroma skip is half the row number rounded up:
      // first_row 16 skips 8 chroma rows.
      const uint64_t c_skip = (first_row + 1) / 2 * state->strides[1];
      if (chroma_at > SIZE_MAX || y_skip > SIZE_MAX || c_skip > SIZE_MAX) return false;
      // A packed input takes precedence over the separate plane pointers, which are used only when
      // base is null.
      if (base != nullptr) {
        y = base;
        chroma = base + chroma_at;
      }
      if (y != nullptr) y += y_skip;
      if (chroma != nullptr) chroma += c_skip;
      state->planes[0] = y;
      // NV21 stores V before U and NV12 the reverse. Swapping the one-byte offsets here keeps
      // planes[1] as U and planes[2] as V for both.
      const bool v_first = state->color_format == kFmtNv21;
      state->planes[1] = chroma == nullptr ? nullptr : chroma + (v_first ? 1 : 0);
      state->planes[2] = chroma == nullptr ? nullptr : chroma + (v_first ? 0 : 1);
      return true;
    }
    default:
      return true;  // one-plane formats read packed_input
  }
  // Planar: contiguous planes in the packed input, or (4:2:0 only) the
  // three planes.
  const bool separate = base == nullptr && state->color_format == kFmtI420;
  for (int k = 0; k < 3; ++k) {
    const EncComponent& c = state->components[k];
    // Converts image rows to rows of this component, rounding up. With max_v 2, first_row 16 gives
    // 16 rows for a component with v 2 and 8 for one with v 1.
    const uint64_t rows = (first_row * c.v + state->max_v - 1) / state->max_v;
    const uint64_t skip = rows * state->strides[k];
    // Comparing skip with the space left above at[k] avoids forming a sum that could itself wrap.
    if (at[k] > SIZE_MAX || skip > SIZE_MAX - at[k]) return false;
    uint8_t* plane = separate ? planes[k] : base == nullptr ? nullptr : base + at[k];
    state->planes[k] = plane == nullptr ? nullptr : plane + skip;
  }
  return true;
}

// A stride of 0 in the record means tightly packed rows. It must run after the components are
// sized, because chroma defaults come from downsampled_width: a 5-pixel-wide 4:2:0 image gets 5, 3
// and 3, while NV12 gets 5 and 6 because U and V share a row. Formats in the default branch keep
// the strides as given, 0 included.
void default_strides(JEInfo* state, const JpegEncParam* p) {
  state->strides[0] = p->plane0_stride;
  state->strides[1] = p->plane1_stride;
  state->strides[2] = p->plane2_stride;
  switch (state->color_format) {
    case kFmtI420: case kFmtI422: case kFmtI440: case kFmtI444:
      for (int k = 0; k < 3; ++k) {
        if (state->strides[k] == 0) state->strides[k] = state->components[k].downsampled_width;
      }
      break;
    case kFmtGray: case kFmtRgba: case kFmtBgra:
      if (state->strides[0] == 0) state->strides[0] = state->image_width;
      break;
    case kFmtNv21: case kFmtNv12:
      if (state->strides[0] == 0) state->strides[0] = state->image_width;
      if (state->strides[1] == 0) state->strides[1] = 2 * state->components[1].downsampled_width;
      break;
    default:
      break;
  }
}

// Needs the zeroed sink record made by __ivo_jpeg_enc_initail_setup, and relies on that zeroing
// for the fields it leaves alone, such as position, total and failed.
bool setup_sink(JEInfo* state, const EncOutputDesc* out) {
  EncSink* s = state->sink;
  s->kind = out->kind;
  s->owner = state;
  switch (out->kind) {
    case ZV_ENC_OUTPUT_MEMORY:
      s->buffer = out->buffer;
      // A null caller buffer counts as capacity 0 whatever the record says, so the stated size is
      // not taken for writable room.
      s->capacity = out->buffer == nullptr ? 0 : out->capacity;
      return true;
    case ZV_ENC_OUTPUT_FILE:
    case ZV_ENC_OUTPUT_STREAM:
      // Allocated outside the pool and recorded on the state at once, so it can be freed on its
      // own and the release still finds it if a later step fails.
      state->staging = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kStagingBytes));
      if (state->staging == nullptr) {
        state->error_code = ZV_ENC_ERR_NO_MEMORY;
        return false;
      }
      s->buffer = state->staging;
      s->capacity = kStagingBytes;
      s->file = out->file;
      return true;
    default:
      state->error_code = ZV_ENC_ERR_ARGUMENT;
      return false;
  }
}

}  // namespace

// The 16 extra bytes cover the at most 15 that aligning can skip, so the full requested size stays
// usable.
void* pool_alloc(JEInfo* state, size_t size) { return pool_take(state, raw_size(size, 16)); }

// Reads the strides, max_v and components already on the state, so it must follow a successful
// set-up. The full image height is passed, not the strip's, because the chroma planes lie behind
// the luma rows of the whole image.
bool locate_strip_planes(JEInfo* state, const JpegEncParam* param) {
  return locate_planes(state, param, static_cast<uint32_t>(param->full_height),
                       static_cast<uint32_t>(param->strip_first_row));
}

// Has no effect before the sink exists, so it belongs after initialisation; setup_sink leaves the
// callback unset.
void set_stream_callback(JEInfo* state, EncWriteCallback callback, void* context) {
  if (state == nullptr || state->sink == nullptr) return;
  state->sink->callback = callback;
  state->sink->context = context;
}

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// Adding 47 and rounding down to 16 leaves at least 32 spare bytes, more than the alignment needs:
// a request for 100 bytes allocates 144.
void* __ivo_enc_fake_malloc(JEInfo* state, size_t size) {
  const size_t raw = raw_size(size, 47);
  return raw == 0 ? nullptr : pool_take(state, raw & ~size_t{15});
}

// Finds the block by its aligned address, the one the pool handed out. An address that is not in
// the pool is ignored, and clearing the slot keeps the final release from freeing the block twice.
void __ivo_enc_fake_free(JEInfo* state, void* block) {
  if (state == nullptr || block == nullptr) return;
  for (int i = 0; i < kPoolSlots; ++i) {
    if (state->pool_aligned[i] == block) {
      ZORVIKIVO_OsFree(state->pool_raw[i]);
      state->pool_raw[i] = nullptr;
      state->pool_aligned[i] = nullptr;
      return;
    }
  }
}

// Takes two pool slots, one for the row pointers and one for a single run of samples, with rows
// rounded up to 16 bytes so that each starts aligned: 100 samples take 112 bytes. Zero rows or a
// failed allocation gives null. If only the second allocation fails, the pointer table stays in
// the pool until the state is released.
uint8_t** __ivo_jpeg_enc_alloc_sample_arry(JEInfo* state, uint32_t samples_per_row, uint32_t rows,
                                           uint32_t* out_field) {
  if (out_field != nullptr) *out_field = 0;
  const uint64_t row_bytes = (static_cast<uint64_t>(samples_per_row) + 15) & ~uint64_t{15};
  const uint64_t bytes = row_bytes * rows;
  uint8_t** ptrs = nullptr;
  uint8_t* data = nullptr;
  if (rows != 0 && bytes <= SIZE_MAX / 2) {
    ptrs = static_cast<uint8_t**>(pool_alloc(state, sizeof(uint8_t*) * rows));
    data = ptrs == nullptr ? nullptr : static_cast<uint8_t*>(pool_alloc(state, static_cast<size_t>(bytes)));
  }
  if (data == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_alloc_sample_arry", 4092);
    return nullptr;
  }
  // 128 is the midpoint of an 8-bit sample, so positions no fetcher writes hold neutral grey or
  // colourless chroma.
  std::memset(data, 128, static_cast<size_t>(bytes));
  for (uint32_t r = 0; r < rows; ++r) ptrs[r] = data + static_cast<size_t>(row_bytes) * r;
  return ptrs;
}

// Same two-slot layout for coefficient blocks of 64 16-bit values. Rows are padded to a multiple
// of 16 blocks, so 5 blocks per row become 16, or 2048 bytes; code stepping between rows must use
// the pointers, not blocks_per_row.
int16_t** __ivo_jpeg_enc_alloc_block_arry(JEInfo* state, uint32_t blocks_per_row,
                                          uint32_t block_rows, uint32_t* out_field) {
  if (out_field != nullptr) *out_field = 0;
  const uint64_t row_blocks = (static_cast<uint64_t>(blocks_per_row) + 15) & ~uint64_t{15};
  const uint64_t row_bytes = row_blocks * 64 * sizeof(int16_t);
  const uint64_t bytes = row_bytes * block_rows;
  int16_t** ptrs = nullptr;
  uint8_t* data = nullptr;
  // Dividing back detects a product that wrapped in 64 bits, which would otherwise lead to a block
  // far smaller than the rows laid over it.
  if (block_rows != 0 && bytes / row_bytes == block_rows && bytes <= SIZE_MAX / 2) {
    ptrs = static_cast<int16_t**>(pool_alloc(state, sizeof(int16_t*) * block_rows));
    data = ptrs == nullptr ? nullptr : static_cast<uint8_t*>(pool_alloc(state, static_cast<size_t>(bytes)));
  }
  if (data == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_alloc_block_arry", 4168);
    return nullptr;
  }
  std::memset(data, 0, static_cast<size_t>(bytes));
  for (uint32_t r = 0; r < block_rows; ++r) {
    ptrs[r] = reinterpret_cast<int16_t*>(data + static_cast<size_t>(row_bytes) * r);
  }
  return ptrs;
}

void __ivo_jpeg_enc_set_component_info(JEInfo* state, int32_t index, int32_t id, int32_t h,
                                       int32_t v, int32_t quant_slot, int32_t dc_slot,
                                       int32_t ac_slot) {
  if (state == nullptr || state->components == nullptr || index < 0 ||
      index >= state->num_components) {
    return;
  }
  EncComponent* c = &state->components[index];
  c->id = static_cast<uint8_t>(id);
  c->index = static_cast<uint8_t>(index);
  c->h = static_cast<uint8_t>(h);
  c->v = static_cast<uint8_t>(v);
  c->quant_slot = static_cast<uint8_t>(quant_slot);
  c->dc_slot = static_cast<uint8_t>(dc_slot);
  c->ac_slot = static_cast<uint8_t>(ac_slot);
  // The maxima only rise here. Lowering a component's factor later leaves them as they were, and
  // sizes already derived from them are not recomputed.
  if (c->h > state->max_h) state->max_h = c->h;
  if (c->v > state->max_v) state->max_v = c->v;
}

// Deliberately inert as far as state goes: both arguments are ignored, and errors are kept in the
// state's error_code instead.
void ivo_SetError(void*, int32_t) {}

// Valid only for a power of two, since the mask relies on a - 1 being a run of low one bits: 13
// with 8 gives 20 & ~7 = 16.
uint32_t en_round_up_pow2(uint32_t x, uint32_t a) { return (x + a - 1) & ~(a - 1); }

// Works for multiples that are not powers of two, such as 13 with 6 giving 18. A multiple of 0
// returns x unchanged rather than dividing by zero.
uint32_t zjpeg_round_up(uint32_t x, uint32_t m) {
  if (m == 0) return x;
  const uint32_t r = x % m;
  return r == 0 ? x : x + (m - r);
}

// Derives the MCU grid from comps_in_scan and scan_components, which must be set first, along with
// the block dimensions and the maximum factors.
int32_t __ivo_jpeg_enc_setup_scan(JEInfo* state) {
  const uint32_t h_max = state->max_h, v_max = state->max_v;
  // A scan of one component is not interleaved: its MCU is a single block whatever its sampling
  // factors, and the grid is the component's own block grid.
  if (state->comps_in_scan == 1) {
    EncComponent* c = state->scan_components[0];
    state->mcus_per_row = c->width_in_blocks;
    state->mcu_rows_in_scan = c->height_in_blocks;
    c->mcu_width = c->mcu_height = c->mcu_blocks = 1;
    c->mcu_sample_width = 8;
    c->last_col_width = 1;
    // Block rows are still grouped by v, so the last group may be short: 5 block rows with v 2
    // leave 1. A remainder of 0 means a full group, not an empty one.
    const uint32_t rem = c->height_in_blocks % c->v;
    c->last_row_height = rem == 0 ? c->v : rem;
    state->blocks_in_mcu = 1;
    state->mcu_membership[0] = 0;
    return 1;
  }
  state->mcus_per_row = ceil_div(state->image_width, 8 * h_max);
  state->mcu_rows_in_scan = ceil_div(static_cast<uint32_t>(state->image_height), 8 * v_max);
  uint32_t blocks = 0;
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    EncComponent* c = state->scan_components[ci];
    c->mcu_width = c->h;
    c->mcu_height = c->v;
    c->mcu_blocks = c->h * c->v;
    c->mcu_sample_width = 8u * c->h;
    // Counts the real blocks in the last MCU column. A 100-pixel 4:2:0 image has 13 luma blocks
    // across 7 MCUs, so the last MCU holds 1 real luma column of 2.
    uint32_t rem = c->width_in_blocks % c->h;
    c->last_col_width = rem == 0 ? c->h : rem;
    rem = c->height_in_blocks % c->v;
    c->last_row_height = rem == 0 ? c->v : rem;
    // Tested before the membership writes, so the fixed array cannot be overrun. Three components
    // at 2x2 pass the factor check in set-up but need 12 blocks, over the limit of 10, and are
    // refused here.
    if (blocks + c->mcu_blocks > static_cast<uint32_t>(kMaxBlocksInMcu)) {
      state->error_code = ZV_ENC_ERR_LAYOUT;
      ZV_LOGI(kLogTag, "[%s : excess MAX_BLOCKS_IN_MCU!!(%d)]\n", "__ivo_jpeg_enc_setup_scan", 3124);
      return 0;
    }
    // Maps each block position to its component's index in the scan. For 4:2:0 this gives 0, 0, 0,
    // 0, 1, 2.
    for (uint32_t b = 0; b < c->mcu_blocks; ++b) state->mcu_membership[blocks++] = static_cast<uint32_t>(ci);
  }
  state->blocks_in_mcu = static_cast<uint8_t>(blocks);
  return 1;
}

// Returns 0 on failure without freeing anything, as its pool blocks stay attached to the state for
// the caller to release. The progressive flag, component count and format_sampling must be set
// before the call.
int32_t __ivo_jpeg_enc_initail_setup(JEInfo* state) {
  if (state->image_height < 1 || state->image_height > kMaxSide || state->image_width < 1 ||
      state->image_width > static_cast<uint32_t>(kMaxSide)) {
    state->error_code = ZV_ENC_ERR_IMAGE_SIZE;
    log_fail("[%s : invalid Image size!!(%d)]\n", kSetup, 2738);
    return 0;
  }
  // Leaves exactly one or three components, matching the three-entry arrays used below.
  if (state->num_components >= 4 || state->num_components == 0 || state->num_components == 2) {
    state->error_code = ZV_ENC_ERR_LAYOUT;
    log_fail("[%s : too many component!!(%d)]\n", kSetup, 2748);
    return 0;
  }
  if (__ivo_jpeg_enc_set_quality(state) == 0) {
    log_fail("[%s : __ivo_jpeg_enc_set_quality Fail!!(%d)]\n", kSetup, 2755);
    return 0;
  }
  uint8_t* natural = static_cast<uint8_t*>(pool_alloc(state, 64));
  if (natural == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    log_fail(kMemFail, kSetup, 2768);
    return 0;
  }
  std::memcpy(natural, kNaturalOrder, 64);
  state->natural_order = natural;
  state->coef = static_cast<EncCoefController*>(pool_zeroed(state, sizeof(EncCoefController)));
  if (state->coef == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    log_fail(kMemFail, kSetup, 2781);
    return 0;
  }
  // Baseline coding reuses one MCU buffer, cut here into 10 blocks of 64 coefficients from a
  // single pool slot. In progressive mode these pointers stay null.
  if (state->progressive == 0) {
    auto* mcu = static_cast<int16_t*>(pool_zeroed(state, kMaxBlocksInMcu * 64 * sizeof(int16_t)));
    if (mcu == nullptr) {
      state->error_code = ZV_ENC_ERR_NO_MEMORY;
      log_fail(kMemFail, kSetup, 2801);
      return 0;
    }
    for (int b = 0; b < kMaxBlocksInMcu; ++b) state->coef->blocks[b] = mcu + 64 * b;
  }
  state->samples = static_cast<EncSampleBuffers*>(pool_zeroed(state, sizeof(EncSampleBuffers)));
  if (state->samples == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    log_fail(kMemFail, kSetup, 2821);
    return 0;
  }
  state->components = static_cast<EncComponent*>(pool_zeroed(state, 3 * sizeof(EncComponent)));
  if (state->components == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    log_fail(kMemFail, kSetup, 2836);
    return 0;
  }

  const EncSourceSpec* src = state->has_source_spec ? state->source : nullptr;
  const int n = state->num_components;
  for (int k = 0; k < n; ++k) {
    uint8_t h, v, q;
    // A source description overrides both the quantisation slot and the factors derived from the
    // colour format.
    if (src != nullptr) {
      q = src->component[k][0];
      h = src->component[k][1];
      v = src->component[k][2];
    } else if (n == 1) {
      q = 0;
      h = v = 1;
    } else {
      q = k == 0 ? 0 : 1;
      h = state->format_sampling[2 * k];
      v = state->format_sampling[2 * k + 1];
    }
    // Factors outside 1..2 and slots without a table are refused here.
    const int tables = src != nullptr ? src->num_tables : 2;
    if (h < 1 || h > 2 || v < 1 || v > 2 || q >= tables || q >= 4) {
      state->error_code = ZV_ENC_ERR_LAYOUT;
      log_fail("[%s : big sampling factor!!(%d)]\n", kSetup, 2881);
      return 0;
    }
    fill_component(state, k, static_cast<uint8_t>(k + 1), h, v, q, k == 0 ? 0 : 1);
    if (state->components[k].h > state->max_h) state->max_h = state->components[k].h;
    if (state->components[k].v > state->max_v) state->max_v = state->components[k].v;
  }

  const uint64_t w = state->image_width;
  const uint64_t ht = static_cast<uint64_t>(state->image_height);
  const uint32_t hm = state->max_h, vm = state->max_v;
  // A separate loop because the dimensions are relative to max_h and max_v, which are final only
  // once all components have been read.
  for (int k = 0; k < n; ++k) {
    EncComponent* c = &state->components[k];
    // For a 100-pixel-wide 4:2:0 image, luma gets 13 blocks, 100 samples and a padded width of
    // 104; chroma gets 7 blocks, 50 samples and 56.
    c->width_in_blocks = ceil_div(w * c->h, 8ull * hm);
    c->downsampled_width = ceil_div(w * c->h, hm);
    c->height_in_blocks = ceil_div(ht * c->v, 8ull * vm);
    c->downsampled_height = ceil_div(ht * c->v, vm);
    c->padded_width = 8 * c->width_in_blocks;
    c->padded_height = 8 * c->height_in_blocks;
    c->rows_per_imcu = c->rows_in_imcu = 8u * c->v;
    state->scan_components[k] = c;
    // The padded width scaled back to full resolution, so a row can hold chroma before it is
    // reduced. In the 100-pixel case luma needs 104 samples and chroma 7 * 8 * 2 = 112.
    const uint32_t samples = c->width_in_blocks * 8 * hm / c->h;
    state->samples->row_samples[k] = samples;
    state->samples->rows[k] = __ivo_jpeg_enc_alloc_sample_arry(state, samples, kSampleRows, nullptr);
    const bool second = state->color_format == kFmtRgba || state->color_format == kFmtBgra;
    if (second && state->samples->rows[k] != nullptr) {
      state->samples->scratch[k] = __ivo_jpeg_enc_alloc_sample_arry(state, samples, kSampleRows, nullptr);
    }
    if (state->samples->rows[k] == nullptr || (second && state->samples->scratch[k] == nullptr)) {
      state->error_code = ZV_ENC_ERR_NO_MEMORY;
      log_fail("[%s : __ivo_jpeg_enc_alloc_sample_arry Fail!!(%d)]\n", kSetup, 2950);
      return 0;
    }
  }
  state->comps_in_scan = static_cast<uint8_t>(n);
  state->total_imcu_rows = ceil_div(ht, 8ull * vm);

  // No code is set here; if the callee left none either, the caller's fallback reports out of
  // memory.
  if (__ivo_jpeg_enc_prepare_huffman_code(state) == 0) return 0;
  if (__ivo_jpeg_enc_setup_scan(state) == 0) {
    log_fail("[%s : __ivo_jpeg_enc_setup_scan Fail!!(%d)]\n", kSetup, 3003);
    return 0;
  }
  state->coef->imcu_row = 0;
  __ivo_jpeg_enc_setup_imcu(state);
  state->sink = static_cast<EncSink*>(pool_zeroed(state, sizeof(EncSink)));
  if (state->sink == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    log_fail(kMemFail, kSetup, 3017);
    return 0;
  }
  return 1;
}

// Returns a state the caller owns, or null with the reason in param->error_out; a null param
// leaves nowhere to report it. The area, source and input buffers are borrowed and must outlive
// the state's use of them.
JEInfo* __ivo_jpeg_enc_initiaize(JpegEncParam* param, EncOutputDesc* output, HuffSpecArea* area,
                                 EncSourceSpec* source) {
  if (param == nullptr) return nullptr;
  if (output == nullptr || area == nullptr) {
    param->error_out = ZV_ENC_ERR_ARGUMENT;
    return nullptr;
  }
  auto* state = static_cast<JEInfo*>(ZORVIKIVO_OsMalloc(sizeof(JEInfo)));
  if (state == nullptr) {
    param->error_out = ZV_ENC_ERR_NO_MEMORY;
    ZV_LOGI(kLogTag, "[%s : pJEInfo malloc fail!!(%d)]\n", "__ivo_jpeg_enc_initiaize", 2146);
    return nullptr;
  }
  // The failure path depends on this: release decides what to free by testing pointers for null,
  // so fields not yet filled must read as zero.
  std::memset(state, 0, sizeof(JEInfo));
  if (area->valid != 0) state->use_shared_tables = 1;
  state->huffman_area = area;
  if (source != nullptr) {
    state->source = source;
    state->has_source_spec = 1;
  }
  state->image_width = param->width;
  state->image_height = param->height;
  state->color_format = static_cast<uint8_t>(param->color_format);
  state->quality = area->quality;
  const uint32_t f = param->color_format;
  const bool layout = f == kFmtI420 || f == kFmtI422 || f == kFmtGray || f == kFmtI440 ||
                      f == kFmtI444 || f == kFmtYuyv || f == kFmtNv21 || f == kFmtNv12;
  // RGB formats map to 0, which format_sampling treats as 2x2 luma, while color_format keeps the
  // real input code.
  state->layout_format = layout ? f : 0;
  state->exif_info = param->exif_info;
  state->raw_app1 = param->raw_app1_data;
  state->raw_app1_length = param->raw_app1_length;
  state->fdct = &select_fdct();
  state->huff_block = select_huff_block();
  state->huff_count = select_huff_count();
  state->rgb_ycc = &select_rgb_ycc();

  // Shared exit for failures once the state exists. The code passed in is only a fallback, and
  // error_out is written before the state holding the code is freed.
  auto fail = [&](int32_t code) -> JEInfo* {
    if (state->error_code == 0) state->error_code = code;
    param->error_out = state->error_code;
    __ivo_jpeg_enc_release_mem(state);
    ZORVIKIVO_OsFree(state);
    return nullptr;
  };

  // Formats without a reader would encode as flat grey: refused.
  if (source == nullptr && !format_accepted(f)) {
    ZV_LOGI(kLogTag, "[%s : unsupported color format!!(%d)]\n", "__ivo_jpeg_enc_initiaize", f);
    return fail(ZV_ENC_ERR_LAYOUT);
  }
  for (auto& word : state->scratch_words) {
    word = static_cast<uint8_t**>(ZORVIKIVO_OsMalloc(sizeof(uint8_t*)));
    if (word == nullptr) return fail(ZV_ENC_ERR_NO_MEMORY);
  }
  state->dct_workspace = static_cast<int16_t*>(pool_zeroed(state, 64 * sizeof(int16_t)));
  if (state->dct_workspace == nullptr) return fail(ZV_ENC_ERR_NO_MEMORY);

  format_sampling(state->layout_format, state->format_sampling);
  if (state->layout_format == kFmtGray) {
    state->num_components = 1;
    state->comps_in_scan = 1;
  } else {
    state->num_components = 3;
    state->comps_in_scan = 3;
  }
  if (source != nullptr) {
    state->num_components = source->num_components;
    state->comps_in_scan = source->num_components;
    if (source->num_tables < 1 || source->num_tables > 4) return fail(ZV_ENC_ERR_LAYOUT);
  }
  // Must precede the inner set-up, which reads the flag to decide whether the MCU buffer is
  // needed.
  state->progressive = param->progressive != 0 ? 1 : 0;
  state->coefficient_pass =
      state->progressive != 0 ? __ivo_jpeg_enc_compress_first_pass : __ivo_jpeg_enc_compress_data;

  if (__ivo_jpeg_enc_initail_setup(state) == 0) {
    ZV_LOGI(kLogTag, "[%s : __ivo_jpeg_enc_initail_setup fail!!(%d)]\n", "__ivo_jpeg_enc_initiaize",
            2422);
    return fail(ZV_ENC_ERR_NO_MEMORY);
  }
  if (state->progressive != 0 && setup_progressive(state) == 0) return fail(ZV_ENC_ERR_NO_MEMORY);
  // Strides come first because locate_planes multiplies by them to find row positions.
  default_strides(state, param);
  if (!locate_planes(state, param, static_cast<uint32_t>(param->height), 0)) {
    return fail(ZV_ENC_ERR_IMAGE_SIZE);
  }
  if (!setup_sink(state, output)) return fail(ZV_ENC_ERR_NO_MEMORY);

  state->next_restart = 0;
  state->mcus_since_restart = -1;
  if (state->progressive != 0) {
    state->restart_interval = 0;
  } else if (source != nullptr) {
    // One interval for the DRI segment and the markers: none without the flag.
    state->restart_interval = source->restart_flag != 0 ? state->mcus_per_row : 0;
  } else {
    // Both choices divide the MCU row evenly, so a new row also starts a new interval: 120 MCUs
    // per row use 4, while 7 per row use 7.
    state->restart_interval = state->mcus_per_row % 4 == 0 ? 4 : state->mcus_per_row;
  }
  return state;
}

// Frees what the state holds but not the state itself, which the caller frees afterwards.
// Caller-owned memory such as a memory sink's buffer is left alone.
void __ivo_jpeg_enc_release_mem(JEInfo* state) {
  if (state == nullptr) return;
  // These two receive the whole state, so they run while the pool blocks and the pointers into
  // them are still valid.
  release_column_encoder(state);
  zjpeg_enc_release_prog_info(state);
  // The staging buffer outlives the trailer only when an encode stopped early.
  if (state->staging != nullptr) {
    // The sink record is itself a pool block, so it can only be touched before the loop below
    // frees the pool.
    if (state->sink != nullptr && state->sink->buffer == state->staging) state->sink->buffer = nullptr;
    ZORVIKIVO_OsFree(state->staging);
    state->staging = nullptr;
  }
  // Walks the whole table; slots that were unused or freed early hold null and are skipped.
  for (int i = 0; i < kPoolSlots; ++i) {
    if (state->pool_raw[i] != nullptr) ZORVIKIVO_OsFree(state->pool_raw[i]);
    state->pool_raw[i] = nullptr;
    state->pool_aligned[i] = nullptr;
  }
  for (auto& word : state->scratch_words) {
    ZORVIKIVO_OsFree(word);
    word = nullptr;
  }
  // These pointers led into pool blocks that are now gone, so they are cleared to keep the
  // surviving state from referring to freed memory.
  state->components = nullptr;
  for (auto& c : state->scan_components) c = nullptr;
  for (int s = 0; s < 4; ++s) {
    state->quant_values[s] = nullptr;
    state->quant_tables[s] = nullptr;
    state->divisors[s] = nullptr;
    state->dc_specs[s] = nullptr;
    state->ac_specs[s] = nullptr;
  }
  state->samples = nullptr;
  state->coef = nullptr;
  state->entropy = nullptr;
  state->sink = nullptr;
  state->natural_order = nullptr;
  state->dct_workspace = nullptr;
}

}  // extern "C"
