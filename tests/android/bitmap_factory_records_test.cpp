// Records and handles of the bitmap factory binding that need no JVM: the
// whole-file rule, the blocks a record owns, and the handle registry that
// finishes each handle once and refuses forged, finished and (where
// addresses are wider than a Java int) int handles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "frame/dec_info.h"
#include "jni/bitmap_factory_common.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::test {
namespace {

using namespace zv::jni::factory;

// Truncating on open lets one name serve several cases, each starting from an empty file. The
// length is then set without writing data, so files near the limit cost little disk space or time.
std::string sparse_file(const TempDir& dir, const char* name, off_t size) {
  const std::string path = dir.path() + "/" + name;
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return path;
}

// A file is held in memory only if the caller asks for it and the size is below kWholeFileLimit; a
// file of exactly that size goes by path. The record has a decoder in both forms, and file_buffer
// tells them apart.
TEST(BitmapFactoryRecords, FilesBelowTwentyMebibytesAreReadWhole) {
  TempDir dir;
  struct Case {
    off_t size;
    bool read_whole;
    bool in_memory;
  } cases[] = {
      {kWholeFileLimit - 1, true, true},
      {kWholeFileLimit, true, false},
      {kWholeFileLimit - 1, false, false},
      {100, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.read_whole ? " read whole" : " by path"));
    const std::string path = sparse_file(dir, "f.bin", c.size);
    FactoryRecord record;
    ASSERT_EQ(
        make_record_over_file(path.c_str(), getFileSize(path.c_str()), c.read_whole, 7, 0, &record),
        MakeResult::kOk);
    ASSERT_NE(record.dec, nullptr);
    EXPECT_EQ(record.file_buffer != nullptr, c.in_memory);
    EXPECT_EQ(record.array_copy, nullptr);
    // Releasing also clears the record's pointers, so a released record no longer refers to freed
    // blocks.
    release_record(&record);
    EXPECT_EQ(record.dec, nullptr);
    EXPECT_EQ(record.file_buffer, nullptr);
  }
  FactoryRecord record;
  // With a missing file no decoder is made, so there is nothing to release after kNoFile.
  EXPECT_EQ(make_record_over_file((dir.path() + "/missing").c_str(), 0, true, 7, 0, &record),
            MakeResult::kNoFile);
  EXPECT_EQ(record.dec, nullptr);
}

TEST(BitmapFactoryRecords, ACopiedArrayOutlivesTheCallersBytes) {
  Bytes jpeg = encode_jpeg(EncodeSpec{});
  FactoryRecord record;
  ASSERT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &record),
            MakeResult::kOk);
  ASSERT_NE(record.array_copy, nullptr);
  // Wiping the caller's bytes before the probe proves the copy: had the record pointed at them,
  // the probe would find zeros and no JPEG.
  std::fill(jpeg.begin(), jpeg.end(), 0);
  ImageInfo info{};
  EXPECT_EQ(ZORVIKIVO_Parser(record.dec, &info), ZORVIKIVO_IMAGE_JPEG);
  EXPECT_EQ(info.width, 16u);
  release_record(&record);
}

TEST(BitmapFactoryRecords, EveryHandleIsFinishedExactlyOnce) {
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  const HandleCounts before = handle_counts();
  jlong handles[3] = {};
  for (jlong& h : handles) {
    FactoryRecord record;
    ASSERT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &record),
              MakeResult::kOk);
    h = register_handle(record);
    ASSERT_NE(h, 0);
    EXPECT_EQ(live_handle(h), record.dec);
  }
  EXPECT_EQ(handle_counts().live, before.live + 3);

  // Cancelling only sets the status. The handle stays live and must still be finished, as the loop
  // below does for all three.
  EXPECT_EQ(cancel_handle(handles[1]), 6);
  EXPECT_EQ(live_handle(handles[1])->status.load(), 6);

  for (jlong h : handles) EXPECT_TRUE(finish_handle(h));
  // Finished, forged and empty handles are refused and left alone.
  int forged = 0;
  // The forged value is the address of a real int that is no record. It must be turned away by a
  // registry lookup, since reading a record through it would run past the int.
  for (jlong h : {handles[0], handles[2], static_cast<jlong>(reinterpret_cast<uintptr_t>(&forged)),
                  static_cast<jlong>(0)}) {
    EXPECT_FALSE(finish_handle(h));
    EXPECT_EQ(live_handle(h), nullptr);
    EXPECT_EQ(cancel_handle(h), 0);
  }
  const HandleCounts after = handle_counts();
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.finished, before.finished + 3);
  // The four refusals are the finish_handle calls of the loop above; failed lookups and cancels
  // are not counted.
  EXPECT_EQ(after.refused, before.refused + 4);
}

TEST(BitmapFactoryRecords, CancelRacingAFinishReachesTheLiveRecordOrNothing) {
  // Another thread cancels the handle over and over while this one
  // finishes it: every cancel lands before the finish or finds it gone.
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  // Even rounds wait until one cancel has landed before they finish the handle, which proves that
  // the live record is reached. Odd rounds finish at once, so the finish may come before the first
  // cancel.
  for (int round = 0; round < 50; ++round) {
    FactoryRecord record;
    ASSERT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &record),
              MakeResult::kOk);
    const jlong h = register_handle(record);
    std::atomic<bool> done{false};
    std::atomic<int> landed{0};
    std::thread canceller([&] {
      while (!done.load()) {
        if (cancel_handle(h) == 6) landed.fetch_add(1);
      }
    });
    while (landed.load() == 0 && round % 2 == 0) std::this_thread::yield();
    EXPECT_TRUE(finish_handle(h));
    // Set only after the finish, so the other thread keeps cancelling across it and on into the
    // time when the handle is gone.
    done.store(true);
    canceller.join();
    EXPECT_EQ(cancel_handle(h), 0);
  }
}

// Position and size are each divided by the sample size, rounding down: 3 / 4 gives 0. Sides are
// limited to the image before the division, so a width of 5000 becomes 4000 / 2 = 2000; the limit
// is the full image width, whatever x is. A negative side stands for the whole one, here 4000 / 4
// = 1000 and 3000 / 4 = 750.
TEST(BitmapFactoryRecords, RectanglesScaleByTheSampleSize) {
  struct Case {
    const char* name;
    int32_t sample, x, y, w, h;
    ScaledRegion want;
  } cases[] = {
      {"half size", 2, 100, 50, 400, 300, {50, 25, 200, 150}},
      {"width past the image", 2, 100, 50, 5000, 300, {50, 25, 2000, 150}},
      {"negative origin", 1, -5, -1, 10, 10, {0, 0, 10, 10}},
      {"negative sides count as the image", 4, 0, 0, -1, -300, {0, 0, 1000, 750}},
      {"vanishes at the sample size", 4, 8, 8, 3, 3, {2, 2, 0, 0}},
      {"sample below 1 counts as 1", 0, 7, 9, 11, 13, {7, 9, 11, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaledRegion r = scaled_region(4000, 3000, c.sample, c.x, c.y, c.w, c.h);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(BitmapFactoryRecords, IntHandlesWorkOnlyWhereAddressesFitAnInt) {
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  FactoryRecord record;
  ASSERT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &record),
            MakeResult::kOk);
  const jlong h = register_handle(record);
  // Keeps the low 32 bits of the handle, the part that a Java int could carry.
  const auto as_int = static_cast<jint>(static_cast<uint32_t>(h));
  if (sizeof(void*) <= sizeof(jint)) {
    EXPECT_EQ(live_int_handle(as_int), record.dec);
  } else {
    EXPECT_EQ(live_int_handle(as_int), nullptr);
  }
  // The long form still finishes the handle on either kind of build, and after that the int form
  // finds nothing on both.
  EXPECT_TRUE(finish_handle(h));
  EXPECT_EQ(live_int_handle(as_int), nullptr);
}

}  // namespace
}  // namespace zv::test
