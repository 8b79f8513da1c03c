// Lanczos-3: the kernel table against the closed form, exact identity,
// constant and one-pixel sources, the pool against the calling thread,
// the layouts' plane offsets, keep-ratio placement with its cuts, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/lanczos.h"
#include "zorvi/zorvi_transform.h"

namespace zv::transform::test {
namespace {

// The Lanczos-3 window, sinc(x) * sinc(x / 3) inside |x| < 3 and 0 outside. The u == 0 branch
// avoids 0 / 0 at the centre. For x = 0.5 it gives 0.63662 * 0.95493 = 0.60793, the spot value the
// table test expects at entry 2000.
double closed_form(double x) {
  auto sinc = [](double u) { return u == 0.0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u); };
  return std::fabs(x) >= 3.0 ? 0.0 : sinc(x) * sinc(x / 3.0);
}

// Single-thread resize of a tight image.
std::vector<uint8_t> lanczos_sg(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
                                int bpp) {
  // The destination holds exactly dw * dh * bpp bytes, and both strides are the width in bytes,
  // with no padding. ZvImage has one non-const data pointer for source and destination alike,
  // hence the cast on the source.
  return run_into(static_cast<size_t>(dw) * dh * bpp, [&](uint8_t* dst) {
    ZvImage s{sw, sh, sw * bpp, bpp, const_cast<uint8_t*>(src.data())};
    ZvImage d{dw, dh, dw * bpp, bpp, dst};
    ZvTransformLanczos(&s, &d);
  });
}

// Takes the same arguments as lanczos_sg and returns the same tight layout, so the two results can
// be compared byte for byte.
std::vector<uint8_t> lanczos_pool(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
                                  int bpp) {
  return run_into(static_cast<size_t>(dw) * dh * bpp,
                  [&](uint8_t* dst) { zorvi_resize_lanczos(src.data(), dst, sw, sh, dw, dh, bpp); });
}

TEST(LanczosKernel, TableFollowsTheClosedFormWithItsSpotValues) {
  // The table is heap memory that the caller owns and hands back with ZORVIKIVO_OsFree at the end
  // of the test.
  float* table = create_lanczos_lookup();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 1.0f);
  // The running sum leaves entry 12000 just below 3.0: tiny but not zero.
  EXPECT_NE(table[12000], 0.0f);
  // Entries are 1/4000 apart, so entry 12000 stands for x = 3.0, the edge of the window, where the
  // closed form is 0. Past it the table must hold exact zeros.
  EXPECT_LT(std::fabs(table[12000]), 1e-6f);
  for (int i = 12001; i < kLanczosTableSize; ++i) {
    ASSERT_EQ(table[i], 0.0f) << i;
  }
  EXPECT_NEAR(table[2000], 0.6079271, 1e-6);  // L(0.5)
  // Entry 6000 is x = 1.5, where the closed form gives -0.2122 * 0.6366 = -0.135.
  EXPECT_LT(table[6000], 0.0f);               // negative lobe at 1.5
  // Stops short of entry 12000, which has its own check above. The tolerance leaves room for float
  // rounding and for the drift of the summed position.
  for (int i = 0; i < 12000; ++i) {
    ASSERT_NEAR(table[i], closed_form(i / 4000.0), 2e-6) << i;
  }
  ZORVIKIVO_OsFree(table);
}

TEST(LanczosKernel, WeightsAreNormalisedAndIntegerPositionsHitTheCentre) {
  // lanczos_fill_table writes into memory the caller provides, which must hold kLanczosTableSize
  // floats; nothing has to be freed here.
  std::vector<float> table(kLanczosTableSize);
  lanczos_fill_table(table.data());
  struct Case {
    double position;
    double scale;
  };
  // The cases mix whole and fractional positions with scale 1, two reductions (0.5 and 0.25) and
  // an enlargement (4.0).
  for (const Case c : {Case{7.0, 1.0}, Case{7.25, 1.0}, Case{3.5, 0.5}, Case{0.9, 0.25},
                       Case{12.0, 4.0}}) {
    SCOPED_TRACE(::testing::Message() << c.position << " scale " << c.scale);
    double w[kLanczosTaps];
    lanczos_weights(table.data(), w, c.position, c.scale);
    double sum = 0.0;
    for (double v : w) sum += v;
    // Weights that did not add up to 1 would brighten or darken flat areas of an image.
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // At a whole position without reduction, tap 3 lies at distance 0 and the others at whole
    // distances, where sinc is 0, so the pixel is copied. Only the cases 7.0 at scale 1 and 12.0
    // at scale 4 come here. The bound is far tighter than the 2e-6 allowed for table entries,
    // because the identity resize has to be exact.
    if (c.position == std::floor(c.position) && c.scale >= 1.0) {
      EXPECT_NEAR(w[3], 1.0, 1e-12);
      for (int k : {0, 1, 2, 4, 5, 6}) EXPECT_LT(std::fabs(w[k]), 1e-12);
    }
  }
  // A reduction widens the kernel: the tap 1.5 away leaves the negative lobe.
  double narrow[kLanczosTaps];
  double wide[kLanczosTaps];
  // Tap 2 lies 1.5 from position 5.5, where the kernel is about -0.135. At scale 0.5 that distance
  // counts as 0.75, where the kernel is about +0.27. Dividing by the positive sum of the weights
  // keeps both signs.
  lanczos_weights(table.data(), narrow, 5.5, 1.0);
  lanczos_weights(table.data(), wide, 5.5, 0.5);
  EXPECT_LT(narrow[2], 0.0);
  EXPECT_GT(wide[2], 0.0);
}

TEST(LanczosResize, IdentityConstantAndOnePixelSources) {
  for (int bpp : {1, 2, 3, 4}) {
    SCOPED_TRACE(::testing::Message() << "bpp " << bpp);
    const int w = 37, h = 90;  // 90 rows: three bands on the pool
    const auto src = random_bytes(static_cast<size_t>(w) * h * bpp, 7 + bpp);
    // With equal sizes the positions are whole and the scale is 1, so one weight is 1 and the rest
    // vanish: random input must come back unchanged, on the calling thread and across band borders
    // on the pool.
    EXPECT_SAME_BYTES(lanczos_sg(src, w, h, w, h, bpp), src, bpp);
    EXPECT_SAME_BYTES(lanczos_pool(src, w, h, w, h, bpp), src, bpp);

    // A flat image must stay at 200 at a fractional scale. Weights summing to slightly under 1
    // with a truncating store would show up here as 199.
    std::vector<uint8_t> flat(static_cast<size_t>(w) * h * bpp, 200);
    EXPECT_SAME_BYTES(lanczos_sg(flat, w, h, 23, 51, bpp),
                      std::vector<uint8_t>(23 * 51 * static_cast<size_t>(bpp), 200), bpp);

    // One column (and one row) of distinct pixels: every tap reads the same one.
    const auto column = random_bytes(static_cast<size_t>(h) * bpp, 3);
    // The height stays at h, so the vertical weights copy rows, and each output row must be nine
    // copies of its one source pixel.
    const auto wide = lanczos_sg(column, 1, h, 9, h, bpp);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(std::memcmp(&wide[(static_cast<size_t>(y) * 9 + x) * bpp], &column[y * bpp],
                              bpp),
                  0)
            << x << "," << y;
      }
    }
  }
}

TEST(LanczosResize, ReductionOfAlternatingColumnsStaysInRange) {
  // 0/255 stripes halved: the widened kernel averages them, overshoot clamps.
  const int w = 64, h = 8;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h);
  // The width is even, so the parity of the byte index is also the parity of the column, and the
  // rows are identical vertical stripes.
  for (size_t i = 0; i < src.size(); ++i) src[i] = (i & 1) ? 255 : 0;
  const auto out = lanczos_sg(src, w, h, w / 2, h, 1);
  // Looks at columns 4 to 27 of the 32 in the first row. The four at either end are left out
  // because taps there can reach past the image edge and upset the even mix of 0 and 255.
  for (int x = 4; x < w / 2 - 4; ++x) {
    EXPECT_NEAR(out[x], 128, 24) << x;
  }
}

TEST(LanczosResize, PoolEqualsCallingThread) {
  struct Case {
    int sw, sh, dw, dh, bpp;
  };
  // Reductions, an enlargement and uneven ratios, with the four channel counts all present; the
  // expected bytes come from the calling-thread form.
  const Case cases[] = {
      {97, 130, 61, 100, 4},  {50, 300, 33, 200, 1}, {41, 80, 150, 240, 2},
      {64, 4000, 20, 1000, 1}, {30, 1000, 10, 40, 3},  // one band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    const auto src = random_bytes(static_cast<size_t>(c.sw) * c.sh * c.bpp, c.sw);
    const auto want = lanczos_sg(src, c.sw, c.sh, c.dw, c.dh, c.bpp);
    EXPECT_SAME_BYTES(lanczos_pool(src, c.sw, c.sh, c.dw, c.dh, c.bpp), want, c.bpp);
    // Without a pool, and with bands the pool refuses, the bytes stay the same.
    zv::transform::testing::set_band_faults(true, 0);
    EXPECT_SAME_BYTES(lanczos_pool(src, c.sw, c.sh, c.dw, c.dh, c.bpp), want, c.bpp);
    zv::transform::testing::set_band_faults(false, 2);
    EXPECT_SAME_BYTES(lanczos_pool(src, c.sw, c.sh, c.dw, c.dh, c.bpp), want, c.bpp);
    // The fault setting is shared state that outlasts the call, so it is cleared before the next
    // case, whose first comparison needs a working pool.
    zv::transform::testing::set_band_faults(false, 0);
  }
}

TEST(LanczosResize, SameBytesOnEveryBuild) {
  // FNV-1a of one enlargement and one reduction; x86 and armhf must agree.
  const int sw = 53, sh = 41;
  const auto src = random_bytes(static_cast<size_t>(sw) * sh * 4, 99);
  uint32_t hash = 2166136261u;
  // The hash runs on across both outputs, so their order, enlargement first, is part of the
  // expected value. The list keeps both vectors alive for the whole loop.
  for (const auto& out : {lanczos_sg(src, sw, sh, 131, 97, 4), lanczos_sg(src, sw, sh, 19, 14, 4)}) {
    for (uint8_t b : out) hash = (hash ^ b) * 16777619u;
  }
  // Depends on the input generator as well as on the weights and the rounding, so a deliberate
  // change to one of them needs a new value here.
  EXPECT_EQ(hash, 2844456028u);
}

TEST(LanczosLayouts, PlanesLieWhereTheLayoutSaysAndChromaKeepsPairs) {
  // Odd source sizes make the chroma rounding visible: 641 x 481 has 321 x 241 chroma samples,
  // where rounding down would give 320 x 240 and shift the later planes.
  const int sw = 641, sh = 481, dw = 320, dh = 240;
  const size_t sy = static_cast<size_t>(sw) * sh, dy = static_cast<size_t>(dw) * dh;
  const int csw = 321, csh = 241, cdw = 160, cdh = 120;
  const size_t sc = static_cast<size_t>(csw) * csh, dc = static_cast<size_t>(cdw) * cdh;
  // Both layouts take the same number of bytes, so one random buffer is read first as NV and then
  // as I420.
  const auto src = random_bytes(sy + 2 * sc, 5);
  auto part = [&](size_t at, size_t n) { return std::vector<uint8_t>(src.begin() + at, src.begin() + at + n); };
  const auto y = lanczos_pool(part(0, sy), sw, sh, dw, dh, 1);

  // Type 2 is luma followed by interleaved chroma. The chroma must match a resize of 2-byte
  // pixels; treating it as single bytes would blend U with V.
  const auto nv = run_into(dy + 2 * dc, [&](uint8_t* d) { zorvi_lanczos(src.data(), d, sw, sh, dw, dh, 2); });
  EXPECT_SAME_BYTES(std::vector<uint8_t>(nv.begin(), nv.begin() + dy), y, 1);
  EXPECT_SAME_BYTES(std::vector<uint8_t>(nv.begin() + dy, nv.end()),
                    lanczos_pool(part(sy, 2 * sc), csw, csh, cdw, cdh, 2), 2);

  // Type 1 is three separate planes. The second chroma plane starts at sy + sc = 308321 + 77361 =
  // 385682 in the source and at dy + dc = 76800 + 19200 = 96000 in the destination.
  const auto i420 = run_into(dy + 2 * dc, [&](uint8_t* d) { zorvi_lanczos(src.data(), d, sw, sh, dw, dh, 1); });
  EXPECT_SAME_BYTES(std::vector<uint8_t>(i420.begin(), i420.begin() + dy), y, 1);
  EXPECT_SAME_BYTES(std::vector<uint8_t>(i420.begin() + dy, i420.begin() + dy + dc),
                    lanczos_pool(part(sy, sc), csw, csh, cdw, cdh, 1), 1);
  EXPECT_SAME_BYTES(std::vector<uint8_t>(i420.begin() + dy + dc, i420.end()),
                    lanczos_pool(part(sy + sc, sc), csw, csh, cdw, cdh, 1), 1);
}

// Expected canvas: cleared, then the plain resize's visible part at (x, y).
void paste(std::vector<uint8_t>* canvas, size_t base, int cw, int ch, int x, int y,
           const std::vector<uint8_t>& img, int iw, int ih, int bpp) {
  // Cuts only at the right and bottom edges, so x and y must not be negative. base is a byte
  // offset to the plane, while cw, x and iw count pixels of bpp bytes.
  for (int j = 0; j < ih && y + j < ch; ++j) {
    for (int i = 0; i < iw && x + i < cw; ++i) {
      std::memcpy(&(*canvas)[base + (static_cast<size_t>(y + j) * cw + x + i) * bpp],
                  &img[(static_cast<size_t>(j) * iw + i) * bpp], bpp);
    }
  }
}

// The expected image is the full dw x dh resize with the overhanging part dropped afterwards, so
// cutting must not alter the scale.
TEST(LanczosKeepRatio, DrawsAtTheOffsetCutAtTheCanvasEdges) {
  const int sw = 90, sh = 70;
  const size_t sy = static_cast<size_t>(sw) * sh;
  const int csw = 45, csh = 35;
  const size_t sc = static_cast<size_t>(csw) * csh;
  const auto src = random_bytes(sy + 2 * sc, 11);
  const auto packed = random_bytes(sy * 4, 12);
  struct Case {
    const char* name;
    // type 0 is packed 4-byte pixels, 1 is I420 and 2 is NV. dw and dh are the sizes before the
    // cut: the overflowing NV case puts 45 x 33 at (31, 29) on 50 x 40, which leaves 19 x 11
    // visible.
    int type, cw, ch, x, y, dw, dh;
  };
  const Case cases[] = {
      {"I420 at (3, 5)", 1, 80, 64, 3, 5, 60, 47},
      {"NV at (3, 5)", 2, 80, 64, 3, 5, 60, 47},
      {"I420 odd offset to the edge", 1, 100, 31, 1, 1, 99, 30},
      {"NV odd offset to the edge", 2, 100, 31, 1, 1, 99, 30},
      {"NV overflowing the canvas", 2, 50, 40, 31, 29, 45, 33},
      {"packed overflowing the canvas", 0, 50, 40, 21, 7, 45, 60},
      {"packed outside the canvas", 0, 50, 40, 50, 3, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chroma canvas is rounded up, so 31 luma rows have 16 chroma rows.
    const int ccw = (c.cw + 1) / 2, cch = (c.ch + 1) / 2;
    const size_t luma = static_cast<size_t>(c.cw) * c.ch;
    const size_t size = c.type == 0 ? luma * 4 : luma + 2 * static_cast<size_t>(ccw) * cch;
    ZvTransformRequest req{};
    req.plane0 = const_cast<uint8_t*>(c.type == 0 ? packed.data() : src.data());
    req.plane_uv = const_cast<uint8_t*>(src.data() + sy);
    // plane_u and plane_uv name the same address, so one request serves both YUV layouts; type 2
    // reads pairs from there and type 1 uses plane_v for the second plane.
    req.plane_u = req.plane_uv;
    req.plane_v = req.plane_uv + sc;
    req.src_width = sw;
    req.src_height = sh;
    // Equal to the width for the 4-byte packed source too, so this stride counts pixels, not
    // bytes.
    req.src_stride = sw;
    req.src_rows = sh;
    req.canvas_width = c.cw;
    req.canvas_height = c.ch;
    req.offset_x = c.x;
    req.offset_y = c.y;
    const auto canvas = run_into(size, [&](uint8_t* d) {
      zorvi_lanczos_keep_ratio(req.plane0, d, sw, sh, c.dw, c.dh, c.type, &req);
    });

    std::vector<uint8_t> want(size, kGuardByte);
    if (c.type == 0) {
      std::fill(want.begin(), want.begin() + size, 0);
      paste(&want, 0, c.cw, c.ch, c.x, c.y, lanczos_pool(packed, sw, sh, c.dw, c.dh, 4), c.dw,
            c.dh, 4);
    } else {
      std::fill(want.begin(), want.begin() + luma, 0);
      // 128 is neutral chroma, so together with luma 0 the uncovered canvas is black; clearing the
      // chroma to 0 would tint it green.
      std::fill(want.begin() + luma, want.begin() + size, 128);
      std::vector<uint8_t> y_plane(src.begin(), src.begin() + sy);
      paste(&want, 0, c.cw, c.ch, c.x, c.y, lanczos_pool(y_plane, sw, sh, c.dw, c.dh, 1), c.dw,
            c.dh, 1);
      const int cdw = (c.dw + 1) / 2, cdh = (c.dh + 1) / 2;
      // Chroma offsets round up like the sizes, so (3, 5) becomes (2, 3). With offset 1 and width
      // 99 on a canvas of 100 the luma just fits, but the chroma needs 1 + 50 = 51 of 50 columns
      // and loses its last one.
      const int cx = (c.x + 1) / 2, cy = (c.y + 1) / 2;
      auto chroma = [&](size_t at, size_t n) {
        return std::vector<uint8_t>(src.begin() + sy + at, src.begin() + sy + at + n);
      };
      if (c.type == 2) {
        paste(&want, luma, ccw, cch, cx, cy, lanczos_pool(chroma(0, 2 * sc), csw, csh, cdw, cdh, 2),
              cdw, cdh, 2);
      } else {
        const size_t plane = static_cast<size_t>(ccw) * cch;
        paste(&want, luma, ccw, cch, cx, cy, lanczos_pool(chroma(0, sc), csw, csh, cdw, cdh, 1),
              cdw, cdh, 1);
        paste(&want, luma + plane, ccw, cch, cx, cy,
              lanczos_pool(chroma(sc, sc), csw, csh, cdw, cdh, 1), cdw, cdh, 1);
      }
    }
    EXPECT_SAME_BYTES(canvas, want, 1);
  }
}

TEST(LanczosRefusals, BadArgumentsWriteNothingAndLogWhy) {
  const auto src = random_bytes(16 * 16 * 4, 1);
  const std::vector<uint8_t> untouched(16 * 16 * 4, kGuardByte);
  struct Case {
    const char* name;
    int sw, sh, dw, dh, type;
    const char* log;
  };
  const Case cases[] = {
      {"zero width", 0, 16, 8, 8, 0, "orgwdt : 0, orghgt : 16, scldwdt : 8, scldhgt : 8\n"},
      {"zero height", 16, 16, 8, 0, 0, "orgwdt : 16, orghgt : 16, scldwdt : 8, scldhgt : 0\n"},
      {"negative size", 16, -4, 8, 8, 1, "orgwdt : 16, orghgt : -4, scldwdt : 8, scldhgt : 8\n"},
      {"type 3", 16, 16, 8, 8, 3, "type : 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::platform::log_capture_begin();
    const auto dst = run_into(untouched.size(), [&](uint8_t* d) {
      zorvi_lanczos(src.data(), d, c.sw, c.sh, c.dw, c.dh, c.type);
    });
    const auto lines = zv::platform::log_capture_end();
    // Stops the test here on a wrong count, since the next checks read lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "ZRESIZE");
    EXPECT_EQ(lines[0].text, c.log);
    EXPECT_SAME_BYTES(dst, untouched, 1);
  }
  const auto dst = run_into(untouched.size(), [&](uint8_t* d) {
    // The unchecked drivers refuse sizes below 1 instead of dividing by zero.
    zorvi_resize_lanczos(src.data(), d, 16, 16, 8, 0, 4);
    zorvi_resize_lanczos2(src.data(), d, 16, 16, 0, 8, 4, nullptr);
    // This driver takes the source size before the destination pointer, so the 0 is the source
    // width.
    resizeLanczos(src.data(), 0, 16, d, 8, 8, 4, nullptr);
    // Negative offsets are refused with the canvas untouched.
    ZvTransformRequest req{};
    req.plane0 = const_cast<uint8_t*>(src.data());
    req.src_width = req.src_stride = 16;
    req.src_height = req.src_rows = 16;
    req.canvas_width = 16;
    req.canvas_height = 16;
    // The rest of the request is valid, so the negative offset alone causes the refusal.
    req.offset_x = -1;
    EXPECT_FALSE(lanczos_keep_ratio(src.data(), d, 16, 16, 8, 8, 0, &req));
    // A source stride below the width would read past the rows.
    req.offset_x = 0;
    req.src_stride = 8;
    EXPECT_FALSE(lanczos_keep_ratio(src.data(), d, 16, 16, 8, 8, 0, &req));
  });
  EXPECT_SAME_BYTES(dst, untouched, 1);
}

TEST(LanczosImageRecord, CheckAndMismatchedRecords) {
  uint8_t px[64] = {};
  // Here the stride is in bytes, 4 pixels * 4 channels = 16, unlike the pixel stride of
  // ZvTransformRequest.
  const ZvImage good{4, 4, 16, 4, px};
  EXPECT_EQ(checkZvImage(&good), 1);
  EXPECT_EQ(checkZvImage(nullptr), 0);
  // Each variant starts from the good record and spoils a single field, so each zero result points
  // to one check.
  ZvImage bad = good;
  bad.stride = 0;
  EXPECT_EQ(checkZvImage(&bad), 0);
  bad = good;
  bad.data = nullptr;
  EXPECT_EQ(checkZvImage(&bad), 0);
  bad = good;
  bad.channels = 0;
  EXPECT_EQ(checkZvImage(&bad), 0);
  bad = good;
  bad.height = 0;
  EXPECT_EQ(checkZvImage(&bad), 0);

  // Records of different channel counts or overlapping rows write nothing.
  const auto out = run_into(64, [&](uint8_t* o) {
    // Consistent in itself, 4 pixels * 2 channels = 8 bytes, but the channel count differs from
    // the source's 4.
    ZvImage d{4, 4, 8, 2, o};
    ZvTransformLanczos(&good, &d);
    // A row needs 4 * 4 = 16 bytes, so with a stride of 8 each row would overwrite half of the one
    // before it.
    ZvImage overlap{4, 4, 8, 4, o};
    ZvTransformLanczos(&good, &overlap);
  });
  EXPECT_EQ(out, std::vector<uint8_t>(64, kGuardByte));
}

}  // namespace
}  // namespace zv::transform::test
