// ZvCropEncoder and ZvCropEncoderByteArray: the alignment of the rectangle
// to 16, the coefficient path against jpegtran -crop of the same rectangle
// (pixel-identical decodes) for each sampling it takes, the pixel path for
// progressive, gray and unusual samplings (YUV 4:2:0 at the estimated
// quality, close to the source's rectangle), an output past the first
// 1 MiB block, and the refusals with their log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/api/api_fixtures.h"
#include "tests/common/command.h"
#include "zorvi/zv_unified.h"

namespace {

using zv::test::Bytes;
using zv::test::LogScope;
using Sampling = std::vector<std::pair<int, int>>;

// Encodes pictures, crops them through the path form or the memory form, and decodes the result to
// compare it with a reference made by other means. crop() hides the difference between the two
// forms, so a test can loop over both with the same expectations. Sources cropped on their
// coefficients must match jpegtran's cut pixel for pixel; re-encoded ones are held to a PSNR limit
// on luma and to the quantisation table of a fresh encode. Refusals are judged by the result and
// by the log, so a LogScope has to be open before the call it watches.
constexpr char kTag[] = "ZvBitmapFactory";
constexpr int kSourceQuality = 87;

// An empty sampling leaves the choice to encode_jpeg's default, which the cases labelled 4:2:0
// rely on. No pixels are passed, so the picture also comes from encode_jpeg.
Bytes make_jpeg(int w, int h, const Sampling& sampling, bool progressive = false,
                zv::test::JpegColor color = zv::test::JpegColor::kYCbCr, int quality = kSourceQuality) {
  zv::test::EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.quality = quality;
  spec.sampling = sampling;
  spec.progressive = progressive;
  spec.color = color;
  return zv::test::encode_jpeg(spec);
}

// A file that can't be opened gives empty bytes, so a crop that reports success without writing
// its output fails at the decode that follows.
Bytes read_file(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  // An int, because EOF must stay distinct from the byte 0xFF, which starts each JPEG marker.
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

// Both forms of the crop; `file` selects the path form.
struct Crop {
  bool ok = false;
  // Stays empty when the crop is refused.
  Bytes jpeg;
};

// The edges go in the order left, right, top, bottom, as in the two entry points, and not as x, y,
// width, height.
Crop crop(bool file, const Bytes& src, int left, int right, int top, int bottom) {
  Crop out;
  if (file) {
    // Lives to the end of this block, so the output has to be read into `out` before the return.
    zv::test::TempDir dir;
    const std::string in = dir.write("in.jpg", src);
    const std::string dst = dir.path() + "/out.jpg";
    out.ok = ZvCropEncoder(in.c_str(), dst.c_str(), left, right, top, bottom) != 0;
    if (out.ok) out.jpeg = read_file(dst);
    return out;
  }
  int32_t size = -1;
  // The returned block belongs to the caller: it is copied into a vector and then released with
  // free(). Null means the crop was refused.
  uint8_t* p = ZvCropEncoderByteArray(src.data(), static_cast<int32_t>(src.size()), &size, left, right, top, bottom);
  out.ok = p != nullptr;
  if (p != nullptr) out.jpeg.assign(p, p + size);
  // Also reached after a refusal, where free(nullptr) does nothing.
  free(p);
  return out;
}

// jpegtran can cut losslessly only from a block boundary and moves other starts back to one. The
// rectangle must therefore be aligned already; multiples of 16 suit each sampling used here. For
// (16, 32, 80, 48) the argument reads 80x48+16+32.
Bytes jpegtran_crop(const Bytes& jpeg, int x, int y, int w, int h) {
  zv::test::TempDir dir;
  const std::string in = dir.write("source.jpg", jpeg);
  const std::string t = zv::test::command_output("jpegtran -copy none -crop " + std::to_string(w) + "x" +
                                                 std::to_string(h) + "+" + std::to_string(x) + "+" +
                                                 std::to_string(y) + " '" + in + "'");
  return Bytes(t.begin(), t.end());
}

zv::test::DecodedImage decode_rgb(const Bytes& jpeg) { return zv::test::decode_jpeg(jpeg); }

// Rectangle (x, y, w, h) of a decode of `channels` bytes per pixel.
Bytes rectangle(const zv::test::DecodedImage& img, int x, int y, int w, int h) {
  // No bounds are checked, so the rectangle must lie inside the image. For (0, 16, 64, 48) in a
  // gray image 100 wide, the first row starts at byte 1600 and 48 rows of 64 bytes give 3072.
  Bytes out;
  const int c = img.channels;
  for (int r = y; r < y + h; ++r) {
    const auto row = img.pixels.begin() + static_cast<long>(c) * (static_cast<long>(r) * img.width + x);
    out.insert(out.end(), row, row + static_cast<long>(c) * w);
  }
  return out;
}

// Asking the decoder for YCbCr gives the stored luma directly, without the rounding of a trip
// through RGB.
zv::test::DecodedImage decode_ycc(const Bytes& jpeg) {
  zv::test::DecodeSpec spec;
  spec.out = zv::test::DecodeOut::kYCbCr;
  return zv::test::decode_jpeg(jpeg, spec);
}

// The first channel of pixels of three.
Bytes luma(const Bytes& px) {
  Bytes y;
  for (size_t i = 0; i < px.size(); i += 3) y.push_back(px[i]);
  return y;
}

// Equal inputs give 99 instead of a division by zero. The loop runs over the size of `a`, so `b`
// must be at least as long. A mean squared error of about 20.6 gives 35 dB.
double psnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

// Both results go through the same decoder, so equal coefficients and tables must give equal
// pixels. A re-encode would show up as a difference.
TEST(CropEncode, CoefficientPathEqualsJpegtranCropOfTheAlignedRectangle) {
  struct Case {
    const char* name;
    int w, h;
    Sampling sampling;
    // The edges as the caller passes them. Starts round down to 16 and negative ones become 0;
    // ends round up, but no further than the image's last whole 16. So 17 to 90 becomes 16 to 96,
    // while 31 to 121 in a width of 121 becomes 16 to 112.
    int left, right, top, bottom;
    int x, y, cw, ch;  // the aligned rectangle
  } cases[] = {
      // The alignment examples: (10, 50, 10, 50) on 100 x 100 is (0, 64, 0, 64).
      {"4:2:0 example", 100, 100, {}, 10, 50, 10, 50, 0, 0, 64, 64},
      // Right and bottom past the image: the image's last whole 16 instead.
      {"4:2:0 at the edges", 100, 90, {}, 20, 99, 33, 95, 16, 32, 80, 48},
      {"4:2:0 negative start", 120, 88, {}, -7, 17, -1, 30, 0, 0, 32, 32},
      {"4:2:2", 120, 88, {{2, 1}, {1, 1}, {1, 1}}, 17, 90, 33, 70, 16, 32, 80, 48},
      {"4:4:0", 120, 88, {{1, 2}, {1, 1}, {1, 1}}, 17, 90, 33, 70, 16, 32, 80, 48},
      {"4:4:4", 121, 87, {{1, 1}, {1, 1}, {1, 1}}, 31, 121, 1, 87, 16, 0, 96, 80},
  };
  for (const Case& c : cases) {
    const Bytes src = make_jpeg(c.w, c.h, c.sampling);
    const auto want = decode_rgb(jpegtran_crop(src, c.x, c.y, c.cw, c.ch));
    ASSERT_TRUE(want.ok) << "jpegtran failed: " << want.error;
    // Shows that jpegtran kept the width asked for and did not widen the cut to reach a block
    // boundary.
    ASSERT_EQ(want.width, c.cw);
    for (bool file : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (file ? " file" : " memory"));
      const Crop got = crop(file, src, c.left, c.right, c.top, c.bottom);
      ASSERT_TRUE(got.ok);
      const auto d = decode_rgb(got.jpeg);
      ASSERT_TRUE(d.ok) << d.error;
      // The sizes must agree before the pixels are compared, because the comparison takes its row
      // length from c.cw.
      ASSERT_EQ(d.width, c.cw);
      ASSERT_EQ(d.height, c.ch);
      EXPECT_EQ(zv::test::first_difference(d.pixels, want.pixels, 3, static_cast<size_t>(c.cw)), "");
      // The source's own tables and sampling.
      const auto ours = zv::test::read_coefficients(got.jpeg);
      const auto source = zv::test::read_coefficients(src);
      // Stops the test before the component indexing below if the result has lost its chroma.
      ASSERT_EQ(ours.components.size(), 3u);
      EXPECT_EQ(ours.components[0].h, source.components[0].h);
      EXPECT_EQ(ours.components[0].v, source.components[0].v);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(ours.quant[0][k], source.quant[0][k]) << "entry " << k;
    }
  }
}

TEST(CropEncode, OtherSourcesTakeThePixelPathAtTheEstimatedQuality) {
  // Progressive and gray JPEGs, and a frame whose chroma is sampled 2 x 1 like
  // its luma (which a look at the luma alone would take for 4:2:2), come out as
  // 4:2:0 YCbCr at the source's quality, close to the source's rectangle.
  // The estimate is truncated: quality 90 is estimated as 90.06 and kept,
  // while 87 (86.93) would come out at 86.
  constexpr int kQuality = 90;
  struct Case {
    const char* name;
    Bytes src;
    // Selects a one-channel reference decode. The crop still has to come out with three
    // components, so its luma is what gets compared.
    bool gray;
  } cases[] = {
      {"progressive", make_jpeg(100, 100, {}, true, zv::test::JpegColor::kYCbCr, kQuality), false},
      {"gray", make_jpeg(100, 100, {}, false, zv::test::JpegColor::kGray, kQuality), true},
      {"chroma 2x1", make_jpeg(100, 100, {{2, 1}, {2, 1}, {2, 1}}, false, zv::test::JpegColor::kYCbCr, kQuality),
       false},
  };
  // Quantisation tables follow from the quality and not from the picture, so a 16 x 16 image is
  // enough to supply the expected one.
  const Bytes same_quality = make_jpeg(16, 16, {}, false, zv::test::JpegColor::kYCbCr, kQuality);
  const auto tables = zv::test::read_coefficients(same_quality);
  for (const Case& c : cases) {
    zv::test::DecodeSpec spec;
    spec.out = c.gray ? zv::test::DecodeOut::kGray : zv::test::DecodeOut::kYCbCr;
    const auto full = zv::test::decode_jpeg(c.src, spec);
    ASSERT_TRUE(full.ok) << full.error;
    // A gray decode is already luma alone; the other sources need their first channel picked out.
    // Either way 64 x 48 values remain, matching the crop's luma below.
    const Bytes want = c.gray ? rectangle(full, 0, 16, 64, 48) : luma(rectangle(full, 0, 16, 64, 48));
    for (bool file : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (file ? " file" : " memory"));
      const Crop got = crop(file, c.src, 10, 50, 20, 60);  // aligned: (0, 64) x (16, 64)
      ASSERT_TRUE(got.ok);
      const auto d = decode_rgb(got.jpeg);
      ASSERT_TRUE(d.ok) << d.error;
      ASSERT_EQ(d.width, 64);
      ASSERT_EQ(d.height, 48);
      const auto coefficients = zv::test::read_coefficients(got.jpeg);
      ASSERT_EQ(coefficients.components.size(), 3u);
      EXPECT_EQ(coefficients.components[0].h, 2);
      EXPECT_EQ(coefficients.components[0].v, 2);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(coefficients.quant[0][k], tables.quant[0][k]) << "entry " << k;
      // Luma only: the sources with full chroma lose chroma detail to 4:2:0.
      const auto y = decode_ycc(got.jpeg);
      ASSERT_TRUE(y.ok);
      EXPECT_GE(psnr(luma(y.pixels), want), 35.0);
    }
  }
}

TEST(CropEncode, MemoryOutputGrowsPastItsFirstBlock) {
  // Noise at quality 100 crops to well over 1 MiB.
  zv::test::EncodeSpec spec;
  spec.width = 1024;
  spec.height = 1024;
  spec.quality = 100;
  // Three bytes per pixel. Noise hardly compresses, which is what makes the output large enough.
  Bytes noise(1024 * 1024 * 3);
  // A fixed seed gives the same picture on each run.
  uint32_t state = 12345;
  for (auto& b : noise) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
    // platform.
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(state >> 24);
  }
  const Bytes src = zv::test::encode_jpeg(spec, noise);
  // 1024 is a multiple of 16, so alignment leaves the whole image selected.
  const Crop got = crop(false, src, 0, 1024, 0, 1024);
  ASSERT_TRUE(got.ok);
  // Without this check a smaller output could pass while never leaving the first block.
  EXPECT_GT(got.jpeg.size(), 1024u * 1024);
  const auto want = decode_rgb(jpegtran_crop(src, 0, 0, 1024, 1024));
  const auto d = decode_rgb(got.jpeg);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(zv::test::first_difference(d.pixels, want.pixels, 3, 1024), "");
}

TEST(CropEncode, RefusalsAndTheirLogLines) {
  const Bytes jpeg = make_jpeg(100, 100, {});
  // Only 10 rows high, so a bottom of 16 would align to 0. The type line expected for it therefore
  // needs the type to be judged before the crop size.
  const Bytes png = zv::test::make_png(20, 10, false);
  struct Case {
    const char* name;
    const Bytes* src;
    int left, right, top, bottom;
    // The two forms differ in the name and number in brackets, which are part of the expected
    // text. Lines about the order of the edges show them as passed, and lines about the crop size
    // show them aligned: 200 to 300 becomes 192 to 96, since only the end is held to the image.
    std::string file_line, memory_line;
  } cases[] = {
      {"left not below right", &jpeg, 50, 50, 0, 10, "[ZvCropEncoder:905] - left : 50, right : 50, top : 0, bottom : 10",
       "[ZvCropEncoderByteArray:1054] - left : 50, right : 50, top : 0, bottom : 10"},
      {"top above bottom", &jpeg, 0, 10, 30, 20, "[ZvCropEncoder:905] - left : 0, right : 10, top : 30, bottom : 20",
       "[ZvCropEncoderByteArray:1054] - left : 0, right : 10, top : 30, bottom : 20"},
      // 97 aligns to 96 and so does the edge: nothing is left.
      {"crop narrower than 16", &jpeg, 97, 100, 0, 50,
       "[ZvCropEncoder:939] - not supported crop size, left : 96, top : 0, right : 96, bottom : 64",
       "[ZvCropEncoderByteArray:1091] - not supported crop size, left : 96, top : 0, right : 96, bottom : 64"},
      {"crop past the image", &jpeg, 200, 300, 0, 50,
       "[ZvCropEncoder:939] - not supported crop size, left : 192, top : 0, right : 96, bottom : 64",
       "[ZvCropEncoderByteArray:1091] - not supported crop size, left : 192, top : 0, right : 96, bottom : 64"},
      {"not a jpeg", &png, 0, 16, 0, 16, "[ZvCropEncoder:919] - input file type is not jpeg",
       "[ZvCropEncoderByteArray:1071] - input file type is not jpeg"},
  };
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (file ? " file" : " memory"));
      // A new scope for each call, so that a line logged by an earlier case can't satisfy this
      // one.
      LogScope log;
      EXPECT_FALSE(crop(file, *c.src, c.left, c.right, c.top, c.bottom).ok);
      const auto lines = log.end();
      EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, file ? c.file_line : c.memory_line))
          << LogScope::dump(lines);
    }
  }
  LogScope log;
  EXPECT_EQ(ZvCropEncoder(nullptr, "/tmp/zv_never_written.jpg", 0, 16, 0, 16), 0);
  int32_t size = 0;
  // The length is not zero, so it is the null pointer itself that has to be refused.
  EXPECT_EQ(ZvCropEncoderByteArray(nullptr, 10, &size, 0, 16, 0, 16), nullptr);
  // A path that isn't null passes the first check and fails only when the decoder record is
  // created, hence its different log line.
  EXPECT_EQ(ZvCropEncoder("/nonexistent/in.jpg", "/tmp/zv_never_written.jpg", 0, 16, 0, 16), 0);
  const auto lines = log.end();
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag,
                            "[ZvCropEncoder:900] - in_file : (null), out_file : /tmp/zv_never_written.jpg"))
      << LogScope::dump(lines);
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, "[ZvCropEncoderByteArray:1049] - input buffer is null"));
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, "[ZvCropEncoder:912] - fail create decinfo"))
      << LogScope::dump(lines);
}

}  // namespace
