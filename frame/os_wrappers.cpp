/*
 * Wraps the C library and POSIX calls for memory, files, time and threads. Many wrappers pass
 * straight through, but some change the contract: opening for reading refuses directories, a seek
 * reports the position reached, and removal accepts only regular files. The one piece of shared
 * state is a countdown that os_fail_malloc_at sets and ZORVIKIVO_OsMalloc uses up, to make a
 * chosen allocation fail.
 */
#include "frame/os_wrappers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/android_log.h"

namespace {

std::atomic<int32_t> g_malloc_fail_countdown{0};

// Zero means off. Set to 3, successive calls fetch 3, 2 and 1; the third one reports failure and
// leaves 0, so later allocations work again. Relaxed order is enough because the counter guards no
// other data.
bool malloc_should_fail() {
  if (g_malloc_fail_countdown.load(std::memory_order_relaxed) == 0) return false;
  return g_malloc_fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 1;
}

// The directory test runs on the opened stream, so the file tested is the
// file read (no window between a path test and the open).
FILE* open_refusing_directory(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (f == nullptr) return nullptr;
  struct stat st;
  // On Linux fopen can open a directory for reading and only the reads fail, hence this test. If
  // fstat itself fails, the stream is kept.
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

namespace zv::frame {

void os_fail_malloc_at(int32_t n) {
  g_malloc_fail_countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}

}  // namespace zv::frame

extern "C" {

void* ZORVIKIVO_OsMalloc(size_t size) {
  if (malloc_should_fail()) return nullptr;
  return malloc(size);
}

void* ZORVIKIVO_OsRealloc(void* block, size_t size) { return realloc(block, size); }

void ZORVIKIVO_OsFree(void* block) { free(block); }

void* ZORVIKIVO_OsMemset(void* destination, int32_t value, size_t count) {
  return memset(destination, value & 0xFF, count);
}

void* ZORVIKIVO_OsMemcpy(void* destination, const void* source, size_t count) {
  return memcpy(destination, source, count);
}

int32_t ZORVIKIVO_OsSleep(uint32_t microseconds) { return usleep(microseconds); }

clock_t ZORVIKIVO_OsClock(void) { return clock(); }

void ZORVIKIVO_CheckExStatus(int32_t* status) {
  if (status != nullptr) *status = 0;
}

FILE* ZORVIKIVO_OpenFile(const char* path) {
  FILE* f = open_refusing_directory(path, "rb");
  // Failure is kZvFileInvalid here, where ZORVIKIVO_OsFopen returns null; callers must test for
  // the right one.
  return f != nullptr ? f : kZvFileInvalid;
}

int32_t ZORVIKIVO_CloseFile(FILE* file) {
  if (file == nullptr) return -1;
  return fclose(file);
}

int32_t ZORVIKIVO_ReadFile(FILE* file, void* buffer, int32_t count) {
  // A negative count would become a huge size_t in fread.
  if (count <= 0) return 0;
  return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(count), file));
}

int32_t ZORVIKIVO_SeekFile(FILE* file, int32_t offset, int32_t whence) {
  (void)fseek(file, offset, whence);
  // The result tells where the stream stands, not whether fseek worked: after a failed fseek it is
  // the old position.
  long pos = ftell(file);
  if (pos < 0 || pos > INT32_MAX) return -1;
  return static_cast<int32_t>(pos);
}

FILE* ZORVIKIVO_OsFopen(const char* path, const char* mode) {
  // Covers every mode starting with r, such as "rb" and "r+"; fopen itself refuses a directory for
  // writing.
  if (mode != nullptr && mode[0] == 'r') return open_refusing_directory(path, mode);
  return fopen(path, mode);
}

int32_t ZORVIKIVO_OsFclose(FILE* file) { return ZORVIKIVO_CloseFile(file); }

size_t ZORVIKIVO_OsFread(void* buffer, size_t size, size_t count, FILE* file) {
  return fread(buffer, size, count, file);
}

int32_t ZORVIKIVO_OsFseek(FILE* file, long offset, int32_t whence) {
  return fseek(file, offset, whence);
}

long ZORVIKIVO_OsFtell(FILE* file) { return ftell(file); }

int32_t ZORVIKIVO_OsRemove(const char* path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused instead of being judged by its
  // target.
  if (path == nullptr || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

size_t ZORVIKIVO_OsFwrite(const void* buffer, size_t size, size_t count, FILE* file) {
  if (buffer == nullptr || size == 0 || count == 0 || file == nullptr) return kZvWriteRefused;
  return fwrite(buffer, size, count, file);
}

int32_t ZORVIKIVO_OsThreadCreate(void* (*start)(void*), void* argument, pthread_t* thread) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  pthread_t id;
  int rc = pthread_create(&id, &attr, start, argument);
  pthread_attr_destroy(&attr);
  // The result is 1 for success, the reverse of pthread_create, and *thread is written only then.
  if (rc != 0) {
    ZV_LOGI("ZJPEG_STAT", "pthread_create fail");
    return 0;
  }
  *thread = id;
  return 1;
}

int32_t ZORVIKIVO_OsThreadWait(pthread_t thread, intptr_t unused) {
  (void)unused;
  void* exit_value = nullptr;
  // The thread's return value is dropped; the result is pthread_join's own code, where 0 means
  // success.
  return pthread_join(thread, &exit_value);
}

int32_t ZORVIKIVO_OsThreadMutex_Init(pthread_mutex_t* mutex,
                                     const pthread_mutexattr_t* attributes) {
  return pthread_mutex_init(mutex, attributes);
}

int32_t ZORVIKIVO_OsThreadMutex_Lock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }

int32_t ZORVIKIVO_OsThreadMutex_Unlock(pthread_mutex_t* mutex) {
  return pthread_mutex_unlock(mutex);
}

void ZORVIKIVO_OsThreadMutex_Close(pthread_mutex_t* mutex) { (void)mutex; }

}  // extern "C"
