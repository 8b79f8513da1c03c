// The convenience probes: every image type from memory (at an offset) and
// from a file, the ICC and progressive flags, and inputs that make no record.
#include <gtest/gtest.h>

#include <string>

#include "platform/android_log.h"
#include "tests/api/api_fixtures.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::test {
namespace {

// Runs the convenience probes on generated images, from memory and from files, and checks the
// returned type, the size and the ICC and progressive flags. The outputs are preset to values a
// successful probe would not give, and set again between calls that should write them, so a stale
// result can't pass for a new one. For refused inputs the same presets must survive, and the log
// must name the function that refused.
struct ProbeCase {
  const char* name;
  Bytes bytes;
  int32_t type, width, height;
};

// Width and height differ in each case, so swapped outputs are noticed.
std::vector<ProbeCase> probe_cases() {
  GifSpec animated;
  animated.width = 21;
  animated.height = 9;
  // Three delays make this the animated case; `still` keeps the default and must be reported as a
  // plain GIF.
  animated.delays = {5, 5, 5};
  GifSpec still;
  still.width = 14;
  still.height = 30;
  // Both WBMP sides exceed 127, so each takes two bytes in the header's 7-bit groups: 200 is 1 *
  // 128 + 72, stored as 0x81 0x48.
  return {
      {"jpeg", jpeg_of(33, 17), ZORVIKIVO_IMAGE_JPEG, 33, 17},
      {"bmp", make_bmp(12, 7, 40, false), ZORVIKIVO_IMAGE_BMP, 12, 7},
      {"png", make_png(40, 3, false), ZORVIKIVO_IMAGE_PNG, 40, 3},
      {"gif", make_gif(still), ZORVIKIVO_IMAGE_GIF, 14, 30},
      {"wbmp", make_wbmp(200, 130), ZORVIKIVO_IMAGE_WBMP, 200, 130},
      {"animated gif", make_gif(animated), ZORVIKIVO_IMAGE_ANIMATED_GIF, 21, 9},
  };
}

TEST(ConvenienceProbe, EveryTypeFromMemoryAtAnOffsetAndFromAFile) {
  TempDir dir;
  for (const ProbeCase& c : probe_cases()) {
    SCOPED_TRACE(c.name);
    // Junk before the image: the probe must start at the offset.
    Bytes shifted(13, 0xFF);
    shifted.insert(shifted.end(), c.bytes.begin(), c.bytes.end());
    // Counts the image alone, without the 13 bytes of junk, so the range probed is 13 to 13 +
    // length.
    const auto length = static_cast<int32_t>(c.bytes.size());

    int32_t w = -1, h = -1;
    EXPECT_EQ(ZorviGetImageInfoFromBuffer(shifted.data(), 13, length, &w, &h), c.type);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);

    int32_t icc = -1, progressive = -1;
    w = h = -1;
    EXPECT_EQ(ZorviGetImageInfoFromBuffer2(shifted.data(), 13, length, &w, &h, &icc, &progressive),
              c.type);
    EXPECT_EQ(w, c.width);
    // These images carry no profile, so the probe has to replace the -1 with 0.
    EXPECT_EQ(icc, 0);

    const std::string path = dir.write(std::string(c.name) + ".img", c.bytes);
    w = h = -1;
    // The file holds no junk, yet 99 is passed for both numbers and the result must not change:
    // the path form may not apply them as an offset and length.
    EXPECT_EQ(ZorviGetImageInfoFromFile(path.c_str(), 99, 99, &w, &h), c.type);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    w = h = -1;
    icc = -1;
    // The progressive output may be null when the caller doesn't want it.
    EXPECT_EQ(ZorviGetImageInfoFromFile2(path.c_str(), 0, 0, &w, &h, &icc, nullptr), c.type);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(icc, 0);
  }
}

// The four combinations show that neither flag depends on the other.
TEST(ConvenienceProbe, IccAndProgressiveFlags) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t icc, progressive;
  } cases[] = {
      {"baseline", jpeg_of(24, 24), 0, 0},
      {"progressive", jpeg_of(24, 24, true), 0, 1},
      {"baseline with ICC", with_segment(jpeg_of(24, 24), icc_segment()), 1, 0},
      {"progressive with ICC", with_segment(jpeg_of(24, 24, true), icc_segment()), 1, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t w = 0, h = 0, icc = -1, progressive = -1;
    const auto n = static_cast<int32_t>(c.bytes.size());
    // Stops here on a wrong type, since the flags are only of interest for a JPEG.
    ASSERT_EQ(ZorviGetImageInfoFromBuffer2(c.bytes.data(), 0, n, &w, &h, &icc, &progressive),
              ZORVIKIVO_IMAGE_JPEG);
    EXPECT_EQ(icc, c.icc);
    EXPECT_EQ(progressive, c.progressive);
    const std::string path = dir.write("f.jpg", c.bytes);
    // Set back so that the path form has to write both flags itself.
    icc = progressive = -1;
    ASSERT_EQ(ZorviGetImageInfoFromFile2(path.c_str(), 0, 0, &w, &h, &icc, &progressive),
              ZORVIKIVO_IMAGE_JPEG);
    EXPECT_EQ(icc, c.icc);
    EXPECT_EQ(progressive, c.progressive);
  }
}

// Each refusal returns 0 and logs a line, even though the buffer behind three of the four cases
// holds a valid JPEG.
TEST(ConvenienceProbe, InputsThatMakeNoRecordLeaveTheOutputsUntouched) {
  const Bytes jpeg = jpeg_of(8, 8);
  const auto n = static_cast<int32_t>(jpeg.size());
  struct Case {
    const char* name;
    // Points into `jpeg`, which must outlive the cases. With a negative offset the pointer starts
    // 4 bytes in, so offset -4 would land on the real start of the image; only the sign can be the
    // reason for refusing it.
    const void* buffer;
    int32_t offset, length;
  } cases[] = {
      {"null buffer", nullptr, 0, n},
      {"negative offset", jpeg.data() + 4, -4, n},
      {"empty", jpeg.data(), 0, 0},
      {"negative length", jpeg.data(), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogScope log;
    // 77 is neither a side of the 8 x 8 image nor a possible flag, so any write would show.
    int32_t w = 77, h = 77, icc = 77, progressive = 77;
    EXPECT_EQ(ZorviGetImageInfoFromBuffer(c.buffer, c.offset, c.length, &w, &h), 0);
    EXPECT_EQ(ZorviGetImageInfoFromBuffer2(c.buffer, c.offset, c.length, &w, &h, &icc,
                                           &progressive),
              0);
    EXPECT_EQ(w, 77);
    EXPECT_EQ(h, 77);
    EXPECT_EQ(icc, 77);
    EXPECT_EQ(progressive, 77);
    const auto lines = log.end();
    // The trailing newline belongs to the logged text. Both probes log into one scope and are told
    // apart by their names.
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZORVI_STAT",
                              "[ZorviGetImageInfoFromBuffer:87]\n"))
        << LogScope::dump(lines);
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZORVI_STAT",
                              "[ZorviGetImageInfoFromBuffer2:123]\n"));
  }
  LogScope log;
  int32_t w = 5, h = 5;
  EXPECT_EQ(ZorviGetImageInfoFromFile("/nonexistent/zorvi.jpg", 0, 0, &w, &h), 0);
  // `w` is passed for the ICC flag as well, so the single check below covers both outputs.
  EXPECT_EQ(ZorviGetImageInfoFromFile2(nullptr, 0, 0, &w, &h, &w, nullptr), 0);
  EXPECT_EQ(w, 5);
  const auto lines = log.end();
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZORVI_STAT", "[ZorviGetImageInfoFromFile:164]\n"));
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZORVI_STAT", "[ZorviGetImageInfoFromFile2:202]\n"));
}

TEST(ConvenienceProbe, UnrecognisedInputsAreTypeZero) {
  const Bytes tiff = tiff_like();
  int32_t w = 0, h = 0;
  EXPECT_EQ(ZorviGetImageInfoFromBuffer(tiff.data(), 0, static_cast<int32_t>(tiff.size()), &w, &h),
            ZORVIKIVO_IMAGE_UNKNOWN);
  // The length drops by one as the offset grows by one, so the range still ends at the last byte
  // of the buffer.
  const Bytes jpeg = jpeg_of(16, 16);
  // The same JPEG seen one byte late is no image.
  EXPECT_EQ(ZorviGetImageInfoFromBuffer(jpeg.data(), 1, static_cast<int32_t>(jpeg.size()) - 1,
                                        &w, &h),
            ZORVIKIVO_IMAGE_UNKNOWN);
}

}  // namespace
}  // namespace zv::test
