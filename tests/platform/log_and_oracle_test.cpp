// The host log writer and the libjpeg-turbo oracles that every later test uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/android_log.h"
#include "platform/log_capture.h"
#include "platform/simd_dispatch.h"
#include "tests/common/buffers.h"
#include "tests/common/scalar.h"
#include "tests/oracle/jpeg_oracle.h"

namespace {

using zv::test::DecodeOut;
using zv::test::EncodeSpec;
using zv::test::JpegColor;

// The second line comes from another thread, so the capture has to be process-wide and not tied to
// the thread that began it. A second, empty capture at the end checks what happened to the line
// logged while none was active.
TEST(HostLog, CapturesPriorityTagAndFormattedTextFromThreads) {
  zv::platform::log_capture_begin();
  ZV_LOGI("ZJPEG", "[%s:%d]", "KIVOJ_ParseHeader", 123);
  std::thread t([] { ZV_LOGE("ZvBitmapFactory", "plain message"); });
  // Joining before the capture ends guarantees that the thread's line is in the result, and the
  // main thread logged before the thread existed, which is why the indexes below can be fixed.
  t.join();
  auto lines = zv::platform::log_capture_end();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(lines[0].tag, "ZJPEG");
  EXPECT_EQ(lines[0].text, "[KIVOJ_ParseHeader:123]");
  EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[1].text, "plain message");
  // Nothing is recorded once the capture has ended.
  ZV_LOGI("ZJPEG", "after");
  zv::platform::log_capture_begin();
  EXPECT_TRUE(zv::platform::log_capture_end().empty());
}

// A size whose guard zones would wrap the total is refused rather than
// leaving a short vector for the fill to overrun.
TEST(TestBuffers, GuardedBufferRefusesSizesThatWrap) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // With a guard zone on both sides the total would be kMax + kGuardZone, which wraps to
  // kGuardZone - 1.
  EXPECT_THROW(zv::test::GuardedBuffer(kMax - zv::test::kGuardZone), std::length_error);
  // Twice kMax / 2 + 1 is 0 in size_t, so 16 bytes with two such guards would total just 16.
  EXPECT_THROW(zv::test::GuardedBuffer(16, 0, kMax / 2 + 1), std::length_error);
  zv::test::GuardedBuffer fits(16, 7);
  EXPECT_EQ(fits.contents(), std::vector<uint8_t>(16, 7));
  EXPECT_TRUE(fits.intact());
}

// The switch starts from the environment (ZORVI_FORCE_SCALAR, read once; the
// suite runs again with it set to 1), and a scoped switch puts back what it
// found, also when nested.
TEST(SimdDispatch, SwitchStartsFromTheEnvironmentAndScopesRestoreIt) {
  const char* env = std::getenv("ZORVI_FORCE_SCALAR");
  // Unset, empty and "0" mean off; any other text, even "false", means on.
  const bool from_env = env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
  EXPECT_EQ(zv::platform::force_scalar(), from_env);
  {
    // Negating the environment's value makes the outer scope a real change in both runs of the
    // suite. The inner scope must then restore that negated value, not the starting one.
    const zv::test::ScopedForceScalar outer(!from_env);
    EXPECT_EQ(zv::platform::force_scalar(), !from_env);
    {
      const zv::test::ScopedForceScalar inner(from_env);
      EXPECT_EQ(zv::platform::force_scalar(), from_env);
    }
    EXPECT_EQ(zv::platform::force_scalar(), !from_env);
  }
  EXPECT_EQ(zv::platform::force_scalar(), from_env);
}

struct OracleCase {
  const char* name;
  EncodeSpec spec;
  DecodeOut out;
  // Samples per pixel expected for `out`, for example 4 when a colour image is decoded to RGBA.
  int channels;
};

TEST(JpegOracle, EncodesAndDecodesEveryShapeTheSuiteNeeds) {
  EncodeSpec gray;
  gray.width = 17, gray.height = 9, gray.color = JpegColor::kGray;
  EncodeSpec s420;
  s420.width = 33, s420.height = 31, s420.restart_interval = 3;
  // Copying s420 keeps its restart interval, so the progressive case has restarts too.
  EncodeSpec s422 = s420;
  s422.sampling = {{2, 1}, {1, 1}, {1, 1}};
  s422.progressive = true;
  EncodeSpec cmyk;
  cmyk.width = 24, cmyk.height = 8, cmyk.color = JpegColor::kCMYK, cmyk.write_adobe = true;
  EncodeSpec custom;
  custom.width = 40, custom.height = 24;
  // Each entry is a component list, the first and last coefficient, then the high and low bit
  // positions. The DC scan leaves out its lowest bit (0, 1), the last scan supplies it (1, 0), and
  // the AC scans take one component each because progressive JPEG forbids interleaving them.
  custom.scans = {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0},
                  {{2}, 1, 63, 0, 0},      {{0, 1, 2}, 0, 0, 1, 0}};
  const OracleCase cases[] = {
      {"gray", gray, DecodeOut::kGray, 1},
      {"420 restarts", s420, DecodeOut::kRGB, 3},
      {"422 progressive", s422, DecodeOut::kRGBA, 4},
      {"cmyk adobe", cmyk, DecodeOut::kCMYK, 4},
      {"custom scans", custom, DecodeOut::kYCbCr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto jpeg = zv::test::encode_jpeg(c.spec);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    zv::test::DecodeSpec ds;
    ds.out = c.out;
    auto img = zv::test::decode_jpeg(jpeg, ds);
    ASSERT_TRUE(img.ok) << img.error;
    EXPECT_EQ(img.width, c.spec.width);
    EXPECT_EQ(img.height, c.spec.height);
    EXPECT_EQ(img.channels, c.channels);
    // A lossless transcode keeps every coefficient.
    auto a = zv::test::read_coefficients(jpeg);
    auto b = zv::test::read_coefficients(zv::test::transcode_jpeg(jpeg, true, true, 2));
    ASSERT_TRUE(a.ok && b.ok);
    // The loop indexes both lists by a's size, so unequal counts must stop the test first.
    ASSERT_EQ(a.components.size(), b.components.size());
    for (size_t i = 0; i < a.components.size(); ++i) EXPECT_EQ(a.components[i].blocks, b.components[i].blocks);
  }
}

TEST(JpegOracle, ScaledDecodeAndBrokenInput) {
  EncodeSpec s;
  s.width = 64, s.height = 48;
  auto jpeg = zv::test::encode_jpeg(s);
  zv::test::DecodeSpec ds;
  // 64 x 3 / 8 is 24 and 48 x 3 / 8 is 18, both exact, so rounding plays no part.
  ds.scale_num = 3, ds.scale_denom = 8;
  auto img = zv::test::decode_jpeg(jpeg, ds);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 24);
  EXPECT_EQ(img.height, 18);
  // A start-of-image marker, then a frame header cut off inside its two-byte length. The failure
  // has to come back as a result, whereas libjpeg's default error handler would exit the process.
  zv::test::Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00};
  EXPECT_FALSE(zv::test::decode_jpeg(junk).ok);
}

}  // namespace
