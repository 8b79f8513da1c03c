// Chroma layout conversions (I420 -> NV12 / NV21, NV12 <-> NV21) and the
// block copy under them: the stated byte layouts, libyuv bit-exact, NEON
// against scalar, single-thread = pool around the 4194304-pixel threshold
// and the band split, allocation failures, bad sizes, and memcpy_neon at
// every alignment with guard bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/chroma_layout.h"
#include "transform/chroma_layout_kernels.h"
#include "zorvi/zorvi_colorconvert.h"

#if defined(ZV_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace zv::transform {
namespace {

using test::random_bytes;

#define EXPECT_SAME_LAYOUT(got, want) \
  EXPECT_EQ(::zv::transform::test::first_difference((got), (want)), "")

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

using LayoutFn = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

size_t yuv_size(int w, int h) {
  return size_t(w) * h + 2 * size_t((w + 1) / 2) * size_t((h + 1) / 2);
}

// Runs f into a guarded destination; the guards must stay intact.
std::vector<uint8_t> run(LayoutFn f, int w, int h, const std::vector<uint8_t>& src) {
  const size_t n = yuv_size(w, h);
  std::vector<uint8_t> dst(n + 2 * kGuardBytes, kGuard);
  f(w, h, src.data(), dst.data() + kGuardBytes);
  for (size_t i = 0; i < kGuardBytes; ++i) {
    EXPECT_EQ(dst[i], kGuard);
    EXPECT_EQ(dst[dst.size() - 1 - i], kGuard);
  }
  return {dst.begin() + kGuardBytes, dst.end() - kGuardBytes};
}

struct Family {
  const char* name;
  LayoutFn entry, sg, tps;
};
const Family kFamilies[] = {
    {"yuv420_to_nv12", yuv420_to_nv12, _yuv420_to_nv12_sg, _yuv420_to_nv12_tps},
    {"yuv420_to_nv21", yuv420_to_nv21, _yuv420_to_nv21_sg, _yuv420_to_nv21_tps},
    {"yuv_nv_reverse", yuv_nv_reverse, _yuv_nv_reverse_sg, _yuv_nv_reverse_tps},
};

TEST(ChromaLayout, ThreeByThreeLayouts) {
  std::vector<uint8_t> i420(17);
  for (int i = 0; i < 17; ++i) i420[i] = static_cast<uint8_t>(i);  // Y 0..8, U 9..12, V 13..16
  const std::vector<uint8_t> nv12 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 10, 14, 11, 15, 12, 16};
  const std::vector<uint8_t> nv21 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 14, 10, 15, 11, 16, 12};
  EXPECT_SAME_LAYOUT(run(yuv420_to_nv12, 3, 3, i420), nv12);
  EXPECT_SAME_LAYOUT(run(yuv420_to_nv21, 3, 3, i420), nv21);
  EXPECT_SAME_LAYOUT(run(yuv_nv_reverse, 3, 3, nv12), nv21);
  EXPECT_SAME_LAYOUT(run(yuv_nv_reverse, 3, 3, nv21), nv12);
  EXPECT_EQ(yuv_size(5, 5), 43u);
}

TEST(ChromaLayout, KernelsNeonEqualsScalar) {
  for (size_t n = 0; n <= 3 * 16 + 1; ++n) {
    const std::vector<uint8_t> a = random_bytes(2 * n + 1, uint32_t(n));
    const std::vector<uint8_t> b = random_bytes(n + 1, uint32_t(n + 100));
    std::vector<uint8_t> c(2 * n + 8, kGuard), v(2 * n + 8, kGuard);
    swap_uv_row_c(a.data() + 1, c.data() + 1, n);
    swap_uv_row_neon(a.data() + 1, v.data() + 1, n);
    EXPECT_EQ(c, v) << "swap " << n;
    std::fill(c.begin(), c.end(), kGuard);
    std::fill(v.begin(), v.end(), kGuard);
    interleave_uv_row_c(a.data() + 1, b.data(), c.data() + 3, n);
    interleave_uv_row_neon(a.data() + 1, b.data(), v.data() + 3, n);
    EXPECT_EQ(c, v) << "interleave " << n;
    for (size_t i = 2 * n + 3; i < v.size(); ++i) EXPECT_EQ(v[i], kGuard);
  }
}

TEST(ChromaLayout, BandCounts) {
  // (ch + 256) / 512, at least 1: the last band holds 256 .. 767 chroma rows.
  const int cases[][2] = {{1, 1}, {150, 1}, {255, 1}, {767, 1}, {768, 2}, {1000, 2}, {1280, 3}};
  for (const auto& c : cases) EXPECT_EQ(layout_band_count(c[0]), c[1]) << c[0];
}

// Bytes the same in every form: 2048 x 2048 stays on the calling thread,
// 2049 x 2048 (3 bands) and 16384 x 300 (one band of 150 chroma rows) go
// to the pool; odd sizes included.
TEST(ChromaLayout, PoolEqualsSingleThread) {
  const int sizes[][2] = {{2048, 2048}, {2049, 2048}, {16384, 300}, {4001, 1537}, {7, 5}};
  for (const Family& f : kFamilies) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << f.name << " " << s[0] << " x " << s[1]);
      const std::vector<uint8_t> src = random_bytes(yuv_size(s[0], s[1]), uint32_t(s[0]));
      const std::vector<uint8_t> sg = run(f.sg, s[0], s[1], src);
      EXPECT_SAME_LAYOUT(run(f.tps, s[0], s[1], src), sg);
      EXPECT_SAME_LAYOUT(run(f.entry, s[0], s[1], src), sg);
    }
  }
}

#if defined(ZV_HAVE_LIBYUV)
TEST(ChromaLayout, BitExactWithLibyuv) {
  const int sizes[][2] = {{1, 1}, {3, 3}, {5, 5}, {64, 17}, {333, 101}, {2049, 2050}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1], cw = (w + 1) / 2, ch = (h + 1) / 2;
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    const std::vector<uint8_t> src = random_bytes(yuv_size(w, h), uint32_t(w * h));
    const uint8_t* y = src.data();
    const uint8_t* u = y + size_t(w) * h;
    const uint8_t* v = u + size_t(cw) * ch;
    std::vector<uint8_t> want(src.size());
    uint8_t* wy = want.data();
    uint8_t* wc = wy + size_t(w) * h;
    libyuv::I420ToNV12(y, w, u, cw, v, cw, wy, w, wc, 2 * cw, w, h);
    EXPECT_SAME_LAYOUT(run(yuv420_to_nv12, w, h, src), want);
    libyuv::I420ToNV21(y, w, u, cw, v, cw, wy, w, wc, 2 * cw, w, h);
    EXPECT_SAME_LAYOUT(run(yuv420_to_nv21, w, h, src), want);
    libyuv::NV21ToNV12(y, w, u, 2 * cw, wy, w, wc, 2 * cw, w, h);
    EXPECT_SAME_LAYOUT(run(yuv_nv_reverse, w, h, src), want);
  }
}
#endif

// Every allocation of a pool form failing in turn: the image is still
// converted whole and the failures are logged under "CSC".
TEST(ChromaLayout, FailuresStillConvertTheWholeImage) {
  const int w = 2049, h = 2560;  // 3 bands
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> src = random_bytes(yuv_size(w, h), 5);
    const std::vector<uint8_t> want = run(f.sg, w, h, src);
    std::vector<std::string> messages;
    for (int n = 1; n <= 12; ++n) {
      platform::log_capture_begin();
      frame::os_fail_malloc_at(n);
      const std::vector<uint8_t> got = run(f.tps, w, h, src);
      frame::os_fail_malloc_at(0);
      for (const platform::LogLine& line : platform::log_capture_end()) {
        EXPECT_EQ(line.tag, "CSC");
        messages.push_back(line.text);
      }
      EXPECT_SAME_LAYOUT(got, want) << "allocation " << n;
    }
    for (const char* m : {"csc arg malloc fail!", "csc arg[0] malloc fail!",
                          "csc arg[2] malloc fail!"}) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;
    }
    testing::set_band_faults(true, 0);
    EXPECT_SAME_LAYOUT(run(f.tps, w, h, src), want);
    testing::set_band_faults(false, 2);
    EXPECT_SAME_LAYOUT(run(f.tps, w, h, src), want);
    testing::set_band_faults(false, 0);
  }
}

TEST(ChromaLayout, BadArgumentsWriteNothing) {
  const std::vector<uint8_t> src = random_bytes(64, 1);
  const int bad[][2] = {{0, 4}, {4, 0}, {-3, 4}, {4, -3}, {INT_MIN, 2}};
  for (const Family& f : kFamilies) {
    for (const auto& s : bad) {
      for (LayoutFn fn : {f.entry, f.sg, f.tps}) {
        std::vector<uint8_t> dst(64, kGuard);
        fn(s[0], s[1], src.data(), dst.data());
        EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuard)) << f.name << " " << s[0] << " x " << s[1];
      }
    }
    std::vector<uint8_t> dst(64, kGuard);
    f.entry(4, 4, nullptr, dst.data());
    f.entry(4, 4, src.data(), nullptr);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuard));
    if (sizeof(size_t) == 4) {
      // 65536 x 65536 bytes do not fit a 32-bit address space.
      f.entry(65536, 65536, src.data(), dst.data());
      EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuard));
    }
  }
  // Band workers with no samples write nothing.
  std::vector<uint8_t> dst(64, kGuard);
  SwapUvBandArgs swap = {0, dst.data(), src.data()};
  InterleaveUvBandArgs inter = {-1, dst.data(), src.data(), src.data()};
  _swap_uv(&swap);
  _interleave_uv(&inter);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuard));
}

// memcpy_neon copies exactly count bytes for every count up to a few blocks
// and every destination and source alignment, touches nothing around them,
// and returns the destination.
TEST(MemcpyNeon, CopiesExactlyCountBytesAtEveryAlignment) {
  const std::vector<uint8_t> src = random_bytes(2048, 17);
  std::vector<int> counts;
  for (int n = 0; n <= 100; ++n) counts.push_back(n);
  for (int n : {319, 320, 351, 352, 383, 1000, 1024, 1500}) counts.push_back(n);
  alignas(16) static uint8_t dst[2048 + 64];
  for (int count : counts) {
    for (int d_off = 0; d_off < 16; ++d_off) {
      for (int s_off : {0, 1, 7}) {
        std::fill(std::begin(dst), std::end(dst), kGuard);
        uint8_t* d = dst + 16 + d_off;
        ASSERT_EQ(memcpy_neon(d, src.data() + s_off, count), d);
        for (int i = 0; i < static_cast<int>(sizeof(dst)); ++i) {
          const int rel = i - (16 + d_off);
          const uint8_t want = (rel >= 0 && rel < count) ? src[s_off + rel] : kGuard;
          ASSERT_EQ(dst[i], want) << "count " << count << " dst offset " << d_off
                                  << " src offset " << s_off << " byte " << rel;
        }
      }
    }
  }
  std::fill(std::begin(dst), std::end(dst), kGuard);
  EXPECT_EQ(memcpy_neon(dst, src.data(), -5), dst);
  EXPECT_EQ(dst[0], kGuard);
}

}  // namespace
}  // namespace zv::transform
