// Platform wrappers: directory refusal on the opened file, the seek-and-tell
// report, write refusals, the low-byte fill, thread creation and its failure.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "platform/log_capture.h"
#include "tests/oracle/jpeg_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::TempDir;

// Two families of calls are checked side by side: SeekFile returns the position reached, while
// OsFseek returns a status and needs OsFtell for the position. Refusal differs too: OpenFile gives
// kZvFileInvalid where OsFopen gives null.
TEST(OsFiles, OpenFileRefusesDirectoriesAndSymlinksToThem) {
  TempDir dir;
  const std::string file = dir.write("ten.bin", Bytes(10, 0x5A));
  const std::string sub = dir.path() + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);

  EXPECT_EQ(ZORVIKIVO_OpenFile(sub.c_str()), kZvFileInvalid);
  // The test runs on the opened file, so a link to a directory is refused too.
  EXPECT_EQ(ZORVIKIVO_OpenFile(link.c_str()), kZvFileInvalid);
  EXPECT_EQ(ZORVIKIVO_OpenFile((dir.path() + "/missing").c_str()), kZvFileInvalid);
  EXPECT_EQ(ZORVIKIVO_OsFopen(sub.c_str(), "rb"), nullptr);
  EXPECT_EQ(ZORVIKIVO_OsFopen(link.c_str(), "r"), nullptr);

  // Both failure values are ruled out before the stream is used, since kZvFileInvalid and null are
  // tested separately.
  FILE* f = ZORVIKIVO_OpenFile(file.c_str());
  ASSERT_NE(f, kZvFileInvalid);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ZORVIKIVO_SeekFile(f, 0, SEEK_END), 10);
  EXPECT_EQ(ZORVIKIVO_SeekFile(f, -4, SEEK_CUR), 6);
  // A failed seek reports the unchanged position.
  EXPECT_EQ(ZORVIKIVO_SeekFile(f, -100, SEEK_SET), 6);
  uint8_t buf[8] = {};
  // The failed seek left the position at 6 of 10, so a request for 8 bytes yields the last 4 and
  // buf[3] is the final one.
  EXPECT_EQ(ZORVIKIVO_ReadFile(f, buf, 8), 4);
  EXPECT_EQ(buf[3], 0x5A);
  EXPECT_EQ(ZORVIKIVO_CloseFile(f), 0);

  FILE* g = ZORVIKIVO_OsFopen(file.c_str(), "rb");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ZORVIKIVO_OsFseek(g, 2, SEEK_SET), 0);
  EXPECT_EQ(ZORVIKIVO_OsFtell(g), 2);
  // Two items of 4 bytes starting at offset 2 take exactly the 8 bytes left; the result counts
  // items, not bytes.
  EXPECT_EQ(ZORVIKIVO_OsFread(buf, 4, 2, g), 2u);
  EXPECT_EQ(ZORVIKIVO_OsFclose(g), 0);

  EXPECT_EQ(ZORVIKIVO_CloseFile(nullptr), -1);
  EXPECT_EQ(ZORVIKIVO_OsFclose(nullptr), -1);
}

TEST(OsFiles, FwriteRefusesMissingArgumentsWithoutTouchingTheStream) {
  TempDir dir;
  const std::string path = dir.path() + "/out.bin";
  FILE* f = ZORVIKIVO_OsFopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    const void* buffer;
    size_t size;
    size_t count;
    FILE* file;
  } cases[] = {
      {"null buffer", nullptr, 1, 6, f},
      {"zero size", data, 0, 6, f},
      {"zero count", data, 1, 0, f},
      {"null stream", data, 1, 6, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZORVIKIVO_OsFwrite(c.buffer, c.size, c.count, c.file), kZvWriteRefused);
  }
  // Position 0 shows that the four refused calls wrote nothing. The next write of 3 items of 2
  // bytes then gives the 6-byte length checked after reopening.
  EXPECT_EQ(ZORVIKIVO_OsFtell(f), 0);
  EXPECT_EQ(ZORVIKIVO_OsFwrite(data, 2, 3, f), 3u);
  EXPECT_EQ(ZORVIKIVO_OsFclose(f), 0);
  FILE* r = ZORVIKIVO_OpenFile(path.c_str());
  ASSERT_NE(r, kZvFileInvalid);
  EXPECT_EQ(ZORVIKIVO_SeekFile(r, 0, SEEK_END), 6);
  ZORVIKIVO_CloseFile(r);
}

TEST(OsMemory, MemsetUsesTheLowByteAndTheFaultHookFailsOneAllocation) {
  uint8_t buf[5] = {};
  // The value 0x1FF is cut to 0xFF, and the length of 4 must leave buf[4] at zero.
  EXPECT_EQ(ZORVIKIVO_OsMemset(buf, 0x1FF, 4), buf);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[3], 0xFF);
  EXPECT_EQ(buf[4], 0);
  const uint8_t src[3] = {7, 8, 9};
  EXPECT_EQ(ZORVIKIVO_OsMemcpy(buf, src, 3), buf);
  EXPECT_EQ(buf[2], 9);

  // The count starts with the next allocation: the second returns null and the third succeeds
  // again, so the hook fires once.
  zv::frame::os_fail_malloc_at(2);
  void* a = ZORVIKIVO_OsMalloc(16);
  void* b = ZORVIKIVO_OsMalloc(16);
  void* c = ZORVIKIVO_OsMalloc(16);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  // A successful realloc takes over the block, so grown is freed in place of a; b is null and
  // needs no release.
  void* grown = ZORVIKIVO_OsRealloc(a, 64);
  ASSERT_NE(grown, nullptr);
  ZORVIKIVO_OsFree(grown);
  ZORVIKIVO_OsFree(c);
  ZORVIKIVO_OsFree(nullptr);

  // A non-zero start value makes it visible that the call overwrites the status with 0.
  int32_t status = 1234;
  ZORVIKIVO_CheckExStatus(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ZORVIKIVO_OsSleep(1), 0);
}

// The argument must be an atomic counter that outlives the thread, because several threads add to
// the same one.
void* add_one(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}

TEST(OsThreads, CreateJoinAndMutex) {
  std::atomic<int> runs{0};
  pthread_t ids[3];
  // Creation returns 1 on success, the reverse of the 0 that pthread_create returns.
  for (pthread_t& id : ids) ASSERT_EQ(ZORVIKIVO_OsThreadCreate(add_one, &runs, &id), 1);
  // All three threads are waited for before the counter is read; without that, the total of 3
  // would depend on timing.
  for (pthread_t id : ids) EXPECT_EQ(ZORVIKIVO_OsThreadWait(id, -1), 0);
  EXPECT_EQ(runs.load(), 3);

  pthread_mutex_t m;
  EXPECT_EQ(ZORVIKIVO_OsThreadMutex_Init(&m, nullptr), 0);
  EXPECT_EQ(ZORVIKIVO_OsThreadMutex_Lock(&m), 0);
  // trylock reports a held mutex with EBUSY instead of blocking, so the test can probe the lock
  // from the thread that owns it.
  EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY);
  EXPECT_EQ(ZORVIKIVO_OsThreadMutex_Unlock(&m), 0);
  ZORVIKIVO_OsThreadMutex_Close(&m);
  pthread_mutex_destroy(&m);
}

TEST(OsThreads, CreateFailureLogsAndLeavesTheIdentifier) {
  // A default stack size no address space can hold makes creation fail.
  pthread_attr_t saved;
  // The default attributes belong to the whole process, so they are saved here and put back right
  // after the one creation attempt.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  // The size is 3.75 GiB for 32-bit pointers and 2^46 bytes, 64 TiB, for 64-bit ones.
  const size_t too_big = sizeof(void*) == 4 ? size_t{0xF0000000u} : size_t{1} << 46;
  ASSERT_EQ(pthread_attr_setstacksize(&huge, too_big), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

  std::atomic<int> runs{0};
  pthread_t id;
  // A known byte pattern lets memcmp show that a failed creation left the identifier untouched.
  memset(&id, 0xAB, sizeof(id));
  pthread_t before = id;
  zv::platform::log_capture_begin();
  const int32_t rc = ZORVIKIVO_OsThreadCreate(add_one, &runs, &id);
  auto lines = zv::platform::log_capture_end();
  // Restoring comes before the checks, because a failed assertion or the skip leaves the function
  // early and later threads would inherit the huge stack.
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  if (rc == 1) {
    // A thread that did start still uses runs, so it must be waited for before the skip ends this
    // scope.
    ZORVIKIVO_OsThreadWait(id, -1);
    GTEST_SKIP() << "the platform created a thread with the oversized stack";
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memcmp(&id, &before, sizeof(id)), 0);
  EXPECT_EQ(runs.load(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(lines[0].tag, "ZJPEG_STAT");
  EXPECT_EQ(lines[0].text, "pthread_create fail");
}

}  // namespace
