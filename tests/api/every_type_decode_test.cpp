// PNG, GIF, BMP and WBMP through ZvDecodeImage and the convenience decodes:
// pixels against libpng, giflib and ImageMagick at full size and at sample
// sizes, and the output sizes each API asks its decoders for.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/api/api_fixtures.h"
#include "tests/codecs/bmp_test_util.h"
#include "tests/codecs/gif_test_util.h"
#include "tests/common/buffers.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivoi_bmp.h"
#include "zorvi/zorvikivoi_gif.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_decode.h"

namespace zv::test {
namespace {

constexpr int32_t kRgba = 7;
constexpr uint8_t kFill = 0x5A;

// ---- the entry points ------------------------------------------------------------

enum class Form { kUnifiedMemory, kUnifiedPath, kFile, kFileOpt, kBuffer, kBufferOpt };
constexpr Form kForms[] = {Form::kUnifiedMemory, Form::kUnifiedPath, Form::kFile,
                           Form::kFileOpt,       Form::kBuffer,      Form::kBufferOpt};

const char* form_name(Form f) {
  switch (f) {
    case Form::kUnifiedMemory: return "ZvDecodeImage from memory";
    case Form::kUnifiedPath: return "ZvDecodeImage from a path";
    case Form::kFile: return "ZorviDecodeFile";
    case Form::kFileOpt: return "ZorviDecodeFileOpt";
    case Form::kBuffer: return "ZorviDecodeBuffer";
    default: return "ZorviDecodeBufferOpt";
  }
}

bool unified(Form f) { return f == Form::kUnifiedMemory || f == Form::kUnifiedPath; }
bool optioned(Form f) { return f == Form::kFileOpt || f == Form::kBufferOpt; }

// Output side of each API: the unified one rounds, the convenience one
// truncates.
int32_t out_side(Form f, int32_t side, int32_t sample) {
  if (unified(f)) {
    const int32_t s = sample < 1 ? 1 : sample;
    return static_cast<int32_t>(std::roundf(static_cast<float>(side) / static_cast<float>(s)));
  }
  return side / (sample < 2 ? 1 : sample);
}

// One decode through `form` into `out`; the path forms read `path`, which
// holds `bytes`. The optioned forms ask for the Exif turn, which only JPEGs
// carry, and report the size they wrote through `written`.
int32_t run(Form form, const std::string& path, const Bytes& bytes, void* out, int32_t sample,
            int32_t* written_width = nullptr, int32_t* written_height = nullptr) {
  const auto n = static_cast<int32_t>(bytes.size());
  ZorviDecodeOptions options{ZORVI_DECODE_EXIF_ORIENTATION, -1, -1};
  DecodeRequest request{};
  request.sample_size = sample;
  int32_t r = 0;
  switch (form) {
    case Form::kUnifiedMemory:
      r = ZvDecodeImage(bytes.data(), out, n, kRgba, &request, 0);
      break;
    case Form::kUnifiedPath:
      r = ZvDecodeImage(path.c_str(), out, 0, kRgba, &request, 1);
      break;
    case Form::kFile:
      r = ZorviDecodeFile(path.c_str(), out, 0, kRgba, sample);
      break;
    case Form::kFileOpt:
      r = ZorviDecodeFileOpt(path.c_str(), out, 0, kRgba, sample, &options);
      break;
    case Form::kBuffer:
      r = ZorviDecodeBuffer(bytes.data(), out, n, kRgba, sample);
      break;
    case Form::kBufferOpt:
      r = ZorviDecodeBufferOpt(bytes.data(), out, n, kRgba, sample, &options);
      break;
  }
  EXPECT_EQ(request.handle, nullptr);
  if (written_width != nullptr) *written_width = options.width;
  if (written_height != nullptr) *written_height = options.height;
  return r;
}

// ---- images and their outside decodes --------------------------------------------

// An image whose sides the sample sizes of the pixel test divide, and the
// RGBA8888 it decodes to in a box of its own aspect (w / s x h / s), built
// from an outside decoder's full-size pixels and the decoder's documented
// sampling rule.
struct TypeCase {
  const char* name;
  int32_t type;
  Bytes bytes;
  int width, height;
  std::function<Bytes(int box_width, int box_height)> want;
};

constexpr int kW = 48, kH = 32;

// PNG: libpng's decode, premultiplied, at sample size s: columns s/2 + k*s;
// rows s - 1 + j*s, the last one the row after the one before it.
TypeCase png_case(const char* name, PngFixture f) {
  f.width = kW;
  f.height = kH;
  const Bytes png = write_png(&f);
  const Bytes full = libpng_rgba(png, kW, kH);
  return {name, ZORVIKIVO_IMAGE_PNG, png, kW, kH, [full](int bw, int bh) {
            const int s = kW / bw;
            Bytes out;
            for (int j = 0; j < bh; ++j) {
              const int row = s == 1 ? j : j + 1 < bh ? (j + 1) * s - 1 : j * s;
              for (int k = 0; k < bw; ++k) {
                const int column = s == 1 ? k : s / 2 + k * s;
                const uint8_t* p = &full[(static_cast<size_t>(row) * kW + column) * 4];
                out.insert(out.end(), p, p + 4);
              }
            }
            return premultiply(out);
          }};
}

// GIF: giflib's decode, sampled at pixel centres, fitted to the box.
TypeCase gif_case() {
  GifFile f;
  f.width = kW;
  f.height = kH;
  f.palette = gif_test_palette(64);
  GifImage im;
  im.width = kW;
  im.height = kH;
  im.indices = gif_test_indices(kW, kH, 64);
  f.images.push_back(im);
  const Bytes gif = write_gif_giflib(f);
  const GifSlurp read = slurp_gif(gif);
  EXPECT_TRUE(read.ok);
  return {"gif", ZORVIKIVO_IMAGE_GIF, gif, kW, kH, [read](int bw, int bh) {
            return expected_first_frame(read.file, kRgba, bw, bh, bw, bh);
          }};
}

// BMP and WBMP: ImageMagick's decode, shrunk by four samples per pixel.
TypeCase bmp_like_case(const char* name, int32_t type, Bytes bytes, const char* coder,
                       bmp::Average average, bool bottom_up) {
  const bmp::Picture picture = bmp::imagemagick_read(bytes, coder, kW, kH);
  EXPECT_EQ(picture.px.size(), static_cast<size_t>(kW) * kH) << "ImageMagick read no " << coder;
  return {name, type, std::move(bytes), kW, kH, [=](int bw, int bh) {
            const bmp::Picture fitted =
                bw == kW ? picture : bmp::shrink(picture, bw, bh, average, bottom_up);
            std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * 4, kFill);
            bmp::place(fitted, 0, bw, bh, kRgba, &out);
            return out;
          }};
}

std::vector<TypeCase> type_cases() {
  std::vector<TypeCase> cases;
  PngFixture rgba;
  rgba.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  cases.push_back(png_case("png rgba", rgba));
  PngFixture palette;
  palette.color_type = PNG_COLOR_TYPE_PALETTE;
  palette.interlaced = true;
  cases.push_back(png_case("png palette adam7", palette));
  if (have_giflib()) cases.push_back(gif_case());
  if (bmp::have_imagemagick()) {
    cases.push_back(bmp_like_case("bmp", ZORVIKIVO_IMAGE_BMP, make_bmp(kW, kH, 40, false), "BMP",
                                  bmp::Average::kSumThenQuarter, true));
    cases.push_back(bmp_like_case("wbmp", ZORVIKIVO_IMAGE_WBMP, make_wbmp(kW, kH), "WBMP",
                                  bmp::Average::kQuarterThenSum, false));
  }
  return cases;
}

TEST(EveryTypeDecode, PixelsEqualTheOutsideDecodersAtEverySampleSize) {
  // The GIF case needs giflib, the BMP and WBMP cases ImageMagick's convert.
  TempDir dir;
  for (const TypeCase& c : type_cases()) {
    const std::string path = dir.write(std::string("image-") + c.name, c.bytes);
    int32_t w = 0, h = 0;
    ASSERT_EQ(ZorviGetImageInfoFromFile(path.c_str(), 0, 0, &w, &h), c.type) << c.name;
    for (Form form : kForms) {
      for (int32_t sample : {1, 0, -2, 2, 4}) {
        SCOPED_TRACE(std::string(c.name) + ", " + form_name(form) + ", sample " +
                     std::to_string(sample));
        const int bw = out_side(form, c.width, sample), bh = out_side(form, c.height, sample);
        const Bytes want = c.want(bw, bh);
        ASSERT_EQ(want.size(), static_cast<size_t>(bw) * bh * 4);
        GuardedBuffer out(want.size(), kFill);
        int32_t ww = 0, wh = 0;
        ASSERT_NE(run(form, path, c.bytes, out.data(), sample, &ww, &wh), 0);
        EXPECT_TRUE(out.intact()) << out.damage();
        EXPECT_EQ(bmp::difference_at(out.contents(), want, bw, 4), "");
        if (optioned(form)) {
          // No Exif here: nothing turns, and the size is the decoded one.
          EXPECT_EQ(ww, bw);
          EXPECT_EQ(wh, bh);
        }
      }
    }
  }
}

// The decoder of `type` called directly on `bytes` at width x height and
// sample size `sample`, into a buffer filled like the API's.
Bytes direct_decode(int32_t type, const Bytes& bytes, int32_t width, int32_t height,
                    int32_t sample) {
  GuardedBuffer out(static_cast<size_t>(width) * height * 4, kFill);
  const auto n = static_cast<int32_t>(bytes.size());
  int32_t r = 0;
  if (type == ZORVIKIVO_IMAGE_PNG) {
    r = decodeZPNG(bytes.data(), static_cast<uint32_t>(n), zpng_read_fn, out.data(), width, height,
                   sample, kRgba);
  } else {
    DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes.data()),
                                           n, kRgba, 0);
    ImageInfo info{};
    EXPECT_EQ(ZORVIKIVO_Parser(dec, &info), type);
    switch (type) {
      case ZORVIKIVO_IMAGE_BMP: r = ZORVIKIVOI_DecodeBMP(dec, out.data(), width, height); break;
      case ZORVIKIVO_IMAGE_WBMP: r = ZORVIKIVOI_DecodeWBMP(dec, out.data(), width, height); break;
      default:
        r = ZORVIKIVOI_DecodeGIF(dec, out.data(), static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height));
        break;
    }
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  EXPECT_NE(r, 0);
  EXPECT_TRUE(out.intact()) << out.damage();
  return out.contents();
}

TEST(EveryTypeDecode, UnifiedSizesRoundAndConvenienceSizesTruncate) {
  // 101 x 61: at 2 the unified API asks for 51 x 31, the convenience API for
  // 50 x 30; at 3 for 34 x 20 and 33 x 20; at 8 for 13 x 8 and 12 x 7.
  // Each must give exactly what its decoder gives at that size, inside a
  // buffer of that size.
  constexpr int kOddW = 101, kOddH = 61;
  GifSpec gif;
  gif.width = kOddW;
  gif.height = kOddH;
  struct Case {
    const char* name;
    int32_t type;
    Bytes bytes;
  } cases[] = {
      {"png", ZORVIKIVO_IMAGE_PNG, make_png(kOddW, kOddH, false)},
      {"gif", ZORVIKIVO_IMAGE_GIF, make_gif(gif)},
      {"bmp", ZORVIKIVO_IMAGE_BMP, make_bmp(kOddW, kOddH, 40, false)},
      {"wbmp", ZORVIKIVO_IMAGE_WBMP, make_wbmp(kOddW, kOddH)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write(std::string("odd-") + c.name, c.bytes);
    for (Form form : kForms) {
      for (int32_t sample : {2, 3, 8}) {
        SCOPED_TRACE(std::string(c.name) + ", " + form_name(form) + ", sample " +
                     std::to_string(sample));
        const int bw = out_side(form, kOddW, sample), bh = out_side(form, kOddH, sample);
        const Bytes want = direct_decode(c.type, c.bytes, bw, bh, sample);
        GuardedBuffer out(want.size(), kFill);
        ASSERT_NE(run(form, path, c.bytes, out.data(), sample), 0);
        EXPECT_TRUE(out.intact()) << out.damage();
        EXPECT_EQ(bmp::difference_at(out.contents(), want, bw, 4), "");
      }
    }
  }
}

TEST(EveryTypeDecode, ImagesSmallerThanTheSampleSizeFailCleanly) {
  // A 3 x 3 image at sample size 4 truncates to no pixel: the convenience
  // decodes fail without writing. The unified API rounds 0.75 up to 1 and
  // writes at most the one pixel.
  GifSpec gif;
  gif.width = gif.height = 3;
  const std::pair<const char*, Bytes> images[] = {{"png", make_png(3, 3, false)},
                                                   {"gif", make_gif(gif)},
                                                   {"bmp", make_bmp(3, 3, 40, false)},
                                                   {"wbmp", make_wbmp(3, 3)}};
  for (const auto& [name, image] : images) {
    for (Form form : {Form::kBuffer, Form::kBufferOpt, Form::kUnifiedMemory}) {
      SCOPED_TRACE(std::string(name) + ", " + form_name(form));
      GuardedBuffer out(4, kFill);
      const int32_t r = run(form, "", image, out.data(), 4);
      if (!unified(form)) {
        EXPECT_EQ(r, 0);
      }
      EXPECT_TRUE(out.intact()) << out.damage();
    }
  }
}

}  // namespace
}  // namespace zv::test
