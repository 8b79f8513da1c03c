// The thread bodies of the band decoders, the parameter block, the record
// scope they share, and the two-part decoder ZORVIKIVO_PDecodeJPEG_No_RST.
#include <atomic>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/band_clones.h"
#include "jpeg/decoder/modes/band_decode.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "platform/log_site.h"
#include "zorvi/zorvikivo_decode.h"

using namespace zv::jpeg;

namespace {

constexpr char kStatTag[] = "ZJPEG_STAT";
// The site constants tell the log lines of this file apart: they are passed on as the number
// beside the function name and decide nothing in the decode.
constexpr int kSiteParamBlock = 1639;
constexpr int kSiteParamRecord = 1645;
constexpr int kSiteParamOutput = 1651;
constexpr int kSiteBodyBlock = 1688;
constexpr int kSiteBodyRecord = 1694;
constexpr int kSiteBodySample = 1700;
constexpr int kSiteBodyOutput = 1706;
constexpr int kSiteBodySize = 1717;
constexpr int kSiteTwoPartOpen = 3072;
constexpr int kSiteTwoPartClonePath = 3081;
constexpr int kSiteTwoPartClone = 3124;

constexpr float kTopShare = 0.6f;
constexpr int32_t kTopRowsMultiple = 16;

// Null selects the ordinary thread start. The pointer is atomic because it may be replaced while
// another thread is starting a band.
std::atomic<BandThreadStart> g_thread_start{nullptr};

void log_stat(const char* function, int site) {
  ZV_LOGI(kStatTag, "[%s:%d]\n", function, site);
}

}  // namespace

namespace zv::jpeg {

// The switch, not the table, decides which codes are accepted. Codes 4, 10 to 13 and 16 have
// nonzero table entries but still give 0, as does a code outside 0 to 19, so the table is not read
// out of bounds. A new format needs both its case and its table entry.
int32_t band_bytes_per_pixel(int32_t format) {
  static const int8_t kBytes[20] = {2, 3, 2, 2, 2, 4, 3, 4, 4, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2};
  switch (format) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9:
    case 14: case 15: case 17: case 18: case 19:
      return kBytes[format];
    default:
      return 0;
  }
}

bool band_output_at_start(int32_t format) {
  switch (format) {
    case ZV_COLOR_YUV420:
    case ZV_COLOR_YUV422:
    case ZV_COLOR_YUV440:
    case ZV_COLOR_YUV444:
    case ZV_COLOR_YUYV:
    case ZV_COLOR_NV21:
    case ZV_COLOR_NV12:
      return true;
    default:
      return false;
  }
}

void set_band_thread_start(BandThreadStart start) { g_thread_start.store(start); }

int32_t start_band_thread(void* (*body)(void*), void* argument, pthread_t* thread) {
  // Loaded once, so that the null test and the call see the same pointer even if the hook changes
  // in between.
  const BandThreadStart start = g_thread_start.load();
  return start != nullptr ? start(body, argument, thread)
                          : ZORVIKIVO_OsThreadCreate(body, argument, thread);
}

void start_running(DecInfo* dec) { dec->status.store(kDecStatusRunning, std::memory_order_relaxed); }

bool cancelled(const DecInfo* dec) {
  return dec->status.load(std::memory_order_relaxed) == kDecStatusCancelled;
}

// The flag is set but not cleared here. decode_bands clears it before the bands are queued and
// reads it after the pool has been freed, when no worker can still report.
void report_band_failure(DecInfo* dec) {
  ZORVIKIVO_OsThreadMutex_Lock(&dec->family_lock);
  dec->band_failed = 1;
  ZORVIKIVO_OsThreadMutex_Unlock(&dec->family_lock);
}

// Build the scope before changing any of these fields, since it snapshots what it finds. The band
// list, its counters and the dispatch pointer are not saved: restore() resets them to null or
// zero.
BandRecordScope::BandRecordScope(DecInfo* dec)
    : dec_(dec),
      region_flag_(dec->region.flag),
      region_x_(dec->region.x),
      region_y_(dec->region.y),
      region_width_(dec->region.width),
      region_height_(dec->region.height),
      band_flag_(dec->band_flag),
      sample_size_(dec->sample_size),
      restart_skip_(dec->restart_skip),
      parallel_request_(dec->parallel_request),
      eighth_prepass_(dec->eighth_prepass),
      band_scan_pass_(dec->band_scan_pass),
      chunk_count_(dec->chunk_count) {}

void BandRecordScope::restore() {
  // A second call does nothing. decode_bands restores by hand before it falls back to a plain
  // decode, and the destructor then must not overwrite what that decode left in the record.
  if (restored_) return;
  restored_ = true;
  DecInfo* dec = dec_;
  // The midpoints are freed while band_count still gives the length of the list, so this comes
  // before the counters are zeroed. Workers index the same list, so they must have finished by
  // now.
  if (dec->band_list != nullptr) {
    for (int32_t i = 0; i < dec->band_count; ++i) ZORVIKIVO_OsFree(dec->band_list[i].midpoint);
    ZORVIKIVO_OsFree(dec->band_list);
    dec->band_list = nullptr;
  }
  dec->band_count = 0;
  dec->band_next = 0;
  dec->band_limit = 0;
  dec->band_output = nullptr;
  dec->band_width = 0;
  dec->band_height = 0;
  dec->band_dispatch = nullptr;
  dec->band_pending = 0;
  dec->region.flag = region_flag_;
  dec->region.x = region_x_;
  dec->region.y = region_y_;
  dec->region.width = region_width_;
  dec->region.height = region_height_;
  dec->band_flag = band_flag_;
  dec->sample_size = sample_size_;
  dec->restart_skip = restart_skip_;
  dec->parallel_request = parallel_request_;
  dec->eighth_prepass = eighth_prepass_;
  dec->band_scan_pass = band_scan_pass_;
  dec->chunk_count = chunk_count_;
}

// ---- clones of the thread bands ------------------------------------------------

bool BandClones::open(DecInfo* dec, const BandRect& rect, const char* function, int site_open,
                      int site_path_clone, int site_clone) {
  // The new clone is built in the first unused slot, and count_ grows only on success. close()
  // therefore does not see a half-built slot, and each failure path has to release what it opened
  // itself.
  if (count_ >= kMaxBandClones) return false;
  Band& band = bands_[count_];
  band = Band{};
  if (dec->source->kind == ZORVIKIVO_IO_PATH) {
    // Each band reads the file through its own stream.
    band.file = ZORVIKIVO_OsFopen(dec->source->path_copy, "rb");
    if (band.file == nullptr) {
      zv::platform::log_site(kStatTag, function, site_open);
      return false;
    }
    band.clone = KIVOJ_CreateTemporaryDecInfoWithIIO(dec, ZORVIKIVO_IO_FILE, band.file, 0);
    if (band.clone == nullptr) {
      zv::platform::log_site(kStatTag, function, site_path_clone);
      ZORVIKIVO_OsFclose(band.file);
      return false;
    }
    // This way of cloning takes no rectangle, so the window and sample size are stored by hand.
    // The other branch passes them as arguments.
    band.clone->region.flag = 1;
    band.clone->sample_size = rect.sample;
    band.clone->region.x = rect.x;
    band.clone->region.y = rect.y;
    band.clone->region.width = rect.width;
    band.clone->region.height = rect.height;
  } else {
    band.clone = KIVOJ_CreateTemporaryDecInfo(dec, rect.x, rect.y, rect.width, rect.height,
                                              rect.sample);
    if (band.clone == nullptr) {
      zv::platform::log_site(kStatTag, function, site_clone);
      return false;
    }
  }
  band.clone->band_flag = 1;
  band.clone->restart_skip = 1;
  // The size is that of the whole output, not of the band: decode_jpeg hands these two fields to
  // the decoder, while the region selects the band's rows.
  band.clone->output_width = static_cast<int32_t>(rect.output_width);
  band.clone->output_height = static_cast<int32_t>(rect.output_height);
  ++count_;
  return true;
}

void BandClones::cancel() {
  for (int32_t i = 0; i < count_; ++i) zv::frame::cancel_with_children(bands_[i].clone);
}

bool BandClones::any_cancelled() const {
  for (int32_t i = 0; i < count_; ++i) {
    if (cancelled(bands_[i].clone)) return true;
  }
  return false;
}

// The clone goes before its stream, because it reads through it. Emptied slots and the zero count
// make a repeated call harmless, as when the destructor follows an explicit close().
void BandClones::close() {
  for (int32_t i = 0; i < count_; ++i) {
    // A clone over a caller stream leaves the stream open: it is closed here.
    ZORVIKIVO_DestroyDecInfo(bands_[i].clone);
    if (bands_[i].file != nullptr) ZORVIKIVO_OsFclose(bands_[i].file);
    bands_[i] = Band{};
  }
  count_ = 0;
}

void cover_output_with_region(DecInfo* dec, uint32_t width, uint32_t height, int32_t sample) {
  dec->region.flag = 1;
  dec->region.x = 0;
  dec->region.y = 0;
  dec->region.width = static_cast<int32_t>(width);
  dec->region.height = static_cast<int32_t>(height);
  dec->sample_size = sample;
}

// The offset is rows times bytes per pixel times pixels per row: first row 100 of a four-byte
// layout 640 pixels wide starts at byte 256000. The format must have a nonzero pixel size,
// otherwise the result is the buffer start; the two-part decoder checks this beforehand.
uint8_t* band_output(void* out, int32_t format, uint64_t first_row, uint64_t row_pixels) {
  auto* base = static_cast<uint8_t*>(out);
  if (first_row == 0 || band_output_at_start(format)) return base;
  return base + first_row * static_cast<uint64_t>(band_bytes_per_pixel(format)) * row_pixels;
}

}  // namespace zv::jpeg

// Returns 0 with the block untouched when a pointer is null, and 1 once it is filled.
int32_t set_parameter(KIVOJ_ThreadParam* param, DecInfo* dec, void* out, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t sample, int32_t index) {
  if (param == nullptr) {
    log_stat("set_parameter", kSiteParamBlock);
    return 0;
  }
  if (dec == nullptr) {
    log_stat("set_parameter", kSiteParamRecord);
    return 0;
  }
  if (out == nullptr) {
    log_stat("set_parameter", kSiteParamOutput);
    return 0;
  }
  *param = KIVOJ_ThreadParam{dec, out, x, y, width, height, sample, x, y, width, height, index, 0};
  return 1;
}

void* decode_jpeg(void* argument) {
  auto* param = static_cast<KIVOJ_ThreadParam*>(argument);
  if (param == nullptr) {
    log_stat("decode_jpeg", kSiteBodyBlock);
    return nullptr;
  }
  // Failure is stored first, so every early return below counts as a failed band. The thread's
  // return value is null in all cases; the caller has only this field to judge by.
  param->result = kDecodeFailed;
  DecInfo* clone = param->dec;
  if (clone == nullptr) {
    log_stat("decode_jpeg", kSiteBodyRecord);
    return nullptr;
  }
  if (param->sample_size == 0) {
    log_stat("decode_jpeg", kSiteBodySample);
    return nullptr;
  }
  if (param->output == nullptr) {
    log_stat("decode_jpeg", kSiteBodyOutput);
    return nullptr;
  }
  if (clone->output_width < 1 || clone->output_height <= 0) {
    log_stat("decode_jpeg", kSiteBodySize);
    return nullptr;
  }
  // The size comes from the clone, not from the block, whose height is the band's own.
  param->result = ZORVIKIVO_DecodeJPEG(clone, param->output, static_cast<uint32_t>(clone->output_width),
                                       static_cast<uint32_t>(clone->output_height));
  return nullptr;
}

int32_t ZORVIKIVO_PDecodeJPEG_No_RST(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                     int32_t sample) {
  if (dec == nullptr || out == nullptr || dec->source == nullptr) return kDecodeFailed;
  dec->midpoints.capture_state = kMidpointCapture;
  const bool region = dec->region.flag != 0 && dec->region.height != 0;
  const int32_t H = region ? dec->region.height : static_cast<int32_t>(height);
  // For 1000 rows the share is 600, cut to 592, which leaves 408 for the second thread. For 26
  // rows it is 15, cut to 0, and the request is not split.
  int32_t top = static_cast<int32_t>(static_cast<float>(H) * kTopShare);
  top -= top % kTopRowsMultiple;
  const int32_t bottom = H - top;
  const int32_t format = dec->output_format;
  if (band_bytes_per_pixel(format) == 0) return kDecodeFailed;
  // Too short to split, or planes of a window (the buffer holds the window
  // only, band planes span the canvas): the whole request on this thread.
  if (top < 1 || bottom < 1 || (region && band_output_at_start(format))) {
    return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  }
  // With a region the buffer holds just the window, so its rows are as wide as the region, not as
  // the requested output.
  const uint64_t row_pixels = region ? static_cast<uint32_t>(dec->region.width) : width;
  uint8_t* lower = band_output(out, format, static_cast<uint64_t>(top), row_pixels);

  BandRecordScope scope(dec);
  start_running(dec);
  if (!region) cover_output_with_region(dec, width, height, sample);
  // Both windows keep the region's own offset. With a region at row 200 and 1000 rows high, the
  // upper band covers rows 200 to 791 and the lower one starts at 792.
  const BandRect upper_rect{dec->region.x, dec->region.y, dec->region.width, top, sample, width, height};
  const BandRect lower_rect{dec->region.x, dec->region.y + top, dec->region.width, bottom, sample,
                            width, height};
  BandClones clones;
  if (!clones.open(dec, upper_rect, "ZORVIKIVO_PDecodeJPEG_No_RST", kSiteTwoPartOpen,
                   kSiteTwoPartClonePath, kSiteTwoPartClone) ||
      !clones.open(dec, lower_rect, "ZORVIKIVO_PDecodeJPEG_No_RST", kSiteTwoPartOpen,
                   kSiteTwoPartClonePath, kSiteTwoPartClone)) {
    clones.close();
    return kDecodeFailed;
  }
  KIVOJ_ThreadParam param{};
  // The block and the clones live in this stack frame while the thread uses them, so once the
  // thread has started, the function must not return before waiting for it.
  set_parameter(&param, clones.clone(1), lower, 0, top, static_cast<int32_t>(width), bottom, sample, 1);
  pthread_t thread{};
  const bool started = start_band_thread(decode_jpeg, &param, &thread) == 1;
  const int32_t upper = ZORVIKIVO_DecodeJPEG(clones.clone(0), out, width, height);
  if (!started) {
    // The lower part never ran: the call fails.
    clones.cancel();
    ZORVIKIVO_OsSleep(1);
    clones.close();
    return kDecodeFailed;
  }
  ZORVIKIVO_OsSleep(1);
  // The wait comes before param.result is read and before the clones are destroyed, as the thread
  // writes the one and decodes on the other.
  ZORVIKIVO_OsThreadWait(thread, -1);
  // Read before close(), which destroys the clones and their status with them. The record is
  // checked as well, since a cancellation may have missed a clone.
  const bool stopped = clones.any_cancelled() || cancelled(dec);
  clones.close();
  return upper == kDecodeOk && param.result == kDecodeOk && !stopped ? kDecodeOk : kDecodeFailed;
}
