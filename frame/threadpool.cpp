#include "frame/threadpool.h"

#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"

namespace {

constexpr uint32_t kCapacity = kZvThreadpoolCapacity;
constexpr int32_t kMaxWorkers = UINT16_MAX;  // the thread count is a 16-bit word

// Every stop-flag write happens under the pending-queue lock, where the
// workers read it, followed by a wake-up of every waiting worker.
bool raise_stop(zv_threadpool* pool) {
  if (ZORVIKIVO_OsThreadMutex_Lock(&pool->pending_lock) != 0) {
    return false;
  }
  pool->stop = 1;
  pthread_cond_broadcast(&pool->task_available);
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
  return true;
}

// Stops the pool, joins its workers and releases everything it owns.
void destroy_pool(zv_threadpool* pool) {
  if (!raise_stop(pool)) {
    return;
  }
  for (uint16_t i = 0; i < pool->thread_count; ++i) {
    ZORVIKIVO_OsThreadWait(pool->threads[i], -1);
  }
  pool->thread_count = 0;
  pthread_mutex_destroy(&pool->free_lock);
  pthread_mutex_destroy(&pool->pending_lock);
  pthread_cond_destroy(&pool->record_available);
  pthread_cond_destroy(&pool->task_available);
  ZORVIKIVO_OsFree(pool->threads);
  pool->threads = nullptr;
  ZORVIKIVO_OsFree(pool);
}

void* destroy_thread_main(void* arg) {
  destroy_pool(static_cast<zv_threadpool*>(arg));
  return nullptr;
}

// Runs destroy_pool on a detached thread; false when it cannot be started.
bool destroy_pool_async(zv_threadpool* pool) {
  pthread_t thread;
  if (ZORVIKIVO_OsThreadCreate(destroy_thread_main, pool, &thread) != 1) {
    return false;
  }
  pthread_detach(thread);
  return true;
}

// Puts a finished record back into the free queue and wakes producers waiting
// for one when the queue had been empty; false when the queue refuses it.
bool give_back_record(zv_threadpool* pool, zv_threadpool_task* record) {
  if (ZORVIKIVO_OsThreadMutex_Lock(&pool->free_lock) != 0) {
    return false;
  }
  const bool was_empty = zv_threadpool_queue_is_empty(&pool->free_records) != 0;
  if (zv_threadpool_queue_enqueue(&pool->free_records, record) != 0) {
    ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
    return false;
  }
  if (was_empty) {
    pthread_cond_broadcast(&pool->record_available);
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
  return true;
}

// Worker: runs pending tasks until the pool stops with an empty queue.
void* worker_main(void* arg) {
  auto* pool = static_cast<zv_threadpool*>(arg);
  for (;;) {
    zv_threadpool_task* record = zv_threadpool_task_get_task(pool);
    if (record == nullptr) {
      return nullptr;
    }
    if (record->function == nullptr) {
      continue;  // a record without work is not returned
    }
    record->function(record->argument);
    zv_threadpool_task_init(record);
    if (!give_back_record(pool, record)) {
      return nullptr;
    }
  }
}

// Locks and conditions; on failure whatever was made is destroyed again.
bool init_sync(zv_threadpool* pool) {
  if (ZORVIKIVO_OsThreadMutex_Init(&pool->free_lock, nullptr) != 0) {
    return false;
  }
  if (ZORVIKIVO_OsThreadMutex_Init(&pool->pending_lock, nullptr) != 0) {
    pthread_mutex_destroy(&pool->free_lock);
    return false;
  }
  if (pthread_cond_init(&pool->record_available, nullptr) != 0) {
    pthread_mutex_destroy(&pool->pending_lock);
    pthread_mutex_destroy(&pool->free_lock);
    return false;
  }
  if (pthread_cond_init(&pool->task_available, nullptr) != 0) {
    pthread_cond_destroy(&pool->record_available);
    pthread_mutex_destroy(&pool->pending_lock);
    pthread_mutex_destroy(&pool->free_lock);
    return false;
  }
  return true;
}

}  // namespace

void zv::frame::threadpool_help(zv_threadpool* pool) {
  if (pool == nullptr) {
    return;
  }
  for (;;) {
    if (ZORVIKIVO_OsThreadMutex_Lock(&pool->pending_lock) != 0) {
      return;
    }
    zv_threadpool_task* task = zv_threadpool_queue_dequeue(&pool->pending);
    ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
    if (task == nullptr) {
      return;
    }
    if (task->function != nullptr) {
      task->function(task->argument);
    }
    zv_threadpool_task_init(task);
    if (!give_back_record(pool, task)) {
      return;
    }
  }
}

extern "C" {

zv_threadpool* zv_threadpool_init(int32_t n) {
  if (n > kMaxWorkers) {
    return nullptr;
  }
  auto* pool = static_cast<zv_threadpool*>(ZORVIKIVO_OsMalloc(sizeof(zv_threadpool)));
  if (pool == nullptr) {
    return nullptr;
  }
  std::memset(pool, 0, sizeof(*pool));
  if (!init_sync(pool)) {
    ZORVIKIVO_OsFree(pool);
    return nullptr;
  }
  for (uint32_t i = 0; i < kCapacity; ++i) {
    zv_threadpool_queue_enqueue(&pool->free_records, &pool->tasks[i]);
  }
  const int32_t workers = n < 1 ? 0 : n;
  // At least one entry, so that a pool without workers is not refused over
  // a zero-byte allocation.
  const size_t entries = workers < 1 ? 1 : static_cast<size_t>(workers);
  pool->threads = static_cast<pthread_t*>(ZORVIKIVO_OsMalloc(entries * sizeof(pthread_t)));
  if (pool->threads == nullptr) {
    destroy_pool(pool);
    return nullptr;
  }
  pool->thread_count = 0;
  for (int32_t i = 0; i < workers; ++i) {
    if (ZORVIKIVO_OsThreadCreate(worker_main, pool, &pool->threads[pool->thread_count]) != 1) {
      // The started workers are idle: stopping them does not wait for work.
      if (!destroy_pool_async(pool)) {
        destroy_pool(pool);
      }
      return nullptr;
    }
    ++pool->thread_count;
  }
  return pool;
}

int32_t zv_threadpool_add_task(zv_threadpool* pool, zv_threadpool_fn function, void* argument,
                               int32_t wait) {
  if (pool == nullptr || ZORVIKIVO_OsThreadMutex_Lock(&pool->free_lock) != 0) {
    return kZvThreadpoolFailed;
  }
  if (wait != 0) {
    while (zv_threadpool_queue_is_empty(&pool->free_records)) {
      if (pthread_cond_wait(&pool->record_available, &pool->free_lock) != 0) {
        ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
        return kZvThreadpoolFailed;
      }
    }
  } else if (zv_threadpool_queue_is_empty(&pool->free_records)) {
    ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
    return kZvThreadpoolNoRecord;
  }
  zv_threadpool_task* record = zv_threadpool_queue_dequeue(&pool->free_records);
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
  if (record == nullptr) {
    return kZvThreadpoolFailed;
  }
  record->function = function;
  record->argument = argument;
  if (ZORVIKIVO_OsThreadMutex_Lock(&pool->pending_lock) != 0) {
    return kZvThreadpoolFailed;
  }
  const bool was_empty = zv_threadpool_queue_is_empty(&pool->pending) != 0;
  if (zv_threadpool_queue_enqueue(&pool->pending, record) != 0) {
    ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
    return kZvThreadpoolFailed;
  }
  if (was_empty) {
    pthread_cond_broadcast(&pool->task_available);
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
  return kZvThreadpoolQueued;
}

void zv_threadpool_free(zv_threadpool* pool, int32_t wait) {
  if (pool == nullptr) {
    return;
  }
  if (wait != 0) {
    destroy_pool(pool);
  } else if (!destroy_pool_async(pool)) {
    // The pool cannot be released here without waiting; at least let the
    // workers finish the queue and end.
    raise_stop(pool);
  }
}

int32_t zv_threadpool_queue_enqueue(zv_threadpool_queue* queue, zv_threadpool_task* record) {
  if (queue == nullptr || queue->count >= kCapacity || queue->slots[queue->tail] != nullptr) {
    return -1;
  }
  queue->slots[queue->tail] = record;
  queue->tail = (queue->tail + 1) % kCapacity;
  ++queue->count;
  return 0;
}

zv_threadpool_task* zv_threadpool_queue_dequeue(zv_threadpool_queue* queue) {
  if (queue == nullptr || queue->count == 0) {
    return nullptr;
  }
  zv_threadpool_task* record = queue->slots[queue->head];
  queue->slots[queue->head] = nullptr;
  queue->head = (queue->head + 1) % kCapacity;
  if (--queue->count == 0) {
    queue->head = 0;
    queue->tail = 0;
  }
  return record;
}

int32_t zv_threadpool_queue_is_empty(zv_threadpool_queue* queue) {
  return queue == nullptr || queue->count == 0 ? 1 : 0;
}

uint32_t zv_threadpool_queue_getsize(zv_threadpool_queue* queue) {
  return queue == nullptr ? 0 : queue->count;
}

void zv_threadpool_task_init(zv_threadpool_task* record) {
  if (record != nullptr) {
    record->function = nullptr;
    record->argument = nullptr;
  }
}

zv_threadpool_task* zv_threadpool_task_get_task(zv_threadpool* pool) {
  if (pool == nullptr || ZORVIKIVO_OsThreadMutex_Lock(&pool->pending_lock) != 0) {
    return nullptr;
  }
  while (zv_threadpool_queue_is_empty(&pool->pending)) {
    if (pool->stop != 0 || pthread_cond_wait(&pool->task_available, &pool->pending_lock) != 0) {
      ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
      return nullptr;
    }
  }
  zv_threadpool_task* record = zv_threadpool_queue_dequeue(&pool->pending);
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
  return record;
}

}  // extern "C"
