// Layouts, sizes and pool bands shared by the rotation and the flips.
#include <atomic>
#include <cstring>

#include "frame/os_wrappers.h"
#include "transform/band_frame.h"
#include "transform/rotate_layout.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

// Maps a colour format to its layout, sizes images and runs a worker over row bands, on a pool or
// as one whole-image band. The plan fixes the band height, and run_rotate_bands turns it into
// records that share one counter, raised as each worker returns. The optional copy of temp_buffer
// over buffer waits for that counter to reach the band count, because unfinished bands still read
// buffer.
constexpr int32_t kMaxFullBands = 2000;
// Two-row bands over 4002 rows would make 2001, above the limit, so the search starts at 4; 4001
// rows still give exactly 2000.
constexpr int32_t kWideBandFromRows = 4002;
constexpr int32_t kCopyChunks = 16;
constexpr uint32_t kPollMicroseconds = 5;

// A band record with what the pool form needs around it; the worker sees
// only the first member.
struct CountedBand {
  RotateBandArgs args;
  zv_threadpool_fn worker;
  std::atomic<int32_t>* finished;  // borrowed: bands done so far
};

uint32_t counted_band_task(void* record) {
  auto* band = static_cast<CountedBand*>(record);
  band->worker(&band->args);
  // Release publishes the pixels this band wrote; the acquire load in run_rotate_bands pairs with
  // it before the copy back reads them.
  band->finished->fetch_add(1, std::memory_order_release);
  return 0;
}

struct CopyChunk {
  uint8_t* dst;
  const uint8_t* src;
  size_t bytes;
};

uint32_t copy_chunk_task(void* record) {
  auto* chunk = static_cast<CopyChunk*>(record);
  std::memcpy(chunk->dst, chunk->src, chunk->bytes);
  return 0;
}

// Copies temp over buffer, split over the job's pool when it has one, and
// waits for the pool.
void copy_turned(BandJobCore* job, uint8_t* buffer, const uint8_t* temp, size_t bytes) {
  zv_threadpool* pool = job->pool();
  auto* chunks = pool == nullptr ? nullptr
                                 : static_cast<CopyChunk*>(
                                       ZORVIKIVO_OsMalloc(kCopyChunks * sizeof(CopyChunk)));
  if (chunks == nullptr) {
    std::memcpy(buffer, temp, bytes);
    return;
  }
  // Rounding up to 64 keeps 16 steps enough to cover bytes: 1000 bytes give a step of 64, so
  // fifteen full chunks and one of 40. With 100 bytes, the chunks after the second are empty.
  const size_t step = ((bytes + kCopyChunks - 1) / kCopyChunks + 63) & ~static_cast<size_t>(63);
  size_t at = 0;
  for (int32_t i = 0; i < kCopyChunks; ++i) {
    const size_t n = at >= bytes ? 0 : (bytes - at < step ? bytes - at : step);
    chunks[i] = {buffer + at, temp + at, n};
    at += n;
    band_queue(pool, copy_chunk_task, &chunks[i]);
  }
  zv::frame::threadpool_help(pool);
  job->finish();
  // Queued tasks hold pointers into chunks, so this must follow finish().
  ZORVIKIVO_OsFree(chunks);
}

}  // namespace

bool rotate_layout(int32_t format, RotateLayout* layout) {
  switch (format) {
    case kFormatRgb565:
    case kFormatTwoBytes:
      *layout = {kUnit2, ChromaKind::kNone};
      return true;
    default:
      return flip_layout(format, layout);
  }
}

bool flip_layout(int32_t format, RotateLayout* layout) {
  switch (format) {
    case kFormatArgb:
    case kFormatRgba8888:
    case kFormatBgra8888:
      *layout = {kUnit4, ChromaKind::kNone};
      return true;
    case kFormatI420:
      *layout = {kUnit1, ChromaKind::kPlanar};
      return true;
    case kFormatNv21:
    case kFormatNv12:
      *layout = {kUnit1, ChromaKind::kPairs};
      return true;
    default:
      return false;
  }
}

bool rotate_image_bytes(const RotateLayout& layout, int32_t width, int32_t height, size_t* bytes) {
  if (layout.chroma != ChromaKind::kNone) {
    return yuv420_bytes(width, height, bytes);
  }
  // The unit index doubles as a base-2 logarithm: kUnit4 is 2, giving 4 bytes.
  return image_bytes(width, height, static_cast<size_t>(1) << layout.unit, bytes);
}

bool band_rows_valid(const RotateBandArgs* a) {
  // The sum is 64-bit so that it cannot overflow. An empty band at first_row == height passes,
  // which the plan's last band needs.
  return a->first_row >= 0 && a->rows >= 0 && a->height >= 0 &&
         static_cast<int64_t>(a->first_row) + a->rows <= a->height;
}

ChromaRows band_chroma_rows(const RotateBandArgs* a) {
  const int32_t first = chroma_extent(a->first_row);
  // A band's end rounds like the next band's start, so chroma rows neither overlap nor go missing:
  // luma rows 0-2 and 3-5 give chroma rows 0-1 and 2.
  const int32_t end = chroma_extent(a->first_row + a->rows);
  return {chroma_extent(a->width), chroma_extent(a->height), first, end - first};
}

RotateBandPlan rotate_band_plan(int32_t height, int32_t min_rows) {
  int32_t s = height < kWideBandFromRows ? 2 : 4;
  while (s < min_rows) {
    s *= 2;
  }
  while (height / s > kMaxFullBands) {
    s *= 2;
  }
  return {s, height / s};
}

void run_rotate_bands(const RotateBandArgs& whole, const RotateBandPlan& plan,
                      zv_threadpool_fn worker, size_t copy_back) {
  const int32_t count = plan.full_bands + 1;
  std::atomic<int32_t> finished{0};
  BandJob<CountedBand> job(count, kSilentBandLog);
  job.make([&](int32_t i, CountedBand* band) {
    band->args = whole;
    band->args.first_row = i * plan.band_rows;
    // With 1000 rows in bands of 64, band 15 starts at row 960 and takes the last 40.
    band->args.rows = i < plan.full_bands ? plan.band_rows : whole.height - i * plan.band_rows;
    band->worker = worker;
    band->finished = &finished;
  });
  if (job.start(counted_band_task)) {
    zv::frame::threadpool_help(job.pool());
    // Bands still running on workers read the caller's buffer.
    while (finished.load(std::memory_order_acquire) < count) {
      ZORVIKIVO_OsSleep(kPollMicroseconds);
    }
  } else {
    RotateBandArgs all = whole;
    worker(&all);
  }
  if (copy_back > 0) {
    copy_turned(&job, whole.buffer, whole.temp_buffer, copy_back);
  }
}

}  // namespace zv::transform
