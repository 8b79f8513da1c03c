// File measuring and whole-file reads of the one-call decode entry points.
#include "frame/whole_file.h"

#include <cstdint>
#include <cstdio>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"

namespace zv::frame {

int32_t measure_file(const char* path, int priority, const char* tag) {
  FILE* f = path != nullptr ? ZORVIKIVO_OpenFile(path) : kZvFileInvalid;
  if (f == kZvFileInvalid) {
    __android_log_print(priority, tag, "Error : can't file open in getFileSize : %s",
                        path != nullptr ? path : "(null)");
    return 0;
  }
  // The position is refused (-1) when it does not fit 31 bits: a file of
  // 2 GiB or more never passes as a short or negative length.
  const int32_t size = ZORVIKIVO_SeekFile(f, 0, SEEK_END);
  ZORVIKIVO_CloseFile(f);
  if (size <= 0) {
    __android_log_print(priority, tag, "Error : Illegal file open in getFileSize");
    return 0;
  }
  return size;
}

ReadResult read_whole_file(const char* path, int32_t size, uint8_t** out) {
  *out = nullptr;
  if (size <= 0) return ReadResult::kShortRead;
  auto* buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return ReadResult::kNoMemory;
  FILE* f = ZORVIKIVO_OpenFile(path);
  if (f == kZvFileInvalid) {
    ZORVIKIVO_OsFree(buffer);
    return ReadResult::kOpenFailed;
  }
  // A file that shrank since it was measured must not leave the rest of the
  // buffer undefined.
  int32_t done = 0;
  while (done < size) {
    const int32_t n = ZORVIKIVO_ReadFile(f, buffer + done, size - done);
    if (n <= 0) break;
    done += n;
  }
  ZORVIKIVO_CloseFile(f);
  if (done != size) {
    ZORVIKIVO_OsFree(buffer);
    return ReadResult::kShortRead;
  }
  *out = buffer;
  return ReadResult::kOk;
}

}  // namespace zv::frame
