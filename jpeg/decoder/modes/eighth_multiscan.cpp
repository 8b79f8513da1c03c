// Multi-core 1/8 decoding: the interval plan, the row loop the driver hands
// those scales to, and the entropy-only scan tasks.
#include "jpeg/decoder/modes/eighth_multiscan.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/chunk_merge.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_log.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "zorvi/zv_threadpool.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_multiscan.h"

using namespace zv::jpeg;

namespace {

constexpr int32_t kScanStateReady = 0;
constexpr int32_t kScanStateFinished = 3;
constexpr int32_t kScanStateStop = 4;

// Next unread byte of the state's input.
int64_t input_position(const KIVOJ_DecoderInfo* state) {
  const KIVOJ_StreamWindow* w = state->stream_window;
  return w == nullptr ? 0 : int64_t{w->consumed} - w->available;
}

bool can_scan(const KIVOJ_ScanTask* task) {
  return task != nullptr && task->state != nullptr && task->dec != nullptr &&
         task->state->main != nullptr && task->state->region_map.records != nullptr;
}

// Scans rows until the image ends, the scan fails or stops, the record is
// cancelled, or `more` says no; the last row result.
template <typename More>
int scan_rows(KIVOJ_ScanTask* task, More more) {
  KIVOJ_DecoderInfo* state = task->state;
  int r = kRowAgain;
  while (state->current_row < state->image_height && !decode_stopped(task->dec) && more()) {
    uint32_t produced = 0;
    r = KIVOJ_ProcessDataScan(state, &produced, nullptr, task->scan_flag);
    if (r == kRowStop || r == kEngineError) break;
  }
  return r;
}

}  // namespace

namespace zv::jpeg {

int32_t multiscan_interval(int64_t pixels, int64_t input_bytes) {
  constexpr int64_t kLargeImage = 8000000;
  constexpr float kMaxRatio = 6.2f;
  if (pixels < kLargeImage || input_bytes <= 0) return kMultiscanMinInterval;
  const double r = static_cast<double>(pixels) / static_cast<double>(input_bytes);
  if (r > static_cast<double>(kMaxRatio)) return kMultiscanMinInterval;
  const auto t = static_cast<int64_t>((936.0 - 110.0 * r) * 1024.0) / 16384 - 2;
  if (t < kMultiscanMinInterval) return kMultiscanMinInterval;
  return static_cast<int32_t>(t < kMultiscanMaxInterval ? t : kMultiscanMaxInterval);
}

}  // namespace zv::jpeg

namespace {

constexpr int32_t kSlotCount = 10;
constexpr int32_t kChunkIdle = 0;
constexpr int32_t kChunkScanning = 1;
constexpr int32_t kChunkFinished = 3;
constexpr int32_t kScanWorkers = 3;
constexpr int32_t kScanWorkersPrepass = 2;
// A chunk scan runs on past its end by this much, so that its entries reach
// beyond the point where the next chunk's scan has found the MCUs.
constexpr int64_t kChunkOverrun = 8192;
// Bytes a path input's chunk reads beyond its scan limit, for the fast
// path's look-ahead.
constexpr int64_t kChunkSlack = 4096;
constexpr uint32_t kTableCapacityMax = 70000;
constexpr uint64_t kSmallImageMcus = 140001;
constexpr size_t kMemoryProbe = size_t{2} << 20;
constexpr uint32_t kIdleWaitMicros = 50;

std::atomic<int32_t> g_last_chunks{0}, g_last_synced{0}, g_last_merged{0};
std::atomic<int64_t> g_start_shift{0};

// One chunk slot: a copy of the main state with its own entropy decoder,
// window and input over the chunk's bytes, and its table.
struct Chunk {
  KIVOJ_DecoderInfo* state;  // owned copy of the main state (shares its tables)
  KIVOJ_HuffState* entropy;  // owned
  KIVOJ_StreamWindow window;
  IoSource io;               // memory record over the chunk's bytes
  IoSource* file;            // owned second source of a path input, else null
  uint8_t* bytes;            // owned copy of a path input's chunk, else null
  size_t bytes_size;
  KIVOJ_ChunkTable table;    // arrays owned
  KIVOJ_ScanTask task;
  int64_t start, end, limit;  // input offsets: first byte, chunk end, scan limit
  // Guarded by the run's lock.
  int32_t number;
  int32_t status;
};

struct Run {
  pthread_mutex_t lock;
  DecInfo* dec;
  KIVOJ_DecoderInfo* main;
  KIVOJ_ChunkMerge merge;  // the main state's merge record
  Chunk slots[kSlotCount];
  int32_t slot_count;
  int64_t size, span, first_start;  // window offsets (position keys count them)
  int64_t origin;                   // window offset of the input source's byte 0
  uint32_t row_limit;
  zv_threadpool* pool;
  // Guarded by the lock.
  int32_t total;      // chunks planned
  int32_t launched;   // chunks given to scans
  int32_t next_merge; // number of the next chunk to merge
  int32_t merging;    // 1 while a thread holds the merge role
  int32_t closing;    // no more scans or merges
  int32_t result;     // the main decode's last row result
  int32_t synced, merged;
};

bool lock(Run* run) { return ZORVIKIVO_OsThreadMutex_Lock(&run->lock) == 0; }
void unlock(Run* run) { ZORVIKIVO_OsThreadMutex_Unlock(&run->lock); }

uint32_t row_end(const Run* run) {
  const uint32_t rows = run->main->span_height;
  return run->row_limit < rows ? run->row_limit : rows;
}

void free_chunk(Chunk* c) {
  ZORVIKIVO_OsFree(c->state);
  ZORVIKIVO_OsFree(c->entropy);
  ZORVIKIVO_OsFree(c->bytes);
  ZORVIKIVO_OsFree(c->table.keys);
  ZORVIKIVO_OsFree(c->table.dc);
  if (c->file != nullptr) ZORVIKIVO_Close_IO(c->file);
  *c = Chunk{};
}

void free_run(Run* run) {
  for (int32_t k = 0; k < run->slot_count; ++k) free_chunk(&run->slots[k]);
  ZORVIKIVO_OsThreadMutex_Close(&run->lock);
  ZORVIKIVO_OsFree(run);
}

// The chunk objects of one slot; false when memory or the second input
// source cannot be had.
bool make_chunk(Run* run, Chunk* c, uint32_t capacity) {
  KIVOJ_DecoderInfo* main = run->main;
  c->state = static_cast<KIVOJ_DecoderInfo*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_DecoderInfo)));
  c->entropy = static_cast<KIVOJ_HuffState*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_HuffState)));
  c->table.keys = static_cast<uint64_t*>(ZORVIKIVO_OsMalloc(sizeof(uint64_t) * capacity));
  c->table.dc = static_cast<int16_t*>(
      ZORVIKIVO_OsMalloc(sizeof(int16_t) * capacity * size_t{main->blocks_in_mcu}));
  if (c->state == nullptr || c->entropy == nullptr || c->table.keys == nullptr ||
      c->table.dc == nullptr) {
    return false;
  }
  c->table.capacity = capacity;
  c->table.blocks = main->blocks_in_mcu;
  std::memcpy(c->state, main, sizeof(KIVOJ_DecoderInfo));
  std::memcpy(c->entropy, main->entropy, sizeof(KIVOJ_HuffState));
  c->state->entropy = c->entropy;
  c->state->stream_window = &c->window;
  c->state->input_source = &c->io;
  c->state->chunk_merge = nullptr;
  c->state->region_map.records = nullptr;
  c->state->dc_replay = KIVOJ_DcReplay{};
  const IoSource* src = run->dec->source;
  if (src->kind == ZORVIKIVO_IO_PATH) {
    c->bytes_size = static_cast<size_t>(run->span + kChunkOverrun + kChunkSlack);
    c->bytes = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(c->bytes_size));
    if (c->bytes == nullptr) return false;
    c->file = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, src->source, src->size);
    if (c->file == nullptr) return false;
  }
  c->task.state = c->state;
  c->task.main = main;
  c->task.dec = run->dec;
  c->task.scan_flag = 1;
  c->task.run = run;
  return true;
}

// Points slot `c` at chunk `number`: fresh predictors and decoder at the
// chunk's first byte, an empty table. False when a path input cannot be read.
bool reset_chunk(Run* run, Chunk* c, int32_t number) {
  c->number = number;
  c->status = kChunkIdle;
  c->start = run->first_start + int64_t{number} * run->span;
  c->end = c->start + run->span < run->size ? c->start + run->span : run->size;
  c->limit = c->end + kChunkOverrun < run->size ? c->end + kChunkOverrun : run->size;
  c->table.count = 0;
  c->task.chunk = number;
  c->task.chunk_end = static_cast<int32_t>(c->end);
  c->task.scan_state = 0;
  c->task.result = kRowAgain;
  KIVOJ_HuffState* e = c->entropy;
  e->insufficient_data = 0;
  e->bit_buffer = 0;
  e->bits_left = 0;
  for (int32_t& p : e->last_dc_val) p = 0;
  e->restarts_to_go = 0;
  c->state->unread_marker = 0;
  const IoSource* src = run->dec->source;
  c->io = *src;
  if (c->file != nullptr) {
    // A path input: the chunk's bytes are read once into its buffer.
    const int64_t stop = c->limit + kChunkSlack < run->size ? c->limit + kChunkSlack : run->size;
    const int32_t want = static_cast<int32_t>(stop - c->start);
    const int64_t at = c->start - run->origin;
    if (want <= 0 || static_cast<size_t>(want) > c->bytes_size || at < 0 || at > INT32_MAX ||
        ZORVIKIVO_Seek_IO(c->file, static_cast<int32_t>(at), kIoSeekSet) != at ||
        ZORVIKIVO_Read_IO(c->file, c->bytes, want) != want) {
      return false;
    }
    c->io = IoSource{};
    c->io.kind = ZORVIKIVO_IO_MEMORY;
    c->io.source = c->bytes;
    c->io.size = want;
    c->io.position = 0;
    c->io.chunk_size = src->chunk_size;
    // Window offsets of the copy start at the chunk's first byte.
  } else {
    c->io.position = static_cast<int32_t>(c->start - run->origin);
  }
  c->window = KIVOJ_StreamWindow{};
  c->window.source = &c->io;
  c->window.consumed = static_cast<int32_t>(c->start);
  c->window.length = c->io.size;
  c->state->window_buffer = nullptr;
  return true;
}

bool cancelled_run(const Run* run) {
  return decode_stopped(run->dec);
}

// Scans chunk `c` from its start to its limit.
void scan_chunk(Run* run, Chunk* c) {
  KIVOJ_DecoderInfo* state = c->state;
  int16_t scratch[kMaxBlocksInMcu][kBlockCoefficients];
  int16_t* blocks[kMaxBlocksInMcu];
  for (int b = 0; b < kMaxBlocksInMcu; ++b) blocks[b] = scratch[b];
  const uint32_t per_row = state->mcus_per_row != 0 ? state->mcus_per_row : 1;
  int result = kRowDone;
  for (uint32_t n = 0;; ++n) {
    if (n % per_row == 0) {
      if (cancelled_run(run) ||
          __atomic_load_n(&c->task.scan_state, __ATOMIC_ACQUIRE) == kScanStateStop ||
          __atomic_load_n(&run->closing, __ATOMIC_ACQUIRE) != 0) {
        result = kEngineError;
        break;
      }
    }
    if (input_position(state) > c->limit) break;
    if (!chunk_scan_mcu(state, &c->table, blocks)) {
      if (c->table.count >= c->table.capacity) result = kRowStop;
      break;
    }
  }
  c->task.result = result;
}

// Merges chunk `c` into the main state: rows are decoded with the chunk
// attached until the main decoder has left its table.
void merge_chunk(Run* run, Chunk* c) {
  KIVOJ_DecoderInfo* main = run->main;
  KIVOJ_ChunkMerge& m = run->merge;
  const uint8_t exact = m.exact_rows;
  m = KIVOJ_ChunkMerge{};
  m.owner = main;
  m.table = &c->table;
  m.exact_rows = exact;
  m.mode = kChunkMergeOn;
  main->chunk_merge = &m;
  const uint32_t end = row_end(run);
  int r = run->result;
  while (main->current_row < end && m.mode != kChunkMergeLeft) {
    if (cancelled_run(run)) {
      r = kEngineError;
      break;
    }
    r = pull_row(main, KIVOJ_ProcessData_resize);
    if (r == kEngineError || r == kRowStop) break;
  }
  main->chunk_merge = nullptr;
  if (lock(run)) {
    run->result = r;
    run->synced += m.synced;
    run->merged += static_cast<int32_t>(m.merged);
    unlock(run);
  }
}

bool queue_scan(Run* run, Chunk* c) {
  return zv_threadpool_add_task(run->pool, scan_n_merge_jpeg, &c->task, 0) == kZvThreadpoolQueued;
}

// The merge role: chunks are merged in order while the next one is
// finished; a merged chunk's slot takes the next chunk to scan. The caller
// holds the role; it is given up before returning.
void merge_in_order(Run* run) {
  for (;;) {
    if (!lock(run)) return;
    const int32_t m = run->next_merge;
    Chunk* c = m < run->total ? &run->slots[m % run->slot_count] : nullptr;
    const bool ready = c != nullptr && c->number == m && c->status == kChunkFinished &&
                       run->closing == 0 && run->result != kEngineError &&
                       run->result != kRowStop;
    if (!ready) {
      run->merging = 0;
      unlock(run);
      return;
    }
    unlock(run);
    merge_chunk(run, c);
    if (!lock(run)) return;
    run->next_merge = m + 1;
    bool relaunch = run->closing == 0 && run->launched < run->total &&
                    run->result != kEngineError && run->result != kRowStop;
    if (relaunch) {
      const int32_t next = run->launched++;
      if (!reset_chunk(run, c, next)) {
        c->status = kChunkFinished;  // nothing scanned: merged as an empty table
        relaunch = false;
      }
    }
    unlock(run);
    if (relaunch && !queue_scan(run, c) && lock(run)) {
      c->status = kChunkFinished;
      unlock(run);
    }
  }
}

// Runs one task waiting in the pool on this thread; false when none waits.
bool run_pending_task(zv_threadpool* pool) {
  if (ZORVIKIVO_OsThreadMutex_Lock(&pool->pending_lock) != 0) return false;
  zv_threadpool_task* record = zv_threadpool_queue_dequeue(&pool->pending);
  ZORVIKIVO_OsThreadMutex_Unlock(&pool->pending_lock);
  if (record == nullptr) return false;
  if (record->function != nullptr) record->function(record->argument);
  zv_threadpool_task_init(record);
  if (ZORVIKIVO_OsThreadMutex_Lock(&pool->free_lock) == 0) {
    zv_threadpool_queue_enqueue(&pool->free_records, record);
    ZORVIKIVO_OsThreadMutex_Unlock(&pool->free_lock);
  }
  return true;
}

bool parallel_input(const IoSource* src) {
  return src != nullptr && (io_is_memory_kind(src->kind) || src->kind == ZORVIKIVO_IO_PATH) &&
         src->size > 0 && (src->kind == ZORVIKIVO_IO_PATH || src->source != nullptr);
}

// Inputs and decodes the chunks cannot serve: they take the single-thread
// row loop.
bool takes_single_thread(const DecInfo* dec, const KIVOJ_DecoderInfo* state, int32_t interval) {
  const int64_t size = dec->source != nullptr ? dec->source->size : 0;
  if (size < int64_t{interval} * 65536 || state->restart_interval != 0) return true;
  return !parallel_input(dec->source) || state->entropy == nullptr ||
         state->stream_window == nullptr || dec->region.y != 0 ||
         state->comps_in_scan != state->component_count || state->blocks_in_mcu == 0 ||
         state->blocks_in_mcu > kMaxBlocksInMcu || state->dc_replay.mode != kDcModeOff ||
         state->dc_replay.matching != 0 || state->chunk_merge != nullptr;
}

int single_thread(DecInfo* dec, KIVOJ_OutputRequest* request, KIVOJ_DecoderInfo* state,
                  uint32_t row_limit) {
  return KIVOJ_Decode_Dualcore_Nowait(dec, request, state, row_limit, 1);
}

}  // namespace

namespace zv::jpeg {

void set_multiscan_start_shift(int64_t bytes) {
  g_start_shift.store(bytes, std::memory_order_relaxed);
}

MultiscanStats multiscan_last_stats() {
  return {g_last_chunks.load(std::memory_order_relaxed),
          g_last_synced.load(std::memory_order_relaxed),
          g_last_merged.load(std::memory_order_relaxed)};
}

}  // namespace zv::jpeg

int KIVOJ_Decode_Dualcore_8to1_NoWait(DecInfo* dec, KIVOJ_OutputRequest* request,
                                      KIVOJ_DecoderInfo* state, uint32_t row_limit,
                                      int32_t /*scale*/) {
  if (dec == nullptr || state == nullptr) return kEngineError;
  g_last_chunks.store(0, std::memory_order_relaxed);
  g_last_synced.store(0, std::memory_order_relaxed);
  g_last_merged.store(0, std::memory_order_relaxed);
  const bool prepass = dec->eighth_prepass != 0;
  const int64_t pixels = int64_t{state->image_width} * state->image_height;
  const int64_t size = dec->source != nullptr ? dec->source->size : 0;
  const int32_t interval = multiscan_interval(pixels, size);
  dec->multiscan_interval = interval;
  if (state->marker_flags == nullptr || state->marker_flags->frame_type != kFrameSequential) {
    return 0;
  }
  if (takes_single_thread(dec, state, interval)) {
    return single_thread(dec, request, state, row_limit);
  }
  const int64_t span = multiscan_chunk_span(interval);
  const int64_t here = input_position(state);
  const int64_t first_start =
      here + int64_t{interval} * 16384 + 16384 + g_start_shift.load(std::memory_order_relaxed);
  const int64_t chunks = size / span;
  // The input ends within the first chunk: nothing to share.
  const int64_t origin = chunk_window_origin(state);
  const int64_t end_offset = size + origin;  // the input's end as a window offset
  const int64_t first_end = first_start + span < end_offset ? first_start + span : end_offset;
  if (chunks < 1 || first_end - first_start <= int64_t{interval} * 8192) {
    return single_thread(dec, request, state, row_limit);
  }
  const uint64_t mcus = uint64_t{state->mcus_per_row} * state->total_imcu_rows;
  const uint32_t capacity = mcus <= kSmallImageMcus ? static_cast<uint32_t>(mcus / 2)
                                                    : kTableCapacityMax;
  if (capacity < 2) return single_thread(dec, request, state, row_limit);

  auto* run = static_cast<Run*>(ZORVIKIVO_OsMalloc(sizeof(Run)));
  if (run == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  std::memset(static_cast<void*>(run), 0, sizeof(Run));
  if (ZORVIKIVO_OsThreadMutex_Init(&run->lock, nullptr) != 0) {
    ZORVIKIVO_OsFree(run);
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  run->dec = dec;
  run->main = state;
  run->merge.exact_rows = prepass ? 1 : 0;
  run->size = end_offset;
  run->span = span;
  run->first_start = first_start;
  run->origin = origin;
  run->row_limit = row_limit;
  run->total = static_cast<int32_t>(chunks);
  run->slot_count = chunks < kSlotCount ? static_cast<int32_t>(chunks) : kSlotCount;
  run->launched = run->slot_count;
  run->result = kRowAgain;
  dec->chunk_count = run->slot_count;
  for (int32_t k = 0; k < run->slot_count; ++k) {
    if (!make_chunk(run, &run->slots[k], capacity) || !reset_chunk(run, &run->slots[k], k)) {
      free_run(run);
      zv_set_error(kZvErrorOutOfMemory);
      log_site(__func__, __LINE__);
      return kEngineError;
    }
  }
  void* probe = ZORVIKIVO_OsMalloc(kMemoryProbe);
  if (probe == nullptr) {
    free_run(run);
    zv_set_error(kZvErrorOutOfMemory);
    log_site(__func__, __LINE__);
    return kEngineError;
  }
  ZORVIKIVO_OsFree(probe);
  run->pool = zv_threadpool_init(prepass ? kScanWorkersPrepass : kScanWorkers);
  if (run->pool == nullptr) {
    free_run(run);
    return single_thread(dec, request, state, row_limit);
  }

  // This thread holds the merge role until the main decoder reaches the
  // first chunk.
  run->merging = 1;
  for (int32_t k = 0; k < run->slot_count; ++k) {
    if (!queue_scan(run, &run->slots[k])) run->slots[k].status = kChunkFinished;
  }
  const uint32_t end = row_end(run);
  int r = kRowAgain;
  while (state->current_row < end && input_position(state) < first_start) {
    if (cancelled_run(run)) {
      r = kEngineError;
      break;
    }
    r = pull_row(state, KIVOJ_ProcessData_resize);
    if (r == kEngineError || r == kRowStop) break;
  }
  if (lock(run)) {
    run->result = r;
    unlock(run);
  }
  merge_in_order(run);

  // Scans waiting in the pool run here too; merges go to whichever thread
  // finds the next chunk finished and the role free.
  for (;;) {
    if (!lock(run)) break;
    const bool stop = run->result == kEngineError || run->result == kRowStop ||
                      cancelled_run(run);
    const bool done = run->next_merge >= run->total || stop;
    if (done && run->merging == 0) {
      __atomic_store_n(&run->closing, 1, __ATOMIC_RELEASE);
      unlock(run);
      break;
    }
    if (stop) __atomic_store_n(&run->closing, 1, __ATOMIC_RELEASE);
    bool take = false;
    if (run->merging == 0 && !stop) {
      const Chunk& c = run->slots[run->next_merge % run->slot_count];
      if (c.number == run->next_merge && c.status == kChunkFinished) {
        run->merging = 1;
        take = true;
      }
    }
    unlock(run);
    if (take) {
      merge_in_order(run);
    } else if (!run_pending_task(run->pool)) {
      ZORVIKIVO_OsSleep(kIdleWaitMicros);
    }
  }
  zv_threadpool_free(run->pool, 1);
  run->pool = nullptr;

  // The rows after the last chunk merged are decoded here.
  r = run->result;
  if (r != kEngineError && r != kRowStop && state->current_row < end) {
    r = run_row_loop(dec, state, KIVOJ_ProcessData_resize, row_limit, true);
  }
  g_last_chunks.store(run->next_merge, std::memory_order_relaxed);
  g_last_synced.store(run->synced, std::memory_order_relaxed);
  g_last_merged.store(run->merged, std::memory_order_relaxed);
  free_run(run);
  return r;
}

uint32_t scan_n_merge_jpeg(void* argument) {
  auto* task = static_cast<KIVOJ_ScanTask*>(argument);
  if (task == nullptr || task->run == nullptr || task->state == nullptr) return 0;
  auto* run = static_cast<Run*>(task->run);
  Chunk* c = nullptr;
  for (int32_t k = 0; k < run->slot_count; ++k) {
    if (&run->slots[k].task == task) c = &run->slots[k];
  }
  if (c == nullptr || !lock(run)) return 0;
  c->status = kChunkScanning;
  unlock(run);
  scan_chunk(run, c);
  if (!lock(run)) return 0;
  c->status = kChunkFinished;
  __atomic_store_n(&task->scan_state, kScanStateFinished, __ATOMIC_RELEASE);
  const bool take = run->merging == 0 && run->closing == 0;
  if (take) run->merging = 1;
  unlock(run);
  if (take) merge_in_order(run);
  return 0;
}

uint32_t scan_jpeg(void* argument) {
  auto* task = static_cast<KIVOJ_ScanTask*>(argument);
  if (!can_scan(task)) return 0;
  auto stop_requested = [task] {
    return __atomic_load_n(&task->scan_state, __ATOMIC_ACQUIRE) == kScanStateStop;
  };
  const int r = scan_rows(task, [&] {
    if (stop_requested()) return false;
    if (task->chunk_end <= 0) return true;
    const int64_t at = input_position(task->state);
    const KIVOJ_StreamWindow* w = task->state->stream_window;
    return at < task->chunk_end && !(at == task->chunk_end && w != nullptr && w->available == 0);
  });
  task->result = r;
  __atomic_store_n(&task->scan_state, kScanStateFinished, __ATOMIC_RELEASE);
  return 0;
}

uint32_t scan_jpeg_mid_point(void* argument) {
  auto* task = static_cast<KIVOJ_ScanTask*>(argument);
  if (!can_scan(task)) return 0;
  __atomic_store_n(&task->scan_state, kScanStateReady, __ATOMIC_RELEASE);
  task->result = scan_rows(task, [] { return true; });
  return 0;
}
