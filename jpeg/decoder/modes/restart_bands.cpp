// ZORVIKIVO_PDecodeJPEG_RST: bands whose first rows start restart intervals,
// one thread each. A band's decoder passes over the intervals above its
// window from marker to marker (the restart skip of its clone), so no band
// entropy-decodes the rows of another.
#include <pthread.h>

#include <atomic>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/modes/band_clones.h"
#include "jpeg/decoder/modes/band_decode.h"
#include "jpeg/decoder/modes/decode_driver.h"
#include "platform/log_site.h"
#include "zorvi/zorvikivo_decode.h"

using namespace zv::jpeg;

namespace {

constexpr char kStatTag[] = "ZJPEG_STAT";
constexpr char kFunction[] = "ZORVIKIVO_PDecodeJPEG_RST";
constexpr int kSiteOpen = 2754;
constexpr int kSitePathClone = 2762;
constexpr int kSiteClone = 2800;

}  // namespace

namespace zv::jpeg {

// Output rows per band: a quarter of the height in whole MCU rows, and with
// a restart interval in whole cycles of the rows at whose start an interval
// begins. 0 when no band can be formed.
int64_t restart_cycle_rows(const DecInfo* dec) {
  const int64_t ri = dec->header.restart_interval;
  const int64_t mcu_w = 8 * static_cast<int64_t>(dec->header.max_h_sampling);
  if (ri <= 0 || mcu_w <= 0 || dec->image_width <= 0) return 1;
  const int64_t mcus_per_row = (static_cast<int64_t>(dec->image_width) + mcu_w - 1) / mcu_w;
  return ri / GCD(static_cast<int32_t>(mcus_per_row), static_cast<int32_t>(ri));
}

int64_t restart_band_rows(const DecInfo* dec, int64_t height) {
  const int64_t M = 8 * static_cast<int64_t>(dec->header.max_v_sampling);
  if (M <= 0) return 0;
  const int64_t b = round_up_to(height >> 2, M);
  return b > 0 ? round_up_to(b / M, restart_cycle_rows(dec)) * M : 0;
}

}  // namespace zv::jpeg

int32_t ZORVIKIVO_PDecodeJPEG_RST(DecInfo* dec, void* out, uint32_t width, uint32_t height,
                                  int32_t sample) {
  if (dec == nullptr || out == nullptr || dec->source == nullptr) return kDecodeFailed;
  if (dec->header.max_v_sampling <= 0) return kDecodeFailed;
  const bool region = dec->region.flag != 0 && dec->region.height != 0;
  const int64_t H = region ? dec->region.height : static_cast<int64_t>(height);
  const int64_t b = restart_band_rows(dec, H);
  if (b == 0) return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  const int64_t n = (H + b - 1) / b;
  const int32_t format = dec->output_format;
  if (band_bytes_per_pixel(format) == 0 || n > kMaxBandClones) return kDecodeFailed;
  // Band planes span the canvas; a window's buffer holds the window only.
  if (region && band_output_at_start(format)) return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  if (!band_input_clonable(dec)) {
    // No clone can read this input beside the others: one thread decodes it.
    zv::platform::log_site(kStatTag, kFunction, kSiteClone);
    return ZORVIKIVO_DecodeJPEG(dec, out, width, height);
  }
  const uint64_t row_pixels = region ? static_cast<uint32_t>(dec->region.width) : width;

  BandRecordScope scope(dec);
  start_running(dec);
  if (!region) cover_output_with_region(dec, width, height, sample);
  BandClones clones;
  KIVOJ_ThreadParam params[kMaxBandClones] = {};
  for (int64_t i = 0; i < n; ++i) {
    const int64_t y = i * b;
    const int32_t rows = static_cast<int32_t>(H - y < b ? H - y : b);
    const BandRect rect{dec->region.x, dec->region.y + static_cast<int32_t>(y), dec->region.width,
                        rows, sample, width, height};
    if (!clones.open(dec, rect, kFunction, kSiteOpen, kSitePathClone, kSiteClone)) {
      clones.close();
      return kDecodeFailed;
    }
    set_parameter(&params[i], clones.clone(static_cast<int32_t>(i)),
                  band_output(out, format, static_cast<uint64_t>(y), row_pixels), 0,
                  static_cast<int32_t>(y), static_cast<int32_t>(width), rows, sample,
                  static_cast<int32_t>(i));
  }
  pthread_t threads[kMaxBandClones] = {};
  int64_t started = 0;
  while (started < n && start_band_thread(decode_jpeg, &params[started], &threads[started]) == 1) {
    ++started;
  }
  if (started < n) {
    // The bands already running stop at their next row.
    clones.cancel();
    ZORVIKIVO_OsSleep(1);
  }
  for (int64_t i = 0; i < started; ++i) ZORVIKIVO_OsThreadWait(threads[i], -1);
  bool ok = started == n && !clones.any_cancelled() && !cancelled(dec);
  for (int64_t i = 0; i < n; ++i) ok = ok && params[i].result == kDecodeOk;
  clones.close();
  return ok ? kDecodeOk : kDecodeFailed;
}
