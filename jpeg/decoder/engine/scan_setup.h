// Per-scan set-up of the entropy decoder: MCU layout of the scan, derived
// Huffman tables and the block tables of the entropy state.
#ifndef ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_
#define ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_

struct KIVOJ_DecoderInfo;

// Sets up the scan whose SOS was parsed last: 200, or 201 (logged).
int KIVOJ_SetupScan(KIVOJ_DecoderInfo* state);

// Resets the coefficient controller's MCU position for a new iMCU row.
void KIVOJ_SetupiMcu(KIVOJ_DecoderInfo* state);

#endif  // ZORVI_JPEG_DECODER_ENGINE_SCAN_SETUP_H_
