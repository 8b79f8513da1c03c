// Cancellation of running decodes. A decode publishes its record in the
// request's handle word and withdraws it before the record is destroyed; both
// and every cancel that goes through a request hold one process-wide lock, so
// a cancel that races the end of a decode either reaches the live record or
// finds the word empty. Cancels are rare: one lock for all requests is enough.
#include <mutex>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "zorvi/zv_decode.h"

namespace zv::api {
namespace {

std::mutex g_publish_mutex;  // guards every request's handle word while published

void cancel_locked(DecInfo* record) {
  record->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  if (record->family.count < 1) return;
  for (DecInfo* child : record->family.children) {
    if (child != nullptr) child->status.store(kDecStatusCancelled, std::memory_order_relaxed);
  }
}

}  // namespace

void publish_record(DecodeRequest* request, DecInfo* record) {
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  request->handle = record;
}

void withdraw_record(DecodeRequest* request) {
  std::lock_guard<std::mutex> lock(g_publish_mutex);
  request->handle = nullptr;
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
