/* JPEG encoder passes beyond the single baseline pass: Huffman optimisation
 * (a statistics pass over the image, on up to four threads for tall images,
 * and the optimal tables built from its counts) and progressive encoding
 * (the whole image held as quantised blocks, then the scans of a fixed
 * script, each with its own optimal tables).
 *
 * The entry points of zorvikivo_encode.h run these passes: a record with
 * optimize_huffman set gets image-specific baseline tables, a record with
 * progressive set is written as a progressive JPEG. */
#ifndef ZORVI_ZORVIKIVO_ENCODE_PASSES_H_
#define ZORVI_ZORVIKIVO_ENCODE_PASSES_H_

#include <stdint.h>

#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* ---- Huffman optimisation ---- */

/* Symbol counts of one table: symbols 0..255 and the pseudo-symbol 256. */
#define ZV_HUFF_COUNTS 257

/* One strip of the four-thread statistics pass. */
typedef struct HuffScanStrip {
  JpegEncParam param;  /* positions the strip; every other field zero */
  int32_t quality;
  uint32_t result;     /* 1: counted */
  int32_t done;
  uint32_t counts[4][ZV_HUFF_COUNTS]; /* DC table 0, DC table 1, AC table 0, AC table 1 */
} HuffScanStrip;

/* A whole-image coefficient array described but not yet given storage. */
typedef struct EncVirtBArray {
  int16_t** rows;            /* null until storage is made */
  uint32_t blocks_per_row;
  uint32_t rows_in_array;
  uint32_t rows_accessed;
  int32_t pre_zero;
} EncVirtBArray;

/* Statistics pass over the record's image: the optimal tables of its scan
 * go into the area (a gray image fills DC table 0 and AC table 0 only).
 * 1, or 0 when the encoder state cannot be built or a table cannot be made
 * (the area then keeps the tables it had). */
ZV_API int32_t ivo_get_scanning_huffman(JpegEncParam* param, int32_t quality, HuffSpecArea* area);
/* The same over horizontal strips on up to four threads for images of 512
 * rows or more (colour formats 0..8, 14, 15 and 17; 0 for any other). */
ZV_API int32_t ivo_multi_scanning_huffman(JpegEncParam* param, int32_t quality, HuffSpecArea* area);
/* Adds the symbol counts of the record's rows (a strip record: the strip's
 * rows, as a strip encode codes them) to dc[0], dc[1], ac[0], ac[1], each
 * of ZV_HUFF_COUNTS entries; builds no table. 1, or 0 when the encoder
 * state cannot be built. */
ZV_API int32_t ivo_get_scanning_huffman_with_ptr(JpegEncParam* param, int32_t quality,
                                                 uint32_t** dc_counts, uint32_t** ac_counts);
/* Thread body of one HuffScanStrip: counts it, stores the result, sets done. */
ZV_API uint32_t _ivo_thread_scan_huffman(void* strip);
/* Counts one MCU of the state's scan; returns 1. */
ZV_API int32_t encode_mcu_gather(JEInfo* state, int16_t* const* blocks, uint32_t mcu_col);
/* Counts one MCU with the restart bookkeeping of the real encode; 0 (the
 * rest of the MCU not counted) on a coefficient too large for baseline. */
ZV_API int32_t __ivo_jpeg_enc_encode_htest_one_block(JEInfo* state, int16_t* const* blocks);
/* Optimal table from the counts (T.81 K.2, code lengths limited to 16):
 * 1, or 0 with the table left unchanged when the code tree is deeper than 32. */
ZV_API int32_t kivo_jpeg_gen_optimal_table(void* unused, HuffTableSpec* spec,
                                           const uint32_t* counts);
/* A ZORVIKIVO_OsMalloc'd descriptor (null when it cannot be made). */
ZV_API EncVirtBArray* request_virt_barray(void* unused, int32_t pre_zero, uint32_t blocks_per_row,
                                          uint32_t rows, uint32_t rows_accessed);
/* a rounded up to a multiple of b. */
ZV_API uint32_t kivo_jround_up(uint32_t a, uint32_t b);

/* ---- Progressive encoding ---- */

/* One scan of the script: components (indexes), spectral band and
 * successive-approximation bits. */
typedef struct EncScanInfo {
  int32_t comps_in_scan;
  int32_t component_index[3];
  int32_t Ss, Se, Ah, Al;
} EncScanInfo;

/* Pass types of the master control. */
#define ZV_PASS_MAIN 0
#define ZV_PASS_HUFF_OPT 1
#define ZV_PASS_OUTPUT 2

typedef struct EncMasterControl {
  uint8_t is_last_pass;
  int32_t pass_type;
  int32_t pass_number;   /* passes completed */
  int32_t total_passes;
  int32_t scan_number;   /* index in the script */
  uint32_t restart_written; /* restart interval of the last DRI written */
} EncMasterControl;

/* The progressive entropy coder of a state (opaque). */
typedef struct EncProgCoder EncProgCoder;

/* Scan script: 10 scans for 3 components, 6 for gray. 0 when the script
 * cannot be allocated. */
ZV_API int32_t zjpeg_simple_progression(JEInfo* state);
/* Script helpers: fill scans at `slot` and return the next free slot. */
ZV_API EncScanInfo* zjpeg_fill_a_scan(EncScanInfo* slot, int32_t ci, int32_t Ss, int32_t Se,
                                      int32_t Ah, int32_t Al);
ZV_API EncScanInfo* zjpeg_fill_scans(EncScanInfo* slot, int32_t ncomps, int32_t Ss, int32_t Se,
                                     int32_t Ah, int32_t Al);
ZV_API EncScanInfo* zjpeg_fill_dc_scans(EncScanInfo* slot, int32_t ncomps, int32_t Ah, int32_t Al);
/* a rounded up to a multiple of the power of two b. */
ZV_API uint32_t zjpeg_round_up_pow2(uint32_t a, uint32_t b);
/* Creates or resets the master control (main pass, pass 0, scan 0); null
 * when it cannot be allocated. */
ZV_API EncMasterControl* zjpeg_init_c_master_control(JEInfo* state);
/* Makes the script's current scan (master scan number) the state's scan. */
ZV_API void zjpeg_select_scan_parameters(JEInfo* state);
/* MCU geometry of the current scan. */
ZV_API int32_t zjpeg_per_scan_setup(JEInfo* state);
/* Prepares the next pass (optimisation or output); 0 on a failure. */
ZV_API int32_t zjpeg_prepare_for_pass(JEInfo* state);
/* Ends a pass and returns the new pass number. */
ZV_API int32_t zjpeg_finish_pass_master(JEInfo* state);
/* First pass over one iMCU row of samples: transforms and quantises it into
 * the whole-image arrays and gathers the statistics of scan 0. */
ZV_API int32_t __ivo_jpeg_enc_compress_first_pass(JEInfo* state, uint8_t** const* input);
/* Codes (or counts) one iMCU row of the current scan; 0 when an MCU failed. */
ZV_API int32_t __ivo_jpeg_enc_compress_output(JEInfo* state);
/* Starts a pass of the entropy coder, gathering or writing; 0 on a failed
 * allocation. */
ZV_API int32_t zjpeg_start_pass_phuff(JEInfo* state, int32_t gather);
ZV_API int32_t zjpeg_encode_mcu_DC_first(JEInfo* state, int16_t* const* blocks);
ZV_API int32_t zjpeg_encode_mcu_AC_first(JEInfo* state, int16_t* const* blocks);
ZV_API int32_t zjpeg_encode_mcu_DC_refine(JEInfo* state, int16_t* const* blocks);
ZV_API int32_t zjpeg_encode_mcu_AC_refine(JEInfo* state, int16_t* const* blocks);
ZV_API void zjpeg_finish_pass_phuff(JEInfo* state);
ZV_API void zjpeg_finish_pass_gather_phuff(JEInfo* state);
/* Optimal table of a progressive scan (any code-tree depth is limited to
 * 16 bits). */
ZV_API void zjpeg_gen_optimal_table(void* unused, HuffTableSpec* spec, const uint32_t* counts);
/* Bit output of the coder through a working bit state (at most 7 bits stay
 * pending): a symbol of table `slot` (counted while gathering), raw bits,
 * buffered correction bits, the pending end-of-band run. */
ZV_API void zjpeg_emit_symbol(EncBitState* bits, EncProgCoder* coder, int32_t slot, int32_t symbol);
ZV_API int32_t __ivo_jpeg_enc_phuff_write_bits(EncBitState* bits, uint32_t code, int32_t length);
ZV_API void zjpeg_emit_buffered_bits(EncBitState* bits, EncProgCoder* coder, const uint8_t* buffer,
                                     uint32_t count);
ZV_API void zjpeg_emit_eobrun(EncBitState* bits, EncProgCoder* coder);
ZV_API int32_t __ivo_prog_jpeg_write_restart_marker(JEInfo* state, EncBitState* bits);
/* DQT segments of the components' tables not yet sent, then SOF2. */
ZV_API void zjpeg_write_frame_header(JEInfo* state);
/* DHT segments of the scan's tables, DRI when the interval changed, SOS. */
ZV_API void zjpeg_wirte_scan_header(JEInfo* state);
/* Frees the progressive records of a state; safe to call twice. */
ZV_API void zjpeg_enc_release_prog_info(JEInfo* state);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_ENCODE_PASSES_H_ */
