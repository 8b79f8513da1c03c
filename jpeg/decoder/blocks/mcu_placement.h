// MCU placement of the reduced-scale iMCU-row decoders: the blocks of one
// decoded MCU turned into samples at their place in the component rows. One
// body serves the whole-width decoders (scaled_rows.cpp, with the 1x1 and
// flat 2x2 shortcuts) and the partial-window decoders (partial_rows.cpp,
// clipped to the window's columns).
#ifndef ZORVI_JPEG_DECODER_BLOCKS_MCU_PLACEMENT_H_
#define ZORVI_JPEG_DECODER_BLOCKS_MCU_PLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/blocks/dc_only.h"
#include "jpeg/decoder/blocks/idct_kernels.h"
#include "jpeg/decoder/blocks/scaled_rows.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "platform/compiler.h"
#include "zorvi/kivoj_idct.h"

namespace zv::jpeg {

// How a block becomes samples.
enum class Transform {
  kSlot28,    // the full-size routine of IDCT slot 28
  kSlot6,     // the routine of slot 6 (the 4x4 routine at 1/2)
  kScanSlot,  // the slot of the block's scan position (1/4)
  kInlineDc,  // 1/8: the DC sample stored in place, no call
  kGiven,     // the placement's own routine
  kOnePass,   // each component's slot, stepping by its block output size
};

struct Placement {
  Transform transform;
  KIVOJ_IdctFn idct;           // kGiven
  const KIVOJ_IdctFn* slots;   // the IDCT slots read (the state's, or a copy of them)
  uint32_t d, m;               // column of MCU k: (k x m x MCU sample width) / d
  uint32_t step;               // columns and rows per block (not one-pass)
  int64_t mcu_row_rows;        // rows between MCU rows; negative: MCU height x block rows
  bool flat_2x2;               // one-pass 1/8: a 2x2 block with a lone DC is filled flat
};

// Columns every block is placed at: no clip.
struct WholeWidth {
  bool place(uint32_t /*ci*/, uint64_t c, uint32_t* at) const {
    *at = static_cast<uint32_t>(c);
    return true;
  }
};

// The window's columns per scan position: from `left` (sample 0 of the rows)
// up to, not including, `right`.
struct WindowColumns {
  const uint32_t* left;
  const uint64_t* right;
  bool place(uint32_t ci, uint64_t c, uint32_t* at) const {
    if (c < left[ci] || c >= right[ci]) return false;
    *at = static_cast<uint32_t>(c - left[ci]);
    return true;
  }
};

// Zeroes the first `blocks` blocks of the MCU buffer (they lie one after the
// other from mcu_buffer[0]).
inline void clear_mcu(const KIVOJ_DecoderInfo* state, uint32_t blocks) {
  std::memset(state->coef->mcu_buffer[0], 0, sizeof(int16_t) * kBlockCoefficients * blocks);
}
// Zeroes every block of the MCU, block by block: a fixed-size clear per
// block is cheaper than one of variable size on the reduced-scale paths,
// which clear before every MCU.
inline void clear_mcu(const KIVOJ_DecoderInfo* state) {
  const uint32_t blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  for (uint32_t i = 0; i < blocks; ++i) {
    std::memset(state->coef->mcu_buffer[i], 0, sizeof(int16_t) * kBlockCoefficients);
  }
}
// Zeroes the leading `bytes` of each block of the MCU.
inline void clear_mcu_leading(const KIVOJ_DecoderInfo* state, size_t bytes) {
  const uint32_t blocks =
      state->blocks_in_mcu < kMaxBlocksInMcu ? state->blocks_in_mcu : kMaxBlocksInMcu;
  for (uint32_t i = 0; i < blocks; ++i) std::memset(state->coef->mcu_buffer[i], 0, bytes);
}

// Places MCU k of MCU row o of the current scan into `output` (per frame
// component, its sample rows). With kShortcuts a 1x1 routine is replaced by
// its DC sample and, when the placement allows, a flat 2x2 block by four
// copies of it. Inlined into each row loop, which calls it once per MCU.
template <bool kShortcuts, class Clip>
ZV_ALWAYS_INLINE void place_mcu(KIVOJ_DecoderInfo* state, uint8_t*** output, const Placement& p, const Clip& clip,
               uint32_t k, uint32_t o) {
  using reduced::kLastScaledSlot;
  using reduced::kRangeCentre;
  constexpr uint32_t kFullSizeIdctSlot = 28;
  int16_t* const* blocks = state->coef->mcu_buffer;
  const bool last_col = k + 1 == state->mcus_per_row;
  const bool one_pass = p.transform == Transform::kOnePass;
  uint32_t next_block = 0;
  for (uint32_t ci = 0; ci < state->comps_in_scan && ci < static_cast<uint32_t>(kMaxComponents);
       ++ci) {
    state->current_scan_comp = ci;
    const KIVOJ_ComponentInfo* comp = state->cur_comp_info[ci];
    if (comp == nullptr) continue;
    const uint32_t first_block = next_block;
    next_block += comp->mcu_blocks;
    const uint32_t useful = last_col ? comp->last_col_width : comp->mcu_width;
    uint8_t** rows = output[comp->component_index];
    if (comp->mcu_height == 0 || useful == 0 || rows == nullptr) continue;
    // One-pass mode clamps every component through the luma table. Tables
    // and slots go by the frame component (in a scan of one component of a
    // non-interleaved file it is not the scan position).
    const uint32_t fc = comp->component_index;
    const uint8_t* range =
        (fc == 0 || one_pass ? state->range_limit : state->chroma_range_limit) + kRangeCentre;
    KIVOJ_IdctFn idct = nullptr;
    switch (p.transform) {
      case Transform::kSlot28: idct = p.slots[kFullSizeIdctSlot]; break;
      case Transform::kSlot6: idct = p.slots[kLastScaledSlot]; break;
      case Transform::kScanSlot:
      case Transform::kOnePass: idct = p.slots[fc < kLastScaledSlot ? fc : kLastScaledSlot]; break;
      case Transform::kGiven: idct = p.idct; break;
      case Transform::kInlineDc: break;
    }
    if (idct == nullptr && p.transform != Transform::kInlineDc) continue;
    const bool flat_2x2 =
        kShortcuts && p.flat_2x2 && (idct == KIVOJ_DoIdct_2x2 || idct == idct_2x2_entry_c);
    const uint64_t span = static_cast<uint64_t>(k) * comp->mcu_sample_width;
    const uint64_t col0 = one_pass ? span : span * p.m / p.d;
    // One-pass blocks step by the component's block output size; a
    // single-component scan's MCU rows follow one another down its rows.
    const uint32_t step_x = one_pass ? comp->block_out_width : p.step;
    const uint32_t step_y = one_pass ? comp->block_out_height : p.step;
    const size_t mcu_row_rows = one_pass || p.mcu_row_rows < 0
                                    ? static_cast<size_t>(comp->mcu_height) * step_y
                                    : static_cast<size_t>(p.mcu_row_rows);
    uint8_t** mcu_rows = rows + mcu_row_rows * o;
    const uint16_t* multipliers = comp->idct_multipliers;
    for (uint32_t b = 0; b < comp->mcu_height; ++b) {
      uint8_t** block_rows = mcu_rows + static_cast<size_t>(step_y) * b;
      const uint32_t row_block = first_block + b * comp->mcu_width;
      for (uint32_t x = 0; x < useful && row_block + x < kMaxBlocksInMcu; ++x) {
        uint32_t at = 0;
        if (!clip.place(ci, col0 + static_cast<uint64_t>(x) * step_x, &at)) continue;
        const int16_t* block = blocks[row_block + x];
        if (p.transform == Transform::kInlineDc) {
          block_rows[0][at] = dc_sample(range, multipliers, block);
        } else if (kShortcuts && idct == KIVOJ_DoIdct_1x1) {
          // The same sample as the 1x1 kernel, without the call.
          block_rows[0][at] = dc_sample(range, multipliers, block);
        } else if (flat_2x2 && dc_alone_for_2x2(block)) {
          const uint8_t v = dc_sample_2x2(multipliers, block);
          block_rows[0][at] = v;
          block_rows[0][at + 1] = v;
          block_rows[1][at] = v;
          block_rows[1][at + 1] = v;
        } else {
          idct(range, multipliers, block, block_rows, at);
        }
      }
    }
  }
}

// place_mcu<true> for Transform::kInlineDc over the whole width, with what
// stays the same along a row worked out once: each block's DC sample goes to
// its place. set() answers false when the row needs the general placement.
class InlineDcRow {
 public:
  bool set(KIVOJ_DecoderInfo* state, uint8_t*** output, const Placement& p, uint32_t o) {
    using reduced::kRangeCentre;
    if (p.transform != Transform::kInlineDc || p.d == 0) return false;
    count_ = 0;
    last_scan_comp_ = -1;
    uint32_t next_block = 0;
    for (uint32_t ci = 0; ci < state->comps_in_scan && ci < static_cast<uint32_t>(kMaxComponents);
         ++ci) {
      last_scan_comp_ = static_cast<int32_t>(ci);
      const KIVOJ_ComponentInfo* comp = state->cur_comp_info[ci];
      if (comp == nullptr) continue;
      const uint32_t first_block = next_block;
      next_block += comp->mcu_blocks;
      uint8_t** rows = output[comp->component_index];
      if (comp->mcu_height == 0 || rows == nullptr) continue;
      const uint64_t width = static_cast<uint64_t>(comp->mcu_sample_width) * p.m;
      if (width % p.d != 0) return false;  // columns that do not step evenly
      const size_t mcu_row_rows = p.mcu_row_rows < 0
                                      ? static_cast<size_t>(comp->mcu_height) * p.step
                                      : static_cast<size_t>(p.mcu_row_rows);
      Component& c = components_[count_++];
      c.rows = rows + mcu_row_rows * o;
      c.range = (comp->component_index == 0 ? state->range_limit : state->chroma_range_limit) +
                kRangeCentre;
      c.multipliers = comp->idct_multipliers;
      c.first_block = first_block;
      c.mcu_width = comp->mcu_width;
      c.mcu_height = comp->mcu_height;
      c.last_width = comp->last_col_width;
      c.column_step = width / p.d;
      c.step = p.step;
    }
    return true;
  }

  ZV_ALWAYS_INLINE void place(KIVOJ_DecoderInfo* state, uint32_t k) const {
    int16_t* const* blocks = state->coef->mcu_buffer;
    place_with(state, k, [blocks](uint32_t b) { return blocks[b][0]; });
  }

  // The same for an MCU whose DC values lie in dc[0 .. blocks_in_mcu).
  ZV_ALWAYS_INLINE void place_values(KIVOJ_DecoderInfo* state, uint32_t k,
                                     const int16_t* dc) const {
    place_with(state, k, [dc](uint32_t b) { return dc[b]; });
  }

 private:
  template <class DcOf>
  ZV_ALWAYS_INLINE void place_with(KIVOJ_DecoderInfo* state, uint32_t k, const DcOf& dc_of) const {
    const bool last_col = k + 1 == state->mcus_per_row;
    for (uint32_t i = 0; i < count_; ++i) {
      const Component& c = components_[i];
      const uint32_t useful = last_col ? c.last_width : c.mcu_width;
      const uint64_t col0 = static_cast<uint64_t>(k) * c.column_step;
      for (uint32_t b = 0; b < c.mcu_height; ++b) {
        uint8_t* row = c.rows[static_cast<size_t>(c.step) * b];
        const uint32_t row_block = c.first_block + b * c.mcu_width;
        for (uint32_t x = 0; x < useful && row_block + x < kMaxBlocksInMcu; ++x) {
          const int16_t dc = dc_of(row_block + x);
          row[static_cast<uint32_t>(col0 + static_cast<uint64_t>(x) * c.step)] =
              dc_sample(c.range, c.multipliers, &dc);
        }
      }
    }
    if (last_scan_comp_ >= 0) state->current_scan_comp = static_cast<uint32_t>(last_scan_comp_);
  }

  struct Component {
    uint8_t** rows;
    const uint8_t* range;
    const uint16_t* multipliers;
    uint32_t first_block, mcu_width, mcu_height, last_width, step;
    uint64_t column_step;
  };
  Component components_[kMaxComponents];
  uint32_t count_ = 0;
  int32_t last_scan_comp_ = -1;
};

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_BLOCKS_MCU_PLACEMENT_H_
