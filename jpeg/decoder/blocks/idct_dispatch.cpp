// IDCT entry routines, the exported slot tables and the dispatch point.
#include "jpeg/decoder/blocks/idct_dispatch.h"

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "platform/simd_dispatch.h"

extern "C" {

// Entry routines of the vector kernels: range_limit is not used, the kernels
// saturate by themselves.
void KIVOJ_DoIdct_islow(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                        uint8_t** output_buf, uint32_t output_col) {
  // The first parameter is there only to give the signature the slot tables require; the remaining
  // arguments pass through unchanged.
  zv::jpeg::idct_islow_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_4x4(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  zv::jpeg::idct_4x4_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_2x2(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                      uint8_t** output_buf, uint32_t output_col) {
  zv::jpeg::idct_2x2_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_4x4_Prog(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                           uint8_t** output_buf, uint32_t output_col) {
  // Runs the same kernel as KIVOJ_DoIdct_4x4, so the two give identical samples and differ only in
  // their symbol. The other _Prog and _t entries repeat this pattern.
  zv::jpeg::idct_4x4_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_2x2_Prog(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                           uint8_t** output_buf, uint32_t output_col) {
  zv::jpeg::idct_2x2_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_4x4_t(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                        uint8_t** output_buf, uint32_t output_col) {
  zv::jpeg::idct_4x4_neon(quant, coef_block, output_buf, output_col);
}
void KIVOJ_DoIdct_2x2_t(const uint8_t*, const uint16_t* quant, const int16_t* coef_block,
                        uint8_t** output_buf, uint32_t output_col) {
  zv::jpeg::idct_2x2_neon(quant, coef_block, output_buf, output_col);
}

#define ZV_REPEAT7(f) f, f, f, f, f, f, f
// Four groups of seven plus one make 29 initialisers. If a table had more slots than initialisers,
// the rest would be null routines; with fewer slots it would not compile.
#define ZV_REPEAT29(f) ZV_REPEAT7(f), ZV_REPEAT7(f), ZV_REPEAT7(f), ZV_REPEAT7(f), f

// This table and pIDctFuncIslow hold the same routine, so the accurate choice in idct_fill_slots
// changes the table but not the result.
const KIVOJ_IdctRoutine pIDctFunc[KIVOJ_IDCT_FULL_SLOTS] = {ZV_REPEAT29(KIVOJ_DoIdct_islow)};
const KIVOJ_IdctRoutine pIDctFuncIslow[KIVOJ_IDCT_FULL_SLOTS] = {
    ZV_REPEAT29(KIVOJ_DoIdct_islow)};
const KIVOJ_IdctRoutine pIDctResizeFunc2to1[KIVOJ_IDCT_RESIZE_SLOTS] = {
    ZV_REPEAT7(KIVOJ_DoIdct_4x4)};
const KIVOJ_IdctRoutine pIDctResizeFunc4to1[KIVOJ_IDCT_RESIZE_SLOTS] = {
    ZV_REPEAT7(KIVOJ_DoIdct_2x2)};
const KIVOJ_IdctRoutine pIDctResizeFunc8to1[KIVOJ_IDCT_RESIZE_SLOTS] = {
    ZV_REPEAT7(KIVOJ_DoIdct_1x1)};
const KIVOJ_IdctRoutine pIDctResizeFunc8to3[KIVOJ_IDCT_RESIZE_SLOTS] = {
    ZV_REPEAT7(KIVOJ_DoIdct_8to3)};
// Routines by growing output size: slot 0 gives 1x1, slots 1 and 2 give 2x2, slots 3 to 5 the 8to3
// routine and slot 6 gives 4x4.
const KIVOJ_IdctRoutine pIDctResizeFunc[KIVOJ_IDCT_RESIZE_SLOTS] = {
    KIVOJ_DoIdct_1x1,  KIVOJ_DoIdct_2x2,  KIVOJ_DoIdct_2x2, KIVOJ_DoIdct_8to3,
    KIVOJ_DoIdct_8to3, KIVOJ_DoIdct_8to3, KIVOJ_DoIdct_4x4};

}  // extern "C"

namespace zv::jpeg {
namespace {

using zv::jpeg::idct_2x2_entry_c;
using zv::jpeg::idct_4x4_entry_c;
using zv::jpeg::idct_islow_entry_c;

const KIVOJ_IdctRoutine kFullScalar[KIVOJ_IDCT_FULL_SLOTS] = {ZV_REPEAT29(idct_islow_entry_c)};
const KIVOJ_IdctRoutine k2to1Scalar[KIVOJ_IDCT_RESIZE_SLOTS] = {ZV_REPEAT7(idct_4x4_entry_c)};
const KIVOJ_IdctRoutine k4to1Scalar[KIVOJ_IDCT_RESIZE_SLOTS] = {ZV_REPEAT7(idct_2x2_entry_c)};
// Must mirror pIDctResizeFunc slot by slot. The 1x1 and 8to3 routines appear in both because the
// two sets share them.
const KIVOJ_IdctRoutine kResizeScalar[KIVOJ_IDCT_RESIZE_SLOTS] = {
    KIVOJ_DoIdct_1x1,  idct_2x2_entry_c,  idct_2x2_entry_c, KIVOJ_DoIdct_8to3,
    KIVOJ_DoIdct_8to3, KIVOJ_DoIdct_8to3, idct_4x4_entry_c};

// Ordered from the 8x8 transform at index 0 down to 1x1 at index 3.
const KIVOJ_IdctRoutine kRegionNeon[4] = {KIVOJ_DoIdct_islow, KIVOJ_DoIdct_4x4_Prog,
                                          KIVOJ_DoIdct_2x2, KIVOJ_DoIdct_1x1};
// One step larger than kRegionNeon from index 1 on: 8x8 twice, then 4x4 and 2x2.
const KIVOJ_IdctRoutine kRegionScaledNeon[4] = {KIVOJ_DoIdct_islow, KIVOJ_DoIdct_islow,
                                                KIVOJ_DoIdct_4x4_Prog, KIVOJ_DoIdct_2x2_Prog};
const KIVOJ_IdctRoutine kRegionScalar[4] = {idct_islow_entry_c, idct_4x4_entry_c,
                                            idct_2x2_entry_c, KIVOJ_DoIdct_1x1};
const KIVOJ_IdctRoutine kRegionScaledScalar[4] = {idct_islow_entry_c, idct_islow_entry_c,
                                                  idct_4x4_entry_c, idct_2x2_entry_c};

#undef ZV_REPEAT29
#undef ZV_REPEAT7

// Initialised by position, so the order must follow the members of IdctSet, and kScalarSet must
// keep the same order. Entries of equal type put in the wrong place would still compile.
const IdctSet kNeonSet = {
    idct_islow_neon,      idct_4x4_neon,       idct_2x2_neon,
    KIVOJ_DoIdct_islow,   KIVOJ_DoIdct_4x4,    KIVOJ_DoIdct_2x2,
    KIVOJ_DoIdct_4x4_Prog, KIVOJ_DoIdct_2x2_Prog,
    pIDctFunc,            pIDctFuncIslow,      pIDctResizeFunc,
    pIDctResizeFunc2to1,  pIDctResizeFunc4to1, pIDctResizeFunc8to1,
    pIDctResizeFunc8to3,  kRegionNeon,         kRegionScaledNeon,
};

// Both full-size members point to one table, and the 8to1 and 8to3 tables are those of the vector
// set.
const IdctSet kScalarSet = {
    idct_islow_c,         idct_4x4_c,          idct_2x2_c,
    idct_islow_entry_c,   idct_4x4_entry_c,    idct_2x2_entry_c,
    idct_4x4_entry_c,     idct_2x2_entry_c,
    kFullScalar,          kFullScalar,         kResizeScalar,
    k2to1Scalar,          k4to1Scalar,         pIDctResizeFunc8to1,
    pIDctResizeFunc8to3,  kRegionScalar,       kRegionScaledScalar,
};

// Fills state->idct from the slot table of the scale.
void idct_fill_slots(KIVOJ_DecoderInfo* state, bool accurate) {
  const IdctSet& set = zv::jpeg::select_idct();
  const KIVOJ_IdctRoutine* table = nullptr;
  int count = KIVOJ_IDCT_RESIZE_SLOTS;
  switch (state->scale_code) {
    case kScaleFull:
      table = accurate ? set.full_islow : set.full;
      count = KIVOJ_IDCT_FULL_SLOTS;
      break;
    case kScaleHalf:
      table = set.resize_2to1;  // also for the accurate choice, see the header
      break;
    case kScaleQuarter:
      table = set.resize_4to1;
      break;
    case kScaleEighth:
      // The 8to3 routine has no scale code of its own here: it is reached through the eighth scale
      // with the three-eighths multiplier.
      table = state->scale_multiplier == kScaleMultiplierThreeEighths ? set.resize_8to3 : set.resize_8to1;
      break;
    default:
      // Any other scale leaves the slots as they were.
      return;
  }
  // A scaled decode writes only the resize slots; slots beyond that count keep their earlier
  // contents.
  for (int i = 0; i < count; ++i) state->idct[i] = table[i];
}

}  // namespace

// The choice is made on each call and both sets are static, so the returned reference stays valid.
const IdctSet& select_idct() { return zv::platform::force_scalar() ? kScalarSet : kNeonSet; }

// Fills the slots in one of two ways: from a whole table chosen by scale, or, when one_pass is
// set, per component from its output block size.
void idct_setup(KIVOJ_DecoderInfo* state) {
  const DecInfo* info = state->dec_info;
  const uint8_t frame_type = state->marker_flags != nullptr ? state->marker_flags->frame_type : 0;
  if (state->one_pass == 0) {
    // All three must hold: frame info is present, its option bit is set, and the frame is
    // sequential. Missing marker flags read as frame type 0.
    const bool accurate = info != nullptr && (info->options & kDecOptFromRequest) != 0 &&
                          frame_type == kFrameSequential;
    idct_fill_slots(state, accurate);
    return;
  }
  for (int ci = 0; ci < state->component_count; ++ci) {
    const KIVOJ_ComponentInfo& comp = state->comp_info[ci];
    // Width goes in the high byte and height in the low one, so a 4x8 block gives 4 x 256 + 8 =
    // 1032.
    const KIVOJ_IdctRoutine routine =
        idct_routine_for_code(comp.block_out_width * 256 + comp.block_out_height);
    // A block size without a routine leaves that component's slot unchanged.
    if (routine != nullptr) state->idct[ci] = routine;
  }
}

// Maps width x 256 + height to a routine: 258 is 1 wide and 2 high, 516 is 2 wide and 4 high. Only
// the square sizes 2, 4 and 8 depend on the selected set; the others are the same in both. Callers
// must handle null for any other code.
KIVOJ_IdctRoutine idct_routine_for_code(uint32_t code) {
  const IdctSet& set = select_idct();
  switch (code) {
    case 257: return KIVOJ_DoIdct_1x1;
    case 258: return KIVOJ_DoIdct_1x2;
    case 513: return KIVOJ_DoIdct_2x1;
    case 514: return set.do_2x2;
    case 516: return KIVOJ_DoIdct_2x4;
    case 1026: return KIVOJ_DoIdct_4x2;
    case 1028: return set.do_4x4;
    case 1032: return KIVOJ_DoIdct_4x8;
    case 2052: return KIVOJ_DoIdct_8x4;
    case 2056: return set.do_islow;
    default: return nullptr;
  }
}

// Counts the halvings down to 1, the base-2 logarithm rounded down: 8 gives 3, 4 gives 2, 3 gives
// 1, and both 1 and 0 give 0. Sizes of 16 and more give 4 or above, past the end of the four-entry
// region tables.
uint32_t idct_region_index(uint32_t sample_size) {
  uint32_t index = 0;
  while (sample_size >= 2) {
    sample_size /= 2;
    ++index;
  }
  return index;
}

}  // namespace zv::jpeg

// These getters return fixed entries and do not consult select_idct, so forcing scalar code does
// not change them.
KIVOJ_IdctRoutine KIVOJ_GetDctMethod8to1(void) { return KIVOJ_DoIdct_1x1; }
KIVOJ_IdctRoutine KIVOJ_GetDctMethod4to1(void) { return KIVOJ_DoIdct_2x2; }
KIVOJ_IdctRoutine KIVOJ_GetDctMethod2to1(void) { return KIVOJ_DoIdct_4x4; }
// Returns null although an 8to3 routine is in the slot tables, so the result must be tested before
// it is called.
KIVOJ_IdctRoutine KIVOJ_GetDctMethod8to3(void) { return nullptr; }

// Clamps to 6, the last slot of a seven-entry resize table: 3 stays 3 and 9 becomes 6.
uint32_t KIVOJ_GetDctMethodIndex(uint32_t index) {
  constexpr uint32_t kLastIndex = 6;
  return index < kLastIndex ? index : kLastIndex;
}

uint32_t KIVOJ_GetDctMethodIndexFirst(void) { return 0; }
