// Parallel band decoding under failure: an allocation refused at every step,
// band threads that cannot be started, damaged and cut entropy data, and
// cancellation from another thread mid-decode. A parallel decode either
// fails (0) or returns the single-thread decode's result with its bytes;
// the record is left as it was, with no clone registered and no thread
// running; ASan and TSan runs check that nothing leaks or races.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/modes/band_decode.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/band_fixtures.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::jpeg::BandPath;
using zv::test::Bytes;
using zv::test::Kind;

constexpr uint8_t kFill = 0x5C;
constexpr uint32_t kRgba = ZV_COLOR_RGBA8888;

Bytes encode(int w, int h, int restart_interval, bool subsample = true) {
  zv::test::EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.restart_interval = restart_interval;
  if (!subsample) spec.sampling = {{1, 1}, {1, 1}, {1, 1}};
  return zv::test::encode_jpeg(spec);
}

// Where the first scan's entropy data lies: [start, end).
void entropy_data(const Bytes& jpeg, size_t* start, size_t* end) {
  size_t i = 2;
  while (i + 4 < jpeg.size() && jpeg[i + 1] != 0xDA) i += 2 + ((size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
  *start = i + 2 + ((size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
  size_t j = *start;
  while (j + 1 < jpeg.size() && !(jpeg[j] == 0xFF && jpeg[j + 1] == 0xD9)) ++j;
  *end = j;
}

struct Decoded {
  int32_t result = -1;
  std::vector<uint8_t> pixels;
};

Decoded run(const Bytes& jpeg, Kind kind, uint32_t w, uint32_t h, int32_t sample, bool parallel) {
  zv::test::Input input(kind, jpeg, kRgba, 0);
  Decoded r;
  r.pixels.assign(size_t{w} * h * 4, kFill);
  DecInfo* dec = input.dec();
  if (dec == nullptr) return r;
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  r.result = parallel ? ZORVIKIVO_PDecodeJPEG(dec, r.pixels.data(), w, h, sample)
                      : ZORVIKIVO_DecodeJPEG(dec, r.pixels.data(), w, h);
  if (parallel) zv::test::expect_record_restored(dec);
  return r;
}

struct PathCase {
  const char* name;
  Bytes jpeg;
  uint32_t w, h;
  int32_t sample;
  BandPath path;
  bool restart = false;  // the file has restart markers
};

std::vector<PathCase> path_cases() {
  const Bytes plain = encode(640, 544, 0);
  Bytes big = plain;
  big.resize(0x180000, 0);  // past the end of image: the pass at 1/8 is taken
  return {
      {"bands", plain, 640, 544, 1, BandPath::kBands},
      {"bands, restart every row", encode(640, 544, 40), 640, 544, 1, BandPath::kBands, true},
      {"bands, pass at 1/8", big, 320, 272, 2, BandPath::kBands},
      {"two parts", encode(640, 512, 0), 640, 512, 1, BandPath::kTwoPart},
      {"restart bands", encode(640, 512, 7), 640, 512, 1, BandPath::kRestart, true},
  };
}

BandPath plan_path(const PathCase& c) {
  zv::test::Input input(Kind::kMemory, c.jpeg, kRgba, 0);
  ImageInfo info{};
  ZORVIKIVO_Parser(input.dec(), &info);
  return zv::jpeg::plan_band_decode(input.dec(), c.w, c.h, c.sample).path;
}

// The n-th allocation from the start of the decode fails, for every n up to
// past the last one: the decode fails or gives the single-thread bytes.
TEST(ParallelDecodeFailure, AllocationRefusedAtEveryStep) {
  for (const PathCase& c : path_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(plan_path(c), c.path);
    const Decoded want = run(c.jpeg, Kind::kMemory, c.w, c.h, c.sample, false);
    ASSERT_EQ(want.result, 1);
    int failed = 0;
    // Every step of the set-up, then steps spread over the decodes.
    for (int32_t n = 1; n <= 400; n += n < 30 ? 1 : 17) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      zv::test::Input input(Kind::kMemory, c.jpeg, kRgba, 0);
      DecInfo* dec = input.dec();
      ImageInfo info{};
      ZORVIKIVO_Parser(dec, &info);
      std::vector<uint8_t> out(want.pixels.size(), kFill);
      zv::frame::os_fail_malloc_at(n);
      const int32_t r = ZORVIKIVO_PDecodeJPEG(dec, out.data(), c.w, c.h, c.sample);
      zv::frame::os_fail_malloc_at(0);
      zv::test::expect_record_restored(dec);
      if (r == 1) {
        ASSERT_TRUE(out == want.pixels) << zv::test::first_difference(out, want.pixels, 4, c.w);
      } else {
        ASSERT_EQ(r, 0);
        ++failed;
      }
    }
    EXPECT_GT(failed, 0);  // some step of each path depends on an allocation
  }
}

std::atomic<int> g_starts_left{0};

int32_t failing_start(void* (*body)(void*), void* argument, pthread_t* thread) {
  if (g_starts_left.fetch_sub(1) <= 0) return 0;
  return ZORVIKIVO_OsThreadCreate(body, argument, thread);
}

// The k-th band thread cannot be started: the bands already running are
// stopped and joined, the call fails and leaves nothing behind.
TEST(ParallelDecodeFailure, BandThreadThatCannotStart) {
  for (const PathCase& c : path_cases()) {
    if (c.path != BandPath::kTwoPart && c.path != BandPath::kRestart) continue;
    for (Kind kind : {Kind::kMemory, Kind::kPath}) {
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(std::string(c.name) + " " + zv::test::kind_name(kind) + ", start " +
                     std::to_string(k) + " fails");
        g_starts_left = k;
        zv::jpeg::set_band_thread_start(failing_start);
        const Decoded r = run(c.jpeg, kind, c.w, c.h, c.sample, true);
        zv::jpeg::set_band_thread_start(nullptr);
        if (c.path == BandPath::kTwoPart && k > 0) {
          EXPECT_EQ(r.result, 1);  // its one thread started
        } else {
          EXPECT_EQ(r.result, 0);
        }
      }
    }
  }
}

// Damaged entropy data (bytes flipped inside the scan) and a file cut short,
// in every path: never a crash, and success only with the bytes of the
// single-thread decode.
TEST(ParallelDecodeFailure, DamagedAndCutData) {
  for (const PathCase& c : path_cases()) {
    size_t start = 0, end = 0;
    entropy_data(c.jpeg, &start, &end);
    ASSERT_LT(start, end);
    struct Damage {
      std::string name;
      Bytes jpeg;
    };
    std::vector<Damage> damages;
    for (double at : {0.1, 0.45, 0.8}) {
      Bytes d = c.jpeg;
      const size_t i = start + static_cast<size_t>((end - start) * at);
      for (size_t k = i; k < i + 24 && k < end; k += 3) d[k] ^= 0x5A;
      damages.push_back({"flipped at " + std::to_string(at), d});
    }
    for (double at : {0.3, 0.7}) {
      Bytes d(c.jpeg.begin(), c.jpeg.begin() + static_cast<long>(start + (end - start) * at));
      if (c.jpeg.size() >= 0x180000) d.resize(0x180000, 0);
      damages.push_back({"cut at " + std::to_string(at), d});
    }
    Bytes stuffed = c.jpeg;
    for (size_t k = start + (end - start) / 2; k < start + (end - start) / 2 + 64; k += 2) {
      stuffed[k] = 0xFF;
      stuffed[k + 1] = static_cast<uint8_t>(0xD0 + (k & 7));  // restart markers out of order
    }
    damages.push_back({"stray restart markers", stuffed});
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(c.name) + ", " + d.name);
      const Decoded want = run(d.jpeg, Kind::kMemory, c.w, c.h, c.sample, false);
      const Decoded got = run(d.jpeg, Kind::kMemory, c.w, c.h, c.sample, true);
      if (got.result != 1) {
        EXPECT_EQ(got.result, 0);
      } else if (want.result == 1) {
        EXPECT_TRUE(got.pixels == want.pixels)
            << zv::test::first_difference(got.pixels, want.pixels, 4, c.w);
      } else {
        // With restart markers a band ends at a marker and the next starts
        // clean after it: data left over before the marker, which stops the
        // whole-image decode there, fails no band. Every row the whole-image
        // decode wrote is the band's.
        ASSERT_TRUE(c.restart);
        const size_t row = size_t{c.w} * 4;
        for (size_t y = 0; y < c.h; ++y) {
          const auto from = want.pixels.begin() + static_cast<long>(y * row);
          if (std::all_of(from, from + static_cast<long>(row), [](uint8_t v) { return v == kFill; })) continue;
          ASSERT_TRUE(std::equal(from, from + static_cast<long>(row), got.pixels.begin() + static_cast<long>(y * row)))
              << "row " << y;
        }
      }
    }
  }
}

// Whether a clone of `dec` is registered, read under the record's lock.
bool has_child(DecInfo* dec) {
  pthread_mutex_lock(&dec->family_lock);
  bool found = false;
  for (DecInfo* child : dec->family.children) found = found || child != nullptr;
  pthread_mutex_unlock(&dec->family_lock);
  return found;
}

// Another thread cancels the record: right after the call began, and at
// moments after the first band's clone exists. The decode fails, or (when
// cancelled before it began) decodes in full; the record keeps no clone and
// the call returns with every band thread joined.
TEST(ParallelDecodeFailure, CancelledFromAnotherThread) {
  const Bytes plain = encode(1024, 1024, 0);
  const Bytes rows = encode(1024, 1024, 64);
  const Bytes shrt = encode(1024, 512, 0);
  const Bytes shrt_rows = encode(1024, 512, 9);
  struct CancelCase {
    const char* name;
    const Bytes* jpeg;
    uint32_t w, h;
  };
  const CancelCase cases[] = {{"bands", &plain, 1024, 1024},
                              {"bands, restart every row", &rows, 1024, 1024},
                              {"two parts", &shrt, 1024, 512},
                              {"restart bands", &shrt_rows, 1024, 512}};
  constexpr int kAtOnce = -1;
  for (const CancelCase& c : cases) {
    const Decoded want = run(*c.jpeg, Kind::kMemory, c.w, c.h, 1, false);
    ASSERT_EQ(want.result, 1);
    int cancelled = 0;
    for (int delay_us : {kAtOnce, 0, 300, 1000, 3000}) {
      SCOPED_TRACE(std::string(c.name) + ", cancel after " + std::to_string(delay_us) + " us");
      zv::test::Input input(Kind::kMemory, *c.jpeg, kRgba, 0);
      DecInfo* dec = input.dec();
      ImageInfo info{};
      ZORVIKIVO_Parser(dec, &info);
      std::vector<uint8_t> out(want.pixels.size(), kFill);
      std::atomic<bool> done{false};
      int32_t result = -1;
      std::thread decoder([&] {
        result = ZORVIKIVO_PDecodeJPEG(dec, out.data(), c.w, c.h, 1);
        done = true;
      });
      if (delay_us != kAtOnce) {
        while (!done && !has_child(dec)) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      }
      zv::frame::cancel_with_children(dec);
      decoder.join();
      zv::test::expect_record_restored(dec);
      if (result == 1) {
        EXPECT_TRUE(out == want.pixels) << zv::test::first_difference(out, want.pixels, 4, c.w);
      } else {
        EXPECT_EQ(result, 0);
        ++cancelled;
      }
    }
    EXPECT_GT(cancelled, 0) << c.name;
  }
}

// The members nothing in the library calls refuse what they cannot use.
TEST(ParallelDecodeFailure, UncalledMembersRefuseBadArguments) {
  KIVOJ_ThreadParam param{};
  int dummy = 0;
  DecInfo dec{};
  EXPECT_EQ(set_parameter(nullptr, &dec, &dummy, 0, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(set_parameter(&param, nullptr, &dummy, 0, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(set_parameter(&param, &dec, nullptr, 0, 0, 1, 1, 1, 0), 0);
  ASSERT_EQ(set_parameter(&param, &dec, &dummy, 1, 2, 3, 4, 5, 6), 1);
  EXPECT_EQ(param.dec, &dec);
  EXPECT_EQ(param.output, &dummy);
  EXPECT_EQ(param.x2, 1);
  EXPECT_EQ(param.y2, 2);
  EXPECT_EQ(param.width2, 3);
  EXPECT_EQ(param.height2, 4);
  EXPECT_EQ(param.sample_size, 5);
  EXPECT_EQ(param.index, 6);
  // The thread body checks its block before it decodes anything.
  EXPECT_EQ(decode_jpeg(nullptr), nullptr);
  param.sample_size = 0;
  decode_jpeg(&param);
  EXPECT_EQ(param.result, 0);
  param.sample_size = 1;
  dec.output_width = 0;
  decode_jpeg(&param);
  EXPECT_EQ(param.result, 0);
  // Nothing to queue without a band list and a pool.
  EXPECT_EQ(partialDecodeOnThread(nullptr, 16, 0), -1);
  EXPECT_EQ(partialDecodeOnThread(&dec, 16, 0), -1);
  auto* task = static_cast<KIVOJ_BandTask*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_BandTask)));
  *task = KIVOJ_BandTask{&dec, &dummy, 16, 16, 0};
  EXPECT_EQ(decodeSub(task), 0u);  // no band list: the task is freed
  EXPECT_EQ(decodeSub(nullptr), 0u);
  EXPECT_EQ(decodeSubTP(nullptr), 0u);
}

}  // namespace
