// Progressive encoding: the first pass transforms and quantises the input
// rows into whole-image coefficient arrays (and counts scan 0); then every
// scan of the script is counted in a statistics pass, gets its optimal
// tables, and is written in an output pass. DC refinement scans use no
// table and skip their statistics pass.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/progressive_coder.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::jpegenc {
namespace {

constexpr int32_t kMaxCompsInScan = 3;

// Works for any non-zero m, not just powers of two: 5 blocks at a factor of 2 give (5 + 1) / 2 * 2
// = 6.
uint32_t round_up(uint32_t a, uint32_t m) { return (a + m - 1) / m * m; }

// MCU rows per iMCU row at the start of a pass over the current scan.
uint32_t first_mcu_rows(const JEInfo* state) {
  // An interleaved MCU already spans every block row of its components, so one MCU row fills the
  // iMCU row. In a single-component scan an MCU is one block, so each block row is an MCU row, and
  // the last iMCU row may have fewer of them.
  if (state->comps_in_scan > 1) return 1;
  const EncComponent* c = state->scan_components[0];
  return state->total_imcu_rows == 1 ? c->last_row_height : c->v;
}

// Reads the current scan's components, so the scan parameters must be selected before this is
// called.
void reset_controller(JEInfo* state) {
  EncCoefController* coef = state->coef;
  coef->imcu_row = 0;
  coef->mcu_col = 0;
  coef->mcu_row_offset = 0;
  coef->mcu_rows_per_imcu = first_mcu_rows(state);
}

// Row counters for the next iMCU row of a pass after the first (the first
// pass also keeps the fetchers' row counts, through the baseline step).
void next_imcu_row(JEInfo* state) {
  EncCoefController* coef = state->coef;
  ++coef->imcu_row;
  coef->mcu_col = 0;
  coef->mcu_row_offset = 0;
  if (state->comps_in_scan > 1) {
    coef->mcu_rows_per_imcu = 1;
  } else {
    const EncComponent* c = state->scan_components[0];
    coef->mcu_rows_per_imcu = coef->imcu_row + 1 >= state->total_imcu_rows ? c->last_row_height : c->v;
  }
}

void write_segment_start(JEInfo* state) {
  // The segments between scans make their own room (a DHT is at most 277
  // bytes); the coder's pending bits were written by the last pass.
  sink_reserve(state->sink, 1024);
}

// One iMCU row of the current scan, resuming at the controller's position.
int32_t code_imcu_row(JEInfo* state) {
  EncCoefController* coef = state->coef;
  EncProgCoder* e = state->progressive_coder;
  int16_t** arrays[kMaxCompsInScan];
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    const EncComponent* c = state->scan_components[ci];
    // Start of this iMCU row in the component's list of row pointers: with v = 2, iMCU row 3
    // starts at block row 6, and a single-component scan then reaches rows 6 and 7 through y.
    arrays[ci] = coef->whole_image[c->index]->rows + coef->imcu_row * c->v;
  }
  int16_t** blocks = coef->blocks;
  for (uint32_t y = coef->mcu_row_offset; y < coef->mcu_rows_per_imcu; ++y) {
    for (uint32_t x = coef->mcu_col; x < state->mcus_per_row; ++x) {
      uint32_t b = 0;
      for (int ci = 0; ci < state->comps_in_scan; ++ci) {
        const EncComponent* c = state->scan_components[ci];
        const uint32_t start = x * c->mcu_width;
        for (uint32_t j = 0; j < c->mcu_height; ++j) {
          int16_t* row = arrays[ci][y + j] + 64 * static_cast<size_t>(start);
          // Only pointers are gathered, so the coder reads the stored coefficients in place. The
          // order is component, then block row, then column, as the scan needs it: an interleaved
          // 4:2:0 MCU gets four luma blocks, then one of each chroma component.
          for (uint32_t i = 0; i < c->mcu_width; ++i) blocks[b++] = row + 64 * i;
        }
      }
      if (e->encode_mcu(state, blocks) != 1) {
        // Keeps the position of the MCU that failed, so a repeated call starts with it instead of
        // coding the row's earlier MCUs twice.
        coef->mcu_row_offset = y;
        coef->mcu_col = x;
        ZV_LOGI(kLogTag, "[%s : __ivo_jpeg_enc_encode_1mcu_blk Fail!!(%d)]\n",
                "__ivo_jpeg_enc_compress_output", 5659);
        return 0;
      }
    }
    coef->mcu_col = 0;
  }
  return 1;
}

// Failing state: no more passes.
bool failed(const JEInfo* state) {
  return state->error_code != 0 || (state->sink != nullptr && state->sink->failed);
}

}  // namespace

// Prepares the first pass, which stores coefficients and counts scan 0 together. The arrays come
// first, then the script, then the master control that indexes it; selecting the scan needs both,
// and the coder and scan setup need the selected scan.
int32_t setup_progressive(JEInfo* state) {
  EncCoefController* coef = state->coef;
  for (int k = 0; k < state->num_components; ++k) {
    const EncComponent& c = state->components[k];
    auto* a = static_cast<EncBlockArray*>(ZORVIKIVO_OsMalloc(sizeof(EncBlockArray)));
    if (a == nullptr) {
      set_error(state, ZV_ENC_ERR_NO_MEMORY);
      return 0;
    }
    // Rounded up to whole MCUs so that interleaved scans find blocks past the image edge: 5 blocks
    // across with h = 2 take 6 per row.
    a->blocks_per_row = round_up(c.width_in_blocks, c.h);
    a->block_rows = round_up(c.height_in_blocks, c.v);
    a->v = c.v;
    a->rows = __ivo_jpeg_enc_alloc_block_arry(state, a->blocks_per_row, a->block_rows, nullptr);
    // Stored before the rows are checked, so that zjpeg_enc_release_prog_info can still find and
    // free the record if their allocation failed.
    coef->whole_image[k] = a;
    if (a->rows == nullptr) return 0;
  }
  if (zjpeg_simple_progression(state) == 0) return 0;
  if (zjpeg_init_c_master_control(state) == nullptr) return 0;
  zjpeg_select_scan_parameters(state);
  state->gather_statistics = 1;
  if (zjpeg_start_pass_phuff(state, 1) == 0) return 0;
  return zjpeg_per_scan_setup(state);
}

// Expects all input rows to have gone through the first pass, which it closes before doing
// anything else. Pass 0 is that first pass; scan s is then counted in pass 2s and written in pass
// 2s + 1, so ten scans end with pass 19.
int32_t run_progressive_passes(JEInfo* state) {
  // Called again although setup made the record, because setup turns gather_statistics on only
  // after its own call; this one sets the total to two passes per scan.
  EncMasterControl* master = zjpeg_init_c_master_control(state);
  if (master == nullptr) return 0;
  zjpeg_finish_pass_master(state);
  while (master->is_last_pass == 0 && !failed(state)) {
    if (zjpeg_prepare_for_pass(state) == 0) return 0;
    for (uint32_t r = 0; r < state->total_imcu_rows && !failed(state); ++r) {
      __ivo_jpeg_enc_compress_output(state);
    }
    zjpeg_finish_pass_master(state);
  }
  return failed(state) ? 0 : 1;
}

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// Writes one slot and returns the next, so calls can be chained. Nothing is checked against the
// script's capacity; zjpeg_simple_progression sizes it beforehand. Ss to Se is the coefficient
// band, Ah the point transform of the preceding scan of that band (0 for a first scan) and Al that
// of this one.
EncScanInfo* zjpeg_fill_a_scan(EncScanInfo* slot, int32_t ci, int32_t Ss, int32_t Se, int32_t Ah,
                               int32_t Al) {
  slot->comps_in_scan = 1;
  slot->component_index[0] = ci;
  slot->Ss = Ss;
  slot->Se = Se;
  slot->Ah = Ah;
  slot->Al = Al;
  return slot + 1;
}

EncScanInfo* zjpeg_fill_scans(EncScanInfo* slot, int32_t ncomps, int32_t Ss, int32_t Se,
                              int32_t Ah, int32_t Al) {
  for (int32_t ci = 0; ci < ncomps; ++ci) slot = zjpeg_fill_a_scan(slot, ci, Ss, Se, Ah, Al);
  return slot;
}

// DC scans may interleave components, so up to three share one slot; with more, each component
// gets its own. The scan counts in zjpeg_simple_progression depend on this choice.
EncScanInfo* zjpeg_fill_dc_scans(EncScanInfo* slot, int32_t ncomps, int32_t Ah, int32_t Al) {
  if (ncomps > kMaxCompsInScan) return zjpeg_fill_scans(slot, ncomps, 0, 0, Ah, Al);
  slot->comps_in_scan = ncomps;
  for (int32_t ci = 0; ci < ncomps; ++ci) slot->component_index[ci] = ci;
  slot->Ss = slot->Se = 0;
  slot->Ah = Ah;
  slot->Al = Al;
  return slot + 1;
}

// The mask works only when b is a power of two: 13 rounded to 8 is 20 with its low three bits
// cleared, which is 16.
uint32_t zjpeg_round_up_pow2(uint32_t a, uint32_t b) { return (a + b - 1) & ~(b - 1); }

int32_t zjpeg_simple_progression(JEInfo* state) {
  if (state == nullptr) return 0;
  const int32_t n = state->num_components;
  // Must match the slots filled below. Up to three components need 2 shared DC scans and 4 AC
  // scans each, so one component gives 6; four components need 6 scans each, 24 in all. Three
  // components use the ten-scan script instead.
  const int32_t scans = n == 3 ? 10 : n <= kMaxCompsInScan ? 2 + 4 * n : 6 * n;
  const int32_t capacity = scans > 10 ? scans : 10;
  // A script that is large enough is reused; the minimum of ten slots lets a buffer made for one
  // component later serve three.
  if (state->scan_script == nullptr || state->script_capacity < scans) {
    ZORVIKIVO_OsFree(state->scan_script);
    state->scan_script = static_cast<EncScanInfo*>(ZORVIKIVO_OsMalloc(sizeof(EncScanInfo) * capacity));
    state->script_capacity = state->scan_script == nullptr ? 0 : capacity;
    if (state->scan_script == nullptr) {
      set_error(state, ZV_ENC_ERR_NO_MEMORY);
      return 0;
    }
  }
  std::memset(state->scan_script, 0, sizeof(EncScanInfo) * state->script_capacity);
  EncScanInfo* s = state->scan_script;
  if (n == 3) {
    s = zjpeg_fill_dc_scans(s, n, 0, 1);
    // Luma AC goes out in three steps of precision: first without its two low bits, then one bit
    // more in each of two refinements. A magnitude of 13 is sent as 3, then refined with bit 0 to
    // 6 and with bit 1 to 13. Chroma AC starts at Al = 1 and needs one refinement.
    s = zjpeg_fill_a_scan(s, 0, 1, 5, 0, 2);
    s = zjpeg_fill_a_scan(s, 2, 1, 63, 0, 1);
    s = zjpeg_fill_a_scan(s, 1, 1, 63, 0, 1);
    s = zjpeg_fill_a_scan(s, 0, 6, 63, 0, 2);
    s = zjpeg_fill_a_scan(s, 0, 1, 63, 2, 1);
    s = zjpeg_fill_dc_scans(s, n, 1, 0);
    s = zjpeg_fill_a_scan(s, 2, 1, 63, 1, 0);
    s = zjpeg_fill_a_scan(s, 1, 1, 63, 1, 0);
    zjpeg_fill_a_scan(s, 0, 1, 63, 1, 0);
  } else {
    s = zjpeg_fill_dc_scans(s, n, 0, 1);
    s = zjpeg_fill_scans(s, n, 1, 5, 0, 2);
    s = zjpeg_fill_scans(s, n, 6, 63, 0, 2);
    s = zjpeg_fill_scans(s, n, 1, 63, 2, 1);
    s = zjpeg_fill_dc_scans(s, n, 1, 0);
    zjpeg_fill_scans(s, n, 1, 63, 1, 0);
  }
  state->num_scans = scans;
  return 1;
}

// Creates the record once and rewinds its counters on every call. restart_written is cleared only
// on creation, so a rewind does not forget which restart interval the stream already states.
EncMasterControl* zjpeg_init_c_master_control(JEInfo* state) {
  if (state == nullptr) return nullptr;
  EncMasterControl* m = state->master;
  if (m == nullptr) {
    m = static_cast<EncMasterControl*>(ZORVIKIVO_OsMalloc(sizeof(EncMasterControl)));
    if (m == nullptr) {
      set_error(state, ZV_ENC_ERR_NO_MEMORY);
      return nullptr;
    }
    state->master = m;
    m->restart_written = 0;
  }
  m->pass_type = ZV_PASS_MAIN;
  m->is_last_pass = 0;
  m->pass_number = 0;
  m->scan_number = 0;
  m->total_passes = state->gather_statistics != 0 ? 2 * state->num_scans : state->num_scans;
  return m;
}

// Copies the master's current script entry into the state. scan_number must be inside the script,
// and this has to run before the scan setup and the coder's start, which work on the copied
// values.
void zjpeg_select_scan_parameters(JEInfo* state) {
  const EncScanInfo& scan = state->scan_script[state->master->scan_number];
  state->comps_in_scan = static_cast<uint8_t>(scan.comps_in_scan);
  for (int ci = 0; ci < scan.comps_in_scan && ci < kMaxCompsInScan; ++ci) {
    state->scan_components[ci] = &state->components[scan.component_index[ci]];
  }
  state->ss = scan.Ss;
  state->se = scan.Se;
  state->ah = scan.Ah;
  state->al = scan.Al;
}

int32_t zjpeg_per_scan_setup(JEInfo* state) { return __ivo_jpeg_enc_setup_scan(state); }

int32_t zjpeg_prepare_for_pass(JEInfo* state) {
  EncMasterControl* m = state->master;
  if (m->pass_type == ZV_PASS_HUFF_OPT) {
    zjpeg_select_scan_parameters(state);
    if (zjpeg_per_scan_setup(state) == 0) return 0;
    if (state->ss == 0 && state->ah != 0) {
      // A DC refinement scan codes raw bits only: no statistics.
      m->pass_type = ZV_PASS_OUTPUT;
      // Counts the skipped statistics pass as done, so pass numbers still run two to a scan and
      // the last-pass test below stays right. In the three-component script, scan 6 moves from
      // pass 12 to pass 13 here.
      ++m->pass_number;
    } else {
      if (zjpeg_start_pass_phuff(state, 1) == 0) return 0;
      reset_controller(state);
    }
  }
  // Tested separately rather than as an else, so a DC refinement scan switched above starts its
  // output in the same call. Other scans arrive here with the parameters chosen for their
  // statistics pass, and scan 0 with those from setup.
  if (m->pass_type == ZV_PASS_OUTPUT) {
    if (zjpeg_start_pass_phuff(state, 0) == 0) return 0;
    reset_controller(state);
    write_segment_start(state);
    if (m->scan_number == 0) zjpeg_write_frame_header(state);
    zjpeg_wirte_scan_header(state);
  }
  m->is_last_pass = m->pass_number == m->total_passes - 1 ? 1 : 0;
  return 1;
}

int32_t zjpeg_finish_pass_master(JEInfo* state) {
  EncMasterControl* m = state->master;
  EncProgCoder* e = state->progressive_coder;
  // The coder closes its pass first, while the scan number still names the scan it has just worked
  // on.
  if (e != nullptr && e->finish_pass != nullptr) e->finish_pass(state);
  const bool optimise = state->gather_statistics != 0;
  // With statistics on, the types run main, output, then statistics and output in turn, and the
  // scan number moves on only after an output pass. Without them the main pass itself finishes
  // scan 0, so it advances the number too.
  switch (m->pass_type) {
    case ZV_PASS_MAIN:
      m->pass_type = ZV_PASS_OUTPUT;
      if (!optimise) ++m->scan_number;
      break;
    case ZV_PASS_HUFF_OPT:
      m->pass_type = ZV_PASS_OUTPUT;
      break;
    default:
      if (optimise) m->pass_type = ZV_PASS_HUFF_OPT;
      ++m->scan_number;
      break;
  }
  return ++m->pass_number;
}

// Takes one iMCU row of samples: every component is transformed and stored first, then scan 0 is
// coded from the stored blocks, since an interleaved MCU needs all its components at once.
int32_t __ivo_jpeg_enc_compress_first_pass(JEInfo* state, uint8_t** const* input) {
  EncCoefController* coef = state->coef;
  const uint32_t last_row = state->total_imcu_rows - 1;
  const ForwardBlockFn forward = state->fdct->forward_block;
  for (int k = 0; k < state->num_components; ++k) {
    const EncComponent& c = state->components[k];
    const EncBlockArray* a = coef->whole_image[k];
    int16_t** rows = a->rows + coef->imcu_row * c.v;
    const bool last = coef->imcu_row >= last_row;
    uint32_t real = c.v;
    if (last) {
      // Block rows that hold image data in the last iMCU row: 5 block rows with v = 2 leave 1, and
      // the other is filled below. A remainder of 0 means the row is full.
      real = c.height_in_blocks % c.v;
      if (real == 0) real = c.v;
    }
    const uint16_t* divisors = state->divisors[c.quant_slot];
    const uint32_t width = c.width_in_blocks;
    const uint32_t rem = width % c.h;
    const uint32_t dummies = rem == 0 ? 0 : c.h - rem;
    for (uint32_t b = 0; b < real; ++b) {
      uint8_t* const* samples = input[k] + 8 * b;
      int16_t* row = rows[b];
      for (uint32_t x = 0; x < width; ++x) {
        // Stored in zig-zag order: every later scan reads its band in order.
        alignas(16) int16_t natural[64];
        forward(samples, 8 * x, divisors, state->dct_workspace, natural);
        int16_t* out = row + 64 * static_cast<size_t>(x);
        for (int k = 0; k < 64; ++k) out[k] = natural[kNaturalOrder[k]];
      }
      // Right-edge dummy blocks carry the DC of the last real block only:
      // single-component AC scans never reach them.
      for (uint32_t d = 0; d < dummies; ++d) row[64 * static_cast<size_t>(width + d)] = row[64 * static_cast<size_t>(width - 1)];
    }
    if (last) {
      const uint32_t across = width + dummies;
      const uint32_t mcus = across / c.h;
      for (uint32_t b = real; b < c.v; ++b) {
        int16_t* row = rows[b];
        const int16_t* above = rows[b - 1];
        std::memset(row, 0, sizeof(int16_t) * 64 * across);
        for (uint32_t m = 0; m < mcus; ++m) {
          // An MCU is coded block row by block row, so the block before a dummy row is the last
          // one of the row above in the same MCU. Copying its DC makes the dummy differences zero.
          // With h = 2, MCU 1 takes the DC of block 3 above for its blocks 2 and 3. At least one
          // real row exists, so rows[b - 1] is valid.
          const int16_t dc = above[64 * static_cast<size_t>(m * c.h + c.h - 1)];
          for (uint32_t i = 0; i < c.h; ++i) row[64 * static_cast<size_t>(m * c.h + i)] = dc;
        }
      }
    }
  }
  // Scan 0 of this iMCU row, counted; then the fetchers' row counts.
  const int32_t result = code_imcu_row(state);
  ++coef->imcu_row;
  __ivo_jpeg_enc_setup_imcu(state);
  return result == 1 ? 1 : result;
}

// The row counters advance only after a complete row, so a failed call leaves the controller at
// the MCU that failed.
int32_t __ivo_jpeg_enc_compress_output(JEInfo* state) {
  if (state == nullptr || state->coef == nullptr || state->progressive_coder == nullptr) return 0;
  if (code_imcu_row(state) != 1) return 0;
  next_imcu_row(state);
  return 1;
}

void zjpeg_write_frame_header(JEInfo* state) {
  for (int k = 0; k < state->num_components; ++k) {
    __ivo_jpeg_enc_write_dqt_marker(state, state->components[k].quant_slot);
  }
  // 0xC2 is SOF2, the frame type for progressive Huffman coding.
  __ivo_jpeg_enc_write_sof_marker(state, 0xC2);
}

void zjpeg_wirte_scan_header(JEInfo* state) {
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    const EncComponent* c = state->scan_components[ci];
    // Only tables this scan uses are written: DC tables for a first DC scan, AC tables for any AC
    // scan, none for a DC refinement. They must precede the scan header that refers to them.
    if (state->ss == 0 && state->ah == 0) __ivo_jpeg_enc_write_dht_marker(state, c->dc_slot, 0);
    if (state->se > 0) __ivo_jpeg_enc_write_dht_marker(state, c->ac_slot, 1);
  }
  EncMasterControl* m = state->master;
  // The interval is written only when it differs from the last one written, so it is not repeated
  // for each scan, and an interval of 0 at the start writes nothing. The length 4 counts itself
  // and the two interval bytes; 300 is stored as 0x01, 0x2C.
  if (m != nullptr && state->restart_interval != m->restart_written) {
    const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(state->restart_interval >> 8),
                            static_cast<uint8_t>(state->restart_interval)};
    sink_put(state->sink, dri, sizeof(dri));
    m->restart_written = state->restart_interval;
  }
  __ivo_jpeg_enc_write_sos_marker(state);
}

// Frees all that the progressive mode added to the state. Each pointer is cleared after its
// release, so a second call, or one after a setup that stopped halfway, finds only what is still
// held.
void zjpeg_enc_release_prog_info(JEInfo* state) {
  if (state == nullptr) return;
  EncProgCoder* e = state->progressive_coder;
  if (e != nullptr) {
    ZORVIKIVO_OsFree(e->correction);
    e->correction = nullptr;
    for (int t = 0; t < 4; ++t) {
      if (e->derived[t] != nullptr) __ivo_enc_fake_free(state, e->derived[t]);
      e->derived[t] = nullptr;
      ZORVIKIVO_OsFree(e->counts[t]);
      e->counts[t] = nullptr;
    }
    ZORVIKIVO_OsFree(e);
    state->progressive_coder = nullptr;
  }
  ZORVIKIVO_OsFree(state->scan_script);
  state->scan_script = nullptr;
  state->script_capacity = 0;
  ZORVIKIVO_OsFree(state->master);
  state->master = nullptr;
  if (state->coef != nullptr) {
    // Taken by reference, so clearing a empties the controller's own slot.
    for (auto& a : state->coef->whole_image) {
      if (a == nullptr) continue;
      if (a->rows != nullptr) {
        // The first row pointer is read out of rows, so it has to be released before rows itself.
        __ivo_enc_fake_free(state, a->rows[0]);
        __ivo_enc_fake_free(state, a->rows);
      }
      ZORVIKIVO_OsFree(a);
      a = nullptr;
    }
  }
}

}  // extern "C"
