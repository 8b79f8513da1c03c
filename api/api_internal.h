// What the other folders (the Java bindings) use of the native APIs: file
// measuring and whole-file reads shared with the decode entry points, and
// the serialised publication of decode-info records for cancellation.
#ifndef ZORVI_API_API_INTERNAL_H_
#define ZORVI_API_API_INTERNAL_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_decode.h"

namespace zv::api {

// Files of this many bytes or more are decoded from their path; smaller ones
// are read whole and decoded from memory.
constexpr int32_t kWholeFileLimit = 20971520;

// Length of the file at `path` when it is above 0 and fits an int32_t, else 0.
// A file that cannot be opened logs "Error : can't file open in getFileSize :
// %s" with the path, any other refusal "Error : Illegal file open in
// getFileSize", both at `priority` under `tag`.
int32_t measure_file(const char* path, int priority, const char* tag);

enum class ReadResult { kOk, kNoMemory, kOpenFailed, kShortRead };

// Reads exactly `size` bytes from the start of the file into a new
// ZORVIKIVO_OsMalloc block (*out, owned by the caller on kOk; null otherwise).
ReadResult read_whole_file(const char* path, int32_t size, uint8_t** out);

// Publication of a request's decode-info record, serialised with every cancel
// that reaches the record through the request: a cancel never writes into a
// record after its decode has withdrawn it.
void publish_record(DecodeRequest* request, DecInfo* record);
// Clears the request's handle word: true when the record it held was
// cancelled (status 6) by then.
bool withdraw_record(DecodeRequest* request);
// The request's published record cancelled: 1, or 0 when nothing is published.
int32_t cancel_published(DecodeRequest* request);

// Test hook: runs on the decoding thread right after publish_record has
// published a record (null: none).
void set_publish_hook(void (*hook)(DecodeRequest* request));

}  // namespace zv::api

#endif  // ZORVI_API_API_INTERNAL_H_
