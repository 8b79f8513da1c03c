// Progressive decode of the single-thread driver: the coefficient rows of one
// iMCU row, the walk over every scan header (one snapshot per scan) and the
// row loop of the progressive row controllers.
#ifndef ZORVI_JPEG_DECODER_MODES_PROGRESSIVE_WALK_H_
#define ZORVI_JPEG_DECODER_MODES_PROGRESSIVE_WALK_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/zorvikivo.h"

namespace zv::jpeg {

// Makes the progressive coefficient rows (one iMCU row of every component,
// zeroed; released with the state) and walks the scans of a state that
// KIVOJ_Initialize left at its first scan: each scan is recorded in its
// snapshot, the markers up to the next SOS are parsed (a DHT between scans
// gets new table blocks, so earlier scans keep theirs) and the scan is set
// up. The walk ends at the EOI or where the data ends (a truncated file
// decodes the scans it has), and at the reduced scales as soon as every
// coefficient that can reach the output (progressive_coefficient_end) is
// final in every component: later scans would change none of them. 200, or
// 201 (logged) when memory runs out (error word 4), a scan header cannot be
// parsed or set up, a second frame header follows, or the file holds more
// scans than there are snapshot slots.
int walk_progressive_scans(KIVOJ_DecoderInfo* state);

// The same walk a scan at a time, for callers that stop between scans:
// start_progressive_walk makes the coefficient rows (200, or 201 when memory
// runs out); each step_progressive_walk records the current scan, parses up
// to the next one and sets it up (kMore), or ends the walk as above with the
// state back at its first scan (kDone), or fails (kFailed). Steps after the
// last are not taken.
struct ProgressiveWalk {
  uint64_t final_positions[kMaxComponents] = {};
};
enum class WalkStep { kMore, kDone, kFailed };
int start_progressive_walk(KIVOJ_DecoderInfo* state, ProgressiveWalk* walk);
WalkStep step_progressive_walk(KIVOJ_DecoderInfo* state, ProgressiveWalk* walk);

// The progressive body of KIVOJ_DecodeImage for a plain state (region level
// 0): walk_progressive_scans, the discard loop of the fit and the row loop
// with KIVOJ_ProgProcessData (1/1) or KIVOJ_ProgProcessData_resize (reduced
// scales) up to the image height, or with the decode-info's window (region
// flag) up to its bottom. The row loop does not poll the status word (the
// check function still runs before every iMCU row). At 1/8, without a
// window and outside one-pass mode, a file whose first scan carries the
// final DC coefficients of every component (all components, Al 0) is
// decoded from that scan alone through KIVOJ_ProcessData_resize, polling the
// status word, without coefficient rows. Returns the row result for the
// driver's end step (201 on failure); the state is not released.
int decode_progressive(DecInfo* dec, KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_PROGRESSIVE_WALK_H_
