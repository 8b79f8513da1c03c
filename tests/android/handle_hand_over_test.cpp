// What the region decoder binding and the factory share without a JVM:
// handing a factory handle over (the factory then refuses to finish it),
// records shared for the factory's cancel until they are unshared, and the
// registry of native buffers that frees each buffer once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jni/bitmap_factory_common.h"
#include "jni/native_buffers.h"
#include "tests/oracle/jpeg_oracle.h"

namespace zv::test {
namespace {

using namespace zv::jni::factory;

FactoryRecord jpeg_record(const Bytes& jpeg) {
  FactoryRecord r;
  EXPECT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &r),
            MakeResult::kOk);
  return r;
}

TEST(HandleHandOver, TakenHandlesLeaveTheFactory) {
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  const FactoryRecord made = jpeg_record(jpeg);
  const jlong h = register_handle(made);
  ASSERT_NE(h, 0);
  const HandleCounts before = handle_counts();
  FactoryRecord taken;
  ASSERT_TRUE(take_handle(h, &taken));
  EXPECT_EQ(taken.dec, made.dec);
  EXPECT_EQ(taken.array_copy, made.array_copy);
  // The factory knows the handle no more: no lookup, no cancel, no finish.
  EXPECT_EQ(live_handle(h), nullptr);
  EXPECT_EQ(cancel_handle(h), 0);
  EXPECT_FALSE(finish_handle(h));
  EXPECT_FALSE(take_handle(h, &taken));
  EXPECT_EQ(taken.dec, nullptr);
  EXPECT_EQ(handle_counts().live, before.live - 1);
  EXPECT_EQ(handle_counts().finished, before.finished);
  FactoryRecord own{made.dec, made.file_buffer, made.array_copy};
  release_record(&own);
}

TEST(HandleHandOver, SharedRecordsAreCancelledUntilUnshared) {
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  FactoryRecord r = jpeg_record(jpeg);
  const jlong h = handle_value(r.dec);
  EXPECT_EQ(cancel_handle(h), 0);
  ASSERT_TRUE(share_for_cancel(r.dec));
  EXPECT_EQ(live_handle(h), nullptr);  // shared for cancel only
  EXPECT_EQ(cancel_handle(h), 6);
  EXPECT_EQ(r.dec->status.load(), 6);
  unshare_for_cancel(r.dec);
  r.dec->status.store(0);
  EXPECT_EQ(cancel_handle(h), 0);
  EXPECT_EQ(r.dec->status.load(), 0);
  unshare_for_cancel(r.dec);  // a second unshare does nothing
  release_record(&r);
}

TEST(HandleHandOver, CancelFromAnotherThreadNeverMeetsADestroyedRecord) {
  // One thread cancels the same handle value over and over while records are
  // shared, unshared and destroyed: a cancel either reaches a shared record
  // or finds none (ASan and TSan watch the writes).
  const Bytes jpeg = encode_jpeg(EncodeSpec{});
  std::atomic<jlong> target{0};
  std::atomic<bool> done{false};
  std::atomic<int> reached{0};
  std::thread canceller([&] {
    while (!done.load()) {
      if (cancel_handle(target.load()) == 6) reached.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    FactoryRecord r = jpeg_record(jpeg);
    ASSERT_TRUE(share_for_cancel(r.dec));
    target.store(handle_value(r.dec));
    unshare_for_cancel(r.dec);
    release_record(&r);
  }
  done.store(true);
  canceller.join();
  SUCCEED() << reached.load() << " cancels reached a record";
}

TEST(NativeBuffers, EachBufferIsFreedOnce) {
  const size_t before = zv::jni::native_buffer_count();
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(24));
  ASSERT_NE(block, nullptr);
  const jlong value = zv::jni::register_native_buffer(block, 24);
  ASSERT_NE(value, 0);
  EXPECT_EQ(zv::jni::native_buffer_size(value), 24u);
  EXPECT_EQ(zv::jni::native_buffer_size(value + 1), 0u);
  EXPECT_EQ(zv::jni::native_buffer_count(), before + 1);
  EXPECT_FALSE(zv::jni::release_native_buffer(value + 8));
  EXPECT_TRUE(zv::jni::release_native_buffer(value));
  EXPECT_FALSE(zv::jni::release_native_buffer(value));
  EXPECT_FALSE(zv::jni::release_native_buffer(0));
  EXPECT_EQ(zv::jni::native_buffer_size(value), 0u);
  EXPECT_EQ(zv::jni::native_buffer_count(), before);
  EXPECT_EQ(zv::jni::register_native_buffer(nullptr, 4), 0);
}

}  // namespace
}  // namespace zv::test
