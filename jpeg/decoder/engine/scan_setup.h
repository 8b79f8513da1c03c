// Per-scan set-up of the entropy decoder: MCU layout of the scan, derived
// Huffman tables and the block tables of the entropy state.
#ifndef ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_
#define ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_

// Exported (zorvi/kivoj_engine.h): KIVOJ_SetupScan sets up the scan whose
// SOS was parsed last (200, or 201 logged); KIVOJ_SetupiMcu resets the
// coefficient controller's MCU position for a new iMCU row.
#include "zorvi/kivoj_engine.h"

#endif  // ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_
