// What the other folders (the Java bindings) use of the native APIs: file
// measuring and whole-file reads shared with the decode entry points, and
// the serialised publication of decode-info records for cancellation.
#ifndef ZORVI_API_API_INTERNAL_H_
#define ZORVI_API_API_INTERNAL_H_

#include <cstdint>

#include "frame/whole_file.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zv_decode.h"

namespace zv::api {

using zv::frame::kWholeFileLimit;
using zv::frame::measure_file;
using zv::frame::read_whole_file;
using zv::frame::ReadResult;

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
