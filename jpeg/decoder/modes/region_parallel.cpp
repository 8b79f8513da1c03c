// Region decoding on two threads (declared in zorvi/zorvikivo_region_parallel.h):
// the upper/lower split and the greedy job list. Every part is a region
// decode of its own (ZORVIKIVO_DecodeRegion clones the record for it), so the
// parts share only the record's kept map, which region decodes only read.
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "platform/log_site.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zorvikivo_region_parallel.h"

using namespace zv::jpeg;

namespace {

constexpr char kStatTag[] = "ZJPEG_STAT";
// Rectangles with fewer rows than this are decoded whole on the calling thread.
constexpr int32_t kMinSplitRows = 64;

// The job list in one block (the record frees it as one): the header, the
// jobs, then each job's output pointer. Guarded by the record's family lock.
struct JobList {
  int32_t count;
  // Index of the next job to hand out. It rises by one per job and stops at count, so no job is
  // given twice.
  int32_t next;
  int32_t ended;
  KIVOJ_BandJob* jobs;
  // Runs parallel to jobs: entry i is where the first row of job i is written.
  void** outputs;
};

JobList* list_of(const DecInfo* dec) { return static_cast<JobList*>(dec->job_list); }

// Bytes per pixel of the formats one row offset places (0: planar or not
// written by the decoder).
uint32_t packed_bytes(int32_t format) {
  switch (format) {
    case ZV_COLOR_RGB565:
    case ZV_COLOR_RGB565_ALT:
      return 2;
    case ZV_COLOR_ARGB8888:
    case ZV_COLOR_RGBA8888:
    case ZV_COLOR_BGRA8888:
      return 4;
    default:
      return 0;
  }
}

// False without a kept state, and so is progressive_kept. ZORVIKIVO_P2DecodeRegion therefore needs
// a kept sequential state, while ZORVIKIVO_PDecodeRegionBase also splits when nothing is kept.
bool sequential_kept(const DecInfo* dec) {
  const KIVOJ_DecoderInfo* kept = dec->kept_decoder;
  return kept != nullptr && kept->marker_flags != nullptr &&
         kept->marker_flags->frame_type == kFrameSequential;
}

bool progressive_kept(const DecInfo* dec) {
  const KIVOJ_DecoderInfo* kept = dec->kept_decoder;
  return kept != nullptr && kept->marker_flags != nullptr &&
         kept->marker_flags->frame_type == kFrameProgressive;
}

uint8_t* rows_on(void* out, int64_t rows, int32_t w, uint32_t bpp) {
  // Rows are tightly packed, w pixels each with no padding: 52 rows of 200 pixels at 4 bytes are
  // 41600 bytes. The factors are widened before multiplying.
  return static_cast<uint8_t*>(out) + static_cast<size_t>(rows) * static_cast<size_t>(w) * bpp;
}

int32_t band_unit(int32_t sample) {
  constexpr int32_t kFull = 128, kHalf = 64, kSmaller = 16;
  // Sample 1 gives bands of 128 rows, 2 gives 64, and each larger sample gives 16.
  return sample <= 1 ? kFull : (sample == 2 ? kHalf : kSmaller);
}

}  // namespace

extern "C" {

ZV_API void* decode_jpeg2(void* argument) {
  auto* p = static_cast<KIVOJ_ThreadParam*>(argument);
  if (p == nullptr) {
    zv::platform::log_site(kStatTag, "decode_jpeg2", __LINE__);
    return nullptr;
  }
  // The result starts as failure, so an early return reads as a failed part. The thread's return
  // value is null in all cases; the caller has to read result after waiting.
  p->result = 0;
  if (p->dec == nullptr || p->output == nullptr || p->sample_size < 1 || p->width2 < 1 ||
      p->height2 < 1) {
    zv::platform::log_site(kStatTag, "decode_jpeg2", __LINE__);
    return nullptr;
  }
  p->result = ZORVIKIVO_DecodeRegion(p->dec, p->output, static_cast<uint32_t>(p->width2),
                                     static_cast<uint32_t>(p->height2), p->x, p->y, p->width,
                                     p->height, p->sample_size);
  return nullptr;
}

ZV_API int32_t ZORVIKIVO_PDecodeRegionBase(DecInfo* dec, void* out, uint32_t scaled_width,
                                           uint32_t scaled_height, int32_t x, int32_t y,
                                           int32_t w, int32_t h, int32_t sample) {
  if (dec == nullptr || out == nullptr) return 0;
  const uint32_t bpp = packed_bytes(dec->output_format);
  const auto on_this_thread = [&] {
    return ZORVIKIVO_DecodeRegion(dec, out, scaled_width, scaled_height, x, y, w, h, sample);
  };
  // With 0 bytes per pixel the start of the lower part could not be computed, so those formats
  // stay on one thread, as do progressive files.
  if (h < kMinSplitRows || w < 1 || bpp == 0 || progressive_kept(dec)) return on_this_thread();
  const int32_t half = h >> 1;
  // For h 100, half is 50 and 50 & 15 is 2, so the upper part has 52 rows and the lower 48. At
  // most 15 rows are added to a half of at least 32, so the lower part is never empty.
  const int32_t upper = half + (half & 15);
  // The second thread reads and writes this local structure, so the function must not return
  // before the wait below.
  KIVOJ_ThreadParam lower{};
  lower.dec = dec;
  lower.output = rows_on(out, upper, w, bpp);
  lower.x = x;
  lower.y = y + upper;
  lower.width = w;
  lower.height = h - upper;
  lower.sample_size = sample;
  // The conversion is signed and decode_jpeg2 refuses values below 1. A scaled width of 0 thus
  // fails the lower part and leads to the retry on this thread.
  lower.width2 = static_cast<int32_t>(scaled_width);
  lower.height2 = static_cast<int32_t>(scaled_height);
  lower.index = 1;
  pthread_t thread{};
  // If no thread starts, nothing has been decoded yet and the whole rectangle is done here.
  if (ZORVIKIVO_OsThreadCreate(decode_jpeg2, &lower, &thread) != 1) return on_this_thread();
  const int32_t top =
      ZORVIKIVO_DecodeRegion(dec, out, scaled_width, scaled_height, x, y, w, upper, sample);
  // The wait comes before both the read of lower.result and the retry, so two threads never write
  // the same rows at once.
  ZORVIKIVO_OsThreadWait(thread, 0);
  if (top == 1 && lower.result == 1) return 1;
  // A part that failed is not passed off as done: the whole rectangle once
  // more, on this thread.
  return on_this_thread();
}

ZV_API int32_t ZORVIKIVO_PDecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                                       uint32_t scaled_height, int32_t x, int32_t y, int32_t w,
                                       int32_t h, int32_t sample) {
  if (dec == nullptr || out == nullptr) return 0;
  return ZORVIKIVO_PDecodeRegionBase(dec, out, scaled_width, scaled_height, x, y, w, h, sample);
}

ZV_API void KIVOJ_FreeRDJobList(DecInfo* dec) {
  if (dec == nullptr) return;
  // One call releases the header, jobs and output pointers. Job pointers lie inside this block, so
  // no thread may still hold one.
  ZORVIKIVO_OsFree(dec->job_list);
  dec->job_list = nullptr;
}

ZV_API int32_t KIVOJ_MakeRDJobList(DecInfo* dec, void* out, int32_t x, int32_t y, int32_t w,
                                   int32_t h) {
  if (dec == nullptr || out == nullptr || x < 0 || y < 0 || w < 1 || h < 1) return 0;
  const uint32_t bpp = packed_bytes(dec->output_format);
  if (bpp == 0) return 0;
  // An earlier list is dropped only after the arguments pass; a refused call leaves it in place.
  KIVOJ_FreeRDJobList(dec);
  const int64_t unit = band_unit(dec->sample_size);
  // The first band ends at the next multiple of unit, so later bands start on multiples. For y
  // 200, h 300 and unit 128, first_end is 200 - 72 + 128 = 256, bottom is 500 and the count is 1 +
  // (244 + 127) / 128 = 3: rows 200 to 256, 256 to 384 and 384 to 500.
  const int64_t first_end = y - (y % unit) + unit;
  const int64_t bottom = int64_t{y} + h;
  // A rectangle that fits in one band gets no list; the caller takes the 0 as a reason to decode
  // it on one thread.
  if (first_end >= bottom) return 0;
  const int64_t count = 1 + (bottom - first_end + unit - 1) / unit;
  const size_t bytes = sizeof(JobList) + static_cast<size_t>(count) * (sizeof(KIVOJ_BandJob) + sizeof(void*));
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (block == nullptr) return 0;
  // Zeroing gives next, ended and each job's taken mark their starting values.
  std::memset(block, 0, bytes);
  auto* list = reinterpret_cast<JobList*>(block);
  list->jobs = reinterpret_cast<KIVOJ_BandJob*>(block + sizeof(JobList));
  list->outputs = reinterpret_cast<void**>(block + sizeof(JobList) + count * sizeof(KIVOJ_BandJob));
  int64_t row = y;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t end = i == 0 ? first_end : (row + unit < bottom ? row + unit : bottom);
    KIVOJ_BandJob& job = list->jobs[i];
    job.x = x;
    job.y = static_cast<int32_t>(row);
    job.width = w;
    job.height = static_cast<int32_t>(end - row);
    // Offsets count from the top of the rectangle, not of the image: in the example above the
    // second band starts 56 rows into the buffer.
    list->outputs[i] = rows_on(out, row - y, w, bpp);
    row = end;
  }
  list->count = static_cast<int32_t>(count);
  // The list is attached only once it is complete.
  dec->job_list = list;
  return 1;
}

ZV_API KIVOJ_BandJob* KIVOJ_GetOneJob(DecInfo* dec) {
  // This test runs outside the lock, so the list must be attached before any worker starts and
  // freed after all have finished.
  if (dec == nullptr || dec->job_list == nullptr) return nullptr;
  KIVOJ_BandJob* job = nullptr;
  ZORVIKIVO_OsThreadMutex_Lock(&dec->family_lock);
  JobList* list = list_of(dec);
  if (list->count != 0) {
    if (list->next >= list->count) {
      list->ended = 1;
    } else {
      // Reading and advancing next under the lock gives each caller a different job. The decoding
      // itself runs outside the lock.
      job = &list->jobs[list->next++];
      job->taken = 1;
    }
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&dec->family_lock);
  return job;
}

ZV_API void* KIVOJ_GetJobOutput(DecInfo* dec, const KIVOJ_BandJob* job) {
  if (dec == nullptr || dec->job_list == nullptr || job == nullptr) return nullptr;
  const JobList* list = list_of(dec);
  // The index comes from pointer subtraction, so job has to be one that this record's own list
  // handed out.
  const ptrdiff_t i = job - list->jobs;
  return i >= 0 && i < list->count ? list->outputs[i] : nullptr;
}

ZV_API uint32_t KIVOJ_GetMcuHeight(DecInfo* dec) {
  // The largest 32-bit value marks a record without a kept state, since there is no MCU height to
  // read.
  if (dec == nullptr || dec->kept_decoder == nullptr) return 0xFFFFFFFFu;
  return dec->kept_decoder->mcu_height;
}

ZV_API void* decode_jpeg_greedy(void* argument) {
  auto* p = static_cast<KIVOJ_ThreadParam*>(argument);
  if (p == nullptr) {
    zv::platform::log_site(kStatTag, "decode_jpeg_greedy", __LINE__);
    return nullptr;
  }
  p->result = 0;
  if (p->dec == nullptr || p->sample_size < 1 || p->width2 < 1 || p->height2 < 1) {
    zv::platform::log_site(kStatTag, "decode_jpeg_greedy", __LINE__);
    return nullptr;
  }
  // Starts as success, so a thread that finds the list already empty does not fail the decode.
  int32_t all = 1;
  // A failed band does not end the loop: the remaining bands are still taken, and the failure is
  // kept in all.
  while (KIVOJ_BandJob* job = KIVOJ_GetOneJob(p->dec)) {
    void* out = KIVOJ_GetJobOutput(p->dec, job);
    const int32_t r =
        out == nullptr ? 0
                       : ZORVIKIVO_DecodeRegion(p->dec, out, static_cast<uint32_t>(p->width2),
                                                static_cast<uint32_t>(p->height2), job->x, job->y,
                                                job->width, job->height, p->sample_size);
    if (r != 1) all = 0;
  }
  p->result = all;
  return nullptr;
}

ZV_API int32_t ZORVIKIVO_P2DecodeRegion(DecInfo* dec, void* out, uint32_t scaled_width,
                                        uint32_t scaled_height, int32_t x, int32_t y, int32_t w,
                                        int32_t h, int32_t sample) {
  if (dec == nullptr || out == nullptr) return 0;
  const auto on_this_thread = [&] {
    return ZORVIKIVO_DecodeRegion(dec, out, scaled_width, scaled_height, x, y, w, h, sample);
  };
  if (h < kMinSplitRows || !sequential_kept(dec) || packed_bytes(dec->output_format) == 0 ||
      sample < 1) {
    return on_this_thread();
  }
  // The band height follows the sample size of this decode.
  const int32_t sample_before = dec->sample_size;
  // KIVOJ_MakeRDJobList reads the band height from the record, so the sample size is swapped in
  // for that call alone and put back before any decoding or second thread begins.
  dec->sample_size = sample;
  const int32_t listed = KIVOJ_MakeRDJobList(dec, out, x, y, w, h);
  dec->sample_size = sample_before;
  if (listed != 1) return on_this_thread();
  // Two threads share the list: a second one and this one.
  KIVOJ_ThreadParam params[2]{};
  // Each thread has its own parameters and result. The band positions come from the shared list,
  // not from here.
  for (int i = 0; i < 2; ++i) {
    params[i].dec = dec;
    params[i].output = out;
    params[i].sample_size = sample;
    params[i].width2 = static_cast<int32_t>(scaled_width);
    params[i].height2 = static_cast<int32_t>(scaled_height);
    params[i].index = i;
  }
  pthread_t thread{};
  const bool started = ZORVIKIVO_OsThreadCreate(decode_jpeg_greedy, &params[1], &thread) == 1;
  // Without the second thread this one takes every job.
  decode_jpeg_greedy(&params[0]);
  int32_t result = params[0].result;
  // The wait has to come before the list is freed and before params goes out of scope, since the
  // second thread uses both.
  if (started) {
    ZORVIKIVO_OsThreadWait(thread, 0);
    // One failed band makes the whole result 0; unlike ZORVIKIVO_PDecodeRegionBase, the rectangle
    // is not decoded again.
    if (params[1].result != 1) result = 0;
  }
  KIVOJ_FreeRDJobList(dec);
  return result;
}

}  // extern "C"
