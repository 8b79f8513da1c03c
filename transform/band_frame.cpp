// Band-parallel frame of the transforms (see band_frame.h).
#include "transform/band_frame.h"

#include <atomic>
#include <cstring>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

constexpr uint32_t kPollMicroseconds = 5;
constexpr int32_t kMinAreaBandRows = 32;

std::atomic<bool> g_no_pool{false};
std::atomic<int32_t> g_refuse_queueings{0};

bool take_refusal() {
  int32_t left = g_refuse_queueings.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_refuse_queueings.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void wait_done(const ResizeBandArgs* record) {
  while (!band_is_done(&record->done)) {
    ZORVIKIVO_OsSleep(kPollMicroseconds);
  }
}

// zv_threadpool_init with the transforms' four workers; null when no pool
// can be made (the caller then works alone).
zv_threadpool* band_pool_create() {
  if (g_no_pool.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  return zv_threadpool_init(kPoolWorkers);
}

// Completion barrier: every task queued before has run to completion and
// the pool is gone. A null pool is ignored.
void band_pool_finish(zv_threadpool* pool) {
  if (pool != nullptr) {
    zv_threadpool_free(pool, 1);
  }
}

// Zeroed array of count record pointers; null when count < 1, the size
// overflows or the allocation fails.
void** band_array_alloc(int32_t count) {
  if (count < 1 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(void*)) {
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(count) * sizeof(void*);
  auto* array = static_cast<void**>(ZORVIKIVO_OsMalloc(bytes));
  if (array != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      array[i] = nullptr;
    }
  }
  return array;
}

// Frees every non-null entry and the array, then nulls *array.
void band_array_free(void*** array, int32_t count) {
  if (array == nullptr || *array == nullptr) {
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    ZORVIKIVO_OsFree((*array)[i]);
    (*array)[i] = nullptr;
  }
  ZORVIKIVO_OsFree(*array);
  *array = nullptr;
}

}  // namespace

void band_queue(zv_threadpool* pool, zv_threadpool_fn worker, void* record) {
  if (pool != nullptr && !take_refusal() &&
      zv_threadpool_add_task(pool, worker, record, 0) == kZvThreadpoolQueued) {
    return;
  }
  worker(record);
}

void* band_record_alloc(size_t size) {
  void* record = ZORVIKIVO_OsMalloc(size);
  if (record != nullptr) {
    std::memset(record, 0, size);
  }
  return record;
}

AreaBandPlan area_band_plan(int32_t sh, int32_t dh) {
  int32_t k = dh >= 1 ? sh / dh : sh;
  if (k < 1) {
    k = 1;
  }
  while (k < kMinAreaBandRows) {
    k *= 2;
  }
  const int64_t n = (static_cast<int64_t>(sh) + (k >> 1)) / k;
  return {k, static_cast<int32_t>(n)};
}

BandJobCore::~BandJobCore() {
  finish();
  free_records();
}

bool BandJobCore::open(BandSetup setup) {
  if (setup == BandSetup::kPoolFirst && (pool_ = band_pool_create()) == nullptr) {
    return false;
  }
  records_ = band_array_alloc(count_);
  if (records_ == nullptr) {
    if (log_.array != nullptr) {
      ZV_LOGI(log_.tag, "%s", log_.array);
    }
    finish();
    return false;
  }
  if (setup == BandSetup::kArrayFirst && (pool_ = band_pool_create()) == nullptr) {
    return false;
  }
  complete_ = true;
  return true;
}

void* BandJobCore::add_record(int32_t i, size_t size) {
  if (!complete_ || i < 0 || i >= count_) {
    return nullptr;
  }
  records_[i] = band_record_alloc(size);
  if (records_[i] == nullptr) {
    if (i == 0 && log_.first != nullptr) {
      ZV_LOGI(log_.tag, "%s", log_.first);
    } else if (i > 0 && log_.later != nullptr) {
      ZV_LOGI(log_.tag, log_.later, i);
    }
    complete_ = false;
  }
  return records_[i];
}

bool BandJobCore::start(zv_threadpool_fn worker) {
  if (!complete_) {
    finish();
    return false;
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (records_[i] != nullptr) {
      band_queue(pool_, worker, records_[i]);
    }
  }
  return true;
}

void BandJobCore::wait(BandWait wait) {
  if (wait == BandWait::kCallerHelps) {
    zv::frame::threadpool_help(pool_);
  }
  finish();
}

bool BandJobCore::run_ordered(zv_threadpool_fn worker) {
  if (!complete_) {
    finish();
    return false;
  }
  auto band = [this](int32_t i) { return static_cast<ResizeBandArgs*>(records_[i]); };
  const int32_t last = count_ - 1;
  // Even bands are never neighbours of each other.
  for (int32_t i = 0; i < last; i += 2) {
    band_queue(pool_, worker, records_[i]);
  }
  // An odd band shares destination rows with both even neighbours: it
  // starts only when neither can still be adding into them.
  for (int32_t i = 1; i < last; i += 2) {
    wait_done(band(i - 1));
    if (i + 1 < last) {
      wait_done(band(i + 1));
    }
    band_queue(pool_, worker, records_[i]);
  }
  if (last >= 1) {
    wait_done(band(last - 1));
    if (band(last)->band_len > 0 || band(last)->c_band_len > 0) {
      band_queue(pool_, worker, records_[last]);
    }
  }
  finish();
  return true;
}

void BandJobCore::finish() {
  band_pool_finish(pool_);
  pool_ = nullptr;
}

void BandJobCore::free_records() { band_array_free(&records_, count_); }

void log_cell_failure(int32_t band, const char* name, int32_t cell) {
  if (cell < 0) {
    ZV_LOGI(kTagCsc, "csc arg[%d]->%s malloc fail!", band, name);
  } else {
    ZV_LOGI(kTagCsc, "csc arg[%d]->%s[%d] malloc fail!", band, name, cell);
  }
}

namespace testing {

void set_band_faults(bool no_pool, int32_t refuse_queueings) {
  g_no_pool.store(no_pool, std::memory_order_relaxed);
  g_refuse_queueings.store(refuse_queueings < 0 ? 0 : refuse_queueings,
                           std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace zv::transform

extern "C" int32_t zv_sleep(uint32_t microseconds) { return ZORVIKIVO_OsSleep(microseconds); }
