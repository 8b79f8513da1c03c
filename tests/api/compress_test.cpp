// One-call compression with a resize first: every method of both forms,
// decoded back by libjpeg-turbo and held against the resized picture
// (smooth gradients, whose resize every method agrees on), odd and thin
// sizes on flat colour (any overrun or unfilled target shows), the formats
// and methods each form refuses, and the log lines of the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "tests/api/api_fixtures.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvikivo_zjpg.h"
#include "zorvi/zv_unified.h"

namespace {

using zv::test::Bytes;
using zv::test::LogScope;

// Runs resizeCompressToFile and resizeCompressToByte end to end on synthetic pixels, decodes the
// JPEGs they write and judges the result. resize_compress picks the form, and to_file or to_memory
// collects either output in an Encoded, so that the tests treat both alike. The gradient test
// needs no reference resizer, because one formula gives both the source and the expected picture.
// The flat-colour and unchanged-size tests compare with ZjpgEncodeToBuffer instead. The refusal
// test sets a malloc failure just before a call and clears it after, so that it cannot reach the
// next case.
constexpr char kTag[] = "ZvBitmapFactory";
constexpr int32_t kQuality = 92;

// The gradient's value at source coordinates (x, y).
void gradient(double x, double y, uint8_t rgb[3]) {
  // Each channel is linear in x and y, so a resizer that averages neighbours by weight lands on
  // the value at the target pixel's centre, away from the edges. The slopes are low enough that
  // nothing clips: on the widest gradient source here, 97 x 61, red ends at 40 + 1.2 * 96 = 155.2
  // and blue stays between 84 and 168.
  const double v[3] = {40 + 1.2 * x, 60 + 1.5 * y, 120 + 0.5 * x - 0.6 * y};
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v[c]))));
}

Bytes gradient_rgba(int w, int h) {
  Bytes px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      gradient(x, y, p);
      p[3] = 255;
    }
  return px;
}

// The resized gradient: its value at each target pixel's centre.
Bytes resized_gradient_rgb(int sw, int sh, int dw, int dh) {
  Bytes px(static_cast<size_t>(dw) * dh * 3);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // Maps pixel centres, not corners, hence the two halves. From 97 to 50 columns, x = 0
      // samples 0.5 * 97 / 50 - 0.5 = 0.47. When enlarging, the outer centres fall outside the
      // source: from 61 to 123, x = 0 gives -0.25, which is clamped to column 0.
      const double sx = std::fmin(sw - 1.0, std::fmax(0.0, (x + 0.5) * sw / dw - 0.5));
      const double sy = std::fmin(sh - 1.0, std::fmax(0.0, (y + 0.5) * sh / dh - 0.5));
      gradient(sx, sy, &px[(static_cast<size_t>(y) * dw + x) * 3]);
    }
  return px;
}

Bytes as_bgra(Bytes px) {
  // px is a copy, so the caller's RGBA buffer stays usable for the other formats.
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  return px;
}

Bytes as_nv21(const Bytes& rgba, int w, int h) {
  // Chroma takes two bytes for each 2 x 2 block, with odd sides rounded up. For 61 x 45 that is
  // 2745 luma bytes plus 62 * 23 = 1426, or 4171 in all, where w * h * 3 / 2 would give 4117.
  Bytes yuv(static_cast<size_t>(w) * h + static_cast<size_t>((w + 1) & ~1) * ((h + 1) / 2));
  rgba8888_to_cbcr21(w, h, rgba.data(), yuv.data());
  return yuv;
}

// Reads b up to a's length, so the caller must have checked that both pictures have the same size.
// Identical buffers would divide by zero and get a fixed 99 instead.
double psnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

// What a call wrote: the JPEG of the memory form or of the file.
struct Encoded {
  int32_t result = 0;
  Bytes jpeg;
};

// The memory form's output contract: a ZORVIKIVO_OsMalloc block and its size.
template <typename Call>
Encoded to_memory(Call call) {
  Encoded e;
  int32_t size = 2048;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  // block and size go in by address, so the call can put another block and the JPEG's length in
  // their place; the copy and the free below use whatever they hold afterwards.
  e.result = call(&block, &size);
  if (e.result != 0) e.jpeg.assign(block, block + size);
  // Runs after a failure too, so a refused call must leave block pointing at something that can
  // still be freed.
  ZORVIKIVO_OsFree(block);
  return e;
}

template <typename Call>
Encoded to_file(Call call) {
  zv::test::TempDir dir;
  const std::string path = dir.path() + "/out.jpg";
  Encoded e;
  e.result = call(path.c_str());
  if (e.result != 0) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
      int c;
      while ((c = std::fgetc(f)) != EOF) e.jpeg.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
  }
  return e;
}

zv::test::DecodedImage decode_rgb(const Bytes& jpeg) { return zv::test::decode_jpeg(jpeg); }

Encoded resize_compress(bool file, const Bytes& px, int w, int h, int nw, int nh, int32_t format,
                        int32_t method) {
  if (file) {
    return to_file([&](const char* path) {
      return resizeCompressToFile(path, px.data(), w, h, nw, nh, format, kQuality, method);
    });
  }
  return to_memory([&](uint8_t** b, int32_t* n) {
    return resizeCompressToByte(b, n, px.data(), w, h, nw, nh, format, kQuality, method);
  });
}

TEST(ResizeCompress, EveryMethodOfBothFormsDecodesBackToTheResizedPicture) {
  struct Size {
    int w, h, nw, nh;
  } sizes[] = {{97, 61, 50, 33}, {61, 45, 123, 91}, {64, 64, 17, 40}};
  struct Input {
    const char* name;
    int32_t format;
    bool file;  // the file form converts RGBA8888 only
  } inputs[] = {{"rgba", 7, true}, {"bgra", 8, false}, {"nv21", 18, false}};
  for (const Size& s : sizes) {
    const Bytes rgba = gradient_rgba(s.w, s.h);
    const Bytes want = resized_gradient_rgb(s.w, s.h, s.nw, s.nh);
    for (const Input& in : inputs) {
      const Bytes px = in.format == 8 ? as_bgra(rgba) : in.format == 18 ? as_nv21(rgba, s.w, s.h) : rgba;
      for (int32_t method = 0; method <= 3; ++method) {
        for (bool file : {false, true}) {
          if (file && !in.file) continue;
          if (!file && in.format == 18 && method >= 2) continue;  // refused below
          SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " to " << s.nw << "x" << s.nh << " "
                                            << in.name << " method " << method << (file ? " file" : " memory"));
          const Encoded e = resize_compress(file, px, s.w, s.h, s.nw, s.nh, in.format, method);
          ASSERT_NE(e.result, 0);
          const auto d = decode_rgb(e.jpeg);
          ASSERT_TRUE(d.ok) << d.error;
          ASSERT_EQ(d.width, s.nw);
          ASSERT_EQ(d.height, s.nh);
          // 30 dB allows a mean squared error of 255 * 255 / 1000, about 65, or some 8 levels per
          // sample. That leaves room for JPEG loss and differences between the methods, while
          // swapped red and blue would fall well below it.
          EXPECT_GE(psnr(d.pixels, want), 30.0)
              << zv::test::first_difference(d.pixels, want, 3, static_cast<size_t>(s.nw));
          if (file) {
            // After a resize the file form always encodes NV21: 4:2:0 YCbCr.
            const auto c = zv::test::read_coefficients(e.jpeg);
            ASSERT_EQ(c.components.size(), 3u);
            EXPECT_EQ(c.components[0].h, 2);
            EXPECT_EQ(c.components[0].v, 2);
          }
        }
      }
    }
  }
}

TEST(ResizeCompress, OddAndThinSizesKeepAFlatColour) {
  // Odd and one-pixel sides need more NV21 bytes than 1.5 a pixel (1 x 1
  // needs 3, 3 x 3 needs 17): a target sized by that rule would be overrun.
  // The reference is the encoder's own JPEG of the flat target (NV21 for
  // the file form), so only the resize is under test; the area resize's
  // fixed point loses up to two levels when it enlarges.
  struct Size {
    // Targets with a one-pixel side stretch the rounding furthest: 1 x 1000 needs 1000 + 2 * 500 =
    // 2000 NV21 bytes, not 1500, and 333 x 1 needs 333 + 334 = 667, not 499.
    int w, h, nw, nh;
  } sizes[] = {{1, 1, 3, 3}, {3, 3, 1, 1}, {2, 1000, 1, 1000}, {1000, 1, 333, 1}, {5, 7, 3, 3}, {7, 5, 9, 11}};
  auto flat = [](int w, int h) {
    Bytes px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 90, px[i + 2] = 30, px[i + 3] = 255;
    return px;
  };
  for (const Size& s : sizes) {
    const Bytes px = flat(s.w, s.h);
    const Bytes target = flat(s.nw, s.nh);
    const Bytes target_nv21 = as_nv21(target, s.nw, s.nh);
    for (bool file : {false, true}) {
      const Encoded ref = to_memory([&](uint8_t** b, int32_t* n) {
        // Encoding the flat target in the format that the form under test ends up with gives both
        // JPEGs the same colour conversion and chroma loss, so what remains is the resize error.
        return file ? ZjpgEncodeToBuffer(b, n, target_nv21.data(), s.nw, s.nh, 18, kQuality)
                    : ZjpgEncodeToBuffer(b, n, target.data(), s.nw, s.nh, 7, kQuality);
      });
      const auto want = decode_rgb(ref.jpeg);
      ASSERT_TRUE(want.ok);
      for (int32_t method = 0; method <= 3; ++method) {
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " to " << s.nw << "x" << s.nh << " method "
                                          << method << (file ? " file" : " memory"));
        const Encoded e = resize_compress(file, px, s.w, s.h, s.nw, s.nh, 7, method);
        ASSERT_NE(e.result, 0);
        const auto d = decode_rgb(e.jpeg);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.width, s.nw);
        ASSERT_EQ(d.height, s.nh);
        for (size_t i = 0; i < d.pixels.size(); ++i) {
          // The limit of 4 leaves room for the two levels the area resize may lose, seen through
          // the JPEG coding. Zero bytes left in a target would miss by far more.
          ASSERT_NEAR(d.pixels[i], want.pixels[i], 4) << "pixel " << i / 3 << " channel " << i % 3;
        }
      }
    }
  }
}

TEST(ResizeCompress, UnchangedSizeEncodesTheCallersFormatAsGiven) {
  // RGB565 cannot be resized, but at its own size it is encoded as it is,
  // by both forms, as compressToFile and compressToByte do.
  const int w = 33, h = 17;
  const Bytes rgba = gradient_rgba(w, h);
  Bytes rgb565(static_cast<size_t>(w) * h * 2);
  rgba8888_to_rgb565(w, h, rgba.data(), rgb565.data());
  const Encoded plain_file = to_file([&](const char* p) { return compressToFile(p, rgb565.data(), w, h, 0, kQuality); });
  const Encoded plain_memory = to_memory(
      [&](uint8_t** b, int32_t* n) { return compressToByte(b, n, rgb565.data(), w, h, 0, kQuality); });
  const Encoded reference = to_memory(
      [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer(b, n, rgb565.data(), w, h, 0, kQuality); });
  // Requires a successful reference first, since a failed call leaves jpeg empty and two empty
  // results would compare equal.
  ASSERT_EQ(reference.result, 1);
  EXPECT_EQ(plain_file.jpeg, reference.jpeg);
  EXPECT_EQ(plain_memory.jpeg, reference.jpeg);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    const Encoded e = resize_compress(file, rgb565, w, h, w, h, 0, 2);
    EXPECT_EQ(e.jpeg, reference.jpeg);
  }
}

TEST(ResizeCompress, RefusalsAndTheirLogLines) {
  const Bytes px = gradient_rgba(8, 8);
  struct Case {
    const char* name;
    bool file;
    const uint8_t* pixels;
    int w, h, nw, nh;
    int32_t format, method;
    // Which allocation to fail, counted from 1. The sizes in the log lines tell what was being
    // allocated: the file form first asks for 96 bytes, NV21 of the 8 x 8 source (64 + 8 * 4),
    // then 17, NV21 of the 3 x 3 target, while the memory form asks for 60, RGBA of 5 x 3.
    int fail_malloc_at;  // 0: none
    std::string line;    // empty: not checked
  } cases[] = {
      {"file null pixels", true, nullptr, 8, 8, 4, 4, 7, 0, 0, "[resizeCompressToFile:645]\n"},
      {"file zero size", true, px.data(), 8, 0, 4, 4, 7, 0, 0,
       "[resizeCompressToFile:650] - width : 8, height : 0, reWdt : 4, reHgt : 4\n"},
      {"file negative size", true, px.data(), 8, 8, -4, 4, 7, 0, 0, ""},
      {"file rgb565 resized", true, px.data(), 8, 8, 4, 4, 0, 0, 0, ""},
      {"file method 4", true, px.data(), 8, 8, 4, 4, 7, 4, 0, ""},
      {"file bgra resized", true, px.data(), 8, 8, 4, 4, 8, 0, 0, ""},
      {"file no csc buffer", true, px.data(), 8, 8, 4, 4, 7, 0, 1,
       "[resizeCompressToFile:700] - fail csc buff malloc : 96"},
      {"file no resize buffer", true, px.data(), 8, 8, 3, 3, 7, 0, 2,
       "[resizeCompressToFile:713] - fail resize buff malloc : 17"},
      {"memory null pixels", false, nullptr, 8, 8, 4, 4, 7, 0, 0, "[resizeCompressToByte:765]\n"},
      {"memory zero size", false, px.data(), 0, 8, 4, 4, 7, 0, 0,
       "[resizeCompressToByte:770] - width : 0, height : 8, reWdt : 4, reHgt : 4\n"},
      {"memory method -1", false, px.data(), 8, 8, 4, 4, 7, -1, 0, ""},
      {"memory area on nv21", false, px.data(), 8, 8, 4, 4, 18, 2, 0, ""},
      {"memory lanczos on rgb565", false, px.data(), 8, 8, 4, 4, 0, 3, 0, ""},
      {"memory bilinear on rgb565", false, px.data(), 8, 8, 4, 4, 0, 0, 0, ""},
      {"memory no resize buffer", false, px.data(), 8, 8, 5, 3, 7, 0, 1,
       "[resizeCompressToByte:782] - fail resize buff malloc : 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogScope log;
    int32_t r = 0;
    if (c.file) {
      zv::test::TempDir dir;
      const std::string path = dir.path() + "/out.jpg";
      zv::frame::os_fail_malloc_at(c.fail_malloc_at);
      r = resizeCompressToFile(path.c_str(), c.pixels, c.w, c.h, c.nw, c.nh, c.format, kQuality, c.method);
    } else {
      r = to_memory([&](uint8_t** b, int32_t* n) {
            // Set inside the lambda, because to_memory allocates its own block before it makes the
            // call and that block must not count.
            zv::frame::os_fail_malloc_at(c.fail_malloc_at);
            return resizeCompressToByte(b, n, c.pixels, c.w, c.h, c.nw, c.nh, c.format, kQuality, c.method);
          }).result;
    }
    zv::frame::os_fail_malloc_at(0);
    const auto lines = log.end();
    EXPECT_EQ(r, 0);
    if (!c.line.empty()) {
      EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, c.line)) << LogScope::dump(lines);
    }
  }
  // Null destinations stay outside the table, whose loop passes a real path or block in each case.
  EXPECT_EQ(resizeCompressToFile(nullptr, px.data(), 8, 8, 4, 4, 7, kQuality, 0), 0);
  EXPECT_EQ(resizeCompressToByte(nullptr, nullptr, px.data(), 8, 8, 4, 4, 7, kQuality, 0), 0);
}

}  // namespace
