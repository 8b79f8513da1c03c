// Cancellation of running decodes. A decode publishes its record in the
// request's handle word and withdraws it before the record is destroyed; both
// and every cancel that goes through a request hold one process-wide lock, so
// a cancel that races the end of a decode either reaches the live record or
// finds the word empty. Cancels are rare: one lock for all requests is enough.
//
// The records published are also kept in a list of their own, and a cancel
// through a request reaches only a record on it: a handle word that holds
// something else (a region instance's record, one already released) is left
// alone.
#include <atomic>
#include <cstddef>
#include <mutex>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_dng.h"

namespace zv::api {
namespace {

std::mutex g_publish_mutex;  // guards every request's handle word while published
std::atomic<void (*)(DecodeRequest*)> g_publish_hook{nullptr};

// Records published and not yet withdrawn (guarded by g_publish_mutex).
struct LiveRecords {
  DecInfo** slots = nullptr;  // owned
  size_t count = 0;
  size_t capacity = 0;

  bool add(DecInfo* record) {
    if (count == capacity) {
      const size_t grown = capacity == 0 ? 16 : capacity * 2;
      auto* p = static_cast<DecInfo**>(ZORVIKIVO_OsRealloc(slots, grown * sizeof(DecInfo*)));
      if (p == nullptr) return false;
      slots = p;
      capacity = grown;
    }
    slots[count++] = record;
    return true;
  }
  void remove(DecInfo* record) {
    for (size_t i = 0; i < count; ++i) {
      if (slots[i] == record) {
        slots[i] = slots[--count];
        return;
      }
    }
  }
  bool contains(const void* record) const {
    for (size_t i = 0; i < count; ++i) {
      if (slots[i] == record) return true;
    }
    return false;
  }
};

LiveRecords g_live;

// The record and its registered children; the child slots are read under the
// record's own lock, since clones register and leave from other threads.
void cancel_locked(DecInfo* record) { zv::frame::cancel_with_children(record); }

bool holds_decode_info(int32_t type) {
  switch (type) {
    case ZORVIKIVO_IMAGE_JPEG:
    case ZORVIKIVO_IMAGE_BMP:
    case ZORVIKIVO_IMAGE_GIF:
    case ZORVIKIVO_IMAGE_WBMP:
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return true;
    default:
      return false;
  }
}

}  // namespace

void publish_record(DecodeRequest* request, DecInfo* record) {
  {
    std::lock_guard<std::mutex> lock(g_publish_mutex);
    // Without room on the list the decode runs on, out of a cancel's reach.
    if (g_live.add(record)) request->handle = record;
  }
  if (auto* hook = g_publish_hook.load(std::memory_order_acquire)) hook(request);
}

bool withdraw_record(DecodeRequest* request) {
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  auto* record = static_cast<DecInfo*>(request->handle);
  request->handle = nullptr;
  if (record == nullptr || !g_live.contains(record)) return false;
  g_live.remove(record);
  return record->status.load(std::memory_order_relaxed) == kDecStatusCancelled;
}

void set_publish_hook(void (*hook)(DecodeRequest* request)) {
  g_publish_hook.store(hook, std::memory_order_release);
}

int32_t cancel_published(DecodeRequest* request) {
  if (request == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  auto* record = static_cast<DecInfo*>(request->handle);
  if (record == nullptr || !g_live.contains(record)) return 0;
  cancel_locked(record);
  return 1;
}

}  // namespace zv::api

extern "C" ZV_API int32_t ZvDecodeCancel(DecInfo* record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::mutex> lock(zv::api::g_publish_mutex);
  zv::api::cancel_locked(record);
  return 1;
}

extern "C" ZV_API int32_t decodeCancel(DecodeRequest* request) {
  if (request == nullptr) return 0;
  if (zv::api::holds_decode_info(__atomic_load_n(&request->type, __ATOMIC_RELAXED))) {
    return zv::api::cancel_published(request);
  }
  // A DNG decode publishes its parameter block with an atomic store; the DNG
  // side reaches only blocks of decodes that are running.
  void* handle = __atomic_load_n(&request->handle, __ATOMIC_ACQUIRE);
  if (handle == nullptr) return 0;
  return ZDngCancelDecoding(static_cast<ZvDngDecInfo*>(handle));
}
