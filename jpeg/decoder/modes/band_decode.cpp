// ZORVIKIVO_PDecodeJPEG: the choice of path, the band scheme with midpoints
// and its pool tasks.
//
// The band scheme: the record's own decode (the main decode, on the calling
// thread) covers the rows below the last band. Its partial iMCU-row decoders
// call processMidPoint at the start of every iMCU row; the record's band
// dispatch takes a midpoint at each band boundary and queues the band with
// it on the band pool. The workers decode each band on a clone that resumes
// from the midpoint. With a restart interval the rows above the main decode's
// window are passed over from marker to marker, so the walk costs little
// more than finding the markers. Afterwards the calling thread runs what is
// still queued and frees the pool, which joins the workers.
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "frame/threadpool.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/band_decode.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "platform/log_site.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

using namespace zv::jpeg;

namespace {

constexpr char kStatTag[] = "ZJPEG_STAT";
constexpr int kSiteDrainLockBusy = 3573;
constexpr int kSiteDrainUnlock = 3585;

constexpr int32_t kMinSide = 512;           // smaller images decode on one thread
constexpr int32_t kSmallTarget = 140;       // targets below it at sample sizes below 8
constexpr int32_t kTinyTarget = 64;         // targets below it at sample sizes above 8
constexpr int32_t kHalfTarget = 256;        // targets up to it at sample size 2
constexpr int64_t kPrepassInputBytes = 0x180000;
constexpr int32_t kWideUnit = 128;
constexpr int32_t kHalfUnit = 16;
constexpr int32_t kQuarterUnit = 8;
constexpr int32_t kThreads = 6;
constexpr int32_t kPrepassThreads = 5;
constexpr int32_t kLargeSample = 9;         // sample sizes from it on count in MCU heights
constexpr int32_t kMinBands = 4;

// Scale factor the request needs along the side that limits it.
int32_t scale_factor(int32_t W, int32_t H, int32_t w, int32_t h) {
  const bool by_height = static_cast<int64_t>(W) * h > static_cast<int64_t>(H) * w;
  const double d = by_height ? H : W;
  const int64_t t = by_height ? h : w;
  if (static_cast<int64_t>(0.5 + d / 8) >= t) return 8;
  if (static_cast<int64_t>(0.5 + d / 4) >= t) return 4;
  if (t <= static_cast<int64_t>(0.5 + d / 2)) return 2;
  return 1;
}

// Output layouts a band's window can be placed in (RGB565 is never banded).
bool banded_format(int32_t format) {
  switch (format) {
    case ZV_COLOR_YUV420:
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      return true;
    default:
      return false;
  }
}

// Options under which the output is not the image's rows in order: turned,
// Exif-oriented, cut to cover or stretched, or with a kept decoder.
bool plain_options(uint32_t options) {
  const uint32_t fit = options & kDecOptFitMask;
  if (fit != ZV_FIT_INSIDE && fit != ZV_FIT_EXACT_CANVAS && fit != ZV_FIT_TOP_LEFT) return false;
  return (options & ~kDecOptFitMask & ~kDecOptFromRequest) == 0;
}

bool has_region(const DecInfo* dec) { return dec->region.flag != 0 && dec->region.height != 0; }

// The single-thread conditions that hold before any band geometry.
bool single_thread(const DecInfo* dec, int32_t W, int32_t H, int32_t w, int32_t h, int32_t s) {
  if (dec->header.progressive != 0 || W < w || H < kMinSide || W < kMinSide || H < h) return true;
  if ((w < kSmallTarget || h < kSmallTarget) && s < 8) return true;
  if ((w < kTinyTarget || h < kTinyTarget) && s > 8) return true;
  if ((w <= kHalfTarget || h <= kHalfTarget) && s == 2) return true;
  const int32_t f = dec->output_format;
  if (f == ZV_COLOR_RGB565 || f == ZV_COLOR_RGB565_ALT) return true;
  // Bands need inputs each clone can read on its own, layouts their windows
  // can be placed in and the image's rows in order.
  if (!band_input_clonable(dec) || !plain_options(dec->options)) return true;
  // The band boundaries' midpoints go to the pending slot: a record that
  // holds one, or that captures midpoints for its caller, keeps its own.
  if (dec->midpoints.pending != nullptr || dec->midpoints.count != 0) return true;
  return !banded_format(f);
}

}  // namespace

namespace zv::jpeg {

bool band_input_clonable(const DecInfo* dec) {
  const uint32_t kind = dec->source->kind;
  return kind == ZORVIKIVO_IO_PATH || io_is_memory_kind(kind);
}

BandPlan plan_band_decode(DecInfo* dec, uint32_t width, uint32_t height, int32_t sample) {
  BandPlan plan;
  if (dec == nullptr || dec->source == nullptr || width == 0 || height == 0 ||
      width > INT32_MAX || height > INT32_MAX) {
    return plan;
  }
  if (dec->image_width == 0 || dec->image_height == 0 || dec->header.num_components == 0) {
    ImageInfo info{};
    if (ZORVIKIVO_JpgParser(dec, &info) != 1) return plan;
    if (dec->image_type == ZORVIKIVO_IMAGE_UNKNOWN) dec->image_type = ZORVIKIVO_IMAGE_JPEG;
  }
  if (dec->image_type != ZORVIKIVO_IMAGE_JPEG) return plan;
  const int32_t W = dec->image_width;
  const int32_t H = dec->image_height;
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  int32_t s = sample;
  plan.sample = s;
  plan.path = BandPath::kSingle;
  if (single_thread(dec, W, H, w, h, s)) return plan;

  const int32_t f = scale_factor(W, H, w, h);
  if (f > s) {
    const int64_t q = static_cast<int64_t>(static_cast<double>(W) / w + 0.5);
    s = q >= kLargeSample ? static_cast<int32_t>(q) : f;
  }
  const bool power_of_two = checkOneToOne(W, H, w, h) == 1;
  if (!power_of_two) s = static_cast<int64_t>(f) * w > W ? f / 2 : f;
  const int32_t ri = dec->header.restart_interval;
  if ((s == 2 || s == 4) && ri == 0) {
    if (dec->source->size >= kPrepassInputBytes) {
      plan.eighth_prepass = true;
      plan.unit = s == 2 ? kHalfUnit : kQuarterUnit;
    } else {
      plan.unit = kWideUnit;
    }
  } else {
    plan.unit = s == 2 ? kHalfUnit : s == 4 ? kQuarterUnit : kWideUnit;
  }
  plan.thread_limit = plan.eighth_prepass ? kPrepassThreads : kThreads;
  plan.sample = s;
  if (!power_of_two) {
    plan.eighth_prepass = false;
    return plan;
  }

  int64_t R = 0;
  if (ri != 0) {
    const int64_t M = 8 * static_cast<int64_t>(dec->header.max_v_sampling);
    const int64_t mcu_w = 8 * static_cast<int64_t>(dec->header.max_h_sampling);
    if (M <= 0 || mcu_w <= 0) {
      plan.path = BandPath::kRefused;
      return plan;
    }
    int64_t b = s < 5 ? static_cast<int64_t>(plan.unit) * s
                      : ((static_cast<int64_t>(H) + 15) >> 4) / plan.thread_limit;
    b = round_up_to(b, M);
    b = round_up_to(b / M, restart_cycle_rows(dec)) * M;
    if (s > 8) b = b * s / 8;
    if (b >= 1 && b <= h / 2) {
      R = b;
      plan.restart_skip = 1;
    } else {
      R = kWideUnit;
      plan.restart_skip = 0;
    }
  } else {
    if (s >= 5) {
      plan.multiscan = true;
      return plan;
    }
    R = static_cast<int64_t>(plan.unit) * s;
    plan.restart_skip = 1;
  }
  plan.band_rows = static_cast<int32_t>(R);
  plan.band_count = static_cast<int32_t>((H - s) / R) + (plan.eighth_prepass ? 1 : 0);
  if (plan.band_count < kMinBands || dec->header.num_components != 3 || has_region(dec)) {
    plan.path = ri != 0 ? BandPath::kRestart : BandPath::kTwoPart;
    return plan;
  }
  if (s >= 16 && (dec->header.max_h_sampling < 1 || dec->header.max_h_sampling > 2 ||
                  dec->header.max_v_sampling < 1 || dec->header.max_v_sampling > 2)) {
    return plan;
  }
  plan.path = BandPath::kBands;
  return plan;
}

}  // namespace zv::jpeg

namespace {

// Moves the record's pending midpoint into job j and queues the band; false
// when it cannot be queued (the midpoint is then freed with the job).
bool queue_band(DecInfo* dec, int32_t j, int32_t width, int32_t height) {
  KIVOJ_BandJob* job = &dec->band_list[j];
  ZORVIKIVO_OsFree(job->midpoint);
  job->midpoint = dec->midpoints.pending;
  dec->midpoints.pending = nullptr;
  auto* task = static_cast<KIVOJ_BandTask*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_BandTask)));
  if (task == nullptr) return false;
  *task = KIVOJ_BandTask{dec, dec->band_output, width, height, j};
  if (zv_threadpool_add_task(dec->band_pool, decodeSubTP, task, 0) != kZvThreadpoolQueued) {
    ZORVIKIVO_OsFree(task);
    return false;
  }
  return true;
}

// The record's band dispatch, at the start of every iMCU row of the main
// decode while bands are pending: the band whose first row the decode has
// reached is queued with a midpoint of this position.
void dispatch_band(KIVOJ_DecoderInfo* state) {
  DecInfo* dec = state->dec_info;
  if (dec->band_list == nullptr || dec->band_pool == nullptr) {
    dec->band_pending = 0;
    return;
  }
  // A file whose components come in separate scans resumes from no midpoint.
  if (state->companion.state != nullptr || dec->non_interleaved != 0) {
    dec->band_pending = 0;
    return;
  }
  const int32_t j = dec->band_next;
  if (j < 0 || j >= dec->band_count) {
    dec->band_pending = 0;
    return;
  }
  const KIVOJ_BandJob& job = dec->band_list[j];
  const uint64_t m = dec->sample_size < kLargeSample ? static_cast<uint64_t>(dec->sample_size)
                                                      : state->mcu_height;
  if (job.height < 1 ||
      uint64_t{state->midpoint_row_counter} * state->mcu_height < static_cast<uint64_t>(job.y) * m) {
    return;
  }
  bool queued = true;
  if (j > 0) {
    SAVE_MID_POINT(state);
    // Without its midpoint a band would decode from the top of the scan.
    queued = dec->midpoints.pending != nullptr;
  }
  if (queued) queued = queue_band(dec, j, dec->band_width, dec->band_height);
  if (!queued) report_band_failure(dec);
  dec->band_next = j + 1;
  if (dec->band_next >= dec->band_count) dec->band_pending = 0;
}

// Runs what is still queued on this thread, then frees the pool (joining the
// workers once they have run every task left).
void drain_and_free_pool(DecInfo* dec) {
  zv_threadpool* pool = dec->band_pool;
  for (;;) {
    if (pthread_mutex_trylock(&pool->pending_lock) != 0) {
      zv::platform::log_site(kStatTag, "ZORVIKIVO_PDecodeJPEG", kSiteDrainLockBusy);
      break;
    }
    zv_threadpool_task* record = zv_threadpool_queue_dequeue(&pool->pending);
    if (ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock) != 0) {
      zv::platform::log_site(kStatTag, "ZORVIKIVO_PDecodeJPEG", kSiteDrainUnlock);
      // A record taken off the queue still runs, so that its band is not lost.
      if (record != nullptr && record->function != nullptr) record->function(record->argument);
      break;
    }
    if (record == nullptr) break;
    if (record->function != nullptr) record->function(record->argument);
    zv_threadpool_task_init(record);
  }
  zv_threadpool_free(pool, 1);
  dec->band_pool = nullptr;
}

// Band list of n jobs of `rows` output rows, the last clipped to the output.
KIVOJ_BandJob* make_band_list(int32_t n, int32_t rows, int32_t width, int32_t height) {
  auto* jobs = static_cast<KIVOJ_BandJob*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_BandJob) * static_cast<size_t>(n)));
  if (jobs == nullptr) return nullptr;
  std::memset(jobs, 0, sizeof(KIVOJ_BandJob) * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int64_t y = static_cast<int64_t>(i) * rows;
    const int64_t left = height - y;
    jobs[i].y = static_cast<int32_t>(y);
    jobs[i].width = width;
    jobs[i].height = static_cast<int32_t>(left < 0 ? 0 : left < rows ? left : rows);
  }
  return jobs;
}

int32_t decode_bands(DecInfo* dec, void* out, uint32_t width, uint32_t height, const BandPlan& plan) {
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const int32_t s = plan.sample;
  const int32_t n = plan.band_count;
  const int32_t rows = plan.band_rows / s;  // output rows per band
  BandRecordScope scope(dec);
  dec->band_list = make_band_list(n, rows, w, h);
  dec->band_pool = dec->band_list != nullptr ? zv_threadpool_init(n < plan.thread_limit ? n : plan.thread_limit)
                                             : nullptr;
  if (dec->band_pool == nullptr) {
    // Without a pool the bands cannot run: the whole image on this thread.
    scope.restore();
    return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  }
  dec->parallel_request = 1;
  dec->sample_size = s;
  dec->band_limit = plan.thread_limit;
  dec->band_count = n;
  dec->band_next = 0;
  dec->band_failed = 0;
  dec->band_output = out;
  dec->band_width = w;
  dec->band_height = h;
  dec->restart_skip = plan.restart_skip;
  dec->band_dispatch = dispatch_band;
  dec->band_pending = 1;
  dec->family.result = kDecChildResultNone;

  int32_t result;
  if (plan.eighth_prepass) {
    // The pass at 1/8 only walks the entropy data to the band boundaries: it
    // transforms nothing and writes into a block of its own, never into the
    // rows the bands write.
    dec->eighth_prepass = 1;
    dec->band_scan_pass = 1;
    dec->chunk_count = 1;
    const uint32_t sw = static_cast<uint32_t>(dec->image_width) >> 3;
    const uint32_t sh = static_cast<uint32_t>(dec->image_height) >> 3;
    // Room for the widest layout, four bytes per pixel and padded rows.
    void* scratch = ZORVIKIVO_OsMalloc((size_t{sw} + 2) * (size_t{sh} + 2) * 4);
    if (scratch == nullptr) {
      zv_set_error(kZvErrorOutOfMemory);
      dec->band_pending = 0;
      result = kDecodeFailed;
    } else {
      result = ZORVIKIVO_DecodeJPEG(dec, scratch, sw, sh);
      ZORVIKIVO_OsFree(scratch);
    }
  } else {
    dec->region.flag = 1;
    dec->region.x = 0;
    dec->region.y = n * rows;
    dec->region.width = w;
    dec->region.height = h - n * rows;
    dec->band_flag = 1;
    result = ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  }
  dec->family.result = result;
  dec->band_pending = 0;
  drain_and_free_pool(dec);
  const int32_t error = zv_get_error();
  // Every band must have been queued and decoded; a cancelled record fails.
  if (dec->band_next < n || dec->band_failed != 0 || cancelled(dec)) {
    result = kDecodeFailed;
  }
  scope.restore();
  zv_set_error(result == kDecodeOk ? kZvErrorNone : error != kZvErrorNone ? error : kZvErrorDecodeFailed);
  return result;
}

// Decodes band j of `dec` at the task's size on a clone resuming from the
// job's midpoint; false when the band was not decoded.
bool decode_band(DecInfo* dec, int32_t j, void* output, int32_t width, int32_t height) {
  KIVOJ_BandJob* job = &dec->band_list[j];
  KIVOJ_MidPoint* midpoint = job->midpoint;
  job->midpoint = nullptr;
  if (cancelled(dec)) {
    ZORVIKIVO_OsFree(midpoint);
    return false;
  }
  DecInfo* clone =
      KIVOJ_CreateTemporaryDecInfo(dec, job->x, job->y, job->width, job->height, dec->sample_size);
  if (clone == nullptr) {
    ZORVIKIVO_OsFree(midpoint);
    return false;
  }
  clone->midpoints.pending = midpoint;  // the clone frees it if it never loads it
  clone->output_width = width;
  clone->output_height = height;
  clone->band_flag = 1;
  clone->band_pending = j > 0 ? 1 : 0;
  clone->restart_skip = dec->restart_skip;
  // A cancellation stored before the clone was registered does not reach
  // it, and one stored before its decode begins is lost to it: the record
  // keeps both.
  if (cancelled(dec)) {
    ZORVIKIVO_DestroyDecInfo(clone);
    return false;
  }
  const int32_t r = ZORVIKIVO_DecodeJPEG(clone, output, static_cast<uint32_t>(width),
                                         static_cast<uint32_t>(height));
  const bool stopped = cancelled(clone) || cancelled(dec);
  ZORVIKIVO_DestroyDecInfo(clone);
  return r == kDecodeOk && !stopped;
}

bool take_job(KIVOJ_BandJob* job) {
  return __atomic_exchange_n(&job->taken, 1, __ATOMIC_ACQ_REL) == 0;
}

}  // namespace

uint32_t decodeSubTP(void* argument) {
  auto* task = static_cast<KIVOJ_BandTask*>(argument);
  if (task == nullptr) return 0;
  DecInfo* dec = task->dec;
  if (dec != nullptr && dec->band_list != nullptr && task->index >= 0 &&
      task->index < dec->band_count) {
    KIVOJ_BandJob* job = &dec->band_list[task->index];
    const bool ok = take_job(job) &&
                    decode_band(dec, task->index, task->output, task->width, task->height);
    if (!ok) report_band_failure(dec);
  }
  ZORVIKIVO_OsFree(task);
  return 0;
}

uint32_t decodeSub(void* argument) {
  auto* task = static_cast<KIVOJ_BandTask*>(argument);
  if (task == nullptr) return 0;
  DecInfo* dec = task->dec;
  if (dec == nullptr || dec->band_list == nullptr || dec->band_limit < 1) {
    ZORVIKIVO_OsFree(task);
    return 0;
  }
  for (int32_t j = task->index; j >= 0 && j < dec->band_count; j += dec->band_limit) {
    KIVOJ_BandJob* job = &dec->band_list[j];
    // Later bands wait for their midpoint while the dispatching decode runs.
    while (j > 0 && __atomic_load_n(&job->midpoint, __ATOMIC_ACQUIRE) == nullptr &&
           __atomic_load_n(&dec->family.result, __ATOMIC_ACQUIRE) == kDecChildResultNone) {
      ZORVIKIVO_OsSleep(1);
    }
    if (j > 0 && __atomic_load_n(&job->midpoint, __ATOMIC_ACQUIRE) == nullptr) {
      report_band_failure(dec);
      break;
    }
    if (take_job(job) && !decode_band(dec, j, task->output, task->width, task->height)) {
      report_band_failure(dec);
    }
    __atomic_store_n(&dec->band_reached, j, __ATOMIC_RELEASE);
  }
  ZORVIKIVO_OsFree(task);
  return 0;
}

int32_t partialDecodeOnThread(DecInfo* dec, int32_t width, int32_t index) {
  if (dec == nullptr || dec->band_list == nullptr || dec->band_pool == nullptr || index < 0 ||
      index >= dec->band_count) {
    return kZvThreadpoolFailed;
  }
  KIVOJ_BandJob* job = &dec->band_list[index];
  ZORVIKIVO_OsFree(job->midpoint);
  job->midpoint = dec->midpoints.pending;
  dec->midpoints.pending = nullptr;
  auto* task = static_cast<KIVOJ_BandTask*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_BandTask)));
  if (task == nullptr) return kZvThreadpoolFailed;
  const int32_t height = dec->eighth_prepass != 0 ? dec->band_height : dec->output_height;
  *task = KIVOJ_BandTask{dec, dec->band_output, width, height, index};
  const int32_t r = zv_threadpool_add_task(dec->band_pool, decodeSubTP, task, 0);
  if (r != kZvThreadpoolQueued) ZORVIKIVO_OsFree(task);
  return r;
}

int32_t ZORVIKIVO_PDecodeJPEG(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                              int32_t sample) {
  if (dec == nullptr || out == nullptr || width == 0 || height == 0) {
    zv_set_error(kZvErrorNullArgument);
    return kDecodeFailed;
  }
  const BandPlan plan = plan_band_decode(dec, width, height, sample);
  switch (plan.path) {
    case BandPath::kRefused:
      return kDecodeFailed;
    case BandPath::kSingle: {
      if (!plan.multiscan) return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
      const int32_t request = dec->parallel_request;
      dec->parallel_request = 1;
      const int32_t r = ZORVIKIVO_DecodeJPEG(dec, out, width, height);
      dec->parallel_request = request;
      return r;
    }
    case BandPath::kRestart:
      return ZORVIKIVO_PDecodeJPEG_RST(dec, out, width, height, plan.sample);
    case BandPath::kTwoPart:
      return ZORVIKIVO_PDecodeJPEG_No_RST(dec, out, width, height, plan.sample);
    case BandPath::kBands:
      break;
  }
  return decode_bands(dec, out, width, height, plan);
}
