// Parallel band decoding: ZORVIKIVO_PDecodeJPEG writes exactly the bytes of
// ZORVIKIVO_DecodeJPEG (and returns the same result) on every path it takes:
// the band scheme with midpoints at 1/1, 1/2 and 1/4 (with and without the
// pass at 1/8), with and without restart markers, the two-part decoder, the
// restart-band decoder, the delegated gray files and the single-thread
// fallbacks; the path choice follows the worked examples; the record is as
// before afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/raw_image.h"
#include "jpeg/decoder/modes/band_decode.h"
#include "tests/common/buffers.h"
#include "tests/jpeg/band_fixtures.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::jpeg::BandPath;
using zv::jpeg::BandPlan;
using zv::test::Bytes;
using zv::test::Kind;

constexpr uint8_t kFill = 0x5C;

size_t output_bytes(int32_t format, size_t w, size_t h) {
  bool known = false;
  return static_cast<size_t>(zv::frame::raw_image_buffer_size(static_cast<int32_t>(w),
                                                              static_cast<int32_t>(h), format, &known));
}

size_t pixel_bytes(int32_t format) {
  return format == ZV_COLOR_ARGB8888 || format == ZV_COLOR_RGBA8888 || format == ZV_COLOR_BGRA8888
             ? 4
             : 1;
}

struct Outcome {
  int32_t result = -1;
  std::vector<uint8_t> pixels;
};

// One decode of `jpeg` at w x h over a fresh record, through the single-thread
// or the parallel entry; the record's header is probed first, as the callers
// do.
Outcome decode(const Bytes& jpeg, Kind kind, int32_t format, uint32_t w, uint32_t h,
               int32_t sample, bool parallel, uint32_t options = 0, BandPlan* plan = nullptr) {
  zv::test::Input input(kind, jpeg, static_cast<uint32_t>(format), options);
  DecInfo* dec = input.dec();
  Outcome o;
  if (dec == nullptr) return o;
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  if (plan != nullptr) {
    *plan = zv::jpeg::plan_band_decode(dec, w, h, sample);
  }
  o.pixels.assign(output_bytes(format, w, h), kFill);
  o.result = parallel ? ZORVIKIVO_PDecodeJPEG(dec, o.pixels.data(), w, h, sample)
                      : ZORVIKIVO_DecodeJPEG(dec, o.pixels.data(), w, h);
  if (parallel) zv::test::expect_record_restored(dec);
  return o;
}

const char* path_name(BandPath p) {
  switch (p) {
    case BandPath::kRefused: return "refused";
    case BandPath::kSingle: return "single";
    case BandPath::kBands: return "bands";
    case BandPath::kRestart: return "restart bands";
    case BandPath::kTwoPart: return "two parts";
  }
  return "?";
}

struct Picture {
  const char* name;
  int width, height;
  std::vector<std::pair<int, int>> sampling;
  int restart_interval;  // MCUs
  int restart_rows;      // MCU rows
  zv::test::JpegColor color = zv::test::JpegColor::kYCbCr;
};

Bytes encode(const Picture& p) {
  zv::test::EncodeSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  spec.sampling = p.sampling;
  spec.restart_interval = p.restart_interval;
  spec.restart_in_rows = p.restart_rows;
  spec.color = p.color;
  return zv::test::encode_jpeg(spec);
}

// The input padded after its end of image up to `size` bytes: the same
// picture from an input large enough for the pass at 1/8.
Bytes padded(Bytes jpeg, size_t size) {
  if (jpeg.size() < size) jpeg.resize(size, 0);
  return jpeg;
}

struct Case {
  std::string name;
  const Bytes* jpeg;
  int32_t denom;
  BandPath path;      // the path the plan must take
  int32_t bands = 0;  // band count of the plan (0: not checked)
};

void expect_same(const Case& c, Kind kind, int32_t format, int32_t sample_hint, uint32_t w,
                 uint32_t h) {
  BandPlan plan;
  const Outcome want = decode(*c.jpeg, kind, format, w, h, sample_hint, false);
  const Outcome got = decode(*c.jpeg, kind, format, w, h, sample_hint, true, 0, &plan);
  EXPECT_EQ(path_name(plan.path), std::string(path_name(c.path)));
  if (c.bands != 0) {
    EXPECT_EQ(plan.band_count, c.bands);
  }
  ASSERT_EQ(got.result, want.result);
  ASSERT_TRUE(got.pixels == want.pixels)
      << zv::test::first_difference(got.pixels, want.pixels, pixel_bytes(format),
                                    pixel_bytes(format) == 4 ? w : 0);
}

const Picture k420{"4:2:0", 640, 672, {{2, 2}, {1, 1}, {1, 1}}, 0, 0};
const Picture k444{"4:4:4", 648, 680, {{1, 1}, {1, 1}, {1, 1}}, 0, 0};
const Picture k420Rows{"4:2:0 restart every row", 640, 672, {{2, 2}, {1, 1}, {1, 1}}, 0, 1};
const Picture k422Odd{"4:2:2 restart 7", 600, 680, {{2, 1}, {1, 1}, {1, 1}}, 7, 0};
const Picture kShort{"4:2:0 short", 640, 512, {{2, 2}, {1, 1}, {1, 1}}, 0, 0};
const Picture kShortRows{"4:2:0 short, restart 7", 640, 512, {{2, 2}, {1, 1}, {1, 1}}, 7, 0};
const Picture kGray{"gray", 576, 704, {{1, 1}}, 0, 0, zv::test::JpegColor::kGray};
const Picture kGrayRows{"gray restart every row", 576, 704, {{1, 1}}, 0, 1,
                        zv::test::JpegColor::kGray};

// Every path at every scale it takes, into the layouts bands are placed in,
// from memory and from a path.
TEST(ParallelDecode, EveryPathEqualsTheSingleThreadDecode) {
  const Bytes p420 = encode(k420);
  const Bytes p420_big = padded(p420, 0x180000);
  const Bytes p444 = encode(k444);
  const Bytes rows = encode(k420Rows);
  const Bytes odd = encode(k422Odd);
  const Bytes shrt = encode(kShort);
  const Bytes shrt_rows = encode(kShortRows);
  const Bytes gray = encode(kGray);
  const Bytes gray_rows = encode(kGrayRows);
  const Case cases[] = {
      // 671 / 128 = 5 bands of 128 rows, the rest on the calling thread.
      {"4:2:0 1/1", &p420, 1, BandPath::kBands, 5},
      // Under 0x180000 bytes 1/2 bands are 256 image rows: 670 / 256 = 2.
      {"4:2:0 1/2 small input", &p420, 2, BandPath::kTwoPart, 2},
      // From a large input: the pass at 1/8, 670 / 32 + 1 bands of 16 rows.
      {"4:2:0 1/2 pass at 1/8", &p420_big, 2, BandPath::kBands, 20 + 1},
      {"4:2:0 1/4 pass at 1/8", &p420_big, 4, BandPath::kBands, 20 + 1},
      {"4:4:4 1/1", &p444, 1, BandPath::kBands, 5},
      {"4:4:4 1/2 pass at 1/8", &p444, 2, BandPath::kTwoPart},
      // Restart markers every MCU row: bands of 128 rows hopping from marker
      // to marker above the calling thread's rows.
      {"restart rows 1/1", &rows, 1, BandPath::kBands, 5},
      {"restart rows 1/2", &rows, 2, BandPath::kBands},
      {"restart rows 1/4", &rows, 4, BandPath::kBands},
      // An interval of 7 in rows of 38 MCUs: cycles of 7 MCU rows.
      {"restart 7 1/1", &odd, 1, BandPath::kBands},
      {"restart 7 1/2", &odd, 2, BandPath::kBands},
      // Fewer than four bands: two parts of 304 and 208 rows, or bands of
      // 224, 224 and 64 rows (an interval of 7 in rows of 40 MCUs).
      {"short 1/1", &shrt, 1, BandPath::kTwoPart, 4 - 1},
      {"short restart 7 1/1", &shrt_rows, 1, BandPath::kRestart},
      // One component: never banded by the scheme, always delegated.
      {"gray 1/1", &gray, 1, BandPath::kTwoPart, 5},
      {"gray restart rows 1/1", &gray_rows, 1, BandPath::kRestart},
  };
  // The four-byte layouts share one placement, and so do the semi-planar
  // ones: their twins are checked on the first case only.
  const int32_t formats[] = {ZV_COLOR_RGBA8888, ZV_COLOR_YUV420, ZV_COLOR_NV21,
                             ZV_COLOR_ARGB8888, ZV_COLOR_BGRA8888, ZV_COLOR_NV12};
  for (const Case& c : cases) {
    const size_t layouts = &c == &cases[0] ? 6 : 3;
    int W = 0, H = 0;
    {
      zv::test::Input probe(Kind::kMemory, *c.jpeg, ZV_COLOR_RGBA8888, 0);
      ImageInfo info{};
      ASSERT_EQ(ZORVIKIVO_Parser(probe.dec(), &info), ZORVIKIVO_IMAGE_JPEG) << c.name;
      W = static_cast<int>(info.width);
      H = static_cast<int>(info.height);
    }
    const uint32_t w = static_cast<uint32_t>((W + c.denom - 1) / c.denom);
    const uint32_t h = static_cast<uint32_t>((H + c.denom - 1) / c.denom);
    for (size_t f = 0; f < layouts; ++f) {
      const int32_t format = formats[f];
      for (Kind kind : {Kind::kMemory, Kind::kPath}) {
        if (kind == Kind::kPath && format != ZV_COLOR_RGBA8888 && format != ZV_COLOR_YUV420) continue;
        SCOPED_TRACE(c.name + " format " + std::to_string(format) + " " +
                     zv::test::kind_name(kind));
        expect_same(c, kind, format, c.denom, w, h);
      }
    }
  }
}

// Requests and records that decode on the calling thread, with the result
// and bytes of ZORVIKIVO_DecodeJPEG whatever it is.
TEST(ParallelDecode, FallbacksDecodeOnOneThread) {
  const Bytes p420 = encode(k420);
  const Bytes progressive = zv::test::transcode_jpeg(p420, true, false);
  const Bytes small = encode(Picture{"small", 504, 672, {{2, 2}, {1, 1}, {1, 1}}, 0, 0});
  struct Fallback {
    const char* name;
    const Bytes* jpeg;
    int32_t format;
    uint32_t w, h;
    uint32_t options;
    Kind kind;
  };
  const Fallback cases[] = {
      {"RGB565", &p420, ZV_COLOR_RGB565, 640, 672, 0, Kind::kMemory},
      {"RGB565 alt", &p420, ZV_COLOR_RGB565_ALT, 640, 672, 0, Kind::kMemory},
      {"progressive", &progressive, ZV_COLOR_RGBA8888, 640, 672, 0, Kind::kMemory},
      {"narrower than 512", &small, ZV_COLOR_RGBA8888, 504, 672, 0, Kind::kMemory},
      {"target under 140", &p420, ZV_COLOR_RGBA8888, 80, 84, 0, Kind::kMemory},
      {"1/2 target of 256 rows", &p420, ZV_COLOR_RGBA8888, 320, 256, 0, Kind::kMemory},
      {"larger than the image", &p420, ZV_COLOR_RGBA8888, 700, 700, 0, Kind::kMemory},
      {"no power-of-two reduction", &p420, ZV_COLOR_RGBA8888, 500, 525, 0, Kind::kMemory},
      {"YUV 4:4:4", &p420, ZV_COLOR_YUV444, 640, 672, 0, Kind::kMemory},
      {"YUV 4:2:2", &p420, ZV_COLOR_YUV422, 640, 672, 0, Kind::kMemory},
      {"YUV 4:4:0", &p420, ZV_COLOR_YUV440, 640, 672, 0, Kind::kMemory},
      {"YUYV", &p420, ZV_COLOR_YUYV, 640, 672, 0, Kind::kMemory},
      {"RGB888 (not written)", &p420, ZV_COLOR_RGB888, 640, 672, 0, Kind::kMemory},
      {"turned a quarter", &p420, ZV_COLOR_RGBA8888, 672, 640, ZV_OPT_ROTATE_90, Kind::kMemory},
      {"Exif orientation", &p420, ZV_COLOR_RGBA8888, 640, 672, ZV_OPT_EXIF_ORIENTATION,
       Kind::kMemory},
      {"stretched", &p420, ZV_COLOR_RGBA8888, 640, 672, ZV_FIT_STRETCH, Kind::kMemory},
      {"caller FILE", &p420, ZV_COLOR_RGBA8888, 640, 672, 0, Kind::kFile},
      {"stream callbacks", &p420, ZV_COLOR_RGBA8888, 640, 672, 0, Kind::kStream},
      {"owned memory", &p420, ZV_COLOR_RGBA8888, 640, 672, 0, Kind::kOwnedMemory},
  };
  for (const Fallback& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome want = decode(*c.jpeg, c.kind, c.format, c.w, c.h, 1, false, c.options);
    BandPlan plan;
    const Outcome got = decode(*c.jpeg, c.kind, c.format, c.w, c.h, 1, true, c.options, &plan);
    if (c.kind != Kind::kOwnedMemory) {
      EXPECT_EQ(path_name(plan.path), std::string("single"));
    }
    EXPECT_EQ(got.result, want.result);
    EXPECT_TRUE(got.pixels == want.pixels) << zv::test::first_difference(got.pixels, want.pixels);
  }
  // Fit modes that keep the rows in order are banded and give the same bytes.
  for (uint32_t fit : {ZV_FIT_EXACT_CANVAS, ZV_FIT_TOP_LEFT}) {
    SCOPED_TRACE("fit " + std::to_string(fit));
    const Outcome want = decode(p420, Kind::kMemory, ZV_COLOR_RGBA8888, 640, 672, 1, false, fit);
    const Outcome got = decode(p420, Kind::kMemory, ZV_COLOR_RGBA8888, 640, 672, 1, true, fit);
    EXPECT_EQ(got.result, want.result);
    EXPECT_TRUE(got.pixels == want.pixels) << zv::test::first_difference(got.pixels, want.pixels);
  }
}

// A record that holds a window of its own is delegated (two parts, or
// restart bands): the window's rows land at its own stride in a buffer of
// the window's size, as the single-thread decode puts them.
TEST(ParallelDecode, RecordWindowDecodesLikeTheSingleThreadDecode) {
  const Bytes plain = encode(k420);
  const Bytes rows = encode(k420Rows);
  struct Window {
    const char* name;
    int32_t x, y, w, h;
  };
  const Window windows[] = {{"full width", 0, 64, 640, 400}, {"narrow", 32, 48, 320, 300}};
  for (const Bytes* jpeg : {&plain, &rows}) {
    for (const Window& win : windows) {
      for (int32_t format : {ZV_COLOR_RGBA8888, ZV_COLOR_YUV420}) {
        SCOPED_TRACE(std::string(jpeg == &plain ? "no restart " : "restart rows ") + win.name +
                     " format " + std::to_string(format));
        Outcome o[2];
        for (int parallel = 0; parallel < 2; ++parallel) {
          zv::test::Input input(Kind::kMemory, *jpeg, static_cast<uint32_t>(format), 0);
          DecInfo* dec = input.dec();
          ASSERT_NE(dec, nullptr);
          ImageInfo info{};
          ZORVIKIVO_Parser(dec, &info);
          dec->region.flag = 1;
          dec->region.x = win.x;
          dec->region.y = win.y;
          dec->region.width = win.w;
          dec->region.height = win.h;
          dec->sample_size = 1;
          o[parallel].pixels.assign(output_bytes(format, win.w, win.h), kFill);
          o[parallel].result =
              parallel != 0 ? ZORVIKIVO_PDecodeJPEG(dec, o[parallel].pixels.data(), 640, 672, 1)
                            : ZORVIKIVO_DecodeJPEG(dec, o[parallel].pixels.data(), 640, 672);
          if (parallel != 0) {
            EXPECT_EQ(dec->region.height, win.h);
            EXPECT_EQ(dec->region.y, win.y);
          }
        }
        EXPECT_EQ(o[1].result, o[0].result);
        EXPECT_TRUE(o[1].pixels == o[0].pixels)
            << zv::test::first_difference(o[1].pixels, o[0].pixels, pixel_bytes(format),
                                          pixel_bytes(format) == 4 ? win.w : 0);
      }
    }
  }
}

// A record of the given header summary over `size` bytes of memory, for the
// path choice alone (nothing is decoded).
struct Header {
  int32_t width, height, max_h, max_v, components, restart;
  int32_t progressive = 0;
};

BandPlan plan_for(const Header& hd, size_t input_size, uint32_t w, uint32_t h, int32_t sample,
                  int32_t format = ZV_COLOR_RGBA8888) {
  std::vector<uint8_t> bytes(input_size, 0);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), format, 0);
  dec->image_type = ZORVIKIVO_IMAGE_JPEG;
  dec->image_width = hd.width;
  dec->image_height = hd.height;
  dec->header.max_h_sampling = hd.max_h;
  dec->header.max_v_sampling = hd.max_v;
  dec->header.num_components = hd.components;
  dec->header.restart_interval = hd.restart;
  dec->header.progressive = hd.progressive;
  const BandPlan plan = zv::jpeg::plan_band_decode(dec, w, h, sample);
  ZORVIKIVO_DestroyDecInfo(dec);
  return plan;
}

// The worked examples of the path choice on a 4000 x 3000 4:2:0 file.
TEST(ParallelDecode, PathChoiceOfTheWorkedExamples) {
  const Header plain{4000, 3000, 2, 2, 3, 0};
  struct Expect {
    const char* name;
    Header header;
    size_t input;
    uint32_t w, h;
    int32_t sample;
    BandPath path;
    int32_t s, unit, threads, rows, bands, skip;
    bool prepass;
  };
  const Expect cases[] = {
      {"1/1", plain, 4096, 4000, 3000, 1, BandPath::kBands, 1, 128, 6, 128, 23, 1, false},
      {"1/4 small input", plain, 0x17FFFF, 1000, 750, 4, BandPath::kBands, 4, 128, 6, 512, 5, 1,
       false},
      {"1/4 large input", plain, 0x180000, 1000, 750, 4, BandPath::kBands, 4, 8, 5, 32, 94, 1,
       true},
      {"1/2 large input", plain, 0x180000, 2000, 1500, 2, BandPath::kBands, 2, 16, 5, 32, 94, 1,
       true},
      // A sample hint below the scale the request needs is replaced.
      {"1/4 hint 1", plain, 4096, 1000, 750, 1, BandPath::kBands, 4, 128, 6, 512, 5, 1, false},
      {"1/8", plain, 4096, 500, 375, 8, BandPath::kSingle, 8, 128, 6, 0, 0, 0, false},
      {"restart 10 1/1", {4000, 3000, 2, 2, 3, 10}, 4096, 4000, 3000, 1, BandPath::kBands, 1, 128,
       6, 128, 23, 1, false},
      // 250 MCUs per row and an interval of 7: cycles of 7 MCU rows (112).
      {"restart 7 1/1", {4000, 3000, 2, 2, 3, 7}, 4096, 4000, 3000, 1, BandPath::kBands, 1, 128, 6,
       224, 13, 1, false},
      {"gray", {4000, 3000, 1, 1, 1, 0}, 4096, 4000, 3000, 1, BandPath::kTwoPart, 1, 128, 6, 128,
       23, 1, false},
      {"gray restart", {4000, 3000, 1, 1, 1, 250}, 4096, 4000, 3000, 1, BandPath::kRestart, 1, 128,
       6, 128, 23, 1, false},
      {"progressive", {4000, 3000, 2, 2, 3, 0, 1}, 4096, 4000, 3000, 1, BandPath::kSingle, 1, 0, 0,
       0, 0, 0, false},
      {"no vertical factor", {4000, 3000, 2, 0, 3, 10}, 4096, 4000, 3000, 1, BandPath::kRefused, 1,
       128, 6, 0, 0, 0, false},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPlan p = plan_for(c.header, c.input, c.w, c.h, c.sample);
    EXPECT_EQ(path_name(p.path), std::string(path_name(c.path)));
    EXPECT_EQ(p.sample, c.s);
    if (c.path == BandPath::kSingle || c.path == BandPath::kRefused) continue;
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.thread_limit, c.threads);
    EXPECT_EQ(p.band_rows, c.rows);
    EXPECT_EQ(p.band_count, c.bands);
    EXPECT_EQ(p.restart_skip, c.skip);
    EXPECT_EQ(p.eighth_prepass, c.prepass);
  }
}

// The restart-band split: a quarter of the height in MCU rows, rounded up to
// whole cycles of the rows at which an interval starts again at column 0.
TEST(ParallelDecode, RestartBandSplit) {
  struct Split {
    const char* name;
    int32_t width, max_h, max_v, restart;
    int64_t height, rows;
  };
  const Split cases[] = {
      {"4000 x 3000, interval 10", 4000, 2, 2, 10, 3000, 752},   // 4 bands: 752 x 3 + 744
      {"interval 7 in 250 MCUs", 4000, 2, 2, 7, 3000, 7 * 16 * 7},  // 750 -> 47 rows -> 49
      {"no interval", 4000, 2, 2, 0, 3000, 752},
      {"4:4:4", 4000, 1, 1, 7, 3000, 7 * 8 * 14},              // 94 rows -> 98
      {"three rows", 4000, 2, 2, 10, 3, 0},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.name);
    DecInfo dec{};
    dec.image_width = c.width;
    dec.header.max_h_sampling = c.max_h;
    dec.header.max_v_sampling = c.max_v;
    dec.header.restart_interval = c.restart;
    EXPECT_EQ(zv::jpeg::restart_band_rows(&dec, c.height), c.rows);
  }
}

}  // namespace
