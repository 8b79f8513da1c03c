// Two-call decoding (initialise, then decode at a sample size): the sizes
// both calls agree on, the pixels of ZORVIKIVO_DecodeJPEG at the same size,
// and the failures of broken files and misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/decode_fixtures.h"
#include "zorvi/zorvikivo_skia.h"

namespace zv::test {
namespace {

constexpr uint32_t kFormat = ZV_COLOR_RGBA8888;

struct Case {
  const char* name;
  int width, height;
  std::vector<std::pair<int, int>> sampling;
  bool progressive;
};

const Case kCases[] = {
    {"420", 203, 131, {{2, 2}, {1, 1}, {1, 1}}, false},
    {"444", 97, 66, {{1, 1}, {1, 1}, {1, 1}}, false},
    {"422 progressive", 150, 101, {{2, 1}, {1, 1}, {1, 1}}, true},
    {"420 progressive", 64, 64, {{2, 2}, {1, 1}, {1, 1}}, true},
};

Bytes make_file(const Case& c) {
  EncodeSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.sampling = c.sampling;
  spec.progressive = c.progressive;
  return encode_jpeg(spec);
}

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

struct TwoCalls {
  int32_t init = -1;
  int32_t decode = -1;
  int32_t reported_w = 0, reported_h = 0;
  bool guard_intact = false;
  Bytes pixels;
};

// Both calls on one record, the buffer sized from the reported size.
TwoCalls two_calls(const Bytes& jpeg, uint32_t sample) {
  TwoCalls out;
  DecodeRecord rec(jpeg, kFormat);
  out.init = ZORVIKIVO_SkiaInitializeJPEG(rec.dec, sample);
  if (out.init != 1) return out;
  out.reported_w = rec.dec->output_width;
  out.reported_h = rec.dec->output_height;
  GuardedBuffer buffer(ref_canvas_bytes(kFormat, static_cast<uint32_t>(out.reported_w),
                                        static_cast<uint32_t>(out.reported_h)));
  out.decode = ZORVIKIVO_SkiaDecodeJPEG(rec.dec, buffer.data(), sample);
  out.guard_intact = buffer.intact();
  out.pixels = buffer.contents();
  return out;
}

TEST(SkiaDecode, MatchesThePublicDecodeAtEverySampleSize) {
  for (const Case& c : kCases) {
    const Bytes jpeg = make_file(c);
    for (uint32_t sample : {1u, 2u, 3u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", sample " << sample);
      const uint32_t w = ceil_div(static_cast<uint32_t>(c.width), sample);
      const uint32_t h = ceil_div(static_cast<uint32_t>(c.height), sample);
      const TwoCalls got = two_calls(jpeg, sample);
      ASSERT_EQ(got.init, 1);
      EXPECT_EQ(got.reported_w, static_cast<int32_t>(w));
      EXPECT_EQ(got.reported_h, static_cast<int32_t>(h));
      EXPECT_EQ(got.decode, 1);
      EXPECT_TRUE(got.guard_intact);
      const DecodeResult want = decode_into(jpeg, kFormat, w, h);
      ASSERT_EQ(want.r, 1);
      EXPECT_EQ(first_difference(got.pixels, want.pixels), "");
    }
  }
}

// Every input kind, sequential and progressive, with short stream reads.
TEST(SkiaDecode, EveryInputKind) {
  for (const Case& c : {kCases[0], kCases[2]}) {
    const Bytes jpeg = make_file(c);
    const uint32_t w = ceil_div(static_cast<uint32_t>(c.width), 2);
    const uint32_t h = ceil_div(static_cast<uint32_t>(c.height), 2);
    const DecodeResult want = decode_into(jpeg, kFormat, w, h);
    ASSERT_EQ(want.r, 1);
    for (Kind kind : kKinds) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << kind_name(kind));
      Input in(kind, jpeg, kFormat, 0, 1000);
      ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(in.dec(), 2), 1);
      GuardedBuffer buffer(ref_canvas_bytes(kFormat, w, h));
      EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(in.dec(), buffer.data(), 2), 1);
      EXPECT_TRUE(buffer.intact());
      EXPECT_EQ(first_difference(buffer.contents(), want.pixels), "");
    }
  }
}

// The size reported is the size written, also where rounding to nearest
// would differ (a 4000 x 3000 frame at sample 3 is 1334 x 1000), and a
// tiny image stays one pixel.
TEST(SkiaDecode, ReportedSizeRoundsUp) {
  struct SizeCase {
    int width, height;
    uint32_t sample;
    int32_t want_w, want_h;
  };
  const SizeCase cases[] = {{4000, 3000, 3, 1334, 1000}, {1, 1, 8, 1, 1}, {17, 9, 16, 2, 1}};
  for (const SizeCase& s : cases) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " / " << s.sample);
    EncodeSpec spec;
    spec.width = s.width;
    spec.height = s.height;
    spec.quality = 50;
    const Bytes jpeg = encode_jpeg(spec, Bytes(size_t(s.width) * s.height * 3, 90));
    DecodeRecord rec(jpeg, kFormat);
    ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, s.sample), 1);
    EXPECT_EQ(rec.dec->image_width, s.width);
    EXPECT_EQ(rec.dec->output_width, s.want_w);
    EXPECT_EQ(rec.dec->output_height, s.want_h);
  }
}

TEST(SkiaDecode, BrokenFilesAndMisuseGiveZero) {
  const Bytes jpeg = make_file(kCases[0]);
  Bytes header_only(jpeg.begin(), jpeg.begin() + 20);
  zv::platform::log_capture_begin();
  EXPECT_EQ(two_calls(header_only, 1).init, 0);
  zv::platform::log_capture_end();

  // Invalid codes in the upper part of the image, and in the lower part
  // (still more than the tolerated last rows above the bottom): both fail.
  for (double at : {0.3, 0.6}) {
    SCOPED_TRACE(at);
    Bytes bad = jpeg;
    const size_t pos = static_cast<size_t>(static_cast<double>(jpeg.size()) * at);
    for (size_t i = 0; i < 32; i += 2) {
      bad[pos + i] = 0xFF;
      bad[pos + i + 1] = 0x00;
    }
    zv::platform::log_capture_begin();
    const TwoCalls got = two_calls(bad, 1);
    zv::platform::log_capture_end();
    EXPECT_EQ(got.init, 1);
    EXPECT_EQ(got.decode, 0);
    EXPECT_TRUE(got.guard_intact);
  }

  DecodeRecord rec(jpeg, kFormat);
  EXPECT_EQ(ZORVIKIVO_SkiaInitializeJPEG(nullptr, 1), 0);
  EXPECT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, 0), 0);
  Bytes out(ref_canvas_bytes(kFormat, 203, 131));
  EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(rec.dec, out.data(), 1), 0);  // not initialised
  // A second initialisation replaces the first; one decode uses it up.
  ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, 1), 1);
  ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, 1), 1);
  EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(rec.dec, nullptr, 1), 0);
  EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(rec.dec, out.data(), 1), 1);
  EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(rec.dec, out.data(), 1), 0);
  // A record destroyed between the calls frees what waits in it.
  ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, 2), 1);
}

TEST(SkiaDecode, CancelledRecordGivesSix) {
  const Bytes jpeg = make_file(kCases[0]);
  DecodeRecord rec(jpeg, kFormat);
  ASSERT_EQ(ZORVIKIVO_SkiaInitializeJPEG(rec.dec, 1), 1);
  rec.dec->status.store(kDecStatusCancelled);
  Bytes out(ref_canvas_bytes(kFormat, 203, 131));
  EXPECT_EQ(ZORVIKIVO_SkiaDecodeJPEG(rec.dec, out.data(), 1), 6);
}

}  // namespace
}  // namespace zv::test
