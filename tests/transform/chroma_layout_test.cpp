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

using namespace test;

#define EXPECT_SAME_LAYOUT(got, want) EXPECT_EQ(first_difference((got), (want)), "")

using LayoutFn = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

std::vector<uint8_t> run(LayoutFn f, int w, int h, const std::vector<uint8_t>& src) {
  return run_into(yuv420_size(w, h), [&](uint8_t* d) { f(w, h, src.data(), d); });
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
}

// Every count up to three vector steps (16 pairs) plus one, sources and
// destination at every placement.
TEST(ChromaLayout, KernelsNeonEqualsScalar) {
  for (int n : kernel_widths(16)) {
    for (Placement where : kPlacements) {
      SCOPED_TRACE(std::to_string(n) + " " + placement_name(where));
      const size_t count = static_cast<size_t>(n);
      const PlacedBuffer pairs(random_bytes(2 * count, n), where);
      const PlacedBuffer a(random_bytes(count, n + 100), where), b(random_bytes(count, n + 200), where);
      expect_twins_agree({2 * count}, where, [&](bool vector, uint8_t** out) {
        (vector ? swap_uv_row_neon : swap_uv_row_c)(pairs.data(), out[0], count);
      });
      expect_twins_agree({2 * count}, where, [&](bool vector, uint8_t** out) {
        (vector ? interleave_uv_row_neon : interleave_uv_row_c)(a.data(), b.data(), out[0], count);
      });
    }
  }
}

// Bands of 512 chroma rows, the last one holding what is left: 256 to 767
// rows (all of them below 768).
TEST(ChromaLayout, BandsCoverEveryChromaRow) {
  for (int ch : {1, 150, 255, 256, 767, 768, 1000, 1280, 4096, 70001}) {
    const int n = layout_band_count(ch);
    const int last = ch - (n - 1) * kLayoutBandChromaRows;
    EXPECT_GE(n, 1) << ch;
    EXPECT_TRUE(last >= 256 || n == 1) << ch;
    EXPECT_LT(last, 768) << ch;
    EXPECT_GE(last, 1) << ch;
  }
}

// Bytes the same in every form: 2048 x 2048 stays on the calling thread,
// 2049 x 2048 (3 bands) and 16384 x 300 (one band of 150 chroma rows) go
// to the pool; odd sizes included.
TEST(ChromaLayout, PoolEqualsSingleThread) {
  const int sizes[][2] = {{2048, 2048}, {2049, 2048}, {16384, 300}, {4001, 1537}, {7, 5}};
  for (const Family& f : kFamilies) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << f.name << " " << s[0] << " x " << s[1]);
      const std::vector<uint8_t> src = random_bytes(yuv420_size(s[0], s[1]), uint32_t(s[0]));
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
    const std::vector<uint8_t> src = random_bytes(yuv420_size(w, h), uint32_t(w * h));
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
    const std::vector<uint8_t> src = random_bytes(yuv420_size(w, h), 5);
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
        const auto dst = run_into(64, [&](uint8_t* d) { fn(s[0], s[1], src.data(), d); });
        EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuardByte)) << f.name << " " << s[0] << " x " << s[1];
      }
    }
    const auto dst = run_into(64, [&](uint8_t* d) {
      f.entry(4, 4, nullptr, d);
      f.entry(4, 4, src.data(), nullptr);
      if (sizeof(size_t) == 4) {
        // 65536 x 65536 bytes do not fit a 32-bit address space.
        f.entry(65536, 65536, src.data(), d);
      }
    });
    EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuardByte));
  }
  // Band workers with no samples write nothing.
  const auto dst = run_into(64, [&](uint8_t* d) {
    SwapUvBandArgs swap = {0, d, src.data()};
    InterleaveUvBandArgs inter = {-1, d, src.data(), src.data()};
    _swap_uv(&swap);
    _interleave_uv(&inter);
  });
  EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuardByte));
}

// memcpy_neon copies exactly count bytes for every count up to a few blocks
// and every destination alignment, from sources at every placement, touches
// nothing around them, and returns the destination.
TEST(MemcpyNeon, CopiesExactlyCountBytesAtEveryAlignment) {
  const std::vector<uint8_t> src = random_bytes(2048, 17);
  std::vector<int> counts;
  for (int n = 0; n <= 100; ++n) counts.push_back(n);
  for (int n : {319, 320, 351, 352, 383, 1000, 1024, 1500}) counts.push_back(n);
  for (int count : counts) {
    const std::vector<uint8_t> want(src.begin(), src.begin() + count);
    for (Placement from : kPlacements) {
      const PlacedBuffer s(want, from);
      for (size_t d_off = 0; d_off < 16; ++d_off) {
        GuardedBuffer dst(static_cast<size_t>(count), kGuardByte, zv::test::kGuardZone + d_off);
        ASSERT_EQ(memcpy_neon(dst.data(), s.data(), count), dst.data());
        ASSERT_EQ(first_difference(dst.contents(), want), "")
            << "count " << count << " dst offset " << d_off << " " << placement_name(from);
        ASSERT_EQ(dst.damage(), "")
            << "count " << count << " dst offset " << d_off << " " << placement_name(from);
      }
    }
  }
  const auto untouched = run_into(8, [&](uint8_t* d) { EXPECT_EQ(memcpy_neon(d, src.data(), -5), d); });
  EXPECT_EQ(untouched, std::vector<uint8_t>(8, kGuardByte));
}

}  // namespace
}  // namespace zv::transform
