// Scan snapshots: everything needed to leave a progressive scan in the middle
// of its data and resume it one iMCU row later (header values, component
// records and MCU layout, the entropy state with its bit buffer, and the input
// offset of the next unread byte).
#ifndef ZORVI_JPEG_DECODER_ENGINE_SCAN_SNAPSHOT_H_
#define ZORVI_JPEG_DECODER_ENGINE_SCAN_SNAPSHOT_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

struct KIVOJ_ScanSnapshot {
  uint32_t comps_in_scan;
  uint32_t last_scan_comp_index;
  uint32_t spectral_start;  // Ss
  uint32_t spectral_end;    // Se
  uint32_t approx_high;     // Ah
  uint32_t approx_low;      // Al
  KIVOJ_HuffState entropy;  // copy; its table pointers are borrowed from the state
  uint32_t stream_offset;   // input offset of the next unread byte of the scan's data
  uint32_t eob_run;
  uint32_t unread_marker;
  uint32_t next_restart_number;
  // Copies of the scan components (zero where the scan names fewer); after a
  // load the state's scan components point here.
  KIVOJ_ComponentInfo comp[zv::jpeg::kMaxComponents];
  uint32_t mcu_membership[zv::jpeg::kMaxBlocksInMcu];
  uint32_t blocks_in_mcu;
  uint32_t mcu_rows_in_scan;
  uint32_t mcus_per_row;
};

// Exported (zorvi/kivoj_engine.h):
// - KIVOJ_SetupScanInfo makes the snapshot of the current scan (its header
//   parsed and set up) in *slot, re-using a snapshot already there: 1, or 0
//   when the allocation failed (the slot then stays null and the caller
//   stops).
// - KIVOJ_SaveScanInfo records where the current scan stands; a null
//   snapshot does nothing.
// - KIVOJ_LoadScanInfo makes the snapshot's scan the current one: restores
//   the scan values, seeks the input to the scan's next unread byte and
//   refills the window. 1, or 0 for a null snapshot, a failed seek (the
//   window, MCU membership and scan components then keep their values), a
//   read error, or no room for a frame component's multiplier table.
#include "zorvi/kivoj_engine.h"

#endif  // ZORVI_JPEG_DECODER_ENGINE_SCAN_SNAPSHOT_H_
