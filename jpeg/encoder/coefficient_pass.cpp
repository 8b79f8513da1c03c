// The coefficient pass: one iMCU row of samples to quantised blocks, with
// the dummy blocks of the right and bottom edges, Huffman-coded MCU by MCU.
#include <cstdint>
#include <cstring>

#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/fdct_kernels.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Whether the pointers the colour format's fetcher reads are there.
bool input_present(const JEInfo* state) {
  // Each format needs only the pointers listed for it: packed RGB one buffer, grey and YUYV the
  // first plane. A format not named here must have all three planes.
  switch (state->color_format) {
    case kFmtRgb565: case kFmtRgb888: case kFmtRgba: case kFmtBgra:
      return state->packed_input != nullptr;
    case kFmtGray: case kFmtYuyv:
      return state->planes[0] != nullptr;
    case kFmtNv21: case kFmtNv12:
      return state->planes[0] != nullptr && state->planes[1] != nullptr &&
             state->planes[2] != nullptr;
    default:
      return state->planes[0] != nullptr && state->planes[1] != nullptr &&
             state->planes[2] != nullptr;
  }
}

void fetch(JEInfo* state) {
  switch (state->color_format) {
    case kFmtRgb565: __ivo_jpeg_enc_get_raw_rgb565_data(state); break;
    case kFmtRgb888: __ivo_jpeg_enc_get_raw_rgb888_data(state); break;
    case kFmtI420: case kFmtI422: case kFmtGray: case kFmtI440: case kFmtI444:
      __ivo_jpeg_enc_get_raw_data(state);
      break;
    case kFmtRgba: __ivo_jpeg_enc_get_raw_rgba8888_data(state); break;
    case kFmtBgra: __ivo_jpeg_enc_get_raw_bgra8888_data(state); break;
    case kFmtYuyv: __ivo_jpeg_enc_get_raw_yuyv_data(state); break;
    case kFmtNv21: case kFmtNv12: __ivo_jpeg_enc_get_raw_yuv420_nv21_data(state); break;
    default: break;
  }
}

// Flat filler: every AC coefficient is zero and the DC is the caller's value. Given the DC of the
// block coded just before, the DC difference is 0, so the filler costs very few bits.
inline void dummy_blocks(int16_t* const* blocks, uint32_t from, uint32_t count, int16_t dc) {
  for (uint32_t k = 0; k < count; ++k) {
    std::memset(blocks[from + k], 0, 64 * sizeof(int16_t));
    blocks[from + k][0] = dc;
  }
}

// Room for the MCU's worst case, made before any of its bytes is written.
bool mcu_room(JEInfo* state) {
  EncSink* s = state->sink;
  // The block kernels write straight into the buffer and are given no capacity, so the worst case
  // for all blocks must fit beforehand. After a flush the room is checked again.
  const size_t need = static_cast<size_t>(kMcuRoomPerBlock) * state->blocks_in_mcu;
  if (s->failed) return false;
  if (s->position + need < s->capacity) return true;
  __ivo_jpeg_enc_flush_buffer(state, s);
  return !s->failed && s->position + need < s->capacity;
}

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// Decides from coef->imcu_row whether the coming row is the last, so that counter must already be
// advanced. An interleaved scan takes one MCU row per iMCU row; a single-component scan takes v of
// them, or last_row_height in the last.
int32_t __ivo_jpeg_enc_setup_imcu(JEInfo* state) {
  EncCoefController* coef = state->coef;
  coef->mcu_col = 0;
  coef->mcu_row_offset = 0;
  const bool last = coef->imcu_row + 1 >= state->total_imcu_rows;
  if (state->comps_in_scan > 1) {
    coef->mcu_rows_per_imcu = 1;
  } else {
    const EncComponent* c = state->scan_components[0];
    coef->mcu_rows_per_imcu = last ? c->last_row_height : c->v;
  }
  if (last) {
    for (int ci = 0; ci < state->comps_in_scan; ++ci) {
      EncComponent* c = state->scan_components[ci];
      const uint32_t rem = c->downsampled_height % c->rows_in_imcu;
      // A remainder of 0 means a full last row. With rows_in_imcu 16, a height of 50 leaves 2,
      // while 48 leaves 0 and gives rows_per_imcu.
      c->rows_in_imcu = rem == 0 ? c->rows_per_imcu : rem;
    }
  }
  return 1;
}

// Works on a local copy of the bit buffer and DC predictors and stores it back at the end. Without
// room it returns 1 with nothing coded and the entropy state unchanged.
int32_t __ivo_jpeg_enc_encode_1mcu_blk(JEInfo* state, int16_t* const* blocks) {
  EncEntropyState* e = state->entropy;
  EncBitState w{e->bit_buffer, e->bit_count, {e->last_dc[0], e->last_dc[1], e->last_dc[2]}, state};
  if (!mcu_room(state)) return 1;
  // Must come before the loop and act on w, because the blocks below take their bit position and
  // predictors from w.
  __ivo_jpeg_write_restart_marker(state, &w);
  EncSink* s = state->sink;
  const HuffBlockFn code = state->huff_block;
  for (uint32_t b = 0; b < state->blocks_in_mcu; ++b) {
    const uint32_t ci = state->mcu_membership[b];
    const EncComponent* c = state->scan_components[ci];
    uint8_t* end = code(&w, s->buffer + s->position, blocks[b], w.last_dc[ci],
                        e->dc_tbl[c->dc_slot], e->ac_tbl[c->ac_slot]);
    s->position = static_cast<size_t>(end - s->buffer);
    // The next block of the same component is coded against this DC: after 40, a DC of 43 is coded
    // as a difference of 3.
    w.last_dc[ci] = blocks[b][0];
  }
  e->bit_buffer = w.bit_buffer;
  e->bit_count = w.bit_count;
  for (int c = 0; c < 3; ++c) e->last_dc[c] = w.last_dc[c];
  return 1;
}

// Reserves room for a single block. The DC predictor comes in as an argument and is not stored
// here, so the caller keeps track of it.
int32_t encode_one_block(EncBitState* bits, const int16_t* block, int32_t last_dc,
                         const EncDerivedTbl* dc, const EncDerivedTbl* ac) {
  if (bits == nullptr || bits->state == nullptr || dc == nullptr || ac == nullptr) return 1;
  EncSink* s = bits->state->sink;
  if (!sink_reserve(s, kMcuRoomPerBlock)) return 1;
  uint8_t* end = bits->state->huff_block(bits, s->buffer + s->position, block, last_dc, dc, ac);
  s->position = static_cast<size_t>(end - s->buffer);
  return 1;
}

void __ivo_jpeg_enc_do_forward_dct(JEInfo* state, const uint16_t* divisors, uint8_t* const* sample_rows,
                                   int16_t* out_blocks, EncFdctRecord* record) {
  const FdctKernels& k = state != nullptr && state->fdct != nullptr ? *state->fdct : select_fdct();
  for (uint32_t b = 0; b < record->block_count; ++b) {
    k.convsamp(sample_rows + record->first_row, record->start_col, record->workspace);
    k.fdct(record->workspace);
    k.quantize(out_blocks + 64 * b, divisors, record->workspace);
    // Advances the caller's record: from column 16, three blocks leave it at 40.
    record->start_col += 8;
  }
}

int32_t __ivo_jpeg_enc_compress_data(JEInfo* state, uint8_t** const* input) {
  EncCoefController* coef = state->coef;
  const uint32_t last_col = state->mcus_per_row - 1;
  const uint32_t last_row = state->total_imcu_rows - 1;
  const ForwardBlockFn forward = state->fdct->forward_block;
  int16_t* const* blocks = coef->blocks;
  for (uint32_t y = coef->mcu_row_offset; y < coef->mcu_rows_per_imcu; ++y) {
    for (uint32_t x = coef->mcu_col; x <= last_col; ++x) {
      uint32_t b = 0;
      for (int ci = 0; ci < state->comps_in_scan; ++ci) {
        const EncComponent* c = state->scan_components[ci];
        const uint32_t n = x < last_col ? c->mcu_width : c->last_col_width;
        const uint16_t* divisors = state->divisors[c->quant_slot];
        for (uint32_t j = 0; j < c->mcu_height; ++j) {
          // y + j is the block row within the iMCU row. With 2x2 blocks and last_row_height 1,
          // blocks 0 and 1 are real, and 2 and 3 repeat the DC of block 1.
          if (coef->imcu_row >= last_row && y + j >= c->last_row_height) {
            dummy_blocks(blocks, b, c->mcu_width, b > 0 ? blocks[b - 1][0] : 0);
          } else {
            uint8_t* const* rows = input[c->index] + 8 * (y + j);
            // With 16 samples per MCU, MCU 3 starts at column 48 and its second block at 56.
            const uint32_t col = x * c->mcu_sample_width;
            for (uint32_t k = 0; k < n; ++k) {
              forward(rows, col + 8 * k, divisors, state->dct_workspace, blocks[b + k]);
            }
            if (n < c->mcu_width) dummy_blocks(blocks, b + n, c->mcu_width - n, blocks[b + n - 1][0]);
          }
          // Steps by the full width, dummies included, so block positions agree with
          // mcu_membership in edge MCUs too.
          b += c->mcu_width;
        }
      }
      if (state->gather_statistics != 0) {
        if (state->gather_mcu != nullptr && state->gather_mcu(state, blocks) == 0) {
          // Saves the position so that the next call rebuilds this same MCU and goes on from
          // there; imcu_row has not moved.
          coef->mcu_col = x;
          coef->mcu_row_offset = y;
          return 0;
        }
      } else {
        __ivo_jpeg_enc_encode_1mcu_blk(state, blocks);
      }
    }
    coef->mcu_col = 0;
  }
  // Advance first: the set-up reads the new row number.
  ++coef->imcu_row;
  __ivo_jpeg_enc_setup_imcu(state);
  return 1;
}

// Handles one iMCU row per call and returns 1 on every path, so callers learn of failure from the
// state's error code.
int32_t __ivo_jpeg_enc_process_image_data(JEInfo* state) {
  if (state == nullptr || state->coef == nullptr) return 1;
  // Past the last iMCU row there is nothing left to read.
  if (state->coef->imcu_row >= state->total_imcu_rows) return 1;
  if (!input_present(state)) {
    // Logged only the first time; later calls just set the error again.
    if (state->fetch_failed == 0) {
      ZV_LOGI(kLogTag, "[%s : input plane missing!!(%d)]\n", "__ivo_jpeg_enc_process_image_data",
              static_cast<int>(state->color_format));
    }
    state->fetch_failed = 1;
    set_error(state, ZV_ENC_ERR_ARGUMENT);
    return 1;
  }
  fetch(state);
  if (state->coefficient_pass != nullptr) state->coefficient_pass(state, state->samples->rows);
  return 1;
}

}  // extern "C"
