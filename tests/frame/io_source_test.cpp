// Input sources: seek and read for every kind through one script, the
// kind-specific edges (memory clamping, callback calls, caller streams,
// measured paths), the open errors and the release of what a source owns.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "tests/oracle/jpeg_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::TempDir;

// Byte i holds 0xA0 + i, so a wrong byte tells which offset it came from: 0xA7 is byte 7. Values
// are distinct for up to 256 bytes.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
  return b;
}

// The directory's own entries and descriptor are counted too, so the number is meaningful when
// compared with another one taken the same way.
int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A callback stream over a byte vector that records every call.
struct CountingStream {
  Bytes data;
  int32_t pos = 0;
  int reads = 0, skips = 0, rewinds = 0;
  // The count passed to the latest read or skip; rewind leaves it alone. It lets a test see the
  // request as the source made it, before the stream shortens it.
  int32_t last_count = 0;

  static int32_t read(void* h, void* dst, int32_t count) {
    auto* s = static_cast<CountingStream*>(h);
    ++s->reads;
    s->last_count = count;
    // A request beyond the end is cut to what is left, and at the end the answer is 0.
    int32_t left = static_cast<int32_t>(s->data.size()) - s->pos;
    int32_t n = count < left ? count : left;
    if (n <= 0) return 0;
    memcpy(dst, s->data.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
  }
  static int32_t skip(void* h, void* buffer, int32_t count) {
    auto* s = static_cast<CountingStream*>(h);
    // Skip and rewind share the read signature, but a source must pass them no buffer.
    EXPECT_EQ(buffer, nullptr);
    ++s->skips;
    s->last_count = count;
    // The sum is made in 64 bits so that a large count cannot overflow. The result is held between
    // 0 and the size: from position 6, or from 0 after a rewind, a skip of 25 ends at 10.
    int64_t p = static_cast<int64_t>(s->pos) + count;
    int64_t size = static_cast<int64_t>(s->data.size());
    s->pos = static_cast<int32_t>(p < 0 ? 0 : (p > size ? size : p));
    return s->pos;
  }
  static int32_t rewind(void* h, void* buffer, int32_t count) {
    auto* s = static_cast<CountingStream*>(h);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0);
    ++s->rewinds;
    s->pos = 0;
    return 0;
  }
  int calls() const { return reads + skips + rewinds; }
};

// One source of each kind over the same ten bytes.
struct AnySource {
  const char* name;
  IoSource* io = nullptr;
  // Opened by the fixture and closed by it after the source is gone, because closing a source
  // leaves a caller's stream open.
  FILE* caller_file = nullptr;
  CountingStream stream;
  // Null except for the owned memory kind, where the fixture keeps the pointer in order to free
  // it.
  void* owned = nullptr;
};

// Opens the five kinds over identical bytes, so that one script can demand the same results from
// each. The memory kinds use buffers of the fixture and the file kinds share one file.
class IoEveryKind : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.write("ten.bin", data_);
    // Sized once and never grown. The callback source keeps a pointer to kinds_[3].stream, which
    // would dangle if the vector moved its elements.
    kinds_.resize(5);
    kinds_[0].name = "path";
    // Size 0 makes the source measure the file; the script then expects 10 as for the other kinds.
    kinds_[0].io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, const_cast<char*>(path_.c_str()), 0);
    kinds_[1].name = "memory";
    kinds_[1].io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, data_.data(), 10);
    kinds_[2].name = "caller FILE";
    kinds_[2].caller_file = fopen(path_.c_str(), "rb");
    kinds_[2].io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_FILE, kinds_[2].caller_file, 10);
    kinds_[3].name = "callbacks";
    kinds_[3].stream.data = data_;
    // The stream's bytes are set before it is opened, and the three callbacks find it again
    // through the handle pointer.
    kinds_[3].io = ZORVIKIVO_Open_Stream(&kinds_[3].stream, CountingStream::read,
                                         CountingStream::skip, CountingStream::rewind, 10);
    kinds_[4].name = "owned memory";
    kinds_[4].owned = malloc(10);
    memcpy(kinds_[4].owned, data_.data(), 10);
    kinds_[4].io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_OWNED_MEMORY, kinds_[4].owned, 10);
    for (AnySource& k : kinds_) ASSERT_NE(k.io, nullptr) << k.name;
  }
  void TearDown() override {
    // The source is closed before its stream or memory is released, so it never refers to
    // something already gone. SetUp may have stopped early, hence the null checks.
    for (AnySource& k : kinds_) {
      if (k.io != nullptr) {
        EXPECT_EQ(ZORVIKIVO_Close_IO(k.io), 1) << k.name;
      }
      if (k.caller_file != nullptr) fclose(k.caller_file);
      // Closing a source does not free even memory of the owned kind; that is left to whoever
      // holds the source. For the other kinds the pointer is null and free() does nothing.
      free(k.owned);
    }
  }

  TempDir dir_;
  Bytes data_ = pattern(10);
  std::string path_;
  std::vector<AnySource> kinds_;
};

// Runs seeks and reads in one fixed order, each starting where the last one ended. For example,
// the first read leaves position 3, the seek goes to 6, two bytes lead to 8, and a seek of -5
// returns to 3.
TEST_F(IoEveryKind, SameScriptSameBytes) {
  enum Op { kSeek, kRead, kRead2 };
  struct Step {
    Op op;
    int32_t arg;     // offset or count
    int32_t whence;
    int32_t result;  // seek position or bytes delivered
    // Not used by seeks, nor by the read at the end of the data that delivers nothing.
    int32_t first;   // index of the first byte delivered
  } script[] = {
      {kRead, 3, 0, 3, 0},        {kSeek, 6, kIoSeekSet, 6, 0}, {kRead, 2, 0, 2, 6},
      {kSeek, -5, kIoSeekCur, 3, 0}, {kRead2, 4, 0, 4, 3},      {kSeek, -3, kIoSeekEnd, 7, 0},
      {kRead, 5, 0, 3, 7},        {kRead, 4, 0, 0, 0},          {kSeek, 0, kIoSeekSet, 0, 0},
      {kRead2, 10, 0, 10, 0},
  };
  for (AnySource& k : kinds_) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.io->size, 10);
    EXPECT_EQ(k.io->position, 0);
    // The chunk size starts at the same default whatever the kind.
    EXPECT_EQ(k.io->chunk_size, kIoChunkSize);
    int index = 0;
    for (const Step& s : script) {
      SCOPED_TRACE("step " + std::to_string(index++));
      if (s.op == kSeek) {
        EXPECT_EQ(ZORVIKIVO_Seek_IO(k.io, s.arg, s.whence), s.result);
        EXPECT_EQ(k.io->position, s.result);
        continue;
      }
      uint8_t buf[16];
      memset(buf, 0, sizeof(buf));
      uint8_t* p = buf;
      // Remembered so that the advance can be checked against the bytes delivered, and so that the
      // zero-copy pointer can be compared with the start of the read.
      const int32_t before = k.io->position;
      const int32_t n = s.op == kRead ? ZORVIKIVO_Read_IO(k.io, buf, s.arg)
                                      : ZORVIKIVO_Read_IO2(k.io, &p, s.arg);
      // ASSERT, because the byte comparison below runs up to n and would mean little with a wrong
      // count.
      ASSERT_EQ(n, s.result);
      EXPECT_EQ(k.io->position, before + n);
      if (s.op == kRead2 && io_is_memory_kind(k.io->kind)) {
        // Zero copy: the pointer lands inside the source memory, nothing is copied.
        EXPECT_EQ(p, static_cast<uint8_t*>(k.io->source) + before);
        EXPECT_EQ(buf[0], 0);
      } else {
        // Kinds without memory behind them fill the caller's buffer and leave the pointer as it
        // was.
        EXPECT_EQ(p, buf);
      }
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], data_[s.first + i]) << "byte " << i;
    }
  }
}

// Past the end a position is clamped to the size, while before the start it is refused with -1 and
// stays put. A seek from the end also refuses positive offsets, although a clamp would be possible
// there.
TEST(IoMemory, SeekClampsAtTheSizeAndRefusesBeforeTheStart) {
  Bytes data = pattern(10);
  IoSource* io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, data.data(), 10);
  ASSERT_NE(io, nullptr);
  struct Case {
    const char* name;
    // The offset cases at the INT32 limits need a wider sum: 4 + INT32_MAX does not fit in 32
    // bits, yet it has to clamp to 10.
    int32_t start, offset, whence, result, position_after;
  } cases[] = {
      {"set beyond the end clamps", 0, 20, kIoSeekSet, 10, 10},
      {"set at the end", 4, 10, kIoSeekSet, 10, 10},
      {"set negative refused", 4, -1, kIoSeekSet, -1, 4},
      {"cur beyond the end clamps", 4, 100, kIoSeekCur, 10, 10},
      {"cur before the start refused", 4, -5, kIoSeekCur, -1, 4},
      {"cur back to the start", 4, -4, kIoSeekCur, 0, 0},
      {"end positive refused", 4, 1, kIoSeekEnd, -1, 4},
      {"end minus three", 4, -3, kIoSeekEnd, 7, 7},
      {"end before the start refused", 4, -11, kIoSeekEnd, -1, 4},
      {"end extreme offset refused", 4, INT32_MIN, kIoSeekEnd, -1, 4},
      {"cur extreme offset refused", 4, INT32_MIN, kIoSeekCur, -1, 4},
      {"cur extreme forward clamps", 4, INT32_MAX, kIoSeekCur, 10, 10},
      {"unknown whence keeps the position", 4, 3, 7, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position is set directly, so that no case depends on the one before.
    io->position = c.start;
    EXPECT_EQ(ZORVIKIVO_Seek_IO(io, c.offset, c.whence), c.result);
    EXPECT_EQ(io->position, c.position_after);
  }
  // At the end a read delivers nothing and leaves the pointer alone.
  io->position = 10;
  uint8_t buf[4] = {};
  uint8_t* p = buf;
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, 4), 0);
  EXPECT_EQ(ZORVIKIVO_Read_IO2(io, &p, 4), 0);
  EXPECT_EQ(p, buf);
  EXPECT_EQ(io->position, 10);
  // Two bytes are left here, so the zero and negative counts themselves are what make the reads
  // deliver nothing.
  io->position = 8;
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, 0), 0);
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, -4), 0);
  EXPECT_EQ(io->position, 8);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
  EXPECT_EQ(data, pattern(10));  // the memory is never written
}

// A callback source cannot set a position directly. It builds absolute seeks from a rewind and a
// skip, and relative ones from a skip alone. The table checks which callbacks run, with what
// count, and which position is recorded.
TEST(IoCallbacks, SeekRewindsAndSkipsThroughTheCallbacks) {
  struct Case {
    const char* name;
    // Without a rewind callback a seek from the start cannot be done: it returns 0 and the
    // recorded position stays at 6.
    bool with_rewind;
    int32_t start, offset, whence, result, position_after;
    // A refused seek must not touch the stream, so its cases expect no calls at all.
    int rewinds, skips;
    // A seek from the end is turned into a relative skip: size 10 with offset -2 is 8, and from
    // position 3 that is a skip of 5.
    int32_t skip_count;  // count handed to skip
  } cases[] = {
      {"set without rewind does nothing", false, 6, 5, kIoSeekSet, 0, 6, 0, 0, 0},
      {"set negative refused", true, 6, -1, kIoSeekSet, -1, 6, 0, 0, 0},
      {"set zero only rewinds", true, 6, 0, kIoSeekSet, 0, 0, 1, 0, 0},
      {"set rewinds then skips", true, 6, 4, kIoSeekSet, 4, 4, 1, 1, 4},
      {"set takes skip's result", true, 6, 25, kIoSeekSet, 10, 10, 1, 1, 25},
      {"cur ignores skip's result", true, 8, 5, kIoSeekCur, 13, 13, 0, 1, 5},
      {"cur backwards", true, 8, -3, kIoSeekCur, 5, 5, 0, 1, -3},
      {"end skips the difference", true, 3, -2, kIoSeekEnd, 8, 8, 0, 1, 5},
      {"end positive refused", true, 3, 1, kIoSeekEnd, -1, 3, 0, 0, 0},
      {"unknown whence", true, 3, 1, 5, 3, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingStream s;
    s.data = pattern(10);
    // The stream and the source each keep a position, so both have to be put at the starting
    // point.
    s.pos = c.start;
    IoSource* io = ZORVIKIVO_Open_Stream(&s, CountingStream::read, CountingStream::skip,
                                         c.with_rewind ? CountingStream::rewind : nullptr, 10);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->kind, uint32_t{ZORVIKIVO_IO_STREAM});
    EXPECT_EQ(io->source, &s);
    io->position = c.start;
    // The two kinds of seek trust different numbers. From the start, skip's own result is
    // recorded, so 25 becomes 10. From the current position the sum is recorded, so 8 + 5 gives 13
    // although the stream stopped at 10.
    EXPECT_EQ(ZORVIKIVO_Seek_IO(io, c.offset, c.whence), c.result);
    EXPECT_EQ(io->position, c.position_after);
    EXPECT_EQ(s.rewinds, c.rewinds);
    EXPECT_EQ(s.skips, c.skips);
    EXPECT_EQ(s.reads, 0);
    if (c.skips > 0) {
      EXPECT_EQ(s.last_count, c.skip_count);
    }
    EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
  }
}

// The source adds no limit of its own: the full count goes to the callback, and whatever it
// returns is added to the position.
TEST(IoCallbacks, ReadAddsTheCallbackResultUnchanged) {
  CountingStream s;
  s.data = pattern(10);
  IoSource* io = ZORVIKIVO_Open_Stream(&s, CountingStream::read, CountingStream::skip,
                                       CountingStream::rewind, 0);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->size, 0);  // any size is taken, 0 included
  uint8_t buf[16];
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, 16), 10);
  EXPECT_EQ(s.last_count, 16);
  EXPECT_EQ(io->position, 10);
  // At the end the callback is still asked, as the read count of 2 shows. The source does not
  // remember that the data ran out.
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, 16), 0);
  EXPECT_EQ(s.reads, 2);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
  EXPECT_EQ(s.calls(), 2);  // closing calls nothing
}

// A caller's stream keeps its own file position, which the source's position need not match. What
// happens to the stream on opening depends on the size given.
TEST(IoCallerFile, StartOffsetIsRecordedNotApplied) {
  TempDir dir;
  const Bytes data = pattern(10);
  const std::string path = dir.write("ten.bin", data);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t b = 0;

  // A given size leaves the stream where the caller had it; position says 0.
  fseek(f, 4, SEEK_SET);
  IoSource* io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_FILE, f, 6);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->start_offset, 4);
  EXPECT_EQ(io->size, 6);
  EXPECT_EQ(io->position, 0);
  EXPECT_EQ(io->file, f);
  // The recorded position is 0, but the stream was left at offset 4, so the first byte delivered
  // is byte 4.
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, &b, 1), 1);
  EXPECT_EQ(b, data[4]);
  // Seeks use the stream's absolute offsets.
  EXPECT_EQ(ZORVIKIVO_Seek_IO(io, 2, kIoSeekSet), 2);
  EXPECT_EQ(ZORVIKIVO_Read_IO(io, &b, 1), 1);
  // Byte 2 and not byte 6: the recorded start offset is not added to a seek.
  EXPECT_EQ(b, data[2]);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);

  // Size 0 rewinds the stream to its start and stays 0.
  fseek(f, 7, SEEK_SET);
  io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_FILE, f, 0);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->start_offset, 7);
  EXPECT_EQ(io->size, 0);
  // The start offset was noted as 7 before the stream was moved back to 0.
  EXPECT_EQ(ftell(f), 0);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);

  // Closing the source left the caller's stream open.
  EXPECT_EQ(fread(&b, 1, 1, f), 1u);
  // The stream was rewound by the last open and not read since, so this is the first byte.
  EXPECT_EQ(b, data[0]);
  fclose(f);
}

// A given size is believed without a check, so 1000 is stored for a file of ten bytes. With size 0
// the file is measured, and reading still begins at its start.
TEST(IoPath, MeasuresOnlyWhenNoSizeIsGivenAndOwnsItsCopy) {
  TempDir dir;
  std::string path = dir.write("ten.bin", pattern(10));
  IoSource* measured = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, path.data(), 0);
  IoSource* given = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, path.data(), 1000);
  ASSERT_NE(measured, nullptr);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(measured->size, 10);
  EXPECT_EQ(measured->position, 0);
  EXPECT_EQ(given->size, 1000);
  EXPECT_EQ(given->position, 0);
  // The caller's pointer is stored as it is, next to a separate copy of the text. The copy is what
  // remains valid when the caller changes the string.
  EXPECT_EQ(measured->source, path.data());
  ASSERT_NE(measured->path_copy, nullptr);
  EXPECT_NE(measured->path_copy, path.data());
  path.assign(path.size(), 'x');  // the copy does not depend on the caller's text
  EXPECT_EQ(std::string(measured->path_copy), dir.path() + "/ten.bin");
  // Reading stops at the file's end whatever size was given.
  uint8_t buf[32];
  EXPECT_EQ(ZORVIKIVO_Read_IO(given, buf, 32), 10);
  EXPECT_EQ(ZORVIKIVO_Close_IO(measured), 1);
  EXPECT_EQ(ZORVIKIVO_Close_IO(given), 1);
}

// Three refusals are told apart: a kind this call does not handle, memory of size 0, and something
// that cannot be opened. A directory counts as the last, as does a null path or stream.
TEST(IoOpen, ErrorCodes) {
  TempDir dir;
  std::string folder = dir.path();
  std::string missing = dir.path() + "/missing";
  Bytes data = pattern(4);
  struct Case {
    const char* name;
    // Unsigned, so the huge kind stays above the known range and is not taken for a negative
    // number.
    uint32_t kind;
    void* source;
    int32_t size;
    int32_t error;
  } cases[] = {
      {"kind 3", ZORVIKIVO_IO_NONE, data.data(), 4, kZvErrorUnsupportedKind},
      {"kind 4 needs Open_Stream", ZORVIKIVO_IO_STREAM, data.data(), 4,
       kZvErrorUnsupportedKind},
      {"kind 6", 6, data.data(), 4, kZvErrorUnsupportedKind},
      {"kind far above", 0x80000000u, data.data(), 4, kZvErrorUnsupportedKind},
      {"empty memory", ZORVIKIVO_IO_MEMORY, data.data(), 0, kZvErrorEmptyMemory},
      {"empty owned memory", ZORVIKIVO_IO_OWNED_MEMORY, data.data(), 0, kZvErrorEmptyMemory},
      {"directory path", ZORVIKIVO_IO_PATH, folder.data(), 0, kZvErrorCannotOpen},
      {"missing path", ZORVIKIVO_IO_PATH, missing.data(), 0, kZvErrorCannotOpen},
      {"null path", ZORVIKIVO_IO_PATH, nullptr, 0, kZvErrorCannotOpen},
      {"null caller stream", ZORVIKIVO_IO_FILE, nullptr, 0, kZvErrorCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, since several neighbouring cases expect the same code and a
    // leftover would pass for a new one.
    zv_set_error(kZvErrorNone);
    EXPECT_EQ(ZORVIKIVO_Open_IO(c.kind, c.source, c.size), nullptr);
    EXPECT_EQ(zv_get_error(), c.error);
    // The exported variable and the accessor must show the same value.
    EXPECT_EQ(gZORVIKIVO_Error, c.error);
  }
  // Success leaves the code as it was.
  zv_set_error(kZvErrorBadData);
  IoSource* io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, data.data(), 4);
  ASSERT_NE(io, nullptr);
  // Unlike creating a decode record, opening a source does not reset the code, so an earlier error
  // is still there.
  EXPECT_EQ(zv_get_error(), kZvErrorBadData);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
}

// Opening a path allocates the record first and the path copy second. The two failures report
// differently, so each is armed by its position in that order.
TEST(IoOpen, AllocationFailures) {
  TempDir dir;
  std::string path = dir.write("ten.bin", pattern(10));
  Bytes data = pattern(4);
  const int fds = open_fd_count();

  // The record itself: error 4.
  for (int kind : {ZORVIKIVO_IO_PATH, ZORVIKIVO_IO_MEMORY, ZORVIKIVO_IO_STREAM}) {
    SCOPED_TRACE(kind);
    zv_set_error(kZvErrorNone);
    // Armed again for each kind, so that the coming open meets the failure at its first
    // allocation.
    zv::frame::os_fail_malloc_at(1);
    // The null handle and callbacks do not matter here, as the result is still out of memory.
    IoSource* io = kind == ZORVIKIVO_IO_STREAM
                       ? ZORVIKIVO_Open_Stream(nullptr, nullptr, nullptr, nullptr, 4)
                       : ZORVIKIVO_Open_IO(static_cast<uint32_t>(kind),
                                           kind == ZORVIKIVO_IO_PATH
                                               ? static_cast<void*>(path.data())
                                               : data.data(),
                                           4);
    EXPECT_EQ(io, nullptr);
    EXPECT_EQ(zv_get_error(), kZvErrorOutOfMemory);
  }
  // The path copy: null, code untouched, the opened file closed again.
  zv_set_error(kZvErrorNone);
  // Lets the record through and fails the path copy.
  zv::frame::os_fail_malloc_at(2);
  EXPECT_EQ(ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, path.data(), 0), nullptr);
  EXPECT_EQ(zv_get_error(), kZvErrorNone);
  zv::frame::os_fail_malloc_at(0);
  // Compared with the count from the start of the test, so a file left open by any of the failed
  // attempts would show.
  EXPECT_EQ(open_fd_count(), fds);

  // With the failure disarmed the same path opens and holds one descriptor until it is closed.
  IoSource* io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, path.data(), 0);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(open_fd_count(), fds + 1);
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
  EXPECT_EQ(open_fd_count(), fds);
}

// Each operation chooses its path by the source's kind, so a value none of them knows must give a
// failure and change nothing.
TEST(IoKinds, UnrecognisedKindIsRefusedAndNotReleased) {
  Bytes data = pattern(4);
  IoSource* io = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, data.data(), 4);
  ASSERT_NE(io, nullptr);
  uint8_t buf[4];
  uint8_t* p = buf;
  for (uint32_t kind : {uint32_t{ZORVIKIVO_IO_NONE}, 9u}) {
    SCOPED_TRACE(kind);
    // Opening refuses these kinds, so an existing source is altered to carry them.
    io->kind = kind;
    EXPECT_EQ(ZORVIKIVO_Seek_IO(io, 0, kIoSeekSet), kIoFailed);
    EXPECT_EQ(ZORVIKIVO_Read_IO(io, buf, 4), kIoFailed);
    EXPECT_EQ(ZORVIKIVO_Read_IO2(io, &p, 4), kIoFailed);
    // A refused close returns 0 and keeps the record, which is why it can be read and used again
    // in the next round.
    EXPECT_EQ(ZORVIKIVO_Close_IO(io), 0);
    EXPECT_EQ(io->position, 0);
  }
  // The real kind is restored so that the close is accepted and the record is released.
  io->kind = ZORVIKIVO_IO_MEMORY;
  EXPECT_EQ(ZORVIKIVO_Close_IO(io), 1);
}

}  // namespace
