// Thread pool: ring queues, every task run exactly once under contention
// (workers, blocking adds, callers draining), the capacity limit, and both
// forms of free. Run under ThreadSanitizer too (scripts/build tsan).
#include <dirent.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "frame/threadpool.h"
#include "zorvi/zv_threadpool.h"

namespace {

constexpr uint32_t kCap = kZvThreadpoolCapacity;

// One-shot gate that tasks can wait on.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Threads of this process, from /proc/self/task.
int live_threads() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

// Polls until pred() holds; false after a minute.
template <typename Pred>
bool eventually(Pred pred) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

uint32_t count_task(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1, std::memory_order_relaxed);
  return 0;
}

struct GateTask {
  Gate started;
  Gate release;
};

uint32_t gate_task(void* arg) {
  auto* g = static_cast<GateTask*>(arg);
  g->started.open();
  g->release.wait();
  return 0;
}

// The caller-drain step: one pending task run on this thread. With give_back
// its record returns to the free queue (waking waiting producers when that
// queue was empty); without it the record is dropped.
bool drain_one(zv_threadpool* pool, bool give_back) {
  pthread_mutex_lock(&pool->pending_lock);
  zv_threadpool_task* record = zv_threadpool_queue_dequeue(&pool->pending);
  pthread_mutex_unlock(&pool->pending_lock);
  if (record == nullptr) {
    return false;
  }
  record->function(record->argument);
  zv_threadpool_task_init(record);
  if (give_back) {
    pthread_mutex_lock(&pool->free_lock);
    const bool was_empty = zv_threadpool_queue_is_empty(&pool->free_records) != 0;
    EXPECT_EQ(zv_threadpool_queue_enqueue(&pool->free_records, record), 0);
    if (was_empty) {
      pthread_cond_broadcast(&pool->record_available);
    }
    pthread_mutex_unlock(&pool->free_lock);
  }
  return true;
}

void expect_each_ran_once(const std::vector<std::atomic<int>>& hits) {
  for (size_t i = 0; i < hits.size(); ++i) {
    const int n = hits[i].load(std::memory_order_relaxed);
    if (n != 1) {
      ADD_FAILURE() << "task " << i << " ran " << n << " times";
      return;
    }
  }
}

TEST(ThreadPoolQueue, RingOrderWrapFullAndReset) {
  auto queue = std::make_unique<zv_threadpool_queue>();
  *queue = {};
  std::vector<zv_threadpool_task> records(kCap + 1);

  EXPECT_EQ(zv_threadpool_queue_is_empty(queue.get()), 1);
  EXPECT_EQ(zv_threadpool_queue_dequeue(queue.get()), nullptr);

  // Advance head and tail to mid-ring, then fill so that the ring wraps.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(zv_threadpool_queue_enqueue(queue.get(), &records[i]), 0);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(zv_threadpool_queue_dequeue(queue.get()), &records[i]);
  EXPECT_EQ(queue->head, 600u);
  EXPECT_EQ(queue->tail, 700u);
  for (uint32_t i = 700; i < kCap + 600; ++i) {
    ASSERT_EQ(zv_threadpool_queue_enqueue(queue.get(), &records[i % (kCap + 1)]), 0) << i;
  }
  EXPECT_EQ(zv_threadpool_queue_getsize(queue.get()), kCap);
  EXPECT_EQ(queue->tail, 600u);
  EXPECT_EQ(zv_threadpool_queue_enqueue(queue.get(), &records[kCap]), -1);  // full

  // FIFO across the wrap; the last dequeue resets head and tail.
  for (uint32_t i = 600; i < kCap + 600; ++i) {
    ASSERT_EQ(zv_threadpool_queue_dequeue(queue.get()), &records[i % (kCap + 1)]) << i;
  }
  EXPECT_EQ(zv_threadpool_queue_is_empty(queue.get()), 1);
  EXPECT_EQ(queue->head, 0u);
  EXPECT_EQ(queue->tail, 0u);
  for (auto* slot : queue->slots) ASSERT_EQ(slot, nullptr);

  // An occupied tail slot is refused even when the count says there is room.
  queue->slots[0] = &records[0];
  EXPECT_EQ(zv_threadpool_queue_enqueue(queue.get(), &records[1]), -1);
  EXPECT_EQ(zv_threadpool_queue_getsize(queue.get()), 0u);

  EXPECT_EQ(zv_threadpool_queue_dequeue(nullptr), nullptr);
  EXPECT_EQ(zv_threadpool_queue_enqueue(nullptr, &records[0]), -1);
  EXPECT_EQ(zv_threadpool_queue_getsize(nullptr), 0u);

  zv_threadpool_task task{count_task, &records};
  zv_threadpool_task_init(&task);
  EXPECT_EQ(task.function, nullptr);
  EXPECT_EQ(task.argument, nullptr);
}

TEST(ThreadPool, FreshPoolHoldsEveryRecordInItsFreeQueue) {
  zv_threadpool* pool = zv_threadpool_init(2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->thread_count, 2);
  EXPECT_EQ(zv_threadpool_queue_getsize(&pool->free_records), kCap);
  EXPECT_EQ(zv_threadpool_queue_getsize(&pool->pending), 0u);
  // The pool pointer doubles as its pending queue.
  EXPECT_EQ(static_cast<void*>(pool), static_cast<void*>(&pool->pending));
  pthread_mutex_lock(&pool->free_lock);
  for (uint32_t i = 0; i < kCap; ++i) {
    ASSERT_EQ(pool->free_records.slots[i], &pool->tasks[i]) << i;
    ASSERT_EQ(pool->tasks[i].function, nullptr);
  }
  pthread_mutex_unlock(&pool->free_lock);
  zv_threadpool_free(pool, 1);
}

struct ContentionCase {
  const char* name;
  int32_t workers;
  int producers;
  int tasks_per_producer;
  bool producers_drain;  // add with wait 0 and run a pending task on -2
};

void PrintTo(const ContentionCase& c, std::ostream* os) { *os << c.name; }

class ThreadPoolContention : public ::testing::TestWithParam<ContentionCase> {};

TEST_P(ThreadPoolContention, EveryTaskRunsExactlyOnce) {
  const ContentionCase& c = GetParam();
  zv_threadpool* pool = zv_threadpool_init(c.workers);
  ASSERT_NE(pool, nullptr);
  std::vector<std::atomic<int>> hits(static_cast<size_t>(c.producers) * c.tasks_per_producer);
  std::atomic<int> failures{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < c.producers; ++p) {
    producers.emplace_back([&, p] {
      for (int t = 0; t < c.tasks_per_producer; ++t) {
        void* arg = &hits[static_cast<size_t>(p) * c.tasks_per_producer + t];
        if (!c.producers_drain) {
          if (zv_threadpool_add_task(pool, count_task, arg, 1) != kZvThreadpoolQueued) {
            failures.fetch_add(1);
          }
          continue;
        }
        for (;;) {
          const int32_t r = zv_threadpool_add_task(pool, count_task, arg, 0);
          if (r == kZvThreadpoolQueued) break;
          if (r != kZvThreadpoolNoRecord) {
            failures.fetch_add(1);
            break;
          }
          if (!drain_one(pool, true)) std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : producers) t.join();
  // Callers drain what is left; then free waits for the workers' share.
  while (drain_one(pool, true)) {
  }
  zv_threadpool_free(pool, 1);
  EXPECT_EQ(failures.load(), 0);
  expect_each_ran_once(hits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadPoolContention,
    ::testing::Values(ContentionCase{"OneWorkerBlockingAddsPastCapacity", 1, 1, 6000, false},
                      ContentionCase{"EightWorkersFourProducers", 8, 4, 3000, false},
                      ContentionCase{"WorkersAndDrainingProducers", 2, 4, 2500, true},
                      ContentionCase{"NoWorkersProducersDrainOnly", 0, 3, 2500, true}),
    [](const ::testing::TestParamInfo<ContentionCase>& info) { return info.param.name; });

TEST(ThreadPool, WithoutWorkersTasksRunOnlyByCallerDrain) {
  zv_threadpool* pool = zv_threadpool_init(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->thread_count, 0);
  std::vector<std::atomic<int>> hits(10);
  for (auto& h : hits) ASSERT_EQ(zv_threadpool_add_task(pool, count_task, &h, 0), kZvThreadpoolQueued);
  EXPECT_EQ(zv_threadpool_queue_getsize(&pool->pending), 10u);
  EXPECT_EQ(hits[0].load(), 0);

  // The band decoder's form: a timed lock whose deadline has passed, records dropped.
  const timespec past{1, 0};
  int drained = 0;
  for (;;) {
    ASSERT_EQ(pthread_mutex_timedlock(&pool->pending_lock, &past), 0);
    zv_threadpool_task* record = zv_threadpool_queue_dequeue(reinterpret_cast<zv_threadpool_queue*>(pool));
    pthread_mutex_unlock(&pool->pending_lock);
    if (record == nullptr) break;
    record->function(record->argument);
    zv_threadpool_task_init(record);
    ++drained;
  }
  EXPECT_EQ(drained, 10);
  expect_each_ran_once(hits);
  EXPECT_EQ(pool->pending.head, 0u);
  EXPECT_EQ(pool->pending.tail, 0u);
  zv_threadpool_free(pool, 1);  // nothing to join: returns at once
}

TEST(ThreadPool, CapacityLimitRefusesOrBlocksUntilARecordReturns) {
  zv_threadpool* pool = zv_threadpool_init(1);
  ASSERT_NE(pool, nullptr);
  GateTask gate;
  ASSERT_EQ(zv_threadpool_add_task(pool, gate_task, &gate, 0), kZvThreadpoolQueued);
  gate.started.wait();  // the only worker now holds one record
  std::vector<std::atomic<int>> hits(kCap);  // kCap - 1 queued here, one by the blocked add
  for (uint32_t i = 0; i + 1 < kCap; ++i) {
    ASSERT_EQ(zv_threadpool_add_task(pool, count_task, &hits[i], 0), kZvThreadpoolQueued) << i;
  }
  EXPECT_EQ(zv_threadpool_queue_getsize(&pool->pending), kCap - 1);
  EXPECT_EQ(zv_threadpool_add_task(pool, count_task, &hits[kCap - 1], 0), kZvThreadpoolNoRecord);

  Gate added;
  std::atomic<int32_t> blocked_result{0};
  std::thread adder([&] {
    blocked_result.store(zv_threadpool_add_task(pool, count_task, &hits[kCap - 1], 1));
    added.open();
  });
  EXPECT_FALSE(added.wait_for(std::chrono::milliseconds(50)));  // still waiting for a record
  gate.release.open();
  added.wait();
  adder.join();
  EXPECT_EQ(blocked_result.load(), kZvThreadpoolQueued);
  zv_threadpool_free(pool, 1);
  expect_each_ran_once(hits);
}

TEST(ThreadPool, FreeWithWaitReturnsAfterEveryQueuedTask) {
  zv_threadpool* pool = zv_threadpool_init(3);
  ASSERT_NE(pool, nullptr);
  GateTask gate;
  ASSERT_EQ(zv_threadpool_add_task(pool, gate_task, &gate, 0), kZvThreadpoolQueued);
  std::vector<std::atomic<int>> hits(1500);
  for (auto& h : hits) ASSERT_EQ(zv_threadpool_add_task(pool, count_task, &h, 0), kZvThreadpoolQueued);
  std::thread releaser([&] {
    gate.started.wait();
    gate.release.open();
  });
  zv_threadpool_free(pool, 1);
  releaser.join();
  expect_each_ran_once(hits);
}

TEST(ThreadPool, FreeWithoutWaitReturnsAtOnceAndStillRunsTheQueue) {
  // A first thread start lets runtimes (ThreadSanitizer, qemu) add their
  // helper threads before the baseline is counted.
  std::thread([] {}).join();
  const int threads_before = live_threads();
  ASSERT_GT(threads_before, 0);
  zv_threadpool* pool = zv_threadpool_init(2);
  ASSERT_NE(pool, nullptr);
  // Nothing here may be touched by a task after its last count: the test's
  // objects go away as soon as the count is complete.
  struct Run {
    GateTask gate;
    std::atomic<int> count{0};
  } run;
  auto gated = [](void* arg) -> uint32_t {
    auto* r = static_cast<Run*>(arg);
    gate_task(&r->gate);
    r->count.fetch_add(1);
    return 0;
  };
  auto counted = [](void* arg) -> uint32_t {
    static_cast<Run*>(arg)->count.fetch_add(1);
    return 0;
  };
  constexpr int kTasks = 800;
  ASSERT_EQ(zv_threadpool_add_task(pool, gated, &run, 0), kZvThreadpoolQueued);
  run.gate.started.wait();
  for (int i = 1; i < kTasks; ++i) {
    ASSERT_EQ(zv_threadpool_add_task(pool, counted, &run, 0), kZvThreadpoolQueued);
  }
  zv_threadpool_free(pool, 0);  // returns while a task is still blocked
  run.gate.release.open();
  EXPECT_TRUE(eventually([&] { return run.count.load() == kTasks; })) << run.count.load();
  // The detached teardown joins both workers and ends as well.
  EXPECT_TRUE(eventually([&] { return live_threads() <= threads_before; }));
}

TEST(ThreadPool, RefusedArgumentsAndAllocationFailures) {
  EXPECT_EQ(zv_threadpool_add_task(nullptr, count_task, nullptr, 0), kZvThreadpoolFailed);
  EXPECT_EQ(zv_threadpool_add_task(nullptr, count_task, nullptr, 1), kZvThreadpoolFailed);
  zv_threadpool_free(nullptr, 0);
  zv_threadpool_free(nullptr, 1);
  EXPECT_EQ(zv_threadpool_task_get_task(nullptr), nullptr);

  // More workers than the 16-bit thread count can record.
  EXPECT_EQ(zv_threadpool_init(65536), nullptr);

  for (int32_t n : {1, 2}) {  // the pool block, then the thread array
    SCOPED_TRACE(n);
    zv::frame::os_fail_malloc_at(n);
    EXPECT_EQ(zv_threadpool_init(4), nullptr);
    zv::frame::os_fail_malloc_at(0);
  }

  zv_threadpool* pool = zv_threadpool_init(-3);  // negative: no workers
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->thread_count, 0);
  zv_threadpool_free(pool, 1);
}

// Thread starts are made to fail by capping the address space in a child
// process; sanitizer runtimes and qemu need more address space than the cap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_TEST_NO_ADDRESS_CAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__arm__)
#define ZV_TEST_NO_ADDRESS_CAP 1
#endif

#ifndef ZV_TEST_NO_ADDRESS_CAP
long address_space_bytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) {
    if (std::sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
  }
  if (f != nullptr) std::fclose(f);
  return kb * 1024;
}

// Child body: exits 0 when init gives null and every started worker ends.
[[noreturn]] void init_with_capped_address_space() {
  // Room for the pool block and a thread stack or two, not for 64.
  const long now = address_space_bytes();
  const rlim_t limit = static_cast<rlim_t>(now + (12l << 20));
  const rlimit cap{limit, limit};
  if (now <= 0 || setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  zv::platform::log_capture_begin();
  if (zv_threadpool_init(64) != nullptr) std::_Exit(3);
  const std::vector<zv::platform::LogLine> lines = zv::platform::log_capture_end();
  if (lines.empty() || lines[0].text != "pthread_create fail") std::_Exit(5);  // no start failed
  // Nothing but this thread stays once the teardown has joined the workers.
  std::_Exit(eventually([] { return live_threads() == 1; }) ? 0 : 4);
}

TEST(ThreadPool, FailedWorkerStartTearsThePoolDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(init_with_capped_address_space(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(ThreadPool, GetTaskTakesPendingRecordsAndEndsOnStop) {
  zv_threadpool* pool = zv_threadpool_init(0);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> hit{0};
  ASSERT_EQ(zv_threadpool_add_task(pool, count_task, &hit, 0), kZvThreadpoolQueued);
  zv_threadpool_task* record = zv_threadpool_task_get_task(pool);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->argument, &hit);

  // A taker blocked on an empty queue is released by the stop.
  std::atomic<zv_threadpool_task*> taken{record};
  std::thread taker([&] { taken.store(zv_threadpool_task_get_task(pool)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_mutex_lock(&pool->pending_lock);
  pool->stop = 1;
  pthread_cond_broadcast(&pool->task_available);
  pthread_mutex_unlock(&pool->pending_lock);
  taker.join();
  EXPECT_EQ(taken.load(), nullptr);
  zv_threadpool_free(pool, 1);
}

}  // namespace

TEST(ThreadPool, HelpingCallerGivesItsRecordsBack) {
  // More tasks than the pool has records, queued without waiting in rounds
  // that the caller drains itself: each round needs the records of the last.
  zv_threadpool* pool = zv_threadpool_init(0);
  ASSERT_NE(pool, nullptr);
  std::vector<std::atomic<int>> hits(kZvThreadpoolCapacity * 3 / 4);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (auto& h : hits) ASSERT_EQ(zv_threadpool_add_task(pool, count_task, &h, 0), kZvThreadpoolQueued);
    zv::frame::threadpool_help(pool);
    EXPECT_EQ(zv_threadpool_queue_getsize(&pool->pending), 0u);
  }
  for (const auto& h : hits) ASSERT_EQ(h.load(), 3);
  zv_threadpool_free(pool, 1);
}
