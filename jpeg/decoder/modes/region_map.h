// Region maps: one entropy-only pass over the whole image records the entropy
// decoder's state every N MCUs of every MCU row (sequential files: one
// table; progressive files: one table per scan and MCU row of an iMCU row)
// and leaves the state that made the pass in the decode-info record as its
// kept decoder state, with region-map mode 1. Region states (region_decode.h)
// borrow its tables.
//
// The exported entries (ZORVIKIVO_ScanHuffmanInfo, KIVOJ_CreateRegionMap)
// are declared in zorvi/zorvikivo_region.h, KIVOJ_ProcessDataScan in
// zorvi/kivoj_rows.h.
#ifndef ZORVI_JPEG_DECODER_MODES_REGION_MAP_H_
#define ZORVI_JPEG_DECODER_MODES_REGION_MAP_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

// The map of the record's image: a stream window over its input at the JPEG
// offset and KIVOJ_ScanImage. 1, or 0 (logged, error word set; the record
// keeps no state).
int32_t KIVOJ_ScanJPEG4Region(DecInfo* dec, void* out, uint32_t width, uint32_t height);

// The entropy-only pass of the record's JPEG through `window` (positioned at
// the JPEG offset). 200 with the state kept in the record, or 201: every
// failure releases the state and leaves no kept state, except a
// cancellation of a sequential pass, which keeps the partly scanned state
// (region-map mode 0).
int KIVOJ_ScanImage(DecInfo* dec, KIVOJ_StreamWindow* window, KIVOJ_OutputRequest* request);

// One iMCU row of the entropy-only pass: every MCU through the scan-mode
// decoder (mode 0 or other values: KIVOJ_DecodeMcuScan; mode 1: the DC
// scan-record producer, which needs `data`). 100, 101 (the end, or a data
// error within the last 15 rows, which stops the pass), 102 (data error,
// resume position stored) or 201 (mode 1 without data).
int KIVOJ_RegionDecodeSingleiMcuScan(KIVOJ_DecoderInfo* state, void* data, int32_t mode);

namespace zv::jpeg {

// Builds the map of a record that has none: the region-map cell (holding 0
// while the pass runs, 1 after it), the pass, and on success region flag 1
// and the kept state's keep flag 0 and region-map mode 1. False when the
// cell cannot be made or the pass fails (the cell stays at 0: the map is not
// tried again for this record).
bool build_region_map(DecInfo* dec, void* out);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_REGION_MAP_H_
