// Fixed-capacity worker pool fed through a bounded queue of {function,
// argument} tasks. The pool never allocates after creation: its task records
// travel between the free queue and the pending queue.
//
// Typical use: zv_threadpool_init(n), queue the tasks with
// zv_threadpool_add_task, optionally run queued tasks on the calling thread
// (lock pending_lock, zv_threadpool_queue_dequeue(&pool->pending), unlock, run,
// zv_threadpool_task_init), then zv_threadpool_free(pool, 1), which returns
// once every queued task has run and every worker has ended.
#ifndef ZORVI_ZV_THREADPOOL_H_
#define ZORVI_ZV_THREADPOOL_H_

#include <pthread.h>
#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Slots per queue and task records per pool.
enum { kZvThreadpoolCapacity = 2000 };

// Result of zv_threadpool_add_task.
enum {
  kZvThreadpoolQueued = 1,
  kZvThreadpoolFailed = -1,
  kZvThreadpoolNoRecord = -2
};

// A task function; the pool ignores its result.
typedef uint32_t (*zv_threadpool_fn)(void* argument);

typedef struct zv_threadpool_task {
  zv_threadpool_fn function;  // null: the record carries no work
  void* argument;             // borrowed
} zv_threadpool_task;

// Ring of task-record pointers. The queue operations take no lock: callers
// hold the pool lock that guards the queue.
typedef struct zv_threadpool_queue {
  uint32_t head;   // index of the oldest entry
  uint32_t tail;   // index of the next free slot
  uint32_t count;  // entries held
  zv_threadpool_task* slots[kZvThreadpoolCapacity];  // empty slot: null
} zv_threadpool_queue;

typedef struct zv_threadpool {
  // First member, so a pool pointer may also be passed as its pending queue.
  zv_threadpool_queue pending;       // tasks waiting to run; guarded by pending_lock
  zv_threadpool_queue free_records;  // records available; guarded by free_lock
  zv_threadpool_task tasks[kZvThreadpoolCapacity];
  uint16_t thread_count;             // workers started
  uint16_t stop;                     // 1 once stopping; written under pending_lock
  pthread_t* threads;                // owned, one per requested worker
  pthread_mutex_t free_lock;
  pthread_mutex_t pending_lock;
  pthread_cond_t record_available;   // free queue stopped being empty
  pthread_cond_t task_available;     // pending queue stopped being empty, or stop
} zv_threadpool;

// Pool with n workers (n < 1: none; its tasks run only when a caller drains
// the pending queue), or null.
ZV_API zv_threadpool* zv_threadpool_init(int32_t n);

// Queues one task. wait != 0 blocks while no record is free. Returns
// kZvThreadpoolQueued, kZvThreadpoolNoRecord (no free record and wait 0) or
// kZvThreadpoolFailed.
ZV_API int32_t zv_threadpool_add_task(zv_threadpool* pool, zv_threadpool_fn function,
                                      void* argument, int32_t wait);

// Stops the pool; the workers first run every task still queued. wait != 0
// returns when they have ended and the pool is released; wait 0 does the
// same on a detached thread and returns at once.
ZV_API void zv_threadpool_free(zv_threadpool* pool, int32_t wait);

// 0, or -1 when the queue is full or its tail slot is occupied.
ZV_API int32_t zv_threadpool_queue_enqueue(zv_threadpool_queue* queue, zv_threadpool_task* record);
// Oldest record, or null for a null or empty queue.
ZV_API zv_threadpool_task* zv_threadpool_queue_dequeue(zv_threadpool_queue* queue);
ZV_API int32_t zv_threadpool_queue_is_empty(zv_threadpool_queue* queue);
ZV_API uint32_t zv_threadpool_queue_getsize(zv_threadpool_queue* queue);
// Clears the record's function and argument.
ZV_API void zv_threadpool_task_init(zv_threadpool_task* record);
// Blocking take of a pending record; null once the pool is stopping and the
// pending queue is empty, or on a lock error.
ZV_API zv_threadpool_task* zv_threadpool_task_get_task(zv_threadpool* pool);

ZV_EXTERN_C_END

#endif  // ZORVI_ZV_THREADPOOL_H_
