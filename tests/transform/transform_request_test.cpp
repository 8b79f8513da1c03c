// Transform requests: every method x format pair x rotation (x flip)
// against the chain of calls a request stands for, a flip after a quarter
// turn against the transpose it must give, and the refusals, with the
// caller's dst restored every time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/transform/transform_test_util.h"
#include "zorvi/zorvi_colorconvert.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"

namespace zv::transform::test {
namespace {

using Conversion = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

// Looks up a converter with the destination format first, the reverse of the order in the test's
// pairs. An unlisted pair gives nullptr, which chain would call unchecked, so a converting pair
// added to the test needs a row here too. The two rows from format 2 to 18 and 19 repeat one
// function, so bt709 makes no difference to them.
Conversion conversion(int dst, int src, bool bt709) {
  struct Row {
    int dst, src;
    Conversion c601, c709;
  };
  static const Row rows[] = {
      {2, 7, rgba8888_to_yuv420, rgba8888_to_yuv420_709},
      {7, 18, nv21_to_rgba8888, nv21_to_rgba8888_709},
      {7, 19, nv12_to_rgba8888, nv12_to_rgba8888_709},
      {7, 2, yuv420_to_rgba8888, yuv420_to_rgba8888_709},
      {18, 7, rgba8888_to_nv21, rgba8888_to_nv21_709},
      {18, 2, yuv420_to_nv21, yuv420_to_nv21},
      {19, 7, rgba8888_to_nv12, rgba8888_to_nv12_709},
      {19, 2, yuv420_to_nv12, yuv420_to_nv12},
  };
  for (const Row& r : rows) {
    if (r.dst == dst && r.src == src) return bt709 ? r.c709 : r.c601;
  }
  return nullptr;
}

// The plane pointers in req point into the heap storage of src, so src must outlive each use of
// req and must not be resized. Moving a Fixture keeps them valid; a copy's req would still point
// into the original.
struct Fixture {
  std::vector<uint8_t> src;
  ZvTransformRequest req;
};

Fixture make(int src_format, int dst_format, int sw, int sh, int rw, int rh, int cw, int ch,
             int x, int y) {
  // The empty braces zero the request, so dst, rotation and bt709 start at 0 and a test sets just
  // what it needs.
  Fixture f{random_bytes(image_size(src_format, sw, sh), sw + src_format), {}};
  ZvTransformRequest& r = f.req;
  r.plane0 = f.src.data();
  // The chroma pointers are set for every format. Interleaved chroma and the first planar plane
  // share one address; the second plane follows after a rounded-up quarter. For 200 x 150, luma
  // takes 30000 bytes, plane_u starts at 30000 and plane_v at 37500.
  r.plane_uv = f.src.data() + static_cast<size_t>(sw) * sh;
  r.plane_u = r.plane_uv;
  r.plane_v = r.plane_u + static_cast<size_t>((sw + 1) / 2) * ((sh + 1) / 2);
  r.src_width = sw;
  r.src_height = sh;
  // The stride is the plain width even for four-byte pixels, with no factor of 4.
  r.src_stride = sw;
  r.src_rows = sh;
  r.src_format = src_format;
  r.resized_width = rw;
  r.resized_height = rh;
  r.canvas_width = cw;
  r.canvas_height = ch;
  r.offset_x = x;
  r.offset_y = y;
  r.dst_format = dst_format;
  return f;
}

// What a request stands for, call by call.
std::vector<uint8_t> chain(ZvTransformRequest r, int method, int flip, size_t dst_bytes) {
  const bool convert = r.src_format != r.dst_format;
  // Filled with the same byte as run_into's destination, so a byte that neither side writes still
  // compares equal.
  std::vector<uint8_t> out(dst_bytes, kGuardByte);
  std::vector<uint8_t> canvas(convert ? image_size(r.src_format, r.canvas_width, r.canvas_height)
                                      : 0);
  // A converting request resizes into a canvas in the source format first. r is a copy, so the
  // caller's dst stays as it was.
  r.dst = convert ? canvas.data() : out.data();
  // 0 for four-byte pixels, 1 for planar 4:2:0, 2 for interleaved chroma. Method 2 picks its
  // function by it and method 3 passes it on.
  const int type = is_yuv420(r.src_format) ? (r.src_format == 2 ? 1 : 2) : 0;
  switch (method) {
    case 1:
      zv_bilinear_ex(r.plane0, r.dst, r.src_width, r.src_height, r.resized_width,
                     r.resized_height, 0, &r);
      break;
    case 2:
      // The calls of this method take no separate output pointer; they can reach it just through
      // r, so r.dst has to be set before them.
      if (type == 0) {
        zorvi_resize_rgba_keep_ratio_tps(r.plane0, r.src_width, r.src_height, &r);
      } else if (type == 2) {
        zorvi_resize_y_nv_tps(r.plane0, r.plane_uv, nullptr, r.src_width, r.src_height, 0, 0, &r);
      } else {
        zorvi_resize_y_u_v_sg(r.plane0, r.plane_u, r.plane_v, nullptr, r.src_width, r.src_height,
                              0, 0, &r);
      }
      break;
    case 3:
      zorvi_lanczos_keep_ratio(r.plane0, r.dst, r.src_width, r.src_height, r.resized_width,
                               r.resized_height, type, &r);
      break;
    // Takes method 0 and also 7, so a number without a case of its own is expected to act as plain
    // bilinear.
    default:
      zv_bilinear(r.plane0, r.dst, r.src_width, r.src_height, r.resized_width, r.resized_height,
                  0, &r);
  }
  if (convert) {
    // Converts the whole canvas, margins included, and not just the resized area.
    conversion(r.dst_format, r.src_format, r.bt709 != 0)(r.canvas_width, r.canvas_height,
                                                          canvas.data(), out.data());
  }
  int w = r.canvas_width, h = r.canvas_height;
  if (r.rotation != 0) {
    EXPECT_EQ(zorvi_rotate(out.data(), w, h, r.dst_format, r.rotation), 1);
    // A quarter turn exchanges the sides, 46 x 35 becoming 35 x 46, and the flip below must be
    // given the turned sizes.
    if (r.rotation != 180) std::swap(w, h);
  }
  if (flip != 0) {
    EXPECT_EQ(zorvi_flip(out.data(), w, h, r.dst_format, flip), 1);
  }
  return out;
}

TEST(TransformRequest, MethodsFormatsRotationsAndFlipsDoWhatTheChainDoes) {
  // Source format, then destination format.
  const int pairs[][2] = {{7, 7},  {8, 8},  {2, 2},  {18, 18}, {19, 19}, {18, 7}, {19, 7},
                          {2, 7},  {7, 2},  {7, 18}, {7, 19},  {2, 18},  {2, 19}};
  for (const auto& pair : pairs) {
    const int sf = pair[0], df = pair[1];
    for (int method : {0, 1, 2, 3, 7}) {
      for (int rotation : {0, 90, 180, 270}) {
        for (int flip : {0, 1, 2}) {
          if (flip != 0 && method != 0) continue;  // only zorvi_image_transform2 flips
          SCOPED_TRACE(::testing::Message() << sf << " -> " << df << ", method " << method
                                            << ", rotation " << rotation << ", flip " << flip);
          // 200 x 150 to 40 x 30: one halving for method 1; canvas with margins.
          Fixture f = make(sf, df, 200, 150, 40, 30, 46, 35, 3, 2);
          f.req.rotation = rotation;
          // BT.709 rides on the 90 degree runs, so both matrices are exercised without another
          // loop.
          f.req.bt709 = rotation == 90 ? 1 : 0;
          // A quarter turn does not change this size: a 4:2:0 image of 46 x 35 or 35 x 46 takes
          // 1610 + 2 * 23 * 18 = 2438 bytes.
          const size_t bytes = image_size(df, 46, 35);
          ZvTransformRequest before{};
          const auto dst = run_into(bytes, [&](uint8_t* d) {
            f.req.dst = d;
            // Copied before the call so that chain works from the request as it was given. Its dst
            // is stale once run_into returns, but chain replaces it before use.
            before = f.req;
            const int result = flip != 0    ? zorvi_image_transform2(&f.req, flip)
                               : method == 0 ? zorvi_image_transform(&f.req)
                                             : zorvi_image_transform3(&f.req, method);
            EXPECT_EQ(f.req.dst, d);
            EXPECT_EQ(result, 1);
          });
          EXPECT_SAME_BYTES(dst, chain(before, method, flip, bytes), 1);
        }
      }
    }
  }
}

TEST(TransformRequest, FlipAfterAQuarterTurnUsesTheTurnedSizes) {
  // Equal sizes: the resize is a copy, so the result is the source turned.
  const int w = 23, h = 17;
  Fixture f = make(7, 7, w, h, w, h, w, h, 0, 0);
  f.req.rotation = 90;
  std::vector<uint8_t> dst(image_size(7, w, h));
  f.req.dst = dst.data();
  // Copied once dst is set and before the first call. Both requests write the same dst, so the
  // first result has to be checked before the second call.
  ZvTransformRequest vertical = f.req;
  ASSERT_EQ(zorvi_image_transform2(&f.req, 2), 1);
  // 90 degrees then a mirror of each h-pixel row: the transpose.
  for (int y2 = 0; y2 < w; ++y2) {
    // The output has rows of h pixels. Pixel x2 = 3, y2 = 5 lies at byte (5 * 17 + 3) * 4 = 352
    // and must equal source row 3, column 5, at byte (3 * 23 + 5) * 4 = 296.
    for (int x2 = 0; x2 < h; ++x2) {
      ASSERT_EQ(std::memcmp(&dst[(static_cast<size_t>(y2) * h + x2) * 4],
                            &f.src[(static_cast<size_t>(x2) * w + y2) * 4], 4),
                0)
          << x2 << "," << y2;
    }
  }
  // 90 degrees then rows top to bottom: the other diagonal.
  ASSERT_EQ(zorvi_image_transform2(&vertical, 1), 1);
  // Here output pixel 0,0 comes from source row 16, column 22, the last pixel of the image.
  for (int y2 = 0; y2 < w; ++y2) {
    for (int x2 = 0; x2 < h; ++x2) {
      ASSERT_EQ(std::memcmp(&dst[(static_cast<size_t>(y2) * h + x2) * 4],
                            &f.src[(static_cast<size_t>(h - 1 - x2) * w + (w - 1 - y2)) * 4], 4),
                0)
          << x2 << "," << y2;
    }
  }
}

TEST(TransformRequest, RefusalsWriteNothingAndRestoreDst) {
  struct Case {
    const char* name;
    int src_format, dst_format;
    void (*spoil)(ZvTransformRequest*);
    int method;  // -1: zorvi_image_transform2 with flip 3
  };
  // Each case spoils one field of an otherwise consistent geometry. Where the lambda does nothing,
  // the formats or the flip value are the reason to refuse.
  const Case cases[] = {
      {"empty RGBA canvas", 7, 7, [](ZvTransformRequest* r) { r->canvas_width = 0; }, 0},
      {"empty 4:2:0 canvas", 18, 7, [](ZvTransformRequest* r) { r->canvas_height = 0; }, 0},
      {"negative canvas", 2, 2, [](ZvTransformRequest* r) { r->canvas_width = -8; }, 0},
      {"BGRA to RGBA has no conversion", 8, 7, [](ZvTransformRequest*) {}, 0},
      {"RGB888 destination", 7, 1, [](ZvTransformRequest*) {}, 3},
      {"RGB888 source", 1, 1, [](ZvTransformRequest*) {}, 0},
      {"Lanczos of RGB888", 1, 1, [](ZvTransformRequest*) {}, 3},
      {"area of RGB888", 1, 1, [](ZvTransformRequest*) {}, 2},
      {"negative offset", 7, 7, [](ZvTransformRequest* r) { r->offset_y = -1; }, 0},
      {"negative Lanczos offset", 18, 18, [](ZvTransformRequest* r) { r->offset_x = -3; }, 3},
      {"zero resized height", 19, 19, [](ZvTransformRequest* r) { r->resized_height = 0; }, 1},
      {"zero source width", 7, 7, [](ZvTransformRequest* r) { r->src_width = 0; }, 2},
      {"null destination", 7, 7, [](ZvTransformRequest* r) { r->dst = nullptr; }, 0},
      {"rotation 45", 7, 7, [](ZvTransformRequest* r) { r->rotation = 45; }, 0},
      {"flip 3", 7, 7, [](ZvTransformRequest*) {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = make(c.src_format, c.dst_format, 64, 48, 32, 24, 40, 30, 2, 2);
    // Sized for four-byte pixels whatever the case's format: 4800 bytes, where a 4:2:0 canvas of
    // 40 x 30 needs 1800.
    const auto dst = run_into(image_size(7, 40, 30), [&](uint8_t* d) {
      f.req.dst = d;
      c.spoil(&f.req);
      // Read after spoil, because the null destination case changes dst itself and must get null
      // back.
      uint8_t* const given = f.req.dst;
      const int result = c.method < 0 ? zorvi_image_transform2(&f.req, 3)
                                      : zorvi_image_transform3(&f.req, c.method);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(f.req.dst, given);
    });
    // Every byte must still hold the fill value, so a partial write before the refusal fails too.
    EXPECT_SAME_BYTES(dst, std::vector<uint8_t>(dst.size(), kGuardByte), 1);
  }
  EXPECT_EQ(zorvi_image_transform(nullptr), 0);
  EXPECT_EQ(zorvi_image_transform2(nullptr, 1), 0);
  EXPECT_EQ(zorvi_image_transform3(nullptr, 3), 0);
}

}  // namespace
}  // namespace zv::transform::test
