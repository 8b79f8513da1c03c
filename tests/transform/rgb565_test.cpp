// RGBA8888 to RGB565: bit-exact against libyuv (whose "ABGR" is R, G, B, A
// in memory) and two worked pixels, NEON against its scalar twin, and the
// pool form against the single-thread form, also under allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/rgba_to_rgb565_kernels.h"
#include "zorvi/zorvi_rgba_convert.h"

#ifdef ZV_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace zv::transform::test {
namespace {

using Conv = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

// Hands fn a buffer of exactly w * h * 2 bytes. The cast comes first so that the product is
// computed in size_t and not in int.
std::vector<uint8_t> run(Conv fn, const std::vector<uint8_t>& rgba, int w, int h) {
  return run_into(static_cast<size_t>(w) * h * 2, [&](uint8_t* d) { fn(w, h, rgba.data(), d); });
}

// Scalar oracle: packs each pixel into a 16-bit value with R in bits 15 to 11, G in 10 to 5 and B
// in 4 to 0, and never reads the alpha byte.
std::vector<uint8_t> reference(const std::vector<uint8_t>& rgba, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const uint8_t* p = &rgba[i * 4];
    // Masking before the left shifts keeps the low bits of R and G out of the field below. (8, 4,
    // 8) gives 0x0800 | 0x0020 | 0x0001 = 0x0821.
    const unsigned v = ((p[0] & 0xF8u) << 8) | ((p[1] & 0xFCu) << 3) | (p[2] >> 3);
    // Storing byte by byte fixes the order in memory whatever the byte order of the host.
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

// (255, 128, 64) keeps the top 5, 6 and 5 bits: 0xFC08, stored low byte
// first; (7, 3, 7) loses every bit. Alpha is ignored.
TEST(RgbaToRgb565, TruncatesEachChannel) {
  const std::vector<uint8_t> rgba = {0xFF, 0x80, 0x40, 0x12, 0x07, 0x03, 0x07, 0xFF};
  const auto out = run(rgba8888_to_rgb565, rgba, 2, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x08, 0xFC, 0x00, 0x00}));
}

TEST(RgbaToRgb565, EveryFormMatchesReferenceAndLibyuv) {
  // Against the kernel's step of 8 pixels, widths 1, 3, 5 and 7 are tail only, 8 and 64 have no
  // tail, 9, 17 and 25 leave one pixel, and 333 leaves five.
  const int sizes[][2] = {{1, 1},  {5, 3},   {7, 2},     {8, 1},    {9, 4},
                          {25, 3}, {333, 7}, {64, 1199}, {3, 1200}, {17, 1263}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto rgba = random_bytes(static_cast<size_t>(w) * h * 4, w * 7 + h);
    const auto want = reference(rgba, w, h);
    EXPECT_SAME_BYTES(run(rgba8888_to_rgb565, rgba, w, h), want, 2);
    EXPECT_SAME_BYTES(run(_rgba8888_to_rgb565_sg, rgba, w, h), want, 2);
    EXPECT_SAME_BYTES(run(_rgba8888_to_rgb565_tps, rgba, w, h), want, 2);
#ifdef ZV_HAVE_LIBYUV
    std::vector<uint8_t> argb(rgba.size());
    std::vector<uint8_t> peer(want.size());
    // libyuv's ARGB is B, G, R, A in memory, so R and B must change places before its RGB565
    // packer can read the pixels.
    libyuv::ABGRToARGB(rgba.data(), w * 4, argb.data(), w * 4, w, h);
    libyuv::ARGBToRGB565(argb.data(), w * 4, peer.data(), w * 2, w, h);
    EXPECT_SAME_BYTES(want, peer, 2);
#endif
  }
}

// Every width up to three vector steps (8 pixels) plus one, the source and
// the destination at every placement.
TEST(RgbaToRgb565, NeonEqualsScalarAtEveryWidthAndPlacement) {
  for (int w : kernel_widths(8)) {
    for (Placement where : kPlacements) {
      SCOPED_TRACE(std::to_string(w) + " " + placement_name(where));
      const PlacedBuffer src(random_bytes(4 * static_cast<size_t>(w), w), where);
      expect_twins_agree({2 * static_cast<size_t>(w)}, where, [&](bool vector, uint8_t** dst) {
        (vector ? rgba_to_rgb565_row_neon : rgba_to_rgb565_row_c)(src.data(), dst[0], w);
      });
    }
  }
}

TEST(RgbaToRgb565, AllocationFailuresStillConvertEveryRow) {
  const int w = 9;
  const int h = 100;  // three bands, the last of 36 rows
  const auto rgba = random_bytes(static_cast<size_t>(w) * h * 4, 11);
  const auto want = reference(rgba, w, h);
  std::vector<std::string> seen;
  // Each n makes a different allocation fail, so one pass shows only some of the messages; seen
  // gathers them over all passes.
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    platform::log_capture_begin();
    frame::os_fail_malloc_at(n);
    const auto got = run(_rgba8888_to_rgb565_tps, rgba, w, h);
    // Zero disarms the fault, so a count that this pass did not use up cannot hit a later one.
    frame::os_fail_malloc_at(0);
    for (const auto& line : platform::log_capture_end()) seen.push_back(line.tag + " " + line.text);
    EXPECT_SAME_BYTES(got, want, 2);
  }
  for (const char* msg : {"CSC csc arg malloc fail!", "CSC csc arg[2] malloc fail!"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), msg), seen.end()) << msg;
  }
}

TEST(RgbaToRgb565, EmptySizesWriteNothing) {
  // 64 source bytes and 32 output bytes are just one 4 x 4 image.
  const auto rgba = random_bytes(64, 1);
  const auto dst = run_into(32, [&](uint8_t* d) {
    rgba8888_to_rgb565(0, 4, rgba.data(), d);
    rgba8888_to_rgb565(4, 0, rgba.data(), d);
    rgba8888_to_rgb565(-4, 2, rgba.data(), d);
    // A band of 4 columns and no rows; the destination pointer comes before the source.
    Rgb565BandArgs empty = {4, 0, d, rgba.data()};
    _rgba8888_to_rgb565_tp(&empty);
  });
  EXPECT_EQ(dst, std::vector<uint8_t>(32, kGuardByte));
}

}  // namespace
}  // namespace zv::transform::test
