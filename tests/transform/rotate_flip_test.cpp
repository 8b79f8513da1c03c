// Rotation and flips against libyuv (plane by plane: ARGBRotate,
// RotatePlane_16, RotatePlane, ARGBMirror, MirrorUVPlane, MirrorPlane and
// CopyPlane with a negative height). Where libyuv is not available the
// oracle is the position mapping itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/transform/transform_test_util.h"
#include "transform/band_frame.h"
#include "transform/rotate_layout.h"
#include "zorvi/zorvi_transform.h"

#ifdef ZV_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace zv::transform::test {
namespace {

// One plane of an image: unit bytes, columns, rows, byte offset.
struct Plane {
  // The unit moves as a whole: with 2 for interleaved chroma, a pair changes place but keeps its
  // inner byte order.
  int unit;
  int w;
  int h;
  // Holds for the source and for the result, because a turn swaps the sides of a plane but keeps
  // its byte count.
  size_t offset;
};

struct Format {
  const char* name;
  int code;
  bool flips;  // accepted by the flips
};

// Codes 0 and 9 share the layout of 2 bytes per pixel and are turned but not flipped; 5, 7 and 8
// differ only in channel order, which neither operation looks at.
const Format kFormats[] = {
    {"RGB565", 0, false}, {"two bytes", 9, false}, {"ARGB", 5, true},  {"RGBA8888", 7, true},
    {"BGRA8888", 8, true}, {"I420", 2, true},      {"NV21", 18, true}, {"NV12", 19, true},
};

// Splits a packed image into planes without row padding. Chroma sides round up: I420 of 5 x 3 has
// 15 luma bytes, then U of 3 x 2 at offset 15 and V at 21.
std::vector<Plane> planes_of(int code, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t luma = static_cast<size_t>(w) * h;
  switch (code) {
    case 0:
    case 9:
      return {{2, w, h, 0}};
    case 2:
      return {{1, w, h, 0}, {1, cw, ch, luma}, {1, cw, ch, luma + static_cast<size_t>(cw) * ch}};
    case 18:
    case 19:
      return {{1, w, h, 0}, {2, cw, ch, luma}};
    // Any other code counts as one plane of 4 bytes per pixel, so an unsupported code is not
    // noticed here.
    default:
      return {{4, w, h, 0}};
  }
}

// The sum is the same for w x h and h x w, so one size serves the image before and after a quarter
// turn.
size_t image_size(int code, int w, int h) {
  size_t n = 0;
  for (const Plane& p : planes_of(code, w, h)) n += static_cast<size_t>(p.unit) * p.w * p.h;
  return n;
}

// Turned plane, from the position mapping.
void turn_plane_mapped(const uint8_t* s, uint8_t* d, const Plane& p, int degrees) {
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      size_t to;
      if (degrees == 90) {
        // Row x, column h - 1 - y of a plane that is p.h units wide. In a 3 x 2 plane the top left
        // unit goes to index 1 and the one below it to index 0.
        to = static_cast<size_t>(x) * p.h + (p.h - 1 - y);
      } else if (degrees == 180) {
        // Equals w * h - 1 minus the source index, so the units end up in reverse order.
        to = static_cast<size_t>(p.h - 1 - y) * p.w + (p.w - 1 - x);
      } else {
        // Row w - 1 - x, column y: in a 3 x 2 plane the top right unit, x = 2, goes to index 0.
        to = static_cast<size_t>(p.w - 1 - x) * p.h + y;
      }
      std::memcpy(d + to * p.unit, s + (static_cast<size_t>(y) * p.w + x) * p.unit, p.unit);
    }
  }
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, and the
// caller still goes on to compare.
void turn_plane(const uint8_t* s, uint8_t* d, const Plane& p, int degrees) {
#ifdef ZV_HAVE_LIBYUV
  const auto mode = degrees == 90    ? libyuv::kRotate90
                    : degrees == 180 ? libyuv::kRotate180
                                     : libyuv::kRotate270;
  // A quarter turn makes the old height the new row length; only 180 keeps it.
  const int dst_w = degrees == 180 ? p.w : p.h;
  int rc = 0;
  if (p.unit == 4) {
    rc = libyuv::ARGBRotate(s, p.w * 4, d, dst_w * 4, p.w, p.h, mode);
  } else if (p.unit == 2) {
    // Strides count 16-bit elements here, not bytes as in ARGBRotate. Taking a chroma pair as one
    // element keeps U and V together.
    rc = libyuv::RotatePlane_16(reinterpret_cast<const uint16_t*>(s), p.w,
                                reinterpret_cast<uint16_t*>(d), dst_w, p.w, p.h, mode);
  } else {
    rc = libyuv::RotatePlane(s, p.w, d, dst_w, p.w, p.h, mode);
  }
  ASSERT_EQ(rc, 0);
#else
  turn_plane_mapped(s, d, p, degrees);
#endif
}

// Mode 1 reverses the order of the rows; the other mode reverses the units within each row.
void flip_plane(const uint8_t* s, uint8_t* d, const Plane& p, int mode) {
  const int pitch = p.w * p.unit;
#ifdef ZV_HAVE_LIBYUV
  if (mode == 1) {
    // The negative height makes CopyPlane read the source from its last row upwards. The width is
    // given in bytes, so one call serves every unit size.
    libyuv::CopyPlane(s, pitch, d, pitch, pitch, -p.h);
  } else if (p.unit == 4) {
    ASSERT_EQ(libyuv::ARGBMirror(s, pitch, d, pitch, p.w, p.h), 0);
  } else if (p.unit == 2) {
    libyuv::MirrorUVPlane(s, pitch, d, pitch, p.w, p.h);
  } else {
    libyuv::MirrorPlane(s, pitch, d, pitch, p.w, p.h);
  }
#else
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const int ty = mode == 1 ? p.h - 1 - y : y;
      const int tx = mode == 1 ? x : p.w - 1 - x;
      std::memcpy(d + ty * pitch + tx * p.unit, s + y * pitch + x * p.unit, p.unit);
    }
  }
#endif
}

// Turns each plane on its own. Source and result share the offset because no plane changes its
// byte count.
std::vector<uint8_t> expected_turn(const std::vector<uint8_t>& src, int code, int w, int h,
                                   int degrees) {
  std::vector<uint8_t> out(src.size());
  for (const Plane& p : planes_of(code, w, h)) {
    turn_plane(src.data() + p.offset, out.data() + p.offset, p, degrees);
  }
  return out;
}

std::vector<uint8_t> expected_flip(const std::vector<uint8_t>& src, int code, int w, int h,
                                   int mode) {
  std::vector<uint8_t> out(src.size());
  for (const Plane& p : planes_of(code, w, h)) {
    flip_plane(src.data() + p.offset, out.data() + p.offset, p, mode);
  }
  return out;
}

// 512 and its neighbours surround the height from which the pool form takes over, and 4001 is the
// last height before the band plan raises its floor from 2 to 4 rows.
const int kHeights[] = {1, 2, 511, 512, 513, 4001};
const int kAngles[] = {90, 180, 270};

TEST(Rotate, MatchesTheOracleForEveryFormatAngleAndHeight) {
  for (const Format& f : kFormats) {
    for (int h : kHeights) {
      // Width 37 gives an odd luma and an odd chroma width (19); width 1 makes each plane a single
      // column, which a quarter turn changes into a single row.
      for (int w : {1, 37}) {
        const auto src = random_bytes(image_size(f.code, w, h), f.code * 131 + h + w);
        for (int degrees : kAngles) {
          SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " by " + std::to_string(degrees));
          const auto want = expected_turn(src, f.code, w, h, degrees);
          // The call works in place, so each form needs a fresh copy of the source.
          auto got = src;
          ASSERT_EQ(zorvi_rotate(got.data(), w, h, f.code, degrees), 1);
          EXPECT_EQ(first_difference(got, want), "");
          got = src;
          ASSERT_EQ(zorvi_fast_rotate(got.data(), w, h, f.code, degrees), 1);
          EXPECT_EQ(first_difference(got, want), "");
        }
      }
    }
  }
}

TEST(Rotate, SingleAngleFormsAndTheVectorForm) {
  const int w = 53, h = 300;
  const auto src = random_bytes(static_cast<size_t>(w) * h * 4, 61);
  using Single = int32_t (*)(uint8_t*, int32_t, int32_t, int32_t);
  // Same order as kAngles, since the loop pairs the two by index.
  const Single forms[] = {zorvi_rotate_90, zorvi_rotate_180, zorvi_rotate_270};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kAngles[i]);
    const auto want = expected_turn(src, 7, w, h, kAngles[i]);
    auto got = src;
    ASSERT_EQ(forms[i](got.data(), w, h, 7), 1);
    EXPECT_EQ(first_difference(got, want, 4), "");
    got = src;
    // This form takes no format code, so only the bytes are checked here.
    zorvi_rotate_8888_neon(got.data(), w, h, kAngles[i]);
    EXPECT_EQ(first_difference(got, want, 4), "");
    got = src;  // 513 rows and more go to the pool form
    const auto tall = random_bytes(static_cast<size_t>(w) * 700 * 4, 67);
    got = tall;
    ASSERT_EQ(forms[i](got.data(), w, 700, 7), 1);
    EXPECT_EQ(first_difference(got, expected_turn(tall, 7, w, 700, kAngles[i]), 4), "");
  }
  // An angle that is not one of the three turns must leave the pixels as they are.
  auto same = src;
  zorvi_rotate_8888_neon(same.data(), w, h, 45);
  EXPECT_EQ(same, src);
}

#ifdef ZV_HAVE_LIBYUV
// The mapping reference, the oracle of builds without libyuv, agrees.
TEST(Rotate, MappingReferenceAgreesWithLibyuv) {
  // One plane for each unit size, hence one for each libyuv call in turn_plane. None is square, so
  // a mix-up of width and height would show.
  for (const Plane& p : {Plane{1, 37, 19, 0}, Plane{2, 19, 37, 0}, Plane{4, 5, 9, 0}}) {
    const auto src = random_bytes(static_cast<size_t>(p.unit) * p.w * p.h, p.unit);
    for (int degrees : kAngles) {
      std::vector<uint8_t> a(src.size()), b(src.size());
      turn_plane(src.data(), a.data(), p, degrees);
      turn_plane_mapped(src.data(), b.data(), p, degrees);
      EXPECT_EQ(first_difference(a, b, p.unit), "") << p.unit << " " << degrees;
    }
  }
}
#endif

// Small worked images pin the direction of the turns and the plane layout.
TEST(Rotate, WorkedExamples) {
  // Rows [a b c], [d e f] of 4-byte pixels.
  const std::vector<uint32_t> img = {'a', 'b', 'c', 'd', 'e', 'f'};
  // Turns a copy of the 3 x 2 image and returns its pixels as text in memory order. EXPECT_EQ is
  // used because ASSERT_EQ cannot stand in a lambda that returns a value.
  auto turned = [&](int degrees) {
    std::vector<uint32_t> v = img;
    EXPECT_EQ(zorvi_rotate(reinterpret_cast<uint8_t*>(v.data()), 3, 2, 7, degrees), 1);
    return std::string(v.begin(), v.end());
  };
  // By 90, each column read from the bottom up becomes a row: da, eb, fc. By 270, the columns are
  // read from the top down, the last one first: cf, be, ad.
  EXPECT_EQ(turned(90), "daebfc");
  EXPECT_EQ(turned(270), "cfbead");
  EXPECT_EQ(turned(180), "fedcba");
  // I420 5 x 3 (27 bytes): after 90 the U and V planes are 2 x 3 at 15 and 21.
  std::vector<uint8_t> yuv(27);
  // Each byte holds its own index, so a turned plane shows where each sample came from.
  for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(zorvi_rotate(yuv.data(), 5, 3, 2, 90), 1);
  const std::vector<uint8_t> u_turned = {18, 15, 19, 16, 20, 17};  // U was [15 16 17] [18 19 20]
  EXPECT_EQ(std::vector<uint8_t>(yuv.begin() + 15, yuv.begin() + 21), u_turned);
  // A width of 1 turned by 90 is one row in reverse order of the column.
  std::vector<uint32_t> column = {1, 2, 3, 4};
  ASSERT_EQ(zorvi_rotate(reinterpret_cast<uint8_t*>(column.data()), 1, 4, 8, 90), 1);
  EXPECT_EQ(column, (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST(Rotate, RefusalsLeaveTheBufferUntouched) {
  std::vector<uint8_t> buf(64 * 64 * 4, 0x3C);
  const auto before = buf;
  struct Case {
    const char* name;
    int w, h, format, degrees;
    const char* logged;  // function named in the log line, or null
  };
  // A format that cannot be turned is logged under the name of the function that refuses it: the
  // single-angle form at 8 rows, the pool form at 600. Bad angles and sizes return 0 without a log
  // line.
  const Case cases[] = {
      {"RGB888", 8, 8, 1, 90, "zorvi_rotate_90"},
      {"format 3", 8, 8, 3, 180, "zorvi_rotate_180"},
      {"format 4", 8, 8, 4, 270, "zorvi_rotate_270"},
      {"format 6 on the pool", 8, 600, 6, 90, "zorvi_fast_rotate"},
      {"angle 0", 8, 8, 7, 0, nullptr},
      {"angle 360", 8, 8, 7, 360, nullptr},
      {"width 0", 0, 8, 7, 90, nullptr},
      {"height 0", 8, 0, 7, 90, nullptr},
      {"negative sizes", -8, -8, 7, 90, nullptr},
      {"negative height, pool form", 8, -600, 7, 90, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::platform::log_capture_begin();
    EXPECT_EQ(zorvi_rotate(buf.data(), c.w, c.h, c.format, c.degrees), 0);
    const auto lines = zv::platform::log_capture_end();
    if (c.logged != nullptr) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].tag, "ZROTATE");
      // With position 0, rfind can match only at the start of the text, so this is a prefix test.
      EXPECT_EQ(lines[0].text.rfind(std::string("[") + c.logged + ":", 0), 0u) << lines[0].text;
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(buf, before);
  }
  EXPECT_EQ(zorvi_rotate(nullptr, 8, 8, 7, 90), 0);
  EXPECT_EQ(zorvi_rotate_90(nullptr, 8, 8, 7), 0);
  EXPECT_EQ(zorvi_fast_rotate(nullptr, 8, 8, 7, 90), 0);
  EXPECT_EQ(zorvi_rotate_180(buf.data(), -1, 8, 7), 0);
  EXPECT_EQ(zorvi_fast_rotate(buf.data(), 8, 8, 7, 45), 0);
  EXPECT_EQ(buf, before);
}

TEST(Rotate, TemporaryBufferFailures) {
  std::vector<uint8_t> buf(4 * 3 * 2, 0x11);
  const auto before = buf;
  zv::platform::log_capture_begin();
  // The first allocation is the temporary buffer, so the refusal comes before any pixel moves.
  zv::frame::os_fail_malloc_at(1);
  EXPECT_EQ(zorvi_rotate_90(buf.data(), 4, 3, 7), 0);
  zv::frame::os_fail_malloc_at(0);
  // A byte count that cannot exist is refused the same way, before any copy.
  EXPECT_EQ(zorvi_rotate(buf.data(), INT32_MAX, INT32_MAX, 7, 90), 0);
  EXPECT_EQ(zorvi_fast_rotate(buf.data(), INT32_MAX, INT32_MAX, 8, 180), 0);
  const auto lines = zv::platform::log_capture_end();
  // One line for each refused call, in call order. The assertion also guards the indexing below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text.rfind("[zorvi_rotate_90:", 0), 0u);
  // The logged size is that of the whole temporary image: 4 x 3 pixels of 4 bytes make 48.
  EXPECT_NE(lines[0].text.find(", size : 48]"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[2].text.find("[zorvi_fast_rotate:"), std::string::npos) << lines[2].text;
  EXPECT_EQ(buf, before);
}

// Without a pool, with refused queueings and without memory for the band
// records, every band is still turned.
TEST(Rotate, PoolFaultsGiveTheSameBytes) {
  // Both sides are odd, so the chroma planes are 21 x 516 and their rows do not split evenly along
  // the luma bands.
  const int w = 41, h = 1031;
  const auto src = random_bytes(image_size(2, w, h), 71);
  const auto want = expected_turn(src, 2, w, h, 90);
  struct Fault {
    const char* name;
    bool no_pool;
    // Number of queueings to refuse; 0 refuses none.
    int refusals;
    // Which allocation fails, counted from 1; 0 lets them all succeed.
    int failed_allocation;
  };
  // Allocations: the temporary buffer, the pool's two, the record table, the
  // records, then the blocks of the parallel copy back.
  const int copy_blocks = 4 + rotate_band_plan(h, kRotateBandMinRows).full_bands + 1 + 1;
  // The table is allocation 4 and the records start at 5, so 7 is the third record. There is one
  // record for each full band and one for the last band, and the allocation after them is the
  // first copy block.
  for (const Fault& f : {Fault{"no pool", true, 0, 0}, Fault{"refused bands", false, 7, 0},
                         Fault{"no record table", false, 0, 4},
                         Fault{"no third record", false, 0, 7},
                         Fault{"no copy blocks", false, 0, copy_blocks}}) {
    SCOPED_TRACE(f.name);
    testing::set_band_faults(f.no_pool, f.refusals);
    zv::frame::os_fail_malloc_at(f.failed_allocation);
    auto got = src;
    // EXPECT and not ASSERT: returning here would skip the two resets below and leave the faults
    // set for later tests.
    EXPECT_EQ(zorvi_fast_rotate(got.data(), w, h, 2, 90), 1);
    zv::frame::os_fail_malloc_at(0);
    testing::set_band_faults(false, 0);
    EXPECT_EQ(first_difference(got, want), "");
  }
}

// The exported band workers, run band by band as the flips' plan cuts them
// (bands of 2 rows and a last band with the rest), fill the temporary buffer.
TEST(RotateBands, ExportedWorkersFillTheTemporaryBuffer) {
  using Worker = void (*)(RotateBandArgs*);
  // Same order as kAngles, which gives the expected turn for worker i.
  const Worker workers[] = {_zorvi_rotate_90, _zorvi_rotate_180, _zorvi_rotate_270};
  for (const Format& f : kFormats) {
    const int w = 37, h = 29;
    const auto src = random_bytes(image_size(f.code, w, h), f.code + 5);
    const RotateBandPlan plan = rotate_band_plan(h, kFlipBandMinRows);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(f.name) + " by " + std::to_string(kAngles[i]));
      auto image = src;
      std::vector<uint8_t> temp(src.size(), 0);
      // The bound is inclusive because the last band follows the full ones: 29 rows make 14 bands
      // of 2 and a last band of one row, from row 28.
      for (int b = 0; b <= plan.full_bands; ++b) {
        const int first = b * plan.band_rows;
        // Every band carries the whole image's size and base pointers besides its own first row
        // and row count, because the place of a turned row depends on the full width and height.
        RotateBandArgs band = {image.data(), temp.data(), w, h, first,
                               b < plan.full_bands ? plan.band_rows : h - first, f.code};
        workers[i](&band);
      }
      EXPECT_EQ(image, src);  // the caller's image is only read
      EXPECT_EQ(first_difference(temp, expected_turn(src, f.code, w, h, kAngles[i])), "");
    }
  }
  workers[0](nullptr);  // does nothing
}

// The plan's bands cover the image: full bands of a power of two of rows,
// the smallest of at least min_rows (and 2, or 4 from 4002 rows on) that
// leaves at most 2000 of them, then a last band of the rows left.
TEST(RotateBands, PlanCoversTheImage) {
  // 4001 and 4002 lie on both sides of the change of floor, and the larger heights make the limit
  // on the number of bands decide. With a floor of 4, 9000 rows would make 2250 bands, so the
  // height doubles to 8 and leaves 1125.
  for (int height : {1, 2, 3, 600, 4001, 4002, 9000, 64100, 300000}) {
    for (int min_rows : {kFlipBandMinRows, kRotateBandMinRows}) {
      SCOPED_TRACE(std::to_string(height) + " rows, bands of at least " + std::to_string(min_rows));
      const RotateBandPlan plan = rotate_band_plan(height, min_rows);
      const int floor_rows = std::max(min_rows, height < 4002 ? 2 : 4);
      EXPECT_GE(plan.band_rows, floor_rows);
      // Clearing the lowest set bit leaves zero only for a power of two.
      EXPECT_EQ(plan.band_rows & (plan.band_rows - 1), 0);
      // The division rounds down, so an image lower than one band has no full bands and lies
      // wholly in the last one.
      EXPECT_EQ(plan.full_bands, height / plan.band_rows);
      EXPECT_LE(plan.full_bands, 2000);
      // Half as high would be below the floor or make too many bands.
      EXPECT_TRUE(plan.band_rows / 2 < floor_rows || height / (plan.band_rows / 2) > 2000);
    }
  }
}

// --- flips -------------------------------------------------------------------------

TEST(Flip, MatchesTheOracleForEveryFormatModeAndHeight) {
  for (const Format& f : kFormats) {
    if (!f.flips) continue;
    // One row has nothing to swap, two make one pair, and three leave a middle row in place. 4001
    // rows cut into bands of 2 give 2000 full bands, the most the plan allows, and one row left
    // over.
    for (int h : {1, 2, 3, 511, 512, 513, 4001}) {
      for (int w : {1, 2, 3, 37}) {
        const auto src = random_bytes(image_size(f.code, w, h), f.code * 7 + h * 3 + w);
        for (int mode : {1, 2}) {
          SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " mode " + std::to_string(mode));
          const auto want = expected_flip(src, f.code, w, h, mode);
          auto got = src;
          ASSERT_EQ(zorvi_flip(got.data(), w, h, f.code, mode), 1);
          EXPECT_EQ(first_difference(got, want), "");
          got = src;
          ASSERT_EQ(zorvi_fast_flip(got.data(), w, h, f.code, mode), 1);
          EXPECT_EQ(first_difference(got, want), "");
        }
      }
    }
  }
}

// A mirrored RGBA row, a flipped column, and NV12 pairs mirrored as pairs.
TEST(Flip, WorkedExamples) {
  std::vector<uint32_t> row = {'a', 'b', 'c'};
  ASSERT_EQ(zorvi_flip(reinterpret_cast<uint8_t*>(row.data()), 3, 1, 7, 2), 1);
  EXPECT_EQ(row, (std::vector<uint32_t>{'c', 'b', 'a'}));
  // The same 12 bytes are now read as a column of three pixels, so flipping it upside down undoes
  // the mirroring above.
  ASSERT_EQ(zorvi_flip(reinterpret_cast<uint8_t*>(row.data()), 1, 3, 7, 1), 1);
  EXPECT_EQ(row, (std::vector<uint32_t>{'a', 'b', 'c'}));
  // NV12 6 x 2: Y, then one chroma row of pairs (U0,V0) (U1,V1) (U2,V2).
  std::vector<uint8_t> nv = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 11, 21, 12, 22};
  // The 12 luma bytes are all zero, so only the three chroma pairs from offset 12 can show a
  // change.
  ASSERT_EQ(zorvi_flip_h(nv.data(), 6, 2, 19), 1);
  EXPECT_EQ(std::vector<uint8_t>(nv.begin() + 12, nv.end()),
            (std::vector<uint8_t>{12, 22, 11, 21, 10, 20}));
}

// Heights 8, 9 and 10 on the pool, middle rows included.
TEST(Flip, PoolFormSwapsEveryPairOnce) {
  // A pair of rows swapped twice would be back where it started. The chroma planes have 4, 5 and 5
  // rows, so even and odd counts occur in luma and in chroma.
  for (int h : {8, 9, 10}) {
    for (int code : {7, 2, 18}) {
      const auto src = random_bytes(image_size(code, 5, h), h * 11 + code);
      auto a = src, b = src;
      ASSERT_EQ(zorvi_fast_flip(a.data(), 5, h, code, 1), 1);
      ASSERT_EQ(zorvi_flip_v(b.data(), 5, h, code), 1);
      EXPECT_EQ(first_difference(a, b), "") << h << " " << code;
    }
  }
}

TEST(Flip, RefusalsLeaveTheImageUntouched) {
  std::vector<uint8_t> buf(16 * 16 * 4, 0x77);
  const auto before = buf;
  // The turns accept 0 and 9, but the flips do not; 1 is refused by both.
  for (int code : {0, 9, 1}) {
    for (int mode : {1, 2}) {
      // The trace number joins the two values: 91 is code 9 with mode 1.
      SCOPED_TRACE(code * 10 + mode);
      zv::platform::log_capture_begin();
      EXPECT_EQ(zorvi_flip(buf.data(), 16, 16, code, mode), 0);
      const auto lines = zv::platform::log_capture_end();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].tag, "ZROTATE");
      EXPECT_EQ(lines[0].text.rfind(mode == 1 ? "[zorvi_flip_v:" : "[zorvi_flip_h:", 0), 0u);
      // The log capture has ended by now, so for the pool form only the return value is checked.
      EXPECT_EQ(zorvi_fast_flip(buf.data(), 16, 16, code, mode), 0);
    }
  }
  // The values next to the two valid modes, 1 and 2.
  for (int mode : {0, 3}) {
    EXPECT_EQ(zorvi_flip(buf.data(), 16, 16, 7, mode), 0);
    EXPECT_EQ(zorvi_fast_flip(buf.data(), 16, 16, 7, mode), 0);
  }
  EXPECT_EQ(zorvi_flip(nullptr, 16, 16, 7, 1), 0);
  EXPECT_EQ(zorvi_fast_flip(nullptr, 16, 16, 7, 1), 0);
  // The entry points with a mode refuse an empty image, whereas zorvi_flip_v further down accepts
  // a height of 0 and returns 1.
  EXPECT_EQ(zorvi_flip(buf.data(), 0, 16, 7, 1), 0);
  EXPECT_EQ(zorvi_fast_flip(buf.data(), -16, 16, 7, 2), 0);
  EXPECT_EQ(zorvi_flip_v(nullptr, 16, 16, 7), 0);
  EXPECT_EQ(zorvi_flip_h(buf.data(), INT32_MAX, INT32_MAX, 7), 0);
  // Nothing to move: accepted unchanged.
  EXPECT_EQ(zorvi_flip_h(buf.data(), 1, 16, 7), 1);
  EXPECT_EQ(zorvi_flip_v(buf.data(), 16, 0, 2), 1);
  EXPECT_EQ(buf, before);
}

TEST(Flip, PoolFaultsGiveTheSameBytes) {
  const int w = 19, h = 4001;  // 2001 bands
  const auto src = random_bytes(image_size(18, w, h), 79);
  for (int mode : {1, 2}) {
    const auto want = expected_flip(src, 18, w, h, mode);
    for (bool no_pool : {true, false}) {
      // As many refusals as there are bands: not one can be queued, yet the whole image must still
      // be flipped.
      testing::set_band_faults(no_pool, no_pool ? 0 : 2001);
      auto got = src;
      EXPECT_EQ(zorvi_fast_flip(got.data(), w, h, 18, mode), 1);
      // The faults outlast the call, so they are cleared before the next pass sets its own.
      testing::set_band_faults(false, 0);
      EXPECT_EQ(first_difference(got, want), "") << mode << " " << no_pool;
    }
  }
}

}  // namespace
}  // namespace zv::transform::test
