// Parallel band decoding (ZORVIKIVO_PDecodeJPEG, zorvi/zorvikivo_parallel.h):
// the choice of path and band geometry, the band scheme with midpoints, the
// two-part decoder and the restart-band decoder, and their thread bodies.
//
// Every band decodes on a clone of the record (KIVOJ_CreateTemporaryDecInfo)
// whose window is the band's rows of the whole output: four-byte layouts are
// placed at the band's rows through a pending midpoint or an output pointer
// moved to the band's first row, the planar and semi-planar YUV layouts
// through the band flag over the buffer's start.
#ifndef ZORVI_JPEG_DECODER_MODES_BAND_DECODE_H_
#define ZORVI_JPEG_DECODER_MODES_BAND_DECODE_H_

#include <pthread.h>

#include <cstdint>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_parallel.h"

struct KIVOJ_DecoderInfo;

namespace zv::jpeg {

enum class BandPath {
  kRefused,   // bad arguments, failed probe, no JPEG, no MCU height: result 0
  kSingle,    // ZORVIKIVO_DecodeJPEG on the calling thread
  kBands,     // the band scheme with midpoints
  kRestart,   // ZORVIKIVO_PDecodeJPEG_RST
  kTwoPart,   // ZORVIKIVO_PDecodeJPEG_No_RST
};

// What ZORVIKIVO_PDecodeJPEG does with a request, from the record's header
// summary (probed first when the sides are unknown).
struct BandPlan {
  BandPath path = BandPath::kRefused;
  int32_t sample = 0;        // sample size the bands decode at
  int32_t unit = 0;          // band unit (output rows per band before rounding)
  int32_t thread_limit = 0;  // pool workers at most
  int32_t band_rows = 0;     // image rows per band
  int32_t restart_skip = 0;  // the remainder hops over restart intervals
  int32_t band_count = 0;
  bool eighth_prepass = false;  // the dispatching decode runs at 1/8
  // kSingle for 1/8 and below without restart markers: the decode runs with
  // the parallel request flag set, so that it takes the multi-core row loop.
  bool multiscan = false;
};

BandPlan plan_band_decode(DecInfo* dec, uint32_t width, uint32_t height, int32_t sample);

// Inputs several decoders can read at once, each clone over a source of its
// own: paths and memory (caller FILE streams cannot be cloned, and stream
// callbacks would be read by several decoders at once).
bool band_input_clonable(const DecInfo* dec);

// Bytes per pixel of output format codes 0..19 for output pointers moved to
// a band's first row; 0 for the codes the band decoders refuse.
int32_t band_bytes_per_pixel(int32_t format);

// Whether the band's output starts at the buffer start (planar and
// semi-planar YUV, placed through the band flag) rather than at its row.
bool band_output_at_start(int32_t format);

// MCU rows from one row whose first MCU starts a restart interval to the
// next (the restart interval over its gcd with the MCUs per row); 1 without
// an interval or frame facts.
int64_t restart_cycle_rows(const DecInfo* dec);

// v rounded up to a multiple of m (m >= 1).
inline int64_t round_up_to(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

// A record without a region of its own takes the whole output as its
// region, at sample size `sample`, for the band clones to cut.
void cover_output_with_region(DecInfo* dec, uint32_t width, uint32_t height, int32_t sample);

// Output rows per band of the restart-band decoder for `height` rows: a
// quarter in whole MCU rows and, with a restart interval, whole cycles of
// the MCU rows at whose start an interval begins. 0: no band can be formed.
int64_t restart_band_rows(const DecInfo* dec, int64_t height);

// A parallel call starts its record running, as a decode's set-up does: a
// cancellation stored before the call began is not this call's. One stored
// while it runs stays in the record, also when it reached a clone before
// the clone's decode began (which starts the clone running again).
void start_running(DecInfo* dec);
bool cancelled(const DecInfo* dec);

// Marks the record's band decode failed (under the record's lock: several
// workers report at once).
void report_band_failure(DecInfo* dec);

// The record's region, band and parallel fields as a band decoder found
// them, put back by restore() (or on destruction), after the band list and
// any midpoint left in it have been freed.
class BandRecordScope {
 public:
  explicit BandRecordScope(DecInfo* dec);
  ~BandRecordScope() { restore(); }
  BandRecordScope(const BandRecordScope&) = delete;
  BandRecordScope& operator=(const BandRecordScope&) = delete;
  void restore();

 private:
  DecInfo* dec_;
  bool restored_ = false;
  int32_t region_flag_, region_x_, region_y_, region_width_, region_height_;
  int32_t band_flag_, sample_size_, restart_skip_, parallel_request_;
  int32_t eighth_prepass_, band_scan_pass_, chunk_count_;
};

// Test hook: the thread start of the two-part and restart-band decoders
// (ZORVIKIVO_OsThreadCreate when null).
using BandThreadStart = int32_t (*)(void* (*)(void*), void*, pthread_t*);
void set_band_thread_start(BandThreadStart start);
int32_t start_band_thread(void* (*body)(void*), void* argument, pthread_t* thread);

}  // namespace zv::jpeg

// Two-part decode: the upper 60 % (whole multiples of 16 rows) on the calling
// thread, the rest on a second thread, both on clones. 1 when both parts
// decoded, else 0.
int32_t ZORVIKIVO_PDecodeJPEG_No_RST(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                     int32_t sample);

// Restart-band decode: about four bands whose first rows start restart
// intervals, each on its own thread; the calling thread waits. 1 when every
// band decoded, 0 on a set-up failure or a failed band, or the result of
// ZORVIKIVO_DecodeJPEG when no band height can be formed or the input cannot
// be cloned.
int32_t ZORVIKIVO_PDecodeJPEG_RST(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                  int32_t sample);

// Pool task of the band scheme over a KIVOJ_BandTask: decodes its band on a
// clone, reports a failure to the record and frees the task. Returns 0.
uint32_t decodeSubTP(void* task);

// Thread body over a KIVOJ_ThreadParam: decodes its clone, result in the block.
void* decode_jpeg(void* param);

#endif  // ZORVI_JPEG_DECODER_MODES_BAND_DECODE_H_
