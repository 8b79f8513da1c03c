// Cancellation of running decodes. A decode publishes its record in the
// request's handle word and withdraws it before the record is destroyed; both
// and every cancel that goes through a request hold one process-wide lock, so
// a cancel that races the end of a decode either reaches the live record or
// finds the word empty. Cancels are rare: one lock for all requests is enough.
#include <atomic>
#include <mutex>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "zorvi/zv_decode.h"

namespace zv::api {
namespace {

std::mutex g_publish_mutex;  // guards every request's handle word while published
std::atomic<void (*)(DecodeRequest*)> g_publish_hook{nullptr};

// The record and its registered children; the child slots are read under the
// record's own lock, since clones register and leave from other threads.
void cancel_locked(DecInfo* record) { zv::frame::cancel_with_children(record); }

}  // namespace

void publish_record(DecodeRequest* request, DecInfo* record) {
  {
    std::lock_guard<std::mutex> lock(g_publish_mutex);
    request->handle = record;
  }
  if (auto* hook = g_publish_hook.load(std::memory_order_acquire)) hook(request);
}

bool withdraw_record(DecodeRequest* request) {
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  auto* record = static_cast<DecInfo*>(request->handle);
  request->handle = nullptr;
  return record != nullptr &&
         record->status.load(std::memory_order_relaxed) == kDecStatusCancelled;
}

void set_publish_hook(void (*hook)(DecodeRequest* request)) {
  g_publish_hook.store(hook, std::memory_order_release);
}

int32_t cancel_published(DecodeRequest* request) {
  if (request == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  auto* record = static_cast<DecInfo*>(request->handle);
  if (record == nullptr) return 0;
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
