// File measuring and whole-file reads shared by the one-call decode entry
// points of the JPEG, multi-format and Java-facing APIs.
#ifndef ZORVI_FRAME_WHOLE_FILE_H_
#define ZORVI_FRAME_WHOLE_FILE_H_

#include <cstdint>

namespace zv::frame {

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

}  // namespace zv::frame

#endif  // ZORVI_FRAME_WHOLE_FILE_H_
