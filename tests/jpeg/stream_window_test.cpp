// Stream window refills over every source kind, and the aligned blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/io_source.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/stream_window.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::TempDir;
using namespace zv::jpeg;

Bytes pattern_bytes(size_t n) {
  Bytes bytes(n);
  uint32_t x = 0x12345678;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// A callback stream over a byte vector that delivers at most `piece` bytes per read.
struct CallbackInput {
  const Bytes* data = nullptr;
  size_t position = 0;
  int32_t piece = 1 << 30;

  static int32_t read(void* handle, void* buffer, int32_t count) {
    auto* self = static_cast<CallbackInput*>(handle);
    const size_t left = self->data->size() - self->position;
    size_t n = static_cast<size_t>(count < self->piece ? count : self->piece);
    if (n > left) n = left;
    std::memcpy(buffer, self->data->data() + self->position, n);
    self->position += n;
    return static_cast<int32_t>(n);
  }
  static int32_t skip(void* handle, void*, int32_t count) {
    auto* self = static_cast<CallbackInput*>(handle);
    self->position += static_cast<size_t>(count);
    return static_cast<int32_t>(self->position);
  }
  static int32_t rewind(void* handle, void*, int32_t) {
    static_cast<CallbackInput*>(handle)->position = 0;
    return 0;
  }
};

enum class Kind { kMemory, kFile, kPath, kCallback };

// One source of each kind over the same bytes.
class SourceFixture {
 public:
  SourceFixture(Kind kind, const Bytes& data) : data_(data) {
    const int32_t size = static_cast<int32_t>(data.size());
    switch (kind) {
      case Kind::kMemory:
        source_ = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(data.data()), size);
        break;
      case Kind::kPath:
        path_ = dir_.write("input.bin", data);
        source_ = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_PATH, const_cast<char*>(path_.c_str()), 0);
        break;
      case Kind::kFile:
        path_ = dir_.write("input.bin", data);
        file_ = std::fopen(path_.c_str(), "rb");
        source_ = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_FILE, file_, size);
        break;
      case Kind::kCallback:
        callback_.data = &data_;
        callback_.piece = 5000;  // short reads
        source_ = ZORVIKIVO_Open_Stream(&callback_, CallbackInput::read, CallbackInput::skip,
                                        CallbackInput::rewind, size);
        break;
    }
    block_ = KIVOJ_AllocateStreamBuffer(source_);
    KIVOJ_SetupStreamWindow(&window_, source_, block_);
  }
  ~SourceFixture() {
    KIVOJ_ReleaseStreamBuffer(source_, block_);
    ZORVIKIVO_Close_IO(source_);
    if (file_ != nullptr) std::fclose(file_);
  }
  KIVOJ_StreamWindow* window() { return &window_; }
  IoSource* source() { return source_; }
  uint8_t* block() { return block_; }

 private:
  const Bytes& data_;
  TempDir dir_;
  std::string path_;
  FILE* file_ = nullptr;
  CallbackInput callback_;
  IoSource* source_ = nullptr;
  uint8_t* block_ = nullptr;
  KIVOJ_StreamWindow window_{};
};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kMemory: return "memory";
    case Kind::kFile: return "FILE";
    case Kind::kPath: return "path";
    default: return "callbacks";
  }
}

TEST(StreamWindow, RefillsDeliverExactlyTheSourceBytes) {
  const Bytes data = pattern_bytes(70001);
  // Request sizes and how much of each request is consumed; covers refills of
  // an empty window, of a part-read window and requests that cannot be met.
  const int32_t needs[] = {1, 17, 4000, 16000, 333, 16384, 2, 9000};
  for (Kind kind : {Kind::kMemory, Kind::kFile, Kind::kPath, Kind::kCallback}) {
    SCOPED_TRACE(kind_name(kind));
    SourceFixture fixture(kind, data);
    KIVOJ_StreamWindow* w = fixture.window();
    ASSERT_NE(w->buffer, nullptr);
    EXPECT_EQ(w->length, static_cast<int32_t>(data.size()));
    size_t delivered = 0;
    for (int step = 0; delivered < data.size(); ++step) {
      const int32_t need = needs[step % 8];
      int rc = KIVOJ_CheckBuffer(w, need);
      while (rc == kWindowRefilled && w->available < need) rc = KIVOJ_CheckBuffer(w, need);
      if (w->available == 0) {
        ASSERT_EQ(rc, kWindowDry);
        break;
      }
      if (rc == kWindowDry && w->available < need) {
        // Only the end of the input or the window size may leave a request short.
        ASSERT_TRUE(w->consumed == w->length || w->available + need > kStreamWindowSize)
            << "short at " << delivered;
      }
      ASSERT_LE(w->read_index + w->available, kStreamWindowSize);
      const int32_t take = (need < w->available ? need : w->available) / 2 + 1;
      for (int32_t i = 0; i < take; ++i) {
        ASSERT_EQ(w->buffer[w->read_index], data[delivered]) << "byte " << delivered;
        ++w->read_index;
        --w->available;
        ++delivered;
      }
      if (kind == Kind::kMemory) {
        // Memory input is read in place.
        ASSERT_GE(w->buffer, data.data());
        ASSERT_LE(w->buffer + w->read_index + w->available, data.data() + data.size());
      }
      ASSERT_EQ(static_cast<size_t>(w->consumed), delivered + w->available);
    }
    EXPECT_EQ(delivered, data.size());
    EXPECT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowDry);
  }
}

TEST(StreamWindow, EnoughBytesChangeNothing) {
  const Bytes data = pattern_bytes(100);
  SourceFixture fixture(Kind::kFile, data);
  KIVOJ_StreamWindow* w = fixture.window();
  ASSERT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowRefilled);
  w->read_index = 90;
  w->available = 10;
  const KIVOJ_StreamWindow before = *w;
  EXPECT_EQ(KIVOJ_CheckBuffer(w, 10), kWindowEnough);
  EXPECT_EQ(std::memcmp(&before, w, sizeof(before)), 0);
  // No request with bytes left may grow the window past its 16384 bytes.
  EXPECT_EQ(KIVOJ_CheckBuffer(w, kStreamWindowSize + 1), kWindowDry);
}

// At the end of the input a refill adds nothing; the window must still point
// at the unread bytes (the read index follows the moved bytes or pointer).
TEST(StreamWindow, DryRefillKeepsTheUnreadBytesInPlace) {
  const Bytes data = pattern_bytes(100);
  for (Kind kind : {Kind::kMemory, Kind::kFile, Kind::kCallback}) {
    SCOPED_TRACE(kind_name(kind));
    SourceFixture fixture(kind, data);
    KIVOJ_StreamWindow* w = fixture.window();
    ASSERT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowRefilled);
    if (kind == Kind::kMemory) {
      EXPECT_EQ(w->buffer, data.data());
    }
    ASSERT_EQ(w->available, 100);
    w->read_index = 60;
    w->available = 40;
    EXPECT_EQ(KIVOJ_CheckBuffer(w, 50), kWindowDry);
    if (kind == Kind::kMemory) {
      EXPECT_EQ(w->buffer, data.data() + 60);
    }
    ASSERT_EQ(w->available, 40);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(w->buffer[w->read_index + i], data[60 + i]) << "unread byte " << i;
    }
  }
}

TEST(StreamWindow, MemoryBuffersStayTheCallersAndOwnedBlocksAreReleased) {
  Bytes data = pattern_bytes(64);
  IoSource* memory = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_MEMORY, data.data(), 64);
  IoSource* owned = ZORVIKIVO_Open_IO(ZORVIKIVO_IO_OWNED_MEMORY, data.data(), 64);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(KIVOJ_AllocateStreamBuffer(memory), data.data());
  EXPECT_EQ(KIVOJ_AllocateStreamBuffer(owned), data.data());
  // Releasing the caller's memory must do nothing (ASan would report a bad free).
  KIVOJ_ReleaseStreamBuffer(memory, data.data());
  KIVOJ_ReleaseStreamBuffer(owned, data.data());
  KIVOJ_ReleaseStreamBuffer(memory, nullptr);
  // A window block kept over a source that became owned memory is still a block.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(kStreamWindowSize));
  KIVOJ_ReleaseStreamBuffer(owned, block);  // LeakSanitizer reports it if not released
  ZORVIKIVO_Close_IO(memory);
  ZORVIKIVO_Close_IO(owned);
}

TEST(StreamWindow, AlignedBlocksKeepTheirRawAddressInsideTheAllocation) {
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 100u, 4096u, 65537u}) {
    SCOPED_TRACE(size);
    void* block = KIVO_FakeMalloc(nullptr, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0xA5, size);  // ASan checks the block lies inside the allocation
    void* raw = static_cast<void**>(block)[-1];
    EXPECT_GE(static_cast<uint8_t*>(block) - static_cast<uint8_t*>(raw),
              static_cast<ptrdiff_t>(sizeof(void*)));
    KIVO_FakeFree(block);
  }
  KIVO_FakeFree(nullptr);
  EXPECT_EQ(KIVO_FakeMalloc(nullptr, SIZE_MAX - 8), nullptr);
}

TEST(StreamWindow, SignedArithmeticHelpers) {
  struct Case {
    int32_t a, b, gcd, lcm;
  };
  const Case cases[] = {{12, 18, 6, 36}, {7, 0, 7, 0}, {0, 5, 5, 0}, {-4, 6, 2, -12}, {16, 48, 16, 48}};
  for (const Case& c : cases) {
    EXPECT_EQ(GCD(c.a, c.b), c.gcd) << c.a << "," << c.b;
    EXPECT_EQ(LCM(c.a, c.b), c.lcm) << c.a << "," << c.b;
  }
  EXPECT_EQ(round_up_pow2(17, 16), 32);
  EXPECT_EQ(round_up_pow2(32, 16), 32);
  EXPECT_EQ(round_up_pow2(0, 8), 0);
  EXPECT_EQ(GCD(INT32_MIN, -1), -1);  // no trap
}

}  // namespace
