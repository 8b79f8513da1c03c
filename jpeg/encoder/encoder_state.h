// The JPEG encoder's state and the records it owns: what the set-up builds,
// the stream writer, the input fetchers and the coefficient pass share. The
// folder's internal header: other folders (the entry points, the strip and
// progressive encoders) include this one.
#ifndef ZORVI_JPEG_ENCODER_ENCODER_STATE_H_
#define ZORVI_JPEG_ENCODER_ENCODER_STATE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "jpeg/encoder/fdct_kernels.h"
#include "jpeg/encoder/huffman_block_kernels.h"
#include "jpeg/encoder/rgb_ycc_kernels.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::jpegenc {

constexpr const char* kLogTag = "ZJPEG_STAT";

constexpr int32_t kMaxSide = 49999;
constexpr int kPoolSlots = 100;
constexpr int kMaxBlocksInMcu = 10;
constexpr int kSampleRows = 16;
constexpr uint32_t kStagingBytes = 524288;  // file and stream staging buffer
constexpr uint32_t kMemoryGrowth = 524288;  // memory sink growth step
constexpr uint32_t kTrailerRoom = 10;
// Bytes kept free per block of an MCU before it is coded. One block codes to
// at most about 420 bytes (63 codes of 26 bits, every byte stuffed).
constexpr uint32_t kMcuRoomPerBlock = 512;
constexpr uint32_t kMaxRawApp1Payload = 65533;

struct EncColumnEncoder;

// Colour format codes the encoder reads.
enum : uint32_t {
  kFmtRgb565 = 0,
  kFmtRgb888 = 1,
  kFmtI420 = 2,
  kFmtI422 = 3,
  kFmtGray = 4,
  kFmtRgba = 7,
  kFmtBgra = 8,
  kFmtI440 = 14,
  kFmtI444 = 15,
  kFmtYuyv = 17,
  kFmtNv21 = 18,
  kFmtNv12 = 19,
};

bool format_accepted(uint32_t format);

struct EncComponent {
  uint8_t id;
  uint8_t index;
  uint8_t h;
  uint8_t v;
  uint8_t quant_slot;
  uint8_t dc_slot;
  uint8_t ac_slot;
  uint32_t width_in_blocks;
  uint32_t height_in_blocks;
  uint32_t downsampled_width;
  uint32_t downsampled_height;
  uint32_t padded_width;        // width_in_blocks x 8
  uint32_t padded_height;       // height_in_blocks x 8
  uint32_t rows_per_imcu;       // 8 x v
  uint32_t rows_in_imcu;        // real rows of the current iMCU row
  uint32_t mcu_width;           // blocks
  uint32_t mcu_height;          // blocks
  uint32_t mcu_blocks;
  uint32_t mcu_sample_width;    // mcu_width x 8
  uint32_t last_col_width;      // blocks of the last MCU column, 1..mcu_width
  uint32_t last_row_height;     // block rows of the last iMCU row, 1..mcu_height
};

// Per-component sample rows (16 each, at least the padded width, filled with
// 128 when made). `scratch` is the second set the RGBA and BGRA fetchers use
// for full-resolution chroma.
struct EncSampleBuffers {
  uint8_t** rows[3];
  uint8_t** scratch[3];
  uint32_t row_samples[3];
};

// Quantised blocks of one component for the whole image (progressive
// encoding): block_rows rows of blocks_per_row blocks, 64 coefficients each
// in zig-zag order. The row table and the storage are pool blocks.
struct EncBlockArray {
  int16_t** rows;
  uint32_t block_rows;      // height in blocks rounded up to v
  uint32_t blocks_per_row;  // width in blocks rounded up to h
  uint32_t v;
};

struct EncCoefController {
  uint32_t imcu_row;           // iMCU rows completed
  uint32_t mcu_col;            // resume column
  uint32_t mcu_row_offset;     // resume MCU row within the iMCU row
  uint32_t mcu_rows_per_imcu;
  int16_t* blocks[kMaxBlocksInMcu];  // the MCU buffer, natural order
  EncBlockArray* whole_image[3];     // progressive: per component (owned)
};

struct EncEntropyState {
  uint32_t bit_buffer;
  int32_t bit_count;
  int32_t last_dc[3];
  EncDerivedTbl* dc_tbl[4];
  EncDerivedTbl* ac_tbl[4];
};

// Quantisation table of one slot as the DQT writer sends it.
struct EncQuantTable {
  uint32_t values[64];  // natural order
  uint8_t sent;
};

// Huffman table of one slot as the DHT writer sends it.
struct EncHuffSpec {
  HuffTableSpec table;
  uint8_t sent;
};

}  // namespace zv::jpegenc

// The output sink of a state.
struct EncSink {
  int32_t kind;             // ZV_ENC_OUTPUT_*
  size_t capacity;          // bytes the current buffer holds
  size_t position;          // bytes written into it
  uint64_t total;           // bytes delivered; memory: the output length after the trailer
  FILE* file;               // kind 0, borrowed
  uint8_t* buffer;          // memory: the caller's block or its replacement (owned by
                            // the caller); file, stream: the staging buffer
  EncWriteCallback callback;  // kind 4
  void* context;            // kind 4
  JEInfo* owner;
  // Growth failed: nothing more is written and the state's error code is 4.
  bool failed;
};

struct JEInfo {
  uint32_t image_width;
  int32_t image_height;
  uint8_t num_components;
  uint8_t max_h;
  uint8_t max_v;
  uint8_t color_format;
  uint32_t total_imcu_rows;
  uint16_t rows_done;
  uint8_t format_sampling[6];  // h, v of components 0, 1, 2
  uint32_t mcus_per_row;
  uint32_t mcu_rows_in_scan;
  uint8_t blocks_in_mcu;
  uint8_t comps_in_scan;
  int32_t quality;
  uint32_t layout_format;
  zv::jpegenc::EncComponent* components;  // pool block of num_components records
  zv::jpegenc::EncComponent* scan_components[3];
  uint32_t* quant_values[4];              // 64 scaled values per slot
  zv::jpegenc::EncQuantTable* quant_tables[4];
  uint16_t* divisors[4];                  // 4 x 64 per slot
  zv::jpegenc::EncHuffSpec* dc_specs[4];
  zv::jpegenc::EncHuffSpec* ac_specs[4];
  uint32_t mcu_membership[zv::jpegenc::kMaxBlocksInMcu];
  zv::jpegenc::EncSampleBuffers* samples;
  zv::jpegenc::EncCoefController* coef;
  zv::jpegenc::EncEntropyState* entropy;
  EncSink* sink;
  uint8_t* planes[3];       // next unread row of Y, U, V (borrowed)
  uint8_t* packed_input;    // next unread row of a one-plane input (borrowed)
  const uint8_t* natural_order;  // pool copy of the zig-zag to natural table
  ExifInfo* exif_info;      // borrowed
  uint8_t* staging;         // file and stream: ZORVIKIVO_OsMalloc block, freed by the trailer
  int32_t has_source_spec;
  uint32_t next_restart;
  int32_t mcus_since_restart;  // -1 before the first MCU
  uint32_t restart_interval;   // 0: none
  EncSourceSpec* source;       // borrowed
  void* pool_raw[zv::jpegenc::kPoolSlots];
  void* pool_aligned[zv::jpegenc::kPoolSlots];
  int32_t pool_count;
  uint8_t** scratch_words[3];  // one-row pointer arrays (ZORVIKIVO_OsMalloc blocks)
  int16_t* dct_workspace;      // 64 values
  // Progressive encoding (filled by the progressive encoder).
  EncScanInfo* scan_script;    // ZORVIKIVO_OsMalloc block of script_capacity records
  int32_t num_scans;
  int32_t script_capacity;
  int32_t ss, se, ah, al;
  uint8_t gather_statistics;   // statistics pass: count instead of writing
  EncProgCoder* progressive_coder;  // owned
  EncMasterControl* master;         // owned
  int32_t progressive;
  // Huffman optimisation: symbol counts (257 each) per DC and AC table
  // slot while gather_statistics is set (borrowed).
  uint32_t* dc_counts[4];
  uint32_t* ac_counts[4];
  int32_t use_shared_tables;
  HuffSpecArea* huffman_area;  // borrowed
  int32_t (*coefficient_pass)(JEInfo*, uint8_t** const*);
  // The statistics gatherer run instead of the MCU coder when
  // gather_statistics is set; null until Huffman optimisation installs it.
  int32_t (*gather_mcu)(JEInfo*, int16_t* const*);
  int32_t error_code;
  void* crop_output;
  int32_t given_quant_tables;
  uint32_t strides[3];
  const uint8_t* raw_app1;
  uint32_t raw_app1_length;
  uint8_t fetch_failed;        // an input pointer the format needs was missing
  // Kernels chosen at set-up (NEON, or scalar under force-scalar).
  const zv::jpegenc::FdctKernels* fdct;
  zv::jpegenc::HuffBlockFn huff_block;
  zv::jpegenc::HuffCountFn huff_count;
  const zv::jpegenc::RgbYccKernels* rgb_ycc;
  // Column coding's per-row streams (null unless it was set up).
  zv::jpegenc::EncColumnEncoder* column_encoder;
};

namespace zv::jpegenc {

// JPEG zig-zag order: natural index of each zig-zag position.
extern const uint8_t kNaturalOrder[64];

// Pool block of `size` bytes, 16-byte aligned; null when the pool is full or
// the allocation fails.
void* pool_alloc(JEInfo* state, size_t size);

// Points the state's input at the first row of the strip the record
// describes (strip_first_row of full_height rows). False when a position
// does not fit the address space.
bool locate_strip_planes(JEInfo* state, const JpegEncParam* param);

// Statistics pass of Huffman optimisation over the record's image (over
// four strips on four threads when `strips`): fills the area's four tables
// and returns non-zero, or returns 0 and the standard tables are used.
int32_t huffman_statistics(JpegEncParam* param, int32_t quality, HuffSpecArea* area, bool strips);

// Optimal Huffman table of T.81 Annex K.2 from 257 symbol counts (entry
// 256 is set to 1 for the pseudo-symbol), with code lengths limited to 16.
// A tree deeper than 32 gives false and leaves `spec` as it was unless
// `any_depth` is set, when the limiting step is run on it as well.
bool build_optimal_table(const uint32_t* counts, HuffTableSpec* spec, bool any_depth);

// Points a strip record's state at its first row and continues the restart
// numbering of the strips before it; false for a record whose strip fields
// do not describe rows of its image starting on an iMCU row.
bool position_strip(JEInfo* state, const JpegEncParam* param);

// Fills the positioning fields of strip record `s` of rows [first, first +
// rows) of the image `p` describes (the packed input moved to the strip's
// first row); every other field is left as it was.
void fill_strip_position(JpegEncParam* s, const JpegEncParam* p, int32_t first, int32_t rows,
                         bool last);

// Progressive set-up: whole-image coefficient arrays, the
// scan script, scan 0 and the entropy coder in gathering mode. 0 on a
// failed allocation (the state's error code is then 4).
int32_t setup_progressive(JEInfo* state);
// Every pass after the first: optimisation and output passes of all scans.
// 0 when a pass failed.
int32_t run_progressive_passes(JEInfo* state);

// A zeroed area holding only the quality: the standard tables.
HuffSpecArea quality_area(int32_t quality);
// With the record's optimise flag, the statistics pass fills the area's
// tables and marks them valid when it succeeds.
void gather_tables(JpegEncParam* param, HuffSpecArea* area, bool strips);

// The public encodes' input check: a packed input, or the planes a format
// that may come as planes needs (4:2:0 all three, NV21 and NV12 two).
bool public_input_ok(const JpegEncParam* param);

// A refused public call: debug_KivoCodecError and the record's error_out
// (when there is a record) become 15, and the site is logged.
void refuse_argument(JpegEncParam* param, const char* function, int line);

// Installs a stream sink's write callback.
void set_stream_callback(JEInfo* state, EncWriteCallback callback, void* context);

// Whether the pass only gathers statistics (a baseline state with the
// gathering flag set): the sink then delivers nothing.
inline bool statistics_only(const JEInfo* state) {
  return state->gather_statistics != 0 && state->progressive == 0;
}

// Makes room for `bytes` more bytes in the sink (flushing or growing it);
// false when the sink has failed.
bool sink_reserve(EncSink* sink, size_t bytes);
// Appends bytes (with room made first); dropped on a failed sink.
void sink_put(EncSink* sink, const uint8_t* bytes, size_t count);
inline void sink_byte(EncSink* sink, uint8_t b) { sink_put(sink, &b, 1); }

// Pads pending bits with 1 bits to a byte boundary and emits them (00 after
// every FF); clears the bit buffer. Room must have been made.
void emit_padded_bits(EncSink* sink, uint32_t* bit_buffer, int32_t* bit_count);

// The chrominance base quantisation table (natural order).
const uint8_t* chrominance_base_table();

// Frees column coding's streams and records, if any.
void release_column_encoder(JEInfo* state);

// Marks the state failed with `code` (keeps the first code).
void set_error(JEInfo* state, int32_t code);

}  // namespace zv::jpegenc

#endif  // ZORVI_JPEG_ENCODER_ENCODER_STATE_H_
