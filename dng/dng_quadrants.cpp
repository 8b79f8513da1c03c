/*
 * Runs one callback over the four quadrants of an area, normally on four threads, and offers the
 * flag test those callbacks use to stop early. Each task holds its own arguments and its own
 * exception slot, so the workers share no mutable state here. RunQuadrants splits, starts, runs
 * leftovers, joins and only then looks at the failures.
 */
#include "dng/dng_quadrants.h"

#include <pthread.h>

#include <exception>

#include "dng/dng_decoder.h"
#include "frame/os_wrappers.h"

namespace zv::dng {

namespace {

struct QuadrantTask {
  QuadrantFn fn;
  void* context;
  ZorviDngRect area;
  std::exception_ptr failure;  // set by the worker, read after its join
};

void run_task(QuadrantTask& task) {
  try {
    // An exception leaving a thread's start routine would end the process, so it is parked in the
    // task.
    task.fn(task.context, task.area);
  } catch (...) {
    task.failure = std::current_exception();
  }
}

void* quadrant_thread(void* argument) {
  run_task(*static_cast<QuadrantTask*>(argument));
  return nullptr;
}

int32_t half(int32_t lo, int32_t hi) {
  // The difference is taken in 64 bits because hi - lo can overflow 32.
  return static_cast<int32_t>(lo + (static_cast<int64_t>(hi) - lo) / 2);
}

}  // namespace

void SplitQuadrants(const ZorviDngRect& area, ZorviDngRect quadrants[4]) {
  const int32_t t = area.t, l = area.l;
  // An empty area collapses to its top left corner, making all four quadrants empty.
  const int32_t b = area.isEmpty() ? t : area.b, r = area.isEmpty() ? l : area.r;
  const int32_t mv = half(t, b), mh = half(l, r);
  quadrants[0] = ZorviDngRect(t, l, mv, mh);
  quadrants[1] = ZorviDngRect(t, mh, mv, r);
  quadrants[2] = ZorviDngRect(mv, l, b, mh);
  quadrants[3] = ZorviDngRect(mv, mh, b, r);
}

void RunQuadrants(const ZorviDngRect& area, QuadrantFn fn, void* context) {
  ZorviDngRect q[4];
  SplitQuadrants(area, q);
  QuadrantTask tasks[4];
  pthread_t threads[4];
  bool started[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    tasks[i].fn = fn;
    tasks[i].context = context;
    tasks[i].area = q[i];
    started[i] = ZORVIKIVO_OsThreadCreate(quadrant_thread, &tasks[i], &threads[i]) == 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (!started[i]) run_task(tasks[i]);
  }
  for (int i = 0; i < 4; ++i) {
    if (started[i]) ZORVIKIVO_OsThreadWait(threads[i], -1);
  }
  for (const QuadrantTask& task : tasks) {
    if (task.failure) std::rethrow_exception(task.failure);
  }
}

bool dng_cancel_requested(const ZorviDngDecoder& decoder) {
  if (decoder.cancelFlag.load(std::memory_order_relaxed) == 1) return true;
  const struct decInfo* info = decoder.decInfo;
  return info != nullptr && __atomic_load_n(&info->cancelFlag, __ATOMIC_RELAXED) == 1;
}

}  // namespace zv::dng
