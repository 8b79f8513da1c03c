/*
 * Builds, links, cancels and tears down decode records. Both constructors make a zeroed record,
 * open the input and join the two in finish_dec_info; from then on the record owns its source.
 * Records of parallel work hang in the parent's child slots under the parent's family_lock, while
 * cancellation travels through an atomic status word. The check hook paces progress reports with a
 * counter shared by the whole process.
 */
#include "frame/dec_info.h"

#include <cstring>

#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace {

// Paces progress reports over all records and threads; a report falls when
// it reaches kCheckReportAt.
std::atomic<int32_t> g_check_counter{0};
constexpr int32_t kCheckReportAt = 3;

// The error word is cleared before the input is opened, so a code set while opening can reach the
// caller. The zero fill must precede the mutex set-up, which it would otherwise wipe.
DecInfo* new_dec_info() {
  zv_set_error(kZvErrorNone);
  auto* dec = static_cast<DecInfo*>(ZORVIKIVO_OsMalloc(sizeof(DecInfo)));
  if (dec == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return nullptr;
  }
  ZORVIKIVO_OsMemset(static_cast<void*>(dec), 0, sizeof(DecInfo));
  ZORVIKIVO_OsThreadMutex_Init(&dec->family_lock);
  return dec;
}

// Takes over io, or frees the record when io is null, without setting an error code itself. The
// child result needs its own store because its unset value is -1, not the zero of the fill.
DecInfo* finish_dec_info(DecInfo* dec, IoSource* io, int32_t output_format, uint32_t options) {
  if (io == nullptr) {
    ZORVIKIVO_OsFree(dec);
    return nullptr;
  }
  dec->source = io;
  dec->check_fn = ZORVIKIVO_CheckFn;
  dec->output_format = output_format;
  dec->options = options;
  dec->family.result = kDecChildResultNone;
  return dec;
}

void free_block(void*& block) {
  ZORVIKIVO_OsFree(block);
  block = nullptr;
}

}  // namespace

namespace zv::frame {

void check_fn_reset_counter() { g_check_counter.store(0, std::memory_order_relaxed); }

// ZORVIKIVO_DestroyDecInfo does not make this call, so ivo_destroy_dec_info makes it first.
void release_kept_decoder(DecInfo* dec) {
  if (dec != nullptr && dec->kept_decoder != nullptr && dec->release_kept != nullptr) {
    dec->release_kept(dec);
  }
}

// The child's parent pointer is not set here. Destroying the child finds its slot through that
// pointer, so the caller has to set it.
bool register_child(DecInfo* parent, DecInfo* child) {
  if (parent == nullptr || child == nullptr) return false;
  bool registered = false;
  ZORVIKIVO_OsThreadMutex_Lock(&parent->family_lock);
  for (int32_t i = 0; i < kDecMaxChildren; ++i) {
    if (parent->family.children[i] != nullptr) continue;
    parent->family.children[i] = child;
    child->family.slot = i;
    ++parent->family.count;
    registered = true;
    break;
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&parent->family_lock);
  return registered;
}

void cancel_with_children(DecInfo* dec) {
  if (dec == nullptr) return;
  dec->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  ZORVIKIVO_OsThreadMutex_Lock(&dec->family_lock);
  if (dec->family.count >= 1) {
    // Walks every slot, not the first count of them, because a departed child can leave a gap
    // before a live one. A child with its parent set leaves its slot under this same lock before
    // its record is freed.
    for (DecInfo* child : dec->family.children) {
      if (child != nullptr) child->status.store(kDecStatusCancelled, std::memory_order_relaxed);
    }
  }
  ZORVIKIVO_OsThreadMutex_Unlock(&dec->family_lock);
}

}  // namespace zv::frame

extern "C" {

ZV_API DecInfo* ZORVIKIVO_CreateDecInfo(uint32_t kind, void* source, int32_t size,
                                        int32_t output_format, uint32_t options) {
  DecInfo* dec = new_dec_info();
  if (dec == nullptr) return nullptr;
  return finish_dec_info(dec, ZORVIKIVO_Open_IO(kind, source, size), output_format, options);
}

ZV_API DecInfo* ZORVIKIVO_CreateDecInfoWithStream(void* handle, int32_t size,
                                                  ZORVIKIVO_StreamFn read,
                                                  ZORVIKIVO_StreamFn skip,
                                                  ZORVIKIVO_StreamFn rewind,
                                                  int32_t output_format, uint32_t options) {
  DecInfo* dec = new_dec_info();
  if (dec == nullptr) return nullptr;
  return finish_dec_info(dec, ZORVIKIVO_Open_Stream(handle, read, skip, rewind, size),
                         output_format, options);
}

ZV_API int32_t ZORVIKIVO_DestroyDecInfo(DecInfo* dec) {
  zv_set_error(kZvErrorNone);
  if (dec == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return 0;
  }
  ZORVIKIVO_OsFree(dec->progress);
  dec->progress = nullptr;
  // A strip decode left unfinished goes first: it reads the input.
  if (dec->strip_decoder != nullptr && dec->release_strip != nullptr) dec->release_strip(dec);

  if (IoSource* io = dec->source) {
    // Owned memory goes with the record that owns it: not with a child, and
    // not while a region map still reads it.
    if (io->kind == ZORVIKIVO_IO_OWNED_MEMORY && dec->region_map_block == nullptr &&
        dec->family.parent == nullptr) {
      free_block(io->source);
    }
    ZORVIKIVO_Close_IO(io);
    dec->source = nullptr;
  }

  // Freed by hand because free_block takes a void* by reference, which an int32_t pointer cannot
  // bind to.
  ZORVIKIVO_OsFree(dec->region_map_block);
  dec->region_map_block = nullptr;
  ZORVIKIVO_OsThreadMutex_Lock(&dec->family_lock);
  dec->family.count = 0;
  for (DecInfo*& child : dec->family.children) child = nullptr;
  ZORVIKIVO_OsThreadMutex_Unlock(&dec->family_lock);
  // A clone leaves its parent's slot (the parent outlives its clones).
  if (DecInfo* parent = dec->family.parent) {
    ZORVIKIVO_OsThreadMutex_Lock(&parent->family_lock);
    // Slot 0 is also what a zero-filled, unregistered record holds, so the pointer is compared
    // too; otherwise another child's slot could be emptied.
    if (dec->family.slot >= 0 && dec->family.slot < kDecMaxChildren &&
        parent->family.children[dec->family.slot] == dec) {
      parent->family.children[dec->family.slot] = nullptr;
    }
    ZORVIKIVO_OsThreadMutex_Unlock(&parent->family_lock);
    dec->family.slot = 0;
    dec->family.parent = nullptr;
  }

  // The list owns its midpoints below the part count; a pending one outside
  // the list is the record's.
  const int32_t listed = dec->midpoints.count < 0 ? 0
                         : dec->midpoints.count < kDecMidpointSlots ? dec->midpoints.count
                                                                   : kDecMidpointSlots;
  bool pending_listed = false;
  for (int32_t i = 0; i < kDecMidpointSlots; ++i) {
    // Compared before the loop empties the slot. With count 2 and pending equal to slots[1], the
    // loop frees the block and pending_listed prevents a second free after it.
    if (dec->midpoints.slots[i] != nullptr && dec->midpoints.slots[i] == dec->midpoints.pending) {
      pending_listed = true;
    }
    if (i >= listed) continue;
    ZORVIKIVO_OsFree(dec->midpoints.slots[i]);
    dec->midpoints.slots[i] = nullptr;
  }
  if (!pending_listed) ZORVIKIVO_OsFree(dec->midpoints.pending);
  dec->midpoints.pending = nullptr;

  if (dec->step.release != nullptr && dec->step.decoder != nullptr &&
      dec->step.decoder == dec->step.block) {
    dec->step.release(dec->step.decoder);
    dec->step.decoder = nullptr;
  }
  dec->step.release = nullptr;
  dec->step.block = nullptr;

  free_block(dec->job_list);
  free_block(dec->gif.table1);
  free_block(dec->gif.table2);
  free_block(dec->extra_block);
  ZORVIKIVO_OsFree(dec);
  return 1;
}

// Replaces the whole option word, so bits to be kept must be passed again.
ZV_API int32_t ZORVIKIVO_SetDecOption(DecInfo* dec, uint32_t options) {
  if (dec == nullptr) return 0;
  dec->options = options;
  return 1;
}

// An out-of-range mode is clamped and still returns 1.
ZV_API int32_t ZORVIKIVO_SetDecMode(DecInfo* dec, int32_t mode) {
  if (dec == nullptr) return 0;
  dec->mode = mode < kDecModeMin ? kDecModeMin : (mode > kDecModeMax ? kDecModeMax : mode);
  return 1;
}

ZV_API int32_t ZORVIKIVO_CheckFn(DecInfo* dec, int32_t rows_done) {
  int32_t external = 0;
  // Polled ahead of the null test, so it can also stop or delay decodes that report no progress.
  // Negative stops, zero goes on, positive is handed to the sleep call.
  ZORVIKIVO_CheckExStatus(&external);
  if (external < 0) return kCheckStop;
  if (external > 0) ZORVIKIVO_OsSleep(static_cast<uint32_t>(external));

  if (dec == nullptr || dec->progress == nullptr) return kCheckGoOn;
  // With one thread and the counter at 0, calls 1 to 3 raise it to 3 and call 4 reports. The reset
  // and the increment below then leave 1, so the next reports come on calls 7 and 10.
  if (g_check_counter.load(std::memory_order_relaxed) == kCheckReportAt) {
    DecProgress* p = dec->progress;
    if (p->callback != nullptr) {
      uint32_t height = static_cast<uint32_t>(dec->output_height);
      // 150 rows of 600 give 25; an unset height gives 0 instead of a division by zero.
      uint32_t percent =
          height == 0 ? 0 : static_cast<uint32_t>(rows_done) * 100u / height;
      if (p->callback(p->user_value, static_cast<int32_t>(percent)) == 0) return kCheckStop;
    }
    g_check_counter.store(0, std::memory_order_relaxed);
  }
  g_check_counter.fetch_add(1, std::memory_order_relaxed);
  return kCheckGoOn;
}

ZV_API int32_t ZORVIKIVO_ZoomCheckFn(DecInfo* dec, int32_t rows_done) {
  (void)dec;
  (void)rows_done;
  return kCheckGoOn;
}

// Accepts only ZORVIKIVO_IO_MEMORY input, whose buffer must suit ZORVIKIVO_OsFree. The pointer is
// nulled, so a second call returns 0.
ZV_API int32_t ZORVIKIVO_DestroyInputBuffer(DecInfo* dec) {
  if (dec == nullptr || dec->source == nullptr) return 0;
  IoSource* io = dec->source;
  if (io->kind != ZORVIKIVO_IO_MEMORY || io->source == nullptr) return 0;
  free_block(io->source);
  return 1;
}

}  // extern "C"
