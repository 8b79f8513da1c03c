// Rectangles through region instances of every type at sample sizes 1 to 16
// against crops of whole decodes (libjpeg-turbo and libpng at full size),
// and the clip-and-place of rectangles that reach past the image in RGBA,
// RGB565, planar YUV 4:2:0 and NV12.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/region_api_fixtures.h"

namespace zv::test {
namespace {

constexpr uint8_t kFill = 0x5A;

struct Span {
  int l, r, t, b;
};

std::string span_text(const Span& p) {
  return "[" + std::to_string(p.l) + ", " + std::to_string(p.r) + ") x [" + std::to_string(p.t) +
         ", " + std::to_string(p.b) + ")";
}

// A rectangle through decodeRegion2 into a guarded output of exactly its
// size, filled with kFill.
struct Decoded {
  int32_t r = 0;
  Bytes pixels;
};

Decoded decode_region2(RegionOver& region, const Span& p, int s, int32_t format) {
  const int ow = (p.r - p.l) / s, oh = (p.b - p.t) / s;
  GuardedBuffer out(static_cast<size_t>(ow) * oh * (format == kRgba ? 4 : 2), kFill);
  region.request.sample_size = s;
  region.request.format = format;
  Decoded d;
  d.r = decodeRegion2(region.instance, out.data(), ow, oh, p.l, p.r, p.t, p.b, &region.request);
  EXPECT_TRUE(out.intact()) << out.damage();
  d.pixels = out.contents();
  return d;
}

TEST(RegionDecode, RectanglesOfEveryTypeEqualCropsOfWholeDecodes) {
  // Inside the image at every size: left and top are multiples of 16, so
  // the PNG sampling grid of the rectangle is the whole image's.
  for (const RegionCase& c : region_cases()) {
    RegionOver region(c.bytes);
    ASSERT_NE(region.instance, nullptr) << c.name;
    EXPECT_EQ(getWidth(region.instance), c.type == ZV_REGION_TYPE_DNG ? 40 : c.width);
    const Span spans[] = {c.type == ZV_REGION_TYPE_DNG ? Span{4, 28, 2, 18} : Span{48, 176, 32, 128},
                          c.type == ZV_REGION_TYPE_DNG ? Span{0, 30, 0, 24} : Span{0, 64, 16, 141}};
    for (const Span& p : spans) {
      for (int s : {1, 2, 4, 8, 12, 16}) {
        for (int32_t format : {kRgba, kRgb565}) {
          const int ow = (p.r - p.l) / s, oh = (p.b - p.t) / s;
          if (ow < 1 || oh < 1) continue;
          SCOPED_TRACE(std::string(c.name) + " " + span_text(p) + " s " + std::to_string(s) +
                       (format == kRgba ? " RGBA" : " RGB565"));
          const Decoded got = decode_region2(region, p, s, format);
          ASSERT_EQ(got.r, 1);
          EXPECT_EQ(first_pixel_difference(got.pixels, expected_rectangle(c, p.l, p.r, p.t, p.b, s, format),
                                           static_cast<uint32_t>(ow), format == kRgba ? 4 : 2),
                    "");
        }
      }
    }
  }
}

TEST(RegionDecode, TheOlderFormAllocatesTheSameRectangle) {
  for (const RegionCase& c : region_cases()) {
    if (c.type != ZORVIKIVO_IMAGE_JPEG && c.type != ZORVIKIVO_IMAGE_PNG &&
        c.type != ZORVIKIVO_IMAGE_BMP) {
      continue;
    }
    RegionOver region(c.bytes);
    ASSERT_NE(region.instance, nullptr);
    for (int s : {1, 4, 12}) {
      SCOPED_TRACE(std::string(c.name) + " s " + std::to_string(s));
      region.request.sample_size = s;
      region.request.format = kRgba;
      uint8_t* p = decodeRegion(region.instance, 48, 176, 32, 128, &region.request);
      ASSERT_NE(p, nullptr);
      const int ow = 128 / s, oh = 96 / s;
      const Bytes got(p, p + static_cast<size_t>(ow) * oh * 4);
      ZORVIKIVO_OsFree(p);
      EXPECT_EQ(first_pixel_difference(got, expected_rectangle(c, 48, 176, 32, 128, s, kRgba),
                                       static_cast<uint32_t>(ow), 4),
                "");
    }
    // Only JPEG decodes to RGB565 here.
    region.request.sample_size = 2;
    region.request.format = kRgb565;
    uint8_t* p = decodeRegion(region.instance, 48, 176, 32, 128, &region.request);
    EXPECT_EQ(p != nullptr, c.type == ZORVIKIVO_IMAGE_JPEG) << c.name;
    ZORVIKIVO_OsFree(p);
  }
}

// ---- clip-and-place ------------------------------------------------------------

// Planes of a YUV 4:2:0 image of w x h (I420, or NV12 with chroma rows of
// the width rounded up to even), for reading samples by position.
struct YuvView {
  const uint8_t* base;
  int w, h;
  bool nv12;
  int cw() const { return (w + 1) / 2; }
  int ch() const { return (h + 1) / 2; }
  size_t luma(int x, int y) const { return static_cast<size_t>(y) * w + x; }
  // Chroma sample k (0 Cb, 1 Cr) of chroma column cx, row cy.
  size_t chroma(int cx, int cy, int k) const {
    const size_t plane = static_cast<size_t>(w) * h;
    if (nv12) return plane + static_cast<size_t>(cy) * 2 * cw() + 2 * cx + k;
    return plane + k * static_cast<size_t>(cw()) * ch() + static_cast<size_t>(cy) * cw() + cx;
  }
};

// Checks a placed rectangle (x, y, w, h) of the image at 1 / s against the
// whole decode `whole` (canvas cw x ch): visible samples equal it, samples
// outside the image (sw x sh, the truncated scaled size) are black for YUV
// and kFill for packed formats.
void expect_placed(int32_t format, const Bytes& got, const Bytes& whole, int canvas_w,
                   int canvas_h, int x, int y, int w, int h, int sw, int sh) {
  auto inside = [&](int ix, int iy) { return ix >= 0 && iy >= 0 && ix < sw && iy < sh; };
  if (format == ZV_COLOR_RGBA8888 || format == ZV_COLOR_RGB565) {
    const int bpp = format == ZV_COLOR_RGBA8888 ? 4 : 2;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        for (int k = 0; k < bpp; ++k) {
          const uint8_t g = got[(static_cast<size_t>(j) * w + i) * bpp + k];
          const uint8_t want =
              inside(x + i, y + j)
                  ? whole[(static_cast<size_t>(y + j) * canvas_w + x + i) * bpp + k]
                  : kFill;
          ASSERT_EQ(g, want) << "pixel (" << i << ", " << j << ") byte " << k;
        }
      }
    }
    return;
  }
  const bool nv12 = format == ZV_COLOR_NV12;
  const YuvView out{got.data(), w, h, nv12}, src{whole.data(), canvas_w, canvas_h, nv12};
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const uint8_t want = inside(x + i, y + j) ? whole[src.luma(x + i, y + j)] : 0;
      ASSERT_EQ(got[out.luma(i, j)], want) << "luma (" << i << ", " << j << ")";
    }
  }
  // The visible chroma: of the pixel pairs inside the image.
  const int vx = std::max(x, 0), vy = std::max(y, 0);
  const int vw = std::min(x + w, sw) - vx, vh = std::min(y + h, sh) - vy;
  for (int j = 0; j < out.ch(); ++j) {
    for (int i = 0; i < out.cw(); ++i) {
      const int px = 2 * i - (vx - x), py = 2 * j - (vy - y);  // in the visible part
      const bool visible = px >= 0 && py >= 0 && px < vw && py < vh;
      for (int k = 0; k < 2; ++k) {
        const uint8_t want = visible ? whole[src.chroma((vx + px) / 2, (vy + py) / 2, k)] : 128;
        ASSERT_EQ(got[out.chroma(i, j, k)], want)
            << "chroma (" << i << ", " << j << ") sample " << k;
      }
    }
  }
}

TEST(RegionDecode, JpegRectanglesPastTheEdgesArePlacedInEveryLayout) {
  EncodeSpec spec;
  spec.width = kImageW;
  spec.height = kImageH;
  const Bytes jpeg = encode_jpeg(spec);
  struct Layout {
    int32_t selector, format;
  } layouts[] = {{ZV_REGION_RGBA8888, ZV_COLOR_RGBA8888},
                 {ZV_REGION_RGB565, ZV_COLOR_RGB565},
                 {ZV_REGION_I420, ZV_COLOR_YUV420},
                 {ZV_REGION_NV12, ZV_COLOR_NV12}};
  for (const Layout& layout : layouts) {
    for (int s : {1, 2}) {
      const int sw = kImageW / s, sh = kImageH / s;
      // Past the right and bottom edge (odd sizes), past the left and top
      // edge, and all four at once.
      // Even offsets keep the chroma pairs of the rectangle those of the image.
      const Rect rects[] = {{(sw - 7) & ~1, (sh - 7) & ~1, 13, 11}, {-4, -2, 12, 10},
                            {-2, -4, sw + 5, sh + 9}};
      for (const Rect& rc : rects) {
        SCOPED_TRACE("format " + std::to_string(layout.format) + " s " + std::to_string(s) + " " +
                     rect_text(rc));
        RegionOver region(jpeg);
        ASSERT_NE(region.instance, nullptr);
        auto* dec = static_cast<DecInfo*>(region.instance->handle);
        const RegionResult whole = decode_whole(jpeg, static_cast<uint32_t>(layout.format), s,
                                                kImageW, kImageH);
        ASSERT_EQ(whole.r, 1);
        GuardedBuffer out(ref_canvas_bytes(static_cast<uint32_t>(layout.format),
                                           static_cast<uint32_t>(rc.w), static_cast<uint32_t>(rc.h)),
                          kFill);
        ASSERT_EQ(ZvDoDecodeRegionEx(dec, out.data(), rc.x, rc.y, rc.w, rc.h, layout.selector, s), 1);
        EXPECT_TRUE(out.intact()) << out.damage();
        expect_placed(layout.format, out.contents(), whole.pixels,
                      static_cast<int>(scaled_side(kImageW, s)),
                      static_cast<int>(scaled_side(kImageH, s)), rc.x, rc.y, rc.w, rc.h, sw, sh);
      }
    }
  }
}

TEST(RegionDecode, RectanglesPastTheEdgesThroughTheInstance) {
  // [176, 216) x [128, 148) reaches past 203 x 141. At s = 1 and 2 JPEG and
  // PNG leave the outside as it was; BMP, GIF and WBMP too at s = 1, while
  // at s = 2 their cut is resized with transparent black outside. RGB565
  // other than JPEG's is converted from RGBA staging: black outside.
  const Span p{176, 216, 128, 148};
  for (const RegionCase& c : region_cases()) {
    if (c.type == ZV_REGION_TYPE_DNG) continue;
    RegionOver region(c.bytes);
    ASSERT_NE(region.instance, nullptr);
    for (int s : {1, 2}) {
      for (int32_t format : {kRgba, kRgb565}) {
        SCOPED_TRACE(std::string(c.name) + " s " + std::to_string(s) +
                     (format == kRgba ? " RGBA" : " RGB565"));
        const int ow = 40 / s, oh = 20 / s, bpp = format == kRgba ? 4 : 2;
        const Decoded got = decode_region2(region, p, s, format);
        ASSERT_EQ(got.r, 1);
        const bool resized_cut = s > 1 && c.type != ZORVIKIVO_IMAGE_JPEG &&
                                 c.type != ZORVIKIVO_IMAGE_PNG;
        if (resized_cut) {
          Bytes cut(static_cast<size_t>(40) * 20 * 4, 0);
          const Bytes full = full_rgba(c);
          for (int j = 0; j < 13; ++j) {
            std::memcpy(&cut[static_cast<size_t>(j) * 40 * 4],
                        &full[(static_cast<size_t>(128 + j) * kImageW + 176) * 4], 27 * 4);
          }
          Bytes want = resized(cut, 40, 20, ow, oh);
          if (format == kRgb565) want = to_rgb565(want, ow, oh);
          EXPECT_EQ(first_pixel_difference(got.pixels, want, static_cast<uint32_t>(ow),
                                           static_cast<uint32_t>(bpp)),
                    "");
          continue;
        }
        // The visible part equals the inside rectangle's decode. RGB565 of
        // PNG comes from a zero-filled RGBA staging block: black outside.
        const uint8_t outside = format == kRgb565 && c.type != ZORVIKIVO_IMAGE_JPEG ? 0 : kFill;
        const int vw = (kImageW - 176) / s, vh = (kImageH - 128) / s;
        const Bytes want = expected_rectangle(c, 176, 176 + vw * s, 128, 128 + vh * s, s, format);
        for (int j = 0; j < oh; ++j) {
          for (int i = 0; i < ow; ++i) {
            for (int k = 0; k < bpp; ++k) {
              const uint8_t g = got.pixels[(static_cast<size_t>(j) * ow + i) * bpp + k];
              const uint8_t w =
                  i < vw && j < vh ? want[(static_cast<size_t>(j) * vw + i) * bpp + k] : outside;
              ASSERT_EQ(g, w) << "pixel (" << i << ", " << j << ") byte " << k;
            }
          }
        }
      }
    }
  }
}

TEST(RegionDecode, FullImageCopyPlacesTheVisibleRows) {
  // 5 x 4 image; rectangles past each edge keep the outside as it was.
  constexpr int kW = 5, kH = 4;
  Bytes full(kW * kH * 4);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i);
  const Rect rects[] = {{3, 2, 4, 4}, {-2, -1, 4, 3}, {-1, -1, 7, 6}, {1, 1, 2, 2}};
  for (const Rect& rc : rects) {
    SCOPED_TRACE(rect_text(rc));
    GuardedBuffer out(static_cast<size_t>(rc.w) * rc.h * 4, kFill);
    ASSERT_EQ(ZvDoDecodeRegionStdEx(full.data(), out.data(), kW, kH, rc.x, rc.y, rc.w, rc.h,
                                    ZV_REGION_RGBA8888, 1),
              1);
    EXPECT_TRUE(out.intact()) << out.damage();
    expect_placed(ZV_COLOR_RGBA8888, out.contents(), full, kW, kH, rc.x, rc.y, rc.w, rc.h, kW, kH);
  }
  GuardedBuffer out(16, kFill);
  EXPECT_EQ(ZvDoDecodeRegionStdEx(full.data(), out.data(), kW, kH, 5, 0, 2, 2, 0, 1), 0);
  EXPECT_EQ(ZvDoDecodeRegionStdEx(full.data(), out.data(), kW, kH, 0, 0, 2, 2, ZV_REGION_RGB565, 1),
            0);
  EXPECT_TRUE(out.intact());
}

}  // namespace
}  // namespace zv::test
