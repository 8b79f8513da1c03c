// KIVOJ_DecoderInfo: the state of one JPEG decode, the records it owns and the
// function-slot types of the row pipeline. Every engine operation takes the
// state first.
//
// Ownership conventions (what the teardown in decoder_state.cpp relies on):
// - The state itself: ZORVIKIVO_OsMalloc, zero-filled; the creator releases it
//   with KIVOJ_DeleteDecoderInfo and ZORVIKIVO_OsFree.
// - "aligned" blocks: KIVO_FakeMalloc, released with KIVO_FakeFree.
// - "plain" blocks: ZORVIKIVO_OsMalloc, released with ZORVIKIVO_OsFree.
// - Sample arrays (uint8_t**, made by KIVOJ_AllocSampleArry): an aligned
//   row-pointer array whose entry 0 is the start of one aligned block holding
//   all rows (entry 0 is null for an array of 0 rows).
// - "shared" fields of a region clone (region level 2) belong to the kept
//   parent and are never released through the clone.
#ifndef ZORVI_JPEG_DECODER_ENGINE_DECODER_STATE_H_
#define ZORVI_JPEG_DECODER_ENGINE_DECODER_STATE_H_

#include <cstddef>
#include <cstdint>

#include "frame/stream_window.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_codes.h"

struct KIVOJ_DecoderInfo;
struct KIVOJ_DerivedTable;   // derived Huffman decoding table (table builder)
struct KIVOJ_EntropyState;   // resume record written every N MCUs
struct KIVOJ_ScanSnapshot;   // per-scan resume record (plain block)
struct KIVOJ_DcScanRecord;   // two-thread DC scan record

namespace zv::jpeg {
struct YccRgbKernels;        // kernel tables of the colour writers
struct FastWriterKernels;
}  // namespace zv::jpeg

namespace zv::jpeg {

constexpr int kMaxComponents = 4;
constexpr int kMaxBlocksInMcu = 10;
constexpr int kMaxScans = 30;
constexpr int kOwnedBlockSlots = 120;
constexpr int kIdctSlots = 29;
constexpr int kBlockCoefficients = 64;

// Colour-space codes.
constexpr uint8_t kColorSpaceUnknown = 0;
constexpr uint8_t kColorSpaceGray = 1;
constexpr uint8_t kColorSpaceRgb = 2;
constexpr uint8_t kColorSpaceYcbcr = 3;
constexpr uint8_t kColorSpaceCmyk = 4;
constexpr uint8_t kColorSpaceYcck = 5;

// Frame types of the marker flags.
constexpr uint8_t kFrameNone = 0;
constexpr uint8_t kFrameSequential = 1;
constexpr uint8_t kFrameProgressive = 2;

// Scale codes: the image is decoded at 1 / 2^code of its size (code 3 with
// scale multiplier 3 at 3/8); from 1/16 on only DC coefficients are read.
enum ScaleCode : uint32_t {
  kScaleFull = 0,
  kScaleHalf = 1,
  kScaleQuarter = 2,
  kScaleEighth = 3,
  kScaleFirstDc = 4,  // 1/16
  kScaleLast = 6,     // 1/64
};
// Scale multiplier of the 3/8 decode (1 otherwise).
constexpr uint32_t kScaleMultiplierThreeEighths = 3;

// Decode modes of the decode-info record (zorvi/zorvikivo_codes.h).
enum DecodeMode : uint32_t {
  kModeAccurate = ZV_DECODE_MODE_ACCURATE,
  kModeBalanced = ZV_DECODE_MODE_BALANCED,
  kModeFast = ZV_DECODE_MODE_FAST,
  kModeFaster = ZV_DECODE_MODE_FASTER,
  kModeEighth = ZV_DECODE_MODE_EIGHTH,
  kModeIterative = ZV_DECODE_MODE_ITERATIVE,
};

// Status of a decoder state. A fatal error (corrupt data in a row, a failed
// header parse or set-up step) marks the state failed: every later set-up
// step, row controller and row decoder refuses it with its failure code, and
// only the teardown still works on it.
enum StateStatus : uint32_t {
  kStateUsable = 0,  // the zero-filled state
  kStateFailed = 1,
};

// Region levels.
constexpr uint32_t kRegionPlain = 0;
constexpr uint32_t kRegionMap = 1;    // builds or uses an entropy-record table
constexpr uint32_t kRegionClone = 2;  // shares the kept parent's tables

}  // namespace zv::jpeg

// ---- Function-slot types -------------------------------------------------

// IDCT: (range-limit table + 128, the component's 64 multipliers, one block of
// 64 coefficients in natural order, output rows at the block's first row,
// output column).
using KIVOJ_IdctFn = void (*)(const uint8_t* range_limit, const uint16_t* multipliers,
                              const int16_t* block, uint8_t** output_rows, uint32_t output_col);
// MCU decoder: (state, the 10 block pointers of the MCU buffer) -> 1 / 0.
using KIVOJ_McuDecodeFn = int (*)(KIVOJ_DecoderInfo* state, int16_t** mcu_blocks);
// iMCU-row decoder: (state, per component an array of sample-row pointers)
// -> 100, 101 or 102.
using KIVOJ_ImcuRowFn = int (*)(KIVOJ_DecoderInfo* state, uint8_t*** output);
// Colour driver: (state, output row array position, rows: at most 1).
using KIVOJ_ColorDriverFn = void (*)(KIVOJ_DecoderInfo* state, uint8_t** output_rows,
                                     uint32_t rows);
// Fast 1:1 row writer: (state, luma row r, luma row r + 1, Cb row, Cr row, width).
using KIVOJ_FastWriterFn = void (*)(KIVOJ_DecoderInfo* state, const uint8_t* luma0,
                                    const uint8_t* luma1, const uint8_t* cb, const uint8_t* cr,
                                    uint32_t width);
// Check function of the decode-info record: (record, rows done) -> 1 go on, 0 stop.
using KIVOJ_CheckFn = ZORVIKIVO_CheckCallback;

// ---- Header records --------------------------------------------------------

// Marker flags (aligned, zeroed by KIVOJ_ParseHeader).
struct KIVOJ_MarkerFlags {
  uint8_t next_restart_number;  // 0..7, kept by the entropy decoder
  uint8_t frame_type;           // kFrame*
  uint8_t sos_seen;
  uint8_t dht_seen;
  uint8_t dqt_seen;
  uint8_t app0_seen;
  uint8_t adobe_seen;
  uint8_t adobe_transform;      // 1 until an Adobe segment says otherwise
  uint8_t component_ids[zv::jpeg::kMaxComponents];
};

// Raw Huffman table as the DHT segment gives it (aligned): bits[0] unused,
// bits[1..16] code counts per length, then the symbol values in order.
struct KIVOJ_HuffTable {
  uint8_t bits[17];
  uint8_t huffval[256];
};

// Quantisation table block (aligned): 64 values in natural order, then Q13
// ratios by zig-zag position (fine-quantisation path only).
struct KIVOJ_QuantTable {
  uint16_t quantval[zv::jpeg::kBlockCoefficients];
  uint32_t ratio[zv::jpeg::kBlockCoefficients];
};

// One record per frame component, in frame order (aligned array, zeroed).
struct KIVOJ_ComponentInfo {
  // Frame fields (marker parser).
  uint8_t component_id;     // Ci
  uint8_t component_index;  // 0-based position in the frame
  uint8_t h_samp_factor;    // 1..4
  uint8_t v_samp_factor;    // 1..4
  uint8_t quant_tbl_no;     // Tq, 0..3
  uint8_t dc_tbl_no;        // Td of the current scan
  uint8_t ac_tbl_no;        // Ta of the current scan
  // Engine fields.
  uint32_t block_out_width;     // IDCT output block edge: 8, or per component in one-pass mode
  uint32_t block_out_height;
  uint16_t downsampled_width;   // ceil(W x H / Hmax)
  uint16_t downsampled_height;  // ceil(height x V / Vmax)
  uint16_t scaled_width;        // component width at the output scale
  uint32_t width_in_blocks;
  uint32_t height_in_blocks;
  uint32_t mcu_width;           // in blocks
  uint32_t mcu_height;          // in blocks
  uint32_t mcu_blocks;
  uint32_t mcu_sample_width;
  uint32_t last_col_width;
  uint32_t last_row_height;
  uint32_t upsampler_row_block;     // non-zero: the upsampler holds an owned row block of this component
  KIVOJ_QuantTable* quant_table;    // borrowed from the state's quantisation tables
  uint16_t* idct_multipliers;       // aligned 256-byte block; owned unless shared
};

// ---- Sub-records of the row pipeline ----------------------------------------

// Entropy-decoder state of the current scan (aligned, zeroed on the first scan).
struct KIVOJ_HuffState {
  uint8_t insufficient_data;  // zero bits are being supplied: a marker ended the data
  uint32_t bit_buffer;        // valid bits are the lowest bits_left bits
  int32_t bits_left;
  int32_t last_dc_val[zv::jpeg::kMaxComponents];  // by position in the scan
  uint32_t restarts_to_go;
  KIVOJ_DerivedTable* dc_derived[4];    // by table number; owned-block list
  KIVOJ_DerivedTable* ac_derived[4];
  uint16_t* ac_skip[4];                 // 4096-entry skip tables; aligned, owned unless shared
  KIVOJ_DerivedTable* block_dc[zv::jpeg::kMaxBlocksInMcu];  // per block of the MCU
  KIVOJ_DerivedTable* block_ac[zv::jpeg::kMaxBlocksInMcu];
  uint16_t* block_skip[zv::jpeg::kMaxBlocksInMcu];
};

// Coefficient controller (aligned). mcu_buffer[0] is the start of one aligned
// block of 10 x 64 coefficients that the record owns.
struct KIVOJ_CoefController {
  uint32_t resume_mcu_col;
  uint32_t resume_mcu_row_offset;
  uint32_t mcu_rows_per_imcu_row;
  int16_t* mcu_buffer[zv::jpeg::kMaxBlocksInMcu];
  KIVOJ_ImcuRowFn decompress;          // installed iMCU-row decoder
  KIVOJ_ImcuRowFn partial_decompress;  // installed partial iMCU-row decoder
};

// Main controller of the row controllers (aligned, made by the upsampler set-up).
struct KIVOJ_MainController {
  uint32_t buffer_full;
  uint8_t which_buffer;          // 0 or 1: row-pointer set in use
  uint8_t context_state;         // 0 prepare, 1 process, 2 postponed row
  uint32_t row_groups_available;
  uint32_t imcu_rows_done;
  uint32_t row_group_counter;    // in units of the scale denominator
  uint8_t** row_sets[2][zv::jpeg::kMaxComponents];  // per component sample-row pointers; point into row_pointer_list
  void* row_pointer_list;        // aligned block holding both row-pointer sets; owned
  uint8_t** sample_buffer[zv::jpeg::kMaxComponents];  // sample arrays; owned
  uint8_t** second_buffer[zv::jpeg::kMaxComponents];  // sample arrays; owned
  // ---- upsampler set-up fields ----
  uint32_t list_rows[zv::jpeg::kMaxComponents];     // rg of each component's 24 x rg list pointers in row_pointer_list
  uint32_t buffer_rows[zv::jpeg::kMaxComponents];   // rows of each sample_buffer
  uint32_t buffer_width[zv::jpeg::kMaxComponents];  // samples per row of each sample_buffer
};

// Upsampler record (aligned, made by the upsampler set-up).
struct KIVOJ_Upsampler {
  uint32_t group_row_index;                 // next unconverted row of the row group
  uint8_t** color_rows[zv::jpeg::kMaxComponents];     // full-width upsampled rows per component; borrowed
  uint8_t** row_block[zv::jpeg::kMaxComponents];      // sample arrays; owned where the component's flag is set
  // ---- upsampler set-up fields ----
  // Upsample method: (state, component, input rows at the row group, the
  // component's color_rows slot).
  using Method = void (*)(KIVOJ_DecoderInfo* state, KIVOJ_ComponentInfo* comp,
                          uint8_t** input_rows, uint8_t*** color_slot);
  uint8_t h_expand[zv::jpeg::kMaxComponents];       // horizontal replication factor
  uint8_t v_expand[zv::jpeg::kMaxComponents];       // vertical replication factor
  uint32_t rows_left;                               // image rows not yet handed out
  int32_t group_rows[zv::jpeg::kMaxComponents];     // input rows of one row group
  uint32_t color_width[zv::jpeg::kMaxComponents];   // samples per row of each row_block
  Method methods[zv::jpeg::kMaxComponents];
  // Row doubler of the replicating methods, chosen once by the set-up.
  void (*replicate)(const uint8_t* in, uint8_t* out, uint32_t n);
};

// Colour-stage record (aligned): the colour driver, then the fast 1:1 writer,
// then the kernel tables the writers run, chosen once by the decompression
// start (static tables, borrowed).
struct KIVOJ_ColorStage {
  KIVOJ_ColorDriverFn color_convert;
  KIVOJ_FastWriterFn fast_writer;
  const zv::jpeg::YccRgbKernels* ycc_rgb;
  const zv::jpeg::FastWriterKernels* fast_kernels;
};

// Entropy-state tables of a region map: a resume record every `interval`
// MCUs, for the sequential scan and for each progressive scan.
struct KIVOJ_RegionMapTables {
  uint32_t interval;                                       // N
  KIVOJ_EntropyState** records;                            // plain rows and plain array; owned
  KIVOJ_EntropyState** scan_records[zv::jpeg::kMaxScans];  // per progressive scan; owned
  uint32_t row_counts[zv::jpeg::kMaxScans];                // rows of each table
  uint32_t col_counts[zv::jpeg::kMaxScans];                // records per row of each table
  uint32_t scan;                                           // table of the current scan
  uint32_t rows;
  uint32_t cols;
};

// DC scan-record replay of the two-thread 1/8 decode (engine/dc_records.h).
struct KIVOJ_DcReplay {
  KIVOJ_DcScanRecord** lists;  // borrowed from the driver that made them
  uint32_t list_index;
  uint32_t list_size;          // records per list
  uint32_t count;              // records written to the current list
  uint32_t next;               // the replaying decoder's position in it
  int32_t restart_offset;
  uint32_t loaded_window_pos;
  uint8_t mode;                // kDcMode*
  uint8_t matching;            // 1 while a match is looked for
};

// Second decoder of a non-interleaved sequential file: it decodes the other
// scan into the same rows.
struct KIVOJ_Companion {
  KIVOJ_DecoderInfo* state;  // plain; owned
  DecInfo* dec_info;         // owned (ZORVIKIVO_DestroyDecInfo)
  KIVOJ_StreamWindow* window;  // plain; owned
  uint8_t* buffer;           // plain 16 KiB block, or the caller's memory
};

// ---- The decoder state -------------------------------------------------------

struct KIVOJ_DecoderInfo {
  // Frame and scan geometry.
  uint8_t component_count;        // 1..4
  uint8_t max_h_samp_factor;      // 1..4
  uint8_t max_v_samp_factor;
  uint8_t mcu_width;              // max H x 8
  uint8_t mcu_height;             // max V x 8
  uint8_t color_space;            // kColorSpace*
  uint8_t comps_in_scan;          // 1..4
  uint8_t blocks_in_mcu;          // at most 10
  uint16_t image_width;
  uint16_t image_height;
  uint16_t current_row;           // rows of the scaled image produced so far
  uint32_t coef_row_pitch;        // MCUs per row x max H x 64
  uint32_t coefs_per_imcu_row;    // MCUs per row x MCU width x MCU height
  uint32_t coef_mcus_per_row;     // MCUs per row when the coefficient rows were made
  uint32_t mcus_per_row;
  uint32_t mcu_rows_in_scan;
  uint32_t mcu_membership[zv::jpeg::kMaxBlocksInMcu];  // scan position of each block of the MCU
  uint32_t total_imcu_rows;       // ceil(image height / MCU height)
  uint32_t unread_marker;         // marker met by the entropy decoder, 0 = none
  uint32_t input_imcu_row;
  uint32_t output_imcu_row;
  uint32_t restart_interval;      // MCUs, 0 = none
  uint32_t scan_restart_intervals[zv::jpeg::kMaxScans];
  uint32_t spectral_start;        // Ss
  uint32_t spectral_end;          // Se
  uint32_t approx_high;           // Ah
  uint32_t approx_low;            // Al
  uint32_t scan_index;            // current progressive scan, 0 = first
  uint32_t last_scan_comp_index;  // frame index of the last component of the SOS
  int32_t first_scan_comp_count;  // -1: the first scan holds every component
  uint32_t prog_comps_left;

  // Header tables and sub-records.
  uint8_t* range_limit;           // plain block + 256; owned unless shared
  uint8_t* chroma_range_limit;    // the range-limit table itself, or its own plain block + 256
  KIVOJ_StreamWindow* stream_window;       // borrowed
  KIVOJ_MarkerFlags* marker_flags;         // aligned; owned (a clone owns its copy)
  KIVOJ_QuantTable* quant_tables[4];       // aligned; owned unless shared
  KIVOJ_HuffTable* dc_huff_tables[4];      // entered in huff_table_blocks
  KIVOJ_HuffTable* ac_huff_tables[4];
  KIVOJ_ComponentInfo* comp_info;          // aligned array; owned unless shared
  uint32_t comp_info_owned;                // 1: a region clone's private copy of comp_info (released with it)
  KIVOJ_ComponentInfo* cur_comp_info[zv::jpeg::kMaxComponents];  // scan components; borrowed
  KIVOJ_HuffState* entropy;                // aligned; owned
  KIVOJ_CoefController* coef;              // aligned; owned
  KIVOJ_MainController* main;              // aligned; owned
  KIVOJ_Upsampler* upsample;               // aligned; owned
  KIVOJ_ColorStage* color_stage;           // aligned; owned
  KIVOJ_ScanSnapshot* scan_snapshots[zv::jpeg::kMaxScans];  // plain; owned below scan_index
  int16_t* prog_coef_rows;                 // aligned; owned
  uint32_t prog_coef_rows_size;            // bytes
  int16_t* comp_coef_rows[zv::jpeg::kMaxComponents]; // parts of prog_coef_rows
  uint8_t*** kernel_row_table;             // plain array of 4 pointers to one-word plain blocks; owned

  // Scale and output geometry.
  uint32_t output_width;
  uint32_t output_height;
  uint32_t same_size;             // 1: the output size equals the scaled size
  uint32_t scale_code;            // 0..6 = 1/1 .. 1/64
  uint32_t scale_multiplier;      // 1, or 3 for 3/8
  uint32_t* accum_rows[2];        // output-width 32-bit sums; aligned; owned
  uint32_t accum_first_index;
  uint32_t accum_second_index;
  uint32_t span_width;            // scaled-image columns mapped onto the written window
  uint32_t span_height;
  uint32_t span_col_offset;       // first scaled-image column of the span
  uint32_t span_row_offset;
  uint32_t written_width;
  uint32_t written_height;
  uint16_t scaled_width;
  uint16_t scaled_height;
  uint32_t scale_denom;           // 1 << scale code, or 3 for 3/8
  uint32_t canvas_height;
  uint32_t canvas_width;
  uint32_t rotation;              // 0, 4, 8, 12
  uint32_t luma_block_size;       // luma-doubled block size
  uint32_t row_group_block_size;
  uint32_t h_block_size;          // 0: take luma_block_size
  uint32_t v_block_size;

  // Output position and format.
  uint32_t output_format;         // ColorFormatCode
  uint32_t output_rows_written;
  uint8_t* output_row;            // next output row, or next luma row; borrowed
  uint8_t* second_chroma;
  uint8_t* first_chroma;
  uint32_t output_row_limit;      // output height + 1
  int32_t upscale_src_pos;
  int32_t upscale_first_pos;
  int32_t upscale_second_pos;
  int32_t pixel_step;             // 2-byte formats: pixels; 4-byte formats: bytes
  int32_t row_stride;             // bytes
  uint32_t color_pass_pending;
  uint32_t color_row_counter;
  uint32_t fast_rows_per_call;
  uint32_t col_align_code;
  uint32_t window_rows_written;
  uint32_t upsample_skip;

  // Links and control.
  IoSource* input_source;         // borrowed: the window's source
  uint8_t* window_buffer;         // the window's buffer at creation (refill target)
  DecInfo* dec_info;              // borrowed: the owning record
  KIVOJ_CheckFn check_fn;
  uint32_t decode_mode;           // 0..4
  uint32_t keep_decoder;          // decode options AND kDecOptKeepRegionMap
  uint32_t region_level;          // kRegion*
  uint32_t one_pass;
  zv::jpeg::StateStatus status;   // kStateFailed after a fatal error

  KIVOJ_RegionMapTables region_map;

  // MCU and iMCU decoding positions and slots.
  uint32_t current_scan_comp;
  uint32_t eob_run;
  uint32_t current_mcu_col;
  uint32_t current_mcu_row_offset;
  uint32_t midpoint_row_counter;
  KIVOJ_IdctFn idct[zv::jpeg::kIdctSlots];
  KIVOJ_McuDecodeFn edge_mcu_decoder;
  KIVOJ_McuDecodeFn inner_mcu_decoder;

  KIVOJ_DcReplay dc_replay;
  // Speculative chunk the 1/8 MCU decoder merges from (engine/chunk_merge.h);
  // null outside a multi-core 1/8 decode. Borrowed.
  struct KIVOJ_ChunkMerge* chunk_merge;

  KIVOJ_Companion companion;

  // Block registries.
  void* owned_blocks[zv::jpeg::kOwnedBlockSlots];     // aligned; owned unless shared
  uint32_t owned_block_count;
  KIVOJ_HuffTable* huff_table_blocks[zv::jpeg::kOwnedBlockSlots];  // aligned; owned unless shared
  uint32_t huff_table_block_count;

  // Choices the stage set-ups keep for the decode.
  KIVOJ_ImcuRowFn dc_only_decoder;  // 1/16 and below: installed with the decoder slots
  uint32_t fast_writer_kind;      // sampling kind of the installed 1:1 writer (1..4), 0 none
};

namespace zv::jpeg {

inline bool state_failed(const KIVOJ_DecoderInfo* state) { return state->status == kStateFailed; }
inline void mark_failed(KIVOJ_DecoderInfo* state) { state->status = kStateFailed; }

// Registers an aligned block in the state's owned-block list. A null block is
// entered as well (the caller tests it afterwards); a full list releases the
// block and returns false, which the caller treats as an allocation failure.
bool register_owned_block(KIVOJ_DecoderInfo* state, void* block);

// KIVO_FakeMalloc + register_owned_block: an aligned block that the state
// releases with itself, or null.
void* alloc_owned_block(KIVOJ_DecoderInfo* state, size_t size);

// Entropy-record interval N from the restart interval and MCUs per row.
uint32_t entropy_record_interval(uint32_t restart_interval, uint32_t mcus_per_row);

// Four pointers, each to a one-word block: the one-row arrays handed to the
// colour kernels. False when memory runs out (the state releases what was made).
bool alloc_kernel_row_table(KIVOJ_DecoderInfo* state);

// Releases a state whose creation failed (KIVOJ_DeleteDecoderInfo, then the
// record itself); returns null for the creator to return.
KIVOJ_DecoderInfo* discard_state(KIVOJ_DecoderInfo* state);

// A creation step that ran out of memory: error word 4, the site logged, null.
KIVOJ_DecoderInfo* creation_out_of_memory(const char* function, int line);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_DECODER_STATE_H_
