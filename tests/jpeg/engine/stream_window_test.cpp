// Stream window refills over every source kind, and the aligned blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/io_source.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/int_math.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "jpeg/decoder/engine/progressive_decode.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/scan_decoder.h"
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

enum class Kind { kMemory, kFile, kPath, kCallback };

// One source of each kind over the same bytes.
class SourceFixture {
 public:
  // Callback reads deliver at most `piece` bytes.
  SourceFixture(Kind kind, const Bytes& data, int32_t piece = 5000) : data_(data) {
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
        callback_.chunk = piece;
        source_ = ZORVIKIVO_Open_Stream(&callback_, zv::test::stream_read, zv::test::stream_skip,
                                        zv::test::stream_rewind, size);
        break;
    }
    block_ = KIVOJ_AllocateStreamBuffer(source_);
    zv::frame::setup_stream_window(&window_, source_, block_);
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
  zv::test::MemoryStream callback_{nullptr};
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

// Folding the read index into the read pointer, as the decompression start
// and the progressive scan walk do before the entropy decoders read: memory
// input moves the pointer along the memory; a file or stream window moves
// its unread bytes to its block start, so the whole block follows them for
// the next refill. The unread bytes and the input position stay the same.
TEST(StreamWindow, FoldedReadIndexKeepsTheUnreadBytes) {
  const Bytes data = pattern_bytes(3 * kStreamWindowSize);
  for (Kind kind : {Kind::kMemory, Kind::kFile, Kind::kCallback}) {
    SCOPED_TRACE(kind_name(kind));
    SourceFixture fixture(kind, data);
    KIVOJ_StreamWindow* w = fixture.window();
    ASSERT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowRefilled);
    uint8_t* const block = fixture.block();
    w->read_index = 1000;
    w->available -= 1000;
    const int32_t available = w->available;
    const int32_t consumed = w->consumed;
    zv::frame::fold_read_index(w, block);
    EXPECT_EQ(w->read_index, 0);
    EXPECT_EQ(w->available, available);
    EXPECT_EQ(w->consumed, consumed);
    EXPECT_EQ(w->buffer, kind == Kind::kMemory ? data.data() + 1000 : block);
    ASSERT_EQ(std::memcmp(w->buffer, data.data() + 1000, static_cast<size_t>(available)), 0);
    // The next refill continues the input right after the unread bytes.
    w->buffer += available;
    w->available = 0;
    ASSERT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowRefilled);
    EXPECT_EQ(w->buffer[0], data[static_cast<size_t>(consumed)]);
    // Nothing to fold leaves the window as it is.
    const KIVOJ_StreamWindow before = *w;
    zv::frame::fold_read_index(w, block);
    EXPECT_EQ(std::memcmp(&before, w, sizeof(before)), 0);
  }
}

// The entropy decoders read file and stream input by moving the buffer
// pointer inside the block (read index 0). A later refill, as a header parse
// between scans makes, must still place its bytes inside the block and hand
// out the input in order: bytes moved past the block end were a heap overflow.
TEST(StreamWindow, RefillsStayInsideTheBlockAfterTheReadPointerMoved) {
  const Bytes data = pattern_bytes(3 * kStreamWindowSize + 777);
  struct Case {
    const char* name;
    int32_t moved;  // bytes the reader took by moving the pointer
    int32_t need;   // the request after it; 0: one more than is left
  };
  const Case cases[] = {
      {"over half read, one byte more asked", 9000, 0},
      {"most of the block read, small request", 16000, 0},
      {"most of the block read, large request", 16000, 12000},
      {"all but one byte read", kStreamWindowSize - 1, 2},
      {"whole block read, window empty", kStreamWindowSize, 1},
      {"half read, request filling the window", 8193, kStreamWindowSize - 8191},
  };
  for (Kind kind : {Kind::kMemory, Kind::kFile, Kind::kPath, Kind::kCallback}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind_name(kind) << ": " << c.name);
      SourceFixture fixture(kind, data, kStreamWindowSize);
      KIVOJ_StreamWindow* w = fixture.window();
      // A full window, as the entropy decoders' refill leaves it.
      ASSERT_EQ(KIVOJ_CheckBuffer(w, 1), kWindowRefilled);
      ASSERT_EQ(w->available, kStreamWindowSize);
      w->buffer += c.moved;
      w->available -= c.moved;
      size_t at = static_cast<size_t>(c.moved);
      const int32_t need = c.need != 0 ? c.need : w->available + 1;
      int rc = KIVOJ_CheckBuffer(w, need);
      while (rc == kWindowRefilled && w->available < need) rc = KIVOJ_CheckBuffer(w, need);
      ASSERT_GE(w->available, need);
      if (kind != Kind::kMemory) {
        ASSERT_GE(w->buffer, fixture.block());
        ASSERT_LE(w->buffer + w->read_index + w->available, fixture.block() + kStreamWindowSize);
      }
      ASSERT_EQ(static_cast<size_t>(w->consumed), at + w->available);
      for (int32_t i = 0; i < w->available; ++i) {
        ASSERT_EQ(w->buffer[w->read_index + i], data[at + i]) << "byte " << at + i;
      }
      // Read on to the end through further refills.
      at += static_cast<size_t>(w->available);
      w->read_index += w->available;
      w->available = 0;
      while (KIVOJ_CheckBuffer(w, 1) != kWindowDry) {
        ASSERT_LE(at + w->available, data.size());
        ASSERT_EQ(0, std::memcmp(w->buffer + w->read_index, data.data() + at,
                                 static_cast<size_t>(w->available)));
        at += static_cast<size_t>(w->available);
        w->buffer += w->available;  // as the entropy decoders leave it
        w->available = 0;
      }
      EXPECT_EQ(at, data.size());
    }
  }
}

// A header parse after entropy decoding, as between the scans of a
// progressive file: the first MCU rows are decoded (the decoder leaves the
// read pointer inside the window's block), then the marker walk passes the
// rest of the data, refilling the window many times, through every later scan
// header to the EOI at the end of the file. Before the refills were placed
// from the block start, file input wrote past the block (ASan).
TEST(StreamWindow, MarkerWalkAfterEntropyDecoding) {
  using zv::test::ScanInput;
  using zv::test::JpegColor;
  struct Case {
    const char* name;
    bool progressive;
    int restart;  // MCUs
  };
  const Case cases[] = {{"baseline, restart every 2 MCUs", false, 2},
                        {"progressive, default script", true, 0},
                        {"progressive, restart every 3 MCUs", true, 3}};
  for (const Case& c : cases) {
    zv::test::EncodeSpec spec = zv::test::spec_of(640, 480, JpegColor::kYCbCr, zv::test::k420,
                                                  c.restart, 97);
    spec.progressive = c.progressive;
    const Bytes jpeg = zv::test::encode_jpeg(spec);
    ASSERT_GT(jpeg.size(), 4u * kStreamWindowSize);
    // Scan headers: FF DA never occurs inside entropy-coded data.
    int scans = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    for (ScanInput input : {ScanInput::kFile, ScanInput::kMemory, ScanInput::kTrickle}) {
      SCOPED_TRACE(testing::Message() << c.name << ", input " << static_cast<int>(input));
      zv::test::ScanDecoder d;
      ASSERT_TRUE(d.open(jpeg, input));
      KIVOJ_DecoderInfo* s = d.state();
      int16_t storage[10 * 64] = {};
      int16_t* blocks[10];
      for (int b = 0; b < 10; ++b) blocks[b] = storage + b * 64;
      for (uint32_t my = 0; my < 3; ++my) {
        for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
          d.set_position(my, mx);
          ASSERT_EQ(c.progressive ? KIVOJ_ProgDecodeMcu(s, blocks) : KIVOJ_DecodeMcu(s, blocks), 1);
        }
      }
      KIVOJ_StreamWindow* w = d.window();
      ASSERT_GT(w->available, 0);
      zv::platform::log_capture_begin();
      int later_scans = 0;
      int status = kEngineOk;
      int marker = 0;
      for (;;) {
        marker = KIVOJ_ParseNextMarker(s, &status);
        if (marker != kMarkerSos || status != kEngineOk) break;
        ++later_scans;
      }
      zv::platform::log_capture_end();
      EXPECT_EQ(marker, kMarkerEoi);
      EXPECT_EQ(later_scans, scans - 1);
      EXPECT_EQ(static_cast<size_t>(w->consumed - w->available), jpeg.size());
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
