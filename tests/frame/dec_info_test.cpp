// Decode-info record: construction over every kind and its failures, the
// destructor's ownership rules (children, owned memory, owned blocks), the
// setters, and the pacing and stop behaviour of the check function.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "tests/oracle/jpeg_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::TempDir;

// These tests construct and destroy stream records without reading from them, so a callback that
// delivers nothing is enough.
int32_t stream_read(void*, void*, int32_t) { return 0; }

// One loop runs the same checks over five sources, so a field that one kind sets differently shows
// up under that kind's trace name. The values 32, 7 and 0x1000 are arbitrary but distinct, which
// would expose swapped arguments.
TEST(DecInfoCreate, EveryKindStartsCleanAndResetsTheErrorCode) {
  TempDir dir;
  std::string path = dir.write("img.bin", Bytes(32, 1));
  Bytes data(32, 2);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  struct Case {
    const char* name;
    uint32_t kind;  // ZORVIKIVO_IO_STREAM: made with the stream constructor
    void* source;
  } cases[] = {
      {"path", ZORVIKIVO_IO_PATH, path.data()},
      {"memory", ZORVIKIVO_IO_MEMORY, data.data()},
      {"caller FILE", ZORVIKIVO_IO_FILE, f},
      {"callbacks", ZORVIKIVO_IO_STREAM, &data},
      {"owned memory", ZORVIKIVO_IO_OWNED_MEMORY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code is made dirty first. Reading kZvErrorNone after construction then proves that the
    // constructor reset it, not that it happened to be clear.
    zv_set_error(kZvErrorBadData);
    // This buffer is allocated for its own case because the record takes it over: destroying the
    // record frees it, so the test must not.
    void* owned = c.kind == ZORVIKIVO_IO_OWNED_MEMORY ? malloc(32) : nullptr;
    // The callback kind needs its own constructor, because the plain one refuses it with
    // kZvErrorUnsupportedKind. The null skip and rewind callbacks are accepted.
    DecInfo* dec = c.kind == ZORVIKIVO_IO_STREAM
                       ? ZORVIKIVO_CreateDecInfoWithStream(c.source, 32, stream_read, nullptr,
                                                           nullptr, 7, 0x1000)
                       : ZORVIKIVO_CreateDecInfo(c.kind, owned ? owned : c.source, 32, 7, 0x1000);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(zv_get_error(), kZvErrorNone);
    ASSERT_NE(dec->source, nullptr);
    EXPECT_EQ(dec->source->kind, c.kind);
    EXPECT_EQ(dec->source->size, 32);
    EXPECT_EQ(dec->check_fn, &ZORVIKIVO_CheckFn);
    EXPECT_EQ(dec->output_format, 7);
    EXPECT_EQ(dec->options, 0x1000u);
    EXPECT_EQ(dec->family.result, kDecChildResultNone);
    EXPECT_EQ(dec->status.load(), kDecStatusRunning);
    EXPECT_EQ(dec->mode, 0);
    EXPECT_EQ(dec->family.parent, nullptr);
    EXPECT_EQ(dec->progress, nullptr);
    EXPECT_EQ(dec->quality, 0.0);
    for (DecInfo* child : dec->family.children) EXPECT_EQ(child, nullptr);
    // Dirtied again, because a successful destroy resets the code as well.
    zv_set_error(kZvErrorBadData);
    EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(dec), 1);  // frees the owned buffer too
    EXPECT_EQ(zv_get_error(), kZvErrorNone);
  }
  // The caller's stream is still open after its record was destroyed, so it is closed here, once.
  fclose(f);
}

// Construction allocates twice, first the record and then its source. Failing the second one is
// the case where a record already exists and has to be given back before null is returned.
TEST(DecInfoCreate, FailuresLeaveTheSourceLayerCodeOrFour) {
  Bytes data(8, 0);
  struct Case {
    const char* name;
    int fail_alloc;  // 0 none, n: the n-th allocation fails
    uint32_t kind;
    int32_t size;
    int32_t error;
  } cases[] = {
      {"record allocation", 1, ZORVIKIVO_IO_MEMORY, 8, kZvErrorOutOfMemory},
      {"source allocation", 2, ZORVIKIVO_IO_MEMORY, 8, kZvErrorOutOfMemory},
      {"empty memory", 0, ZORVIKIVO_IO_MEMORY, 0, kZvErrorEmptyMemory},
      {"stream kind through the plain constructor", 0, ZORVIKIVO_IO_STREAM, 8,
       kZvErrorUnsupportedKind},
      {"null caller stream", 0, ZORVIKIVO_IO_FILE, 8, kZvErrorCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Arms the allocator for the coming call. A value of 0 disarms it, so the three argument cases
    // fail for their own reason and not for lack of memory.
    zv::frame::os_fail_malloc_at(c.fail_alloc);
    // The stream kind gets null because a null FILE is what its case tests. The other cases get a
    // valid pointer, so the pointer cannot be what makes them fail.
    void* source = c.kind == ZORVIKIVO_IO_FILE ? nullptr : data.data();
    EXPECT_EQ(ZORVIKIVO_CreateDecInfo(c.kind, source, c.size, 0, 0), nullptr);
    EXPECT_EQ(zv_get_error(), c.error);
  }
  // The stream constructor has the same two allocation points, and both report out of memory. Its
  // null handle is not what gets refused here.
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    zv::frame::os_fail_malloc_at(n);
    EXPECT_EQ(ZORVIKIVO_CreateDecInfoWithStream(nullptr, 8, stream_read, nullptr, nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(zv_get_error(), kZvErrorOutOfMemory);
  }
  // The failure setting lives outside this test, so it is cleared before other tests allocate.
  zv::frame::os_fail_malloc_at(0);
}

TEST(DecInfoDestroy, NullRecordSetsOne) {
  zv_set_error(kZvErrorNone);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(nullptr), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
}

// The record gives its blocks back through the library's own wrappers, so blocks planted in it
// come from the matching allocator. Those that stay with the test go back through
// ZORVIKIVO_OsFree.
void* block(size_t n = 16) { return ZORVIKIVO_OsMalloc(n); }

// Fills the owning fields by hand, since construction leaves them empty, and destroys the record
// once. The proof is in the memory accounting: what the record owns must be gone, and what it
// borrows must still be there for the test to free.
TEST(DecInfoDestroy, ReleasesOwnedBlocksAndOnlyThoseBelowTheMidpointCount) {
  Bytes data(8, 0);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data.data(), 8, 0, 0);
  ASSERT_NE(dec, nullptr);
  dec->progress = static_cast<DecProgress*>(block(sizeof(DecProgress)));
  dec->region_map_block = static_cast<int32_t*>(block(sizeof(int32_t)));
  dec->job_list = block();
  dec->gif.table1 = block(1024);
  dec->gif.table2 = block(1024);
  dec->extra_block = block();
  dec->midpoints.count = 2;
  // Three slots are filled but the count says two. Slots 0 and 1 are released with the record,
  // while slot 2 lies beyond the count and stays with the test.
  for (int i = 0; i < 3; ++i) dec->midpoints.slots[i] = static_cast<KIVOJ_MidPoint*>(block());
  // Saved now, because the slot array goes away with the record.
  KIVOJ_MidPoint* beyond_count = dec->midpoints.slots[2];
  // Not owned: left for their owners.
  void* step = block();
  dec->step.decoder = step;
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(dec), 1);
  // Under the sanitizers a block freed twice or left behind fails the run.
  ZORVIKIVO_OsFree(beyond_count);
  ZORVIKIVO_OsFree(step);
  // A plain memory source is borrowed, and its bytes are neither freed nor changed.
  EXPECT_EQ(data, Bytes(8, 0));
}

// Three children sit in slots 5, 6 and 7 of one parent. Destroying the middle one must null slot 6
// and leave its neighbours as they were.
TEST(DecInfoDestroy, ChildClearsExactlyItsOwnSlot) {
  Bytes data(8, 0);
  DecInfo* parent = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data.data(), 8, 0, 0);
  ASSERT_NE(parent, nullptr);
  DecInfo* kids[3];
  for (int i = 0; i < 3; ++i) {
    kids[i] = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data.data(), 8, 0, 0);
    ASSERT_NE(kids[i], nullptr);
    // The link has to be made in both directions by hand, because construction leaves the parent
    // null. The child finds its entry in the parent's table through the parent pointer and its
    // slot number.
    kids[i]->family.parent = parent;
    kids[i]->family.slot = 5 + i;
    parent->family.children[5 + i] = kids[i];
  }
  parent->family.count = 3;
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(kids[1]), 1);
  // The whole table is walked, so a write to a wrong slot would be noticed as well as a missing
  // one.
  for (int s = 0; s < kDecMaxChildren; ++s) {
    SCOPED_TRACE(s);
    DecInfo* expected = s == 5 ? kids[0] : (s == 7 ? kids[2] : nullptr);
    EXPECT_EQ(parent->family.children[s], expected);
  }
  EXPECT_EQ(parent->family.count, 3);  // the count is the parent's business
  // A child's destructor writes into its parent's table, so the children go first and the parent
  // last.
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(kids[0]), 1);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(kids[2]), 1);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(parent), 1);
}

// Ownership of a kind-5 buffer depends on more than the kind. A record with a parent leaves the
// buffer alone, and so does a record that still holds a region map block.
TEST(DecInfoDestroy, OwnedMemoryGoesWithItsOwnerOnly) {
  // Child over the parent's kind-5 buffer: the child borrows, the parent frees.
  auto* owned = static_cast<uint8_t*>(malloc(64));
  memset(owned, 0x33, 64);
  DecInfo* parent = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_OWNED_MEMORY, owned, 64, 0, 0);
  // Both records have the same kind and the same pointer, so nothing in their sources tells owner
  // from borrower.
  DecInfo* child = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_OWNED_MEMORY, owned, 64, 0, 0);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  // The parent pointer is what marks the child as a borrower. Without it both destructors would
  // free the same 64 bytes.
  child->family.parent = parent;
  parent->family.children[0] = child;
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(child), 1);
  EXPECT_EQ(owned[63], 0x33);  // still alive (ASan would flag a read after free)
  EXPECT_EQ(parent->source->source, owned);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(parent), 1);  // LeakSanitizer checks the release

  // While a region map is kept the buffer is not released by the record.
  auto* kept = static_cast<uint8_t*>(malloc(64));
  DecInfo* region = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_OWNED_MEMORY, kept, 64, 0, 0);
  ASSERT_NE(region, nullptr);
  // A non-null map block is enough to keep the buffer. The block itself is released with the
  // record.
  region->region_map_block = static_cast<int32_t*>(block(sizeof(int32_t)));
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(region), 1);
  // The write shows that the buffer outlived the record. Releasing it is then up to the test.
  kept[0] = 1;
  free(kept);
}

// A plain memory record borrows its buffer, so a caller who wants to hand the buffer over needs
// this separate call. It returns 1 when it released something and 0 for a null record, another
// kind of source or a buffer already gone.
TEST(DecInfoInputBuffer, ReleasesOnlyAHandedOverMemoryBuffer) {
  TempDir dir;
  std::string path = dir.write("img.bin", Bytes(8, 0));
  void* handed = malloc(16);
  DecInfo* mem = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, handed, 16, 0, 0);
  DecInfo* file = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, path.data(), 0, 0, 0);
  ASSERT_NE(mem, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ZORVIKIVO_DestroyInputBuffer(nullptr), 0);
  EXPECT_EQ(ZORVIKIVO_DestroyInputBuffer(file), 0);
  EXPECT_EQ(ZORVIKIVO_DestroyInputBuffer(mem), 1);
  // The pointer is nulled on release. That is how the second call knows there is nothing left to
  // free, and the record can still be destroyed afterwards.
  EXPECT_EQ(mem->source->source, nullptr);
  EXPECT_EQ(ZORVIKIVO_DestroyInputBuffer(mem), 0);  // already released
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(mem), 1);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(file), 1);
}

TEST(DecInfoSetters, OptionReplacesAndModeClamps) {
  Bytes data(8, 0);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data.data(), 8, 0, 0x10000);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(ZORVIKIVO_SetDecOption(dec, kDecOptRegionInstance | kDecOptRotate90), 1);
  EXPECT_EQ(dec->options, 0x30004u);
  // Modes are clamped into 0 to 4: -3 is stored as 0, and 5, the first value above the range, as
  // 4. The two INT32 limits check that the comparison holds at the extremes.
  struct Case {
    int32_t mode, stored;
  } cases[] = {{-3, 0}, {9, 4}, {0, 0}, {2, 2}, {4, 4}, {5, 4}, {INT32_MIN, 0}, {INT32_MAX, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clamping counts as success. The setter returns 0 for a null record, not for a mode out of
    // range.
    EXPECT_EQ(ZORVIKIVO_SetDecMode(dec, c.mode), 1);
    EXPECT_EQ(dec->mode, c.stored);
  }
  EXPECT_EQ(ZORVIKIVO_SetDecOption(nullptr, 1), 0);
  EXPECT_EQ(ZORVIKIVO_SetDecMode(nullptr, 1), 0);
  EXPECT_EQ(ZORVIKIVO_DestroyDecInfo(dec), 1);
}

// Records the percentages it is given and replies with a fixed answer, which the tests may change
// between calls.
struct ProgressLog {
  std::vector<int32_t> percents;
  // What the callback returns: 1 lets decoding go on, 0 asks it to stop.
  int32_t answer = 1;
  // Static, so that it fits a plain function pointer. The log it writes to comes back through the
  // user value that attach() stored.
  static int32_t report(void* user, int32_t percent) {
    auto* log = static_cast<ProgressLog*>(user);
    log->percents.push_back(percent);
    return log->answer;
  }
};

// The pacing counter belongs to the process and not to the record, so the fixture resets it on
// both sides of a test. Otherwise the call on which the first report falls would depend on the
// tests run before.
class DecInfoCheckFn : public ::testing::Test {
 protected:
  void SetUp() override {
    zv::frame::check_fn_reset_counter();
    dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, data_.data(), 8, 0, 0);
    ASSERT_NE(dec_, nullptr);
    // With 200 output rows the percentage is half the row number, which keeps the expected values
    // easy to check.
    dec_->output_height = 200;
  }
  void TearDown() override {
    // The progress block from attach() is owned by the record and is released here with it.
    ZORVIKIVO_DestroyDecInfo(dec_);
    zv::frame::check_fn_reset_counter();
  }
  // Passing false leaves the callback null while the progress record exists. The check function
  // treats that differently from having no progress record at all.
  void attach(ProgressLog* log, bool with_callback = true) {
    dec_->progress = static_cast<DecProgress*>(ZORVIKIVO_OsMalloc(sizeof(DecProgress)));
    dec_->progress->user_value = log;
    dec_->progress->callback = with_callback ? ProgressLog::report : nullptr;
  }
  Bytes data_ = Bytes(8, 0);
  DecInfo* dec_ = nullptr;
};

TEST_F(DecInfoCheckFn, ReportsOnEveryThirdCallFromTheFourth) {
  // Without a progress record the counter does not move.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, i), kCheckGoOn);
  ProgressLog log;
  attach(&log);
  std::vector<int> reported_calls;
  // Calls 1 to 3 are silent, call 4 reports, and then every third one does. Had the ten calls
  // before attach() been counted, call 3 would have been the thirteenth and would have reported.
  for (int call = 1; call <= 10; ++call) {
    // A grown log is the sign that this call reported, since the return value is the same either
    // way.
    size_t before = log.percents.size();
    EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, call * 10), kCheckGoOn);
    if (log.percents.size() != before) reported_calls.push_back(call);
  }
  EXPECT_EQ(reported_calls, (std::vector<int>{4, 7, 10}));
  // rows x 100 / output height: 40, 70 and 100 rows of 200.
  EXPECT_EQ(log.percents, (std::vector<int32_t>{20, 35, 50}));
}

// A refused report does not restart the counter, so the next call is again a report point. The
// stop answer is therefore repeated until the callback agrees to go on.
TEST_F(DecInfoCheckFn, StopAtTheFirstReportKeepsReporting) {
  ProgressLog log;
  log.answer = 0;
  attach(&log);
  for (int call = 1; call <= 3; ++call) EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 50), kCheckGoOn);
  EXPECT_TRUE(log.percents.empty());
  // The fourth call reports 50 x 100 / 200 = 25 and passes the callback's 0 on as a stop.
  EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 50), kCheckStop);
  EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 100), kCheckStop);  // the counter stayed at the report
  EXPECT_EQ(log.percents, (std::vector<int32_t>{25, 50}));
  log.answer = 1;
  // Still at the report point, so the callback is asked a third time. Its 1 restarts the pacing,
  // and the call after it is silent.
  EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 100), kCheckGoOn);
  EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 100), kCheckGoOn);  // counter restarted: no report
  EXPECT_EQ(log.percents.size(), 3u);
}

TEST_F(DecInfoCheckFn, NoCallbackStillPacesAndZeroHeightGivesZero) {
  ProgressLog log;
  attach(&log, /*with_callback=*/false);
  for (int call = 1; call <= 6; ++call) EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 5), kCheckGoOn);
  // Six calls went by (the 4th passed a report point): the next report is the 7th.
  dec_->progress->callback = ProgressLog::report;
  // A height of 0 cannot serve as a divisor. The report is still made, with 0 percent.
  dec_->output_height = 0;
  EXPECT_EQ(ZORVIKIVO_CheckFn(dec_, 5), kCheckGoOn);
  EXPECT_EQ(log.percents, (std::vector<int32_t>{0}));
  // The zoom check never reports or stops.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ZORVIKIVO_ZoomCheckFn(dec_, i), kCheckGoOn);
  // Still the one report from the seventh call, although the zoom check was called eight times
  // with the callback in place.
  EXPECT_EQ(log.percents.size(), 1u);
}

}  // namespace
