// Band-parallel frame of the transforms: a pool of four workers made and
// destroyed inside one call, zeroed band-record arrays owned by the driver,
// queueing that never loses a band, the calling thread's help, and the
// ordered band schedule of the area-sampling resizes.
//
// A pool form typically does:
//   zv_threadpool* pool = band_pool_create();
//   if (pool == nullptr) return single_thread_form(...);
//   void** records = band_array_alloc(n);          // entries null
//   records[i] = band_record_alloc(sizeof(Rec));   // zeroed, filled by the driver
//   band_run_on(pool, records, n, worker, BandWait::kBarrierOnly);  // frees the pool
//   band_array_free(&records, n);
#ifndef ZORVI_TRANSFORM_BAND_FRAME_H_
#define ZORVI_TRANSFORM_BAND_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "frame/threadpool.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform {

// zv_threadpool_init with the transforms' four workers; null when no pool
// can be made (the caller then works alone).
zv_threadpool* band_pool_create();

// Queues worker(record) without waiting for a free task record. A band the
// pool refuses (or any band when pool is null) runs on the calling thread
// before this returns, so every band handed here is run exactly once.
void band_queue(zv_threadpool* pool, zv_threadpool_fn worker, void* record);

// The calling thread runs queued tasks itself until the pending queue is
// found empty; the records it takes are not given back to the pool.
void band_help(zv_threadpool* pool);

// Completion barrier: every task queued before has run to completion and
// the pool is gone. A null pool is ignored.
void band_pool_finish(zv_threadpool* pool);

// How the calling thread waits for bands queued by band_run_on.
enum class BandWait {
  kBarrierOnly,  // only the pool's barrier
  kCallerHelps,  // drain the pending queue first, then the barrier
};

// Queues records[0..count) in order (null entries skipped), waits as asked
// and frees the pool. With a null pool the bands run in order on the
// calling thread. Every band has run when this returns.
void band_run_on(zv_threadpool* pool, void* const* records, int32_t count,
                 zv_threadpool_fn worker, BandWait wait);

// Zeroed array of count record pointers; null when count < 1, the size
// overflows or the allocation fails.
void** band_array_alloc(int32_t count);
// Zeroed record of size bytes, or null.
void* band_record_alloc(size_t size);
// Frees every non-null entry and the array, then nulls *array.
void band_array_free(void*** array, int32_t count);

// done flag of a band record: written once by the worker after its last
// write (release), read by the driver (acquire).
inline void band_mark_done(int32_t* done) { __atomic_store_n(done, 1, __ATOMIC_RELEASE); }
inline bool band_is_done(const int32_t* done) {
  return __atomic_load_n(done, __ATOMIC_ACQUIRE) != 0;
}

// Bands of the area-sampling resizes for sh source and dh destination rows
// (dh >= 1): height k = max(sh / dh, 1) doubled until >= 32, count
// n = (sh + k / 2) / k.
struct AreaBandPlan {
  int32_t band_height;
  int32_t count;
};
AreaBandPlan area_band_plan(int32_t sh, int32_t dh);

// Ordered band schedule over the ResizeBandArgs records[0..count) (count >= 2, every record
// made and its band_len / c_band_len final, the last band's included):
// even bands below count - 1 first; then each odd band once both of its
// neighbours are done (its rows at the band boundaries are shared with
// them); then the last band once band count - 2 is done, when it has rows.
// Waits poll the done flags with 5-microsecond sleeps. Returns after the
// pool's barrier, the pool gone.
void area_schedule_run(zv_threadpool* pool, void* const* records, int32_t count,
                       zv_threadpool_fn worker);

namespace testing {
// Faults of the frame for tests: band_pool_create returns null while
// no_pool is set; the next refuse_queueings calls of band_queue behave as
// if the pool refused the task.
void set_band_faults(bool no_pool, int32_t refuse_queueings);
}  // namespace testing

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_BAND_FRAME_H_
