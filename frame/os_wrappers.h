// Platform wrappers: the only way codec code reaches memory, files, threads,
// locks, sleeping and the clock. Handles are pointer-sized (FILE*, pthread_t).
#ifndef ZORVI_FRAME_OS_WRAPPERS_H_
#define ZORVI_FRAME_OS_WRAPPERS_H_

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "zorvi/zorvikivo.h"

// ZORVIKIVO_OpenFile's failure value: all bits set.
inline FILE* const kZvFileInvalid = reinterpret_cast<FILE*>(~static_cast<uintptr_t>(0));

// ZORVIKIVO_OsFwrite's refusal value: all bits set, never a valid count.
constexpr size_t kZvWriteRefused = ~static_cast<size_t>(0);

extern "C" {

// Memory. Blocks of OsMalloc/OsRealloc are released with OsFree (= free());
// OsMalloc and OsFree are exported (zorvi/zorvikivo.h).
void* ZORVIKIVO_OsRealloc(void* block, size_t size);
// Fills count bytes with the low 8 bits of value; returns destination.
void* ZORVIKIVO_OsMemset(void* destination, int32_t value, size_t count);
// Non-overlapping copy; returns destination.
void* ZORVIKIVO_OsMemcpy(void* destination, const void* source, size_t count);

// Sleep, clock and external status.
int32_t ZORVIKIVO_OsSleep(uint32_t microseconds);  // 0 or -1
clock_t ZORVIKIVO_OsClock(void);
// Writes 0 (no external request): negative would ask to abort, positive to
// sleep that many microseconds.
void ZORVIKIVO_CheckExStatus(int32_t* status);

// Files.
// ZORVIKIVO_OpenFile (exported, zorvi/zorvikivo.h) opens read-only ("rb");
// kZvFileInvalid when the open fails or the opened file is a directory.
int32_t ZORVIKIVO_CloseFile(FILE* file);  // -1 for null
int32_t ZORVIKIVO_ReadFile(FILE* file, void* buffer, int32_t count);
// Seeks (its own result ignored) and returns the position after it, or -1
// when the position cannot be told or does not fit 32 bits.
int32_t ZORVIKIVO_SeekFile(FILE* file, int32_t offset, int32_t whence);
// Modes starting with 'r' refuse directories (null).
FILE* ZORVIKIVO_OsFopen(const char* path, const char* mode);
int32_t ZORVIKIVO_OsFclose(FILE* file);  // -1 for null
size_t ZORVIKIVO_OsFread(void* buffer, size_t size, size_t count, FILE* file);
int32_t ZORVIKIVO_OsFseek(FILE* file, long offset, int32_t whence);  // 0 or -1
long ZORVIKIVO_OsFtell(FILE* file);
// kZvWriteRefused without touching the stream for a null buffer or stream,
// or a zero size or count; otherwise the whole elements written.
size_t ZORVIKIVO_OsFwrite(const void* buffer, size_t size, size_t count, FILE* file);
// Removes the regular file at path (never a device, folder or link): 0, or
// -1 (also for a null path).
int32_t ZORVIKIVO_OsRemove(const char* path);

// Threads and locks.
// Joinable thread with system contention scope; 1 and *thread set, or 0
// (logged, *thread untouched).
int32_t ZORVIKIVO_OsThreadCreate(void* (*start)(void*), void* argument, pthread_t* thread);
// Joins; the second argument is unused (callers pass -1). Returns the join result.
int32_t ZORVIKIVO_OsThreadWait(pthread_t thread, intptr_t unused);
int32_t ZORVIKIVO_OsThreadMutex_Init(pthread_mutex_t* mutex,
                                     const pthread_mutexattr_t* attributes = nullptr);
int32_t ZORVIKIVO_OsThreadMutex_Lock(pthread_mutex_t* mutex);
int32_t ZORVIKIVO_OsThreadMutex_Unlock(pthread_mutex_t* mutex);
// Does nothing: the mutex's storage goes away with the record embedding it.
void ZORVIKIVO_OsThreadMutex_Close(pthread_mutex_t* mutex);

}  // extern "C"

namespace zv::frame {

// Test hook: the n-th ZORVIKIVO_OsMalloc call from now returns null (once);
// 0 turns it off.
void os_fail_malloc_at(int32_t n);

}  // namespace zv::frame

#endif  // ZORVI_FRAME_OS_WRAPPERS_H_
