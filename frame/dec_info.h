// Decode-info record: the handle of one decoding job (input source, requested
// output, probe results, kept decoder state, progress-and-abort hook, status
// word, children of parallel work). Created zero-filled by the constructors of
// zorvi/zorvikivo.h; a bare record may also be made by ZORVIKIVO_OsMalloc plus
// zero fill (all-zero is a valid state).
#ifndef ZORVI_FRAME_DEC_INFO_H_
#define ZORVI_FRAME_DEC_INFO_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_codes.h"

struct KIVOJ_DecoderInfo;
struct KIVOJ_MidPoint;

// Option bits (DecInfo::options), as zorvi/zorvikivo_codes.h names them.
constexpr uint32_t kDecOptIterativePrepared = ZV_OPT_ITERATIVE_PREPARED;    // iterative-decode preparation
constexpr uint32_t kDecOptRotationMask = ZV_OPT_ROTATION_MASK;         // quarter turns
constexpr uint32_t kDecOptRotate90 = ZV_OPT_ROTATE_90;
constexpr uint32_t kDecOptRotate180 = ZV_OPT_ROTATE_180;
constexpr uint32_t kDecOptRotate270 = ZV_OPT_ROTATE_270;
constexpr uint32_t kDecOptFitMask = ZV_OPT_FIT_MASK;            // fit mode of the output size
constexpr uint32_t kDecOptExifOrientation = ZV_OPT_EXIF_ORIENTATION;   // apply the Exif orientation
constexpr uint32_t kDecOptEntropyTable = ZV_OPT_ENTROPY_TABLE;      // per-MCU entropy-state table
constexpr uint32_t kDecOptIterativeSetup = ZV_OPT_ITERATIVE_SETUP;    // iterative decoder set-up
constexpr uint32_t kDecOptKeepRegionMap = ZV_OPT_KEEP_REGION_MAP;    // build and keep a region map
constexpr uint32_t kDecOptFromRequest = ZV_OPT_FROM_REQUEST;      // decode-from-request paths
constexpr uint32_t kDecOptRegionInstance = ZV_OPT_REGION_INSTANCE;   // region-decoder instances

// Decode modes stored by ZORVIKIVO_SetDecMode; the iterative set-up writes 6.
constexpr int32_t kDecModeMin = ZV_DECODE_MODE_ACCURATE;
constexpr int32_t kDecModeMax = ZV_DECODE_MODE_EIGHTH;
constexpr int32_t kDecModeIterative = ZV_DECODE_MODE_ITERATIVE;

// Midpoint capture states (DecInfo::midpoint_capture_state).
constexpr int32_t kMidpointOff = 0;
constexpr int32_t kMidpointCapture = 1;
constexpr int32_t kMidpointAllCaptured = 2;

// Status word: 0 running; 6 cancelled; any non-zero value stops the row loops.
constexpr int32_t kDecStatusRunning = 0;
constexpr int32_t kDecStatusCancelled = 6;

constexpr int32_t kDecMaxChildren = 32;
// Midpoint slots; the iterative midpoint decode uses up to five.
constexpr int32_t kDecMidpointSlots = 5;
constexpr int32_t kDecChildResultNone = -1;

// Check-function results.
constexpr int32_t kCheckStop = 0;
constexpr int32_t kCheckGoOn = 1;

// Hand-off slot of the two-thread decoders: the entropy position a thread
// publishes after an iMCU row for its partner (guarded by family_lock).
struct DecHandOff {
  uint32_t rows_published;     // iMCU rows the publisher has decoded
  uint32_t output_row;         // publisher's output row counter after its last row
  uint32_t imcu_row_counter;   // publisher's iMCU row counter
  uint8_t* output_pointer;     // publisher's next output write position (borrowed)
  uint32_t published_row;      // publisher's output iMCU row; 0 = nothing published
  int32_t stream_position;     // input position of the publisher's source
  int32_t window_fill;         // bytes unread in the publisher's window
  uint32_t insufficient_data;
  uint32_t bit_buffer;
  int32_t bits_left;
  int32_t last_dc[4];
  uint32_t restarts_to_go;
  uint32_t unread_marker;
  uint8_t next_restart_number;
};

// Roles of KIVOJ_LookUpOtherThread (DecInfo::hand_off_role).
constexpr int32_t kHandOffNone = 0;
constexpr int32_t kHandOffPublisher = 1;
constexpr int32_t kHandOffConsumer = 2;

// Optional progress reporting: callback(user_value, percent) returns non-zero
// to go on, 0 to stop. Owned by the record (ZORVIKIVO_OsMalloc'd).
struct DecProgress {
  void* user_value;
  int32_t (*callback)(void* user_value, int32_t percent);
};

// The window of the image a windowed decode writes (flag set). Width and
// height 0 take the output size; a whole-image decode leaves them at the
// canvas it lays its planes out for.
struct DecRegion {
  int32_t flag;    // 1: decode the window only
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The crop re-encode: a coefficient-level encoder that a full-size window
// decode hands the window's MCUs to, in place of writing pixels. Whoever
// attaches the encoder sets the handle and both calls; the decoder reaches
// the encoder through them only.
struct DecCropEncoder {
  void* handle;  // borrowed; null: no crop re-encode
  // Writes the header from the source's quantisation tables (64 values in
  // natural order per slot, null where a slot has none) and each
  // component's slot.
  int32_t (*make_header)(void* handle, const uint16_t* const tables[4],
                         const uint32_t selectors[4]);
  // Codes one MCU: its quantised blocks in MCU order, absolute DC.
  int32_t (*encode_mcu)(void* handle, int16_t* const* blocks);
};

// Midpoints: decoder positions recorded at fixed fractions of the image.
struct DecMidpoints {
  KIVOJ_MidPoint* slots[kDecMidpointSlots];  // owned below count
  int32_t capture_state;                     // kMidpoint*
  int32_t count;
  int32_t index;                             // next slot to fill
  KIVOJ_MidPoint* pending;                   // owned while no slot keeps it
};

// Records of parallel work: a parent's children and, for a child, its parent.
struct DecFamily {
  DecInfo* children[kDecMaxChildren];  // free slot = null; borrowed
  int32_t count;                       // children attached
  DecInfo* parent;                     // borrowed
  int32_t slot;                        // this child's slot in the parent's children
  int32_t result;                      // this child's result; -1 until it runs
};

// What the probe read of a JPEG frame (or, for the progressive flag, of
// a PNG's interlacing), stored together by the probe.
struct DecHeader {
  int32_t progressive;       // SOF2 seen (PNG: interlaced)
  int32_t restart_interval;  // MCUs; 0 none
  int32_t num_components;
  int32_t max_v_sampling;
  int32_t max_h_sampling;
};

// What a GIF decode leaves in the record.
struct DecGif {
  int32_t transparent;         // 1 when the GIF decoded has a transparent colour
  int32_t animation_duration;  // milliseconds
  void* table1;                // owned
  void* table2;                // owned
};

// The context of a decoder that runs step by step (the iterative JPEG
// decoder, the GIF and BMP decoders), or a parked stream-window block.
struct DecStepDecoder {
  void* decoder;
  // Set by a decoder that keeps its context in `decoder`: the record
  // releases `decoder` with it while `decoder` is still that block.
  void (*release)(void* block);
  void* block;
};

struct DecInfo {
  IoSource* source;            // owned
  int32_t output_format;       // ColorFormatCode
  uint32_t options;            // kDecOpt* bits
  int32_t mode;                // 0..4; 6 iterative
  int32_t image_width;
  int32_t image_height;
  int32_t output_width;
  int32_t output_height;       // divisor of the progress percentage
  int32_t image_type;          // ImageTypeCode
  ZORVIKIVO_CheckCallback check_fn;
  DecProgress* progress;       // owned, optional
  DecStepDecoder step;         // the decoder of step-by-step decoding
  KIVOJ_DecoderInfo* kept_decoder;  // released by ZORVIKIVO_DestroyJpegInfo
  // Releases kept_decoder (set by the decoder that keeps one; null while none
  // is kept): lets the handle table drop a kept decoder without knowing its
  // type. Called through zv::frame::release_kept_decoder.
  void (*release_kept)(DecInfo* dec);
  DecGif gif;
  int32_t sample_size;
  int32_t* region_map_block;   // owned one-word cell; 1 once the map is complete
  DecRegion region;            // the window of a windowed decode
  int32_t band_flag;           // planes laid out over the whole canvas
  std::atomic<int32_t> status; // kDecStatus*; written by cancel from any thread (relaxed)
  DecFamily family;            // children of parallel work, or this child's parent
  DecMidpoints midpoints;
  void* job_list;              // owned region-decode job list
  int32_t stream_offset;       // offset of the JPEG stream inside the input
  DecHeader header;            // what the probe read of the frame
  int32_t band_scan_pass;      // 1/8 pass that only reaches the band boundaries
  int32_t dc_record_list_count;
  int32_t non_interleaved;
  int32_t multiscan_interval;
  void* input_copy;            // whole-file copy of the input the caller made (borrowed)
  int32_t has_icc;
  void* extra_block;           // owned
  int32_t extra_block_flag;
  void* color_space;           // platform global reference
  double quality;              // estimate from the luminance quantisation table
  DecCropEncoder crop_encoder; // the crop re-encode's encoder, when attached
  // Guards the child slots and count, and the hand-off slot. Initialised by
  // the constructors (an all-zero mutex is the default one on the platforms
  // built for, so a bare zero-filled record works too).
  pthread_mutex_t family_lock;
  int32_t band_pending;        // 1: the iMCU-row decoders call processMidPoint
  // Scans a second decoder's header parse passes over before it starts: the
  // scans that the decoders before it in the chain read (0 in every other
  // record).
  int32_t companion_scan;
  DecHandOff hand_off;         // guarded by family_lock
  int32_t hand_off_role;       // kHandOff*; read by KIVOJ_LookUpOtherThread
  DecInfo* hand_off_partner;   // borrowed
  std::atomic<int32_t> hand_off_stop;  // partner's flag that stops publishing
  // Band decoder's dispatch of the next band, run by processMidPoint at the
  // start of an iMCU row while band_pending is set (null: none).
  void (*band_dispatch)(KIVOJ_DecoderInfo* state);
  int32_t eighth_prepass;      // the decode runs at 1/8 while the bands run at sample_size

  // Strip-by-strip decoding (ZORVIKIVO_PrepareJPEGIter and the strip calls):
  // the decoder between calls, released with the record through its slot
  // while it is set.
  void* strip_decoder;
  void (*release_strip)(DecInfo* dec);

  // Band decoding (ZORVIKIVO_PDecodeJPEG). The record that dispatches bands
  // holds their list while it decodes; every field is cleared on return.
  int32_t parallel_request;    // a parallel decode was asked for
  int32_t restart_skip;        // rows above the window hop over whole restart intervals
  struct KIVOJ_BandJob* band_list;  // owned by the band decoder, band_count entries
  int32_t band_count;
  int32_t band_next;           // next band to queue
  int32_t band_limit;          // thread limit of the band pool
  void* band_output;           // caller's buffer the bands write into (borrowed)
  struct zv_threadpool* band_pool;  // owned by the band decoder
  int32_t band_width;          // output size each band decodes at
  int32_t band_height;
  int32_t band_reached;        // highest band a decodeSub worker reached
  int32_t band_failed;         // a band was not decoded (guarded by family_lock)
  int32_t chunk_count;
};

// True once the status word leaves "running" (cancelled, or any other stop):
// the row loops poll it between rows.
inline bool decode_stopped(const DecInfo* dec) {
  return dec->status.load(std::memory_order_relaxed) != kDecStatusRunning;
}

namespace zv::frame {

// Test hook: resets the process-wide pacing counter of ZORVIKIVO_CheckFn.
void check_fn_reset_counter();

// Releases the decoder kept in the record through its release slot; nothing
// when none is kept.
void release_kept_decoder(DecInfo* dec);

// Registers `child` in the first free child slot of `parent` under the
// parent's lock: the slot number is stored as the child's index and the
// child count goes up. False (nothing registered) when all slots are taken.
bool register_child(DecInfo* parent, DecInfo* child);

// Stores the cancelled status into `dec` and, under its lock, into every
// registered child.
void cancel_with_children(DecInfo* dec);

}  // namespace zv::frame

#endif  // ZORVI_FRAME_DEC_INFO_H_
