// Band-parallel frame of the transforms: a pool of four workers made and
// destroyed inside one call, zeroed band records owned by the driver,
// queueing that never loses a band, the calling thread's help, and the
// ordered band schedule of the area-sampling resizes.
//
// A pool form owns all of it through one BandJob:
//   BandJob<Rec> job(n, kAreaBandLog);
//   job.make([&](int32_t i, Rec* r) { ...fill band i... });  // zeroed records
//   if (!job.run(worker, BandWait::kBarrierOnly)) single_thread_form(...);
// run() queues nothing unless the pool, the array and every record asked for
// exist (what could not be made is logged); the destructor waits for the
// pool and frees the records.
#ifndef ZORVI_TRANSFORM_BAND_FRAME_H_
#define ZORVI_TRANSFORM_BAND_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame/os_wrappers.h"
#include "frame/threadpool.h"
#include "transform/transform.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform {

// Queues worker(record) without waiting for a free task record. A band the
// pool refuses (or any band when pool is null) runs on the calling thread
// before this returns, so every band handed here is run exactly once.
void band_queue(zv_threadpool* pool, zv_threadpool_fn worker, void* record);

// How the calling thread waits for the bands it queued.
enum class BandWait {
  kBarrierOnly,  // only the pool's barrier
  kCallerHelps,  // drain the pending queue first, then the barrier
};

// Zeroed block of size bytes, or null.
void* band_record_alloc(size_t size);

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

// What a family logs when its band records cannot be allocated; a null text
// logs nothing.
struct BandLog {
  const char* tag;
  const char* array;  // the record-pointer array
  const char* first;  // record 0
  const char* later;  // record i > 0; one %d for i
};
inline constexpr BandLog kAreaBandLog = {kTagResize, "arg malloc failed!", "arg[0] malloc failed!",
                                         "arg[%d] buffer malloc failed!"};
inline constexpr BandLog kCscBandLog = {kTagCsc, "csc arg malloc fail!", "csc arg[0] malloc fail!",
                                        "csc arg[%d] malloc fail!"};
inline constexpr BandLog kSilentBandLog = {nullptr, nullptr, nullptr, nullptr};

// Which a job makes first: its pool (the resizes and the rotation) or its
// record array (the colour conversions, which make no pool without one).
enum class BandSetup { kPoolFirst, kArrayFirst };

// The untyped half of BandJob.
class BandJobCore {
 public:
  BandJobCore(int32_t count, const BandLog& log) : count_(count), log_(log) {}
  ~BandJobCore();
  BandJobCore(const BandJobCore&) = delete;
  BandJobCore& operator=(const BandJobCore&) = delete;

  // Makes the pool and the zeroed array of count record pointers; false
  // when either cannot be made (a missing array is logged).
  bool open(BandSetup setup = BandSetup::kPoolFirst);
  // Marks the job incomplete: run() then queues nothing.
  void fail() { complete_ = false; }
  // Open, with every record asked for made so far.
  bool complete() const { return complete_; }

  // Queues every record made, in order, unless the job is incomplete; then
  // it queues nothing, waits for the pool and returns false.
  bool start(zv_threadpool_fn worker);
  // Waits as asked for the bands start() queued; the pool is gone after.
  void wait(BandWait wait);
  bool run(zv_threadpool_fn worker, BandWait how) {
    if (!start(worker)) return false;
    wait(how);
    return true;
  }
  // The ordered schedule of the area resizes over ResizeBandArgs records
  // (count >= 2, every band_len / c_band_len final): even bands below
  // count - 1 first; each odd band once both of its neighbours are done
  // (it shares destination rows with them); then the last band, when it
  // has rows, once band count - 2 is done. Waits poll the done flags with
  // 5-microsecond sleeps. False, with nothing queued, for an incomplete job.
  bool run_ordered(zv_threadpool_fn worker);
  // The pool's barrier now: every band queued has run to completion and
  // the pool is gone; later calls do nothing.
  void finish();

  int32_t count() const { return count_; }
  zv_threadpool* pool() const { return pool_; }
  void* const* records() const { return records_; }

 protected:
  // Zeroed record of size bytes for band i, or null (logged; the job is
  // then incomplete).
  void* add_record(int32_t i, size_t size);
  void free_records();

 private:
  int32_t count_;
  BandLog log_;
  zv_threadpool* pool_ = nullptr;  // owned
  void** records_ = nullptr;       // owned, with every record in it
  bool complete_ = false;
};

// One pool-form call: its pool, its record array and its records of type
// Rec (a plain struct, zeroed when made). Release, when given, frees what a
// record owns before the record itself goes.
template <class Rec, void (*Release)(Rec*) = nullptr>
class BandJob : public BandJobCore {
  static_assert(std::is_trivially_copyable_v<Rec>, "band records are plain structs");

 public:
  using BandJobCore::BandJobCore;
  ~BandJob() {
    finish();
    if constexpr (Release != nullptr) {
      for (int32_t i = 0; records() != nullptr && i < count(); ++i) {
        if ((*this)[i] != nullptr) Release((*this)[i]);
      }
    }
    free_records();
  }
  BandJob(const BandJob&) = delete;
  BandJob& operator=(const BandJob&) = delete;

  // Opens the job and makes records 0 .. n - 1 (n <= count) in order, each
  // zeroed and then filled by fill(i, record); stops at the first record
  // that cannot be made or once fill has failed the job.
  template <class Fill>
  void make(BandSetup setup, int32_t n, Fill&& fill) {
    if (!open(setup)) {
      return;
    }
    for (int32_t i = 0; i < n && complete(); ++i) {
      if (Rec* rec = add(i)) {
        fill(i, rec);
      }
    }
  }
  template <class Fill>
  void make(Fill&& fill) {
    make(BandSetup::kPoolFirst, count(), fill);
  }

  // Zeroed record of band i, or null (logged; the job is then incomplete).
  Rec* add(int32_t i) { return static_cast<Rec*>(add_record(i, sizeof(Rec))); }
  Rec* operator[](int32_t i) const { return static_cast<Rec*>(records()[i]); }
};

// "csc arg[band]->name malloc fail!", with "[cell]" after the name for a
// cell (cell >= 0).
void log_cell_failure(int32_t band, const char* name, int32_t cell);

// Cells of a colour-conversion record: the member Table points to a table of
// kBandCells cells, each a separately allocated Cell (one row pointer).
constexpr int32_t kBandCells = 4;
template <class Rec, class Cell, Cell** Rec::*Table>
struct BandCells {
  // Gives band i's record its table and cells; at the first allocation that
  // fails it logs the field's name and fails the job.
  static void attach(BandJobCore* job, Rec* rec, int32_t i, const char* name) {
    Cell** table = static_cast<Cell**>(band_record_alloc(kBandCells * sizeof(Cell*)));
    rec->*Table = table;
    int32_t made = 0;
    while (table != nullptr && made < kBandCells &&
           (table[made] = static_cast<Cell*>(band_record_alloc(sizeof(Cell)))) != nullptr) {
      ++made;
    }
    if (made < kBandCells) {
      log_cell_failure(i, name, table == nullptr ? -1 : made);
      job->fail();
    }
  }
  // Frees the cells and the table; the job frees the record.
  static void release(Rec* rec) {
    if (rec->*Table == nullptr) {
      return;
    }
    for (int32_t c = 0; c < kBandCells; ++c) {
      ZORVIKIVO_OsFree((rec->*Table)[c]);
    }
    ZORVIKIVO_OsFree(rec->*Table);
    rec->*Table = nullptr;
  }
};

namespace testing {
// Faults of the frame for tests: band_pool_create returns null while
// no_pool is set; the next refuse_queueings calls of band_queue behave as
// if the pool refused the task.
void set_band_faults(bool no_pool, int32_t refuse_queueings);
}  // namespace testing

}  // namespace zv::transform

#endif  // ZORVI_TRANSFORM_BAND_FRAME_H_
