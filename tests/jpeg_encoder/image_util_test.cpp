// The plain-named JPEG jobs: decodes, the Exif handle, plain, turned and
// resized encodes checked with libjpeg-turbo, and the asynchronous queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "tests/api/api_fixtures.h"
#include "tests/common/buffers.h"
#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo_zjpg.h"
#include "zorvi/zv_image_util.h"

namespace zv::test {
namespace {

// Drives the image-level JPEG calls with generated pixels and judges them against a second route
// to the same answer. Turned and scaled encodes must match, byte for byte, a ZjpgEncodeToBuffer
// encode of an image that turned_packed or the resizer prepared beforehand, while plain and queued
// encodes are decoded and compared with their source. Refusals are recognised by the return value
// and, where a test looks for one, by an info line that logged finds under kTag. Queued encodes
// write through pointers held by the caller, so pixels, blocks and sizes have to outlive waitTask.
constexpr char kTag[] = "ZV_IMAGE_UTIL";

// Fixes the level to info and the tag to kTag, so a message of the same text logged under another
// level or tag is not what a test asks for.
bool logged(const std::vector<zv::platform::LogLine>& lines, const std::string& text) {
  return LogScope::has(lines, ANDROID_LOG_INFO, kTag, text);
}

// A packed image of `format` turned clockwise plane by plane: 4-byte
// pixels, I420's three planes, or NV21/NV12's luma and chroma pairs.
Bytes turned_packed(const Bytes& src, int width, int height, uint32_t format, int degrees) {
  // Formats 7 and 8 have a single plane, so the whole image turns at once with the four bytes of a
  // pixel kept together.
  if (format == 7 || format == 8) return turned_pixels(src, width, height, 4, degrees);
  const size_t luma = static_cast<size_t>(width) * height;
  // Chroma sides round up, so an odd edge keeps its half-covered sample: 37x23 has 851 luma bytes
  // and a 19x12 chroma grid of 228 samples, 1307 bytes in all.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t chroma = static_cast<size_t>(cw) * ch;
  // Copies n bytes from offset `at` and turns them as a w by h plane. `channels` is the number of
  // bytes that move as one unit.
  auto part = [&](size_t at, size_t n, int w, int h, int channels) {
    const Bytes plane(src.begin() + static_cast<std::ptrdiff_t>(at),
                      src.begin() + static_cast<std::ptrdiff_t>(at + n));
    return turned_pixels(plane, w, h, channels, degrees);
  };
  Bytes out = part(0, luma, width, height, 1);
  if (format == 2) {
    // The two chroma planes turn separately and go back in their original order, the second
    // starting one chroma plane after the first.
    const Bytes u = part(luma, chroma, cw, ch, 1);
    const Bytes v = part(luma + chroma, chroma, cw, ch, 1);
    out.insert(out.end(), u.begin(), u.end());
    out.insert(out.end(), v.begin(), v.end());
  } else {
    // Two channels keep the bytes of each chroma pair in order, so the same branch serves 18 and
    // 19 without knowing which component comes first.
    const Bytes c = part(luma, 2 * chroma, cw, ch, 2);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// Each case is encoded with the turn done by the library, then the image turned by turned_packed
// is encoded plainly at the same quality. Identical bytes show that the turn adds nothing to the
// encode and loses nothing from the picture.
TEST(ImageUtilTurnedEncode, EncodesTheImageTurnedClockwise) {
  struct Case {
    uint32_t format;
    uint32_t width;
    int32_t height;
    int angle;
    // Selects encodeJPEGToFile2 instead of encodeJPEGToBuffer2; both must produce the same bytes
    // as the plain reference.
    bool file;
  } cases[] = {
      {7, 640, 480, 90, false}, {7, 64, 40, 180, false}, {7, 64, 40, 270, true},
      {8, 48, 32, 90, false},   {2, 37, 23, 90, false},  {2, 37, 23, 180, true},
      {18, 37, 23, 270, false}, {19, 36, 24, 90, false}, {17, 36, 24, 0, false},
      {7, 20, 12, 0, true},
  };
  TempDir dir;
  const std::string path = dir.path() + "/turned.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " angle " + std::to_string(c.angle));
    SourceImage source = make_source(c.format, c.width, c.height, 5);
    // The input ends at a page end: no byte past the image is read.
    PageEndBuffer input(source.packed.size());
    std::memcpy(input.data(), source.packed.data(), source.packed.size());
    const auto w = static_cast<int32_t>(c.width);
    const auto f = static_cast<int32_t>(c.format);
    int32_t result = 0;
    Bytes jpeg;
    if (c.file) {
      result = encodeJPEGToFile2(input.data(), w, c.height, f, path.c_str(), 90, c.angle);
      // File cases share one path, so the result is read back before the next case overwrites it.
      jpeg = read_whole_file(path);
    } else {
      jpeg = encode_to_block(
          [&](uint8_t** b, int32_t* n) {
            return encodeJPEGToBuffer2(input.data(), w, c.height, f, b, n, 90, c.angle);
          },
          &result);
    }
    // A failed encode leaves nothing worth comparing, so the test stops here instead of reporting
    // byte differences.
    ASSERT_EQ(result, 1);
    // The caller's pixels stay as they were.
    EXPECT_EQ(std::memcmp(input.data(), source.packed.data(), source.packed.size()), 0);
    // A quarter turn swaps the sides: 640x480 at 90 becomes 480x640, while 0 and 180 keep them.
    // Format 17 appears only with angle 0, which matters because turned_packed has no layout for
    // it.
    const bool quarter = c.angle == 90 || c.angle == 270;
    const int32_t tw = quarter ? c.height : w;
    const int32_t th = quarter ? w : c.height;
    // The same JPEG as a plain encode of the image turned here.
    Bytes turned_input =
        c.angle == 0 ? source.packed : turned_packed(source.packed, w, c.height, c.format, c.angle);
    // The reference gets the swapped sizes tw and th, since its input is already turned and the
    // plain encoder knows nothing of the angle.
    int32_t plain = 0;
    const Bytes want = encode_to_block([&](uint8_t** b, int32_t* n) {
      return ZjpgEncodeToBuffer(b, n, turned_input.data(), tw, th, f, 90);
    }, &plain);
    ASSERT_EQ(plain, 1);
    EXPECT_EQ(first_byte_difference(jpeg, want), "");
    // Equal bytes alone would also hold if both encodes went wrong in the same way; a separate
    // decode confirms a valid stream with the turned size.
    const StrictDecode d = decode_strict(jpeg);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, tw);
    EXPECT_EQ(d.height, th);
  }
  // The quarter-turned RGBA picture decodes to the turned source.
  SourceImage source = make_source(7, 640, 480, 5);
  // Here the decoded pixels themselves are compared, so this check does not rest on the plain
  // encoder agreeing with the turning one.
  int32_t result = 0;
  const Bytes jpeg = encode_to_block([&](uint8_t** b, int32_t* n) {
    return encodeJPEGToBuffer2(source.packed.data(), 640, 480, 7, b, n, 95, 90);
  }, &result);
  ASSERT_EQ(result, 1);
  SourceImage want = source;
  want.width = 480;
  want.height = 640;
  // The expected picture holds three bytes a pixel, unlike the four-byte packed input, so it is
  // turned with three channels.
  want.expected = turned_pixels(source.expected, 640, 480, 3, 90);
  expect_decodes_to_source(jpeg, want, 28.0);
}

// Covers a format outside the accepted set, angles other than quarter turns, 360 and -90 included,
// and a format that encodes at angle 0 but cannot be turned. Each has to return 0.
TEST(ImageUtilTurnedEncode, RefusesWhatItCannotTurn) {
  SourceImage rgba = make_source(7, 16, 16, 1);
  SourceImage yuyv = make_source(17, 16, 16, 1);
  struct Case {
    const char* name;
    const uint8_t* pixels;
    int32_t format;
    int angle;
    const char* text;  // a line that must be logged, or null
  } cases[] = {
      {"gray", rgba.packed.data(), 4, 90, "ZJPEG encodeJPEGToBuffer2 not support type : 4"},
      {"angle 45", rgba.packed.data(), 7, 45, nullptr},
      {"angle 360", rgba.packed.data(), 7, 360, nullptr},
      {"angle -90", rgba.packed.data(), 7, -90, nullptr},
      {"yuyv turned", yuyv.packed.data(), 17, 90, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scope for each case keeps a line logged by an earlier case from satisfying this one.
    LogScope log;
    // Starting at -1 makes the expected 0 come from the call and not from the initial value.
    int32_t result = -1;
    encode_to_block([&](uint8_t** b, int32_t* n) {
      return encodeJPEGToBuffer2(c.pixels, 16, 16, c.format, b, n, 90, c.angle);
    }, &result);
    EXPECT_EQ(result, 0);
    const auto lines = log.end();
    if (c.text != nullptr) {
      EXPECT_TRUE(logged(lines, c.text)) << LogScope::dump(lines);
    }
  }
  // A copy that cannot be made.
  LogScope log;
  int32_t result = -1;
  encode_to_block([&](uint8_t** b, int32_t* n) {
    // Armed inside the lambda, directly before the encode, so that the allocation made to fail
    // belongs to the encode and not to the setup around it. It is disarmed before returning, or
    // later allocations could be affected.
    zv::frame::os_fail_malloc_at(1);
    const int32_t r = encodeJPEGToBuffer2(rgba.packed.data(), 16, 16, 7, b, n, 90, 90);
    zv::frame::os_fail_malloc_at(0);
    return r;
  }, &result);
  EXPECT_EQ(result, 0);
  const auto lines = log.end();
  EXPECT_TRUE(logged(lines, "ZJPEG encodeJPEGToBuffer2 - allocte fail rotate buffer"))
      << LogScope::dump(lines);
}

// The reference is built in two steps, resizer then plain encoder, and both scaled calls must give
// its exact bytes. This ties the scaled calls to the public resizers as well as to the encoder.
TEST(ImageUtilScaledEncode, ResizesYuvBeforeEncoding) {
  struct Case {
    // The cases halve an I420 image, enlarge one to the odd size 57x41, shrink an NV21 image, and
    // ask for a target equal to the source.
    int32_t format, width, height, target_width, target_height;
  } cases[] = {{2, 64, 48, 32, 24}, {2, 40, 30, 57, 41}, {18, 64, 48, 30, 22}, {18, 36, 20, 36, 20}};
  TempDir dir;
  const std::string path = dir.path() + "/scaled.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " to " + std::to_string(c.target_width) + "x" +
                 std::to_string(c.target_height));
    SourceImage source = make_source(static_cast<uint32_t>(c.format),
                                     static_cast<uint32_t>(c.width), c.height, 2);
    // What the resizer makes, encoded on its own.
    Bytes resized = source.packed;
    // When source and target sizes agree, the reference is the source encoded as it is, so the
    // scaled call must not alter a single sample.
    if (c.width != c.target_width || c.height != c.target_height) {
      const size_t tw = static_cast<size_t>(c.target_width);
      const size_t th = static_cast<size_t>(c.target_height);
      // Room for luma plus both chroma parts, with odd sides rounded up: 57x41 needs 2337 + 58 *
      // 21 = 3555 bytes.
      resized.assign(tw * th + ((tw + 1) & ~size_t{1}) * ((th + 1) / 2), 0);
      if (c.format == 2) {
        zorvi_resize_yuv420(source.packed.data(), resized.data(), c.width, c.height,
                            c.target_width, c.target_height);
      } else {
        // The cases hold only formats 2 and 18, so whatever is not I420 here is NV21.
        zorvi_resize_nv21(source.packed.data(), resized.data(), c.width, c.height,
                          c.target_width, c.target_height);
      }
    }
    int32_t result = 0;
    const Bytes want = encode_to_block([&](uint8_t** b, int32_t* n) {
      return ZjpgEncodeToBuffer(b, n, resized.data(), c.target_width, c.target_height, c.format, 85);
    }, &result);
    ASSERT_EQ(result, 1);
    const Bytes got = encode_to_block([&](uint8_t** b, int32_t* n) {
      return encodeScaledJPEGToBuffer(source.packed.data(), c.width, c.height, c.target_width,
                                      c.target_height, c.format, b, n, 85);
    }, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(first_byte_difference(got, want), "");
    // The file form is held to the bytes of the same reference, so the two scaled calls cannot
    // drift apart.
    ASSERT_EQ(encodeScaledJPEGToFile(source.packed.data(), c.width, c.height, c.target_width,
                                     c.target_height, c.format, path.c_str(), 85),
              1);
    EXPECT_EQ(first_byte_difference(read_whole_file(path), want), "");
    const StrictDecode d = decode_strict(got);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, c.target_width);
    EXPECT_EQ(d.height, c.target_height);
  }
}

// Source and target are both 16x16, so no resize would be needed; the refusal must therefore come
// from the format alone. One RGBA image is passed under every format number, as its content plays
// no part.
TEST(ImageUtilScaledEncode, RefusesOtherFormatsEvenWithoutResize) {
  SourceImage rgba = make_source(7, 16, 16, 1);
  struct Case {
    int32_t format;
    // The tail of the log line; the test puts each function's name in front, since both calls must
    // report the same reason.
    const char* what;
  } cases[] = {{7, " - not support rgba8888 resize"}, {8, " - not support bgra8888 resize"},
               {17, " - not support yuyv8888 resize"}, {19, " - not support nv12 resize"},
               {4, " not support type : 4"}};
  TempDir dir;
  const std::string path = dir.path() + "/refused.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // One scope spans the buffer and the file call, and the differing function names tell their
    // lines apart.
    LogScope log;
    int32_t result = -1;
    encode_to_block([&](uint8_t** b, int32_t* n) {
      return encodeScaledJPEGToBuffer(rgba.packed.data(), 16, 16, 16, 16, c.format, b, n, 90);
    }, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(encodeScaledJPEGToFile(rgba.packed.data(), 16, 16, 16, 16, c.format, path.c_str(), 90), 0);
    const auto lines = log.end();
    EXPECT_TRUE(logged(lines, std::string("ZJPEG encodeScaledJPEGToBuffer") + c.what)) << LogScope::dump(lines);
    EXPECT_TRUE(logged(lines, std::string("ZJPEG encodeScaledJPEGToFile") + c.what)) << LogScope::dump(lines);
    // A refused format must be rejected before the output is opened, so not even an empty file may
    // remain.
    EXPECT_FALSE(path_exists(path));
  }
  // Sizes no resize can take.
  int32_t result = -1;
  // The format is a supported one here, which leaves the target width of 0 as the reason to
  // refuse.
  SourceImage i420 = make_source(2, 16, 16, 1);
  encode_to_block([&](uint8_t** b, int32_t* n) {
    return encodeScaledJPEGToBuffer(i420.packed.data(), 16, 16, 0, 8, 2, b, n, 90);
  }, &result);
  EXPECT_EQ(result, 0);
}

// Runs four entry points, file and buffer with their Opt forms, over six formats, then gives each
// the unsupported format 4.
TEST(ImageUtilEncode, PlainFormsEncodeTheirFormatsAndRefuseOthers) {
  TempDir dir;
  const std::string path = dir.path() + "/plain.jpg";
  for (uint32_t format : {2u, 7u, 8u, 17u, 18u, 19u}) {
    SCOPED_TRACE(format);
    SourceImage s = make_source(format, 40, 24, 4);
    const auto f = static_cast<int32_t>(format);
    ASSERT_EQ(encodeJPEGToFile(s.packed.data(), 40, 24, f, path.c_str(), 90), 1);
    // Decoded pixels are compared with the source rather than bytes with another encode, so the
    // Opt form is free to produce a different stream.
    expect_decodes_to_source(read_whole_file(path), s, 30.0);
    ASSERT_EQ(encodeJPEGToFileOpt(s.packed.data(), 40, 24, f, path.c_str(), 90), 1);
    expect_decodes_to_source(read_whole_file(path), s, 30.0);
    int32_t result = 0;
    expect_decodes_to_source(encode_to_block([&](uint8_t** b, int32_t* n) {
      return encodeJPEGToBuffer(s.packed.data(), 40, 24, f, b, n, 90);
    }, &result), s, 30.0);
    EXPECT_EQ(result, 1);
    expect_decodes_to_source(encode_to_block([&](uint8_t** b, int32_t* n) {
      return encodeJPEGToBufferOpt(s.packed.data(), 40, 24, f, b, n, 90);
    }, &result), s, 30.0);
    EXPECT_EQ(result, 1);
  }
  SourceImage s = make_source(7, 16, 16, 1);
  // Opened after the accepted encodes, so the lines it collects come from the four refused calls.
  // The version lines expected below must thus be logged even when the format is refused.
  LogScope log;
  EXPECT_EQ(encodeJPEGToFile(s.packed.data(), 16, 16, 4, path.c_str(), 90), 0);
  EXPECT_EQ(encodeJPEGToFileOpt(s.packed.data(), 16, 16, 4, path.c_str(), 90), 0);
  int32_t result = -1;
  encode_to_block([&](uint8_t** b, int32_t* n) { return encodeJPEGToBuffer(s.packed.data(), 16, 16, 4, b, n, 90); }, &result);
  EXPECT_EQ(result, 0);
  encode_to_block([&](uint8_t** b, int32_t* n) { return encodeJPEGToBufferOpt(s.packed.data(), 16, 16, 4, b, n, 90); }, &result);
  EXPECT_EQ(result, 0);
  const auto lines = log.end();
  // Taken from the engine at run time, so a new version does not break the expected texts.
  const std::string version = KIVOJ_GetVersion();
  for (const std::string& text :
       {"ZJPEG encodeJPEGToFile - " + version + "\n", std::string("ZJPEG encodeJPEGToFile not support type : 4\n"),
        "ZJPEG encodeJPEGToFileOpt - " + version, std::string("ZJPEG encodeJPEGToFileOpt not support type : 4"),
        "ZJPEG encodeJPEGToBuffer - " + version, std::string("ZJPEG encodeJPEGToBuffer not support type : 4"),
        "ZJPEG encodeJPEGToBufferOpt - ver : " + version + ", wdt : 16, hgt : 16, type : 4, quality : 90",
        std::string("ZJPEG encodeJPEGToBufferOpt not support type : 4")}) {
    EXPECT_TRUE(logged(lines, text)) << text << "\n" << LogScope::dump(lines);
  }
}

// The size argument picks the source: a positive one means JPEG bytes in memory, 0 means the
// pointer is a path, and a negative one is refused.
TEST(ImageUtilDecode, DecodesFromMemoryOrPath) {
  const Bytes jpeg = jpeg_of(48, 32);
  const Bytes want = reference_rgba(jpeg);
  TempDir dir;
  const std::string path = dir.write("d.jpg", jpeg);
  // Sized to exactly one RGBA image, 48 * 32 * 4 = 6144 bytes, so a write beyond the picture
  // reaches the guard.
  GuardedBuffer out(want.size());
  ASSERT_EQ(decodeJPEG(jpeg.data(), static_cast<int32_t>(jpeg.size()), out.data(), 48, 32, 7), 1);
  EXPECT_EQ(first_difference(out.contents(), want, 4, 48), "");
  GuardedBuffer from_path(want.size());
  ASSERT_EQ(decodeJPEG(path.c_str(), 0, from_path.data(), 48, 32, 7), 1);
  EXPECT_EQ(first_difference(from_path.contents(), want, 4, 48), "");
  // Checked after both successful decodes; the refused calls below reuse the first buffer.
  EXPECT_TRUE(out.intact() && from_path.intact());

  LogScope log;
  EXPECT_EQ(decodeJPEG(jpeg.data(), static_cast<int32_t>(jpeg.size()), out.data(), 48, 32, 0), 0);
  const auto lines = log.end();
  EXPECT_TRUE(logged(lines, "ZJPEG decodeJPEG not support type : 0")) << LogScope::dump(lines);
  EXPECT_TRUE(logged(lines, std::string("ZJPEG decodeJPEG - ") + KIVOJ_GetVersion() + "\n"));
  // A JPEG has to begin with the bytes FF D8, so 256 bytes of 0x33 can never be taken for one.
  const Bytes junk(256, 0x33);
  EXPECT_EQ(decodeJPEG(junk.data(), 256, out.data(), 48, 32, 7), 0);
  EXPECT_EQ(decodeJPEG(jpeg.data(), -1, out.data(), 48, 32, 7), 0);
  EXPECT_EQ(decodeJPEG(jpeg.data(), static_cast<int32_t>(jpeg.size()), nullptr, 48, 32, 7), 0);
}

// Two handles, one from memory and one from a path, are alive together and released separately, so
// neither may depend on the other. Releasing null returns 0 instead of 1.
TEST(ImageUtilExif, HandleLivesUntilDestroyed) {
  const Bytes jpeg = with_segment(jpeg_of(64, 48), exif_orientation_segment(6));
  TempDir dir;
  const std::string path = dir.write("e.jpg", jpeg);
  DecInfo* from_memory = getExif(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  ASSERT_NE(from_memory, nullptr);
  DecInfo* from_path = getExif(path.c_str(), 0);
  ASSERT_NE(from_path, nullptr);
  EXPECT_EQ(destroyExif(from_memory), 1);
  EXPECT_EQ(destroyExif(from_path), 1);
  EXPECT_EQ(destroyExif(nullptr), 0);
  const Bytes junk(256, 0x33);
  // Failure is reported as a null handle, which leaves the caller nothing to destroy.
  EXPECT_EQ(getExif(junk.data(), 256), nullptr);
  EXPECT_EQ(getExif(nullptr, 10), nullptr);
  EXPECT_EQ(getExif(jpeg.data(), -1), nullptr);
}

// ---- asynchronous encodes ----------------------------------------------------------------

TEST(ImageUtilAsync, EveryQueuedTaskCompletesBeforeWaitReturns) {
  // Six times the value given to initTask, so tasks have to wait in the queue.
  constexpr int kTasks = 24;
  std::vector<SourceImage> sources;
  for (int i = 0; i < kTasks; ++i) {
    // Format, width and height cycle with periods 2, 5 and 3, so no combination repeats within 30
    // tasks: task 9 is NV21 at 64x16. An output delivered to the wrong slot therefore shows up as
    // a wrong size or picture.
    sources.push_back(make_source(i % 2 == 0 ? 7 : 18, 32 + 8 * (i % 5), 16 + 8 * (i % 3),
                                  static_cast<uint32_t>(i)));
  }
  // Tasks are given the addresses of elements in these two vectors, so neither may be resized
  // until waitTask has returned.
  std::vector<uint8_t*> buffers(kTasks);
  // Holds the block's capacity on the way in and the length of the JPEG on the way out.
  std::vector<int32_t> sizes(kTasks, 2048);
  for (auto& b : buffers) b = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  // A task without a quality is dropped: its buffer and size stay.
  uint8_t* dropped = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  // Kept for comparison, because the queue gets the address of the pointer and could replace the
  // block behind it.
  uint8_t* const dropped_was = dropped;
  int32_t dropped_size = 2048;
  TempDir dir;
  const std::string path = dir.path() + "/async.jpg";

  zv_threadpool* pool = initTask(4);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < kTasks; ++i) {
    SourceImage& s = sources[static_cast<size_t>(i)];
    // A return of 1 means only that the task was queued; its output is not ready until waitTask
    // returns.
    ASSERT_EQ(encodeJPEGToBufferAsync(s.packed.data(), static_cast<int32_t>(s.width), s.height,
                                      static_cast<int32_t>(s.format), &buffers[i], &sizes[i], 90,
                                      pool),
              1);
  }
  // Quality 0 is still accepted by the queue and returns 1, because the drop happens later, when
  // the task runs.
  ASSERT_EQ(encodeJPEGToBufferAsync(sources[0].packed.data(), 32, 16, 7, &dropped,
                                    &dropped_size, 0, pool),
            1);
  std::string file_path = path;  // the queue keeps its own copy
  ASSERT_EQ(encodeJPEGToFileAsync(sources[1].packed.data(), static_cast<int32_t>(sources[1].width),
                                  sources[1].height, 18, file_path.c_str(), 90, pool),
            1);
  // Overwrites the characters in place while the task may still be pending, so a queue that kept
  // the caller's pointer would open the wrong path.
  file_path.assign(file_path.size(), 'x');
  // No output may be read and no block freed before this returns. The pool is not used again
  // afterwards.
  waitTask(pool);

  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    // Pointer and size are both read anew here, as the task may have changed either.
    const Bytes jpeg(buffers[i], buffers[i] + sizes[i]);
    expect_decodes_to_source(jpeg, sources[static_cast<size_t>(i)], 30.0);
    ZORVIKIVO_OsFree(buffers[i]);
  }
  EXPECT_EQ(dropped, dropped_was);
  EXPECT_EQ(dropped_size, 2048);
  ZORVIKIVO_OsFree(dropped);
  expect_decodes_to_source(read_whole_file(path), sources[1], 30.0);
}

// Failure to queue is reported as -1, in contrast to the 1 of an accepted task, and must leave the
// caller's block and size as they were.
TEST(ImageUtilAsync, QueueEdges) {
  // Waiting with nothing queued returns; a null pool queues nothing.
  waitTask(initTask(2));
  waitTask(nullptr);
  SourceImage s = make_source(7, 16, 16, 1);
  uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  int32_t size = 2048;
  EXPECT_EQ(encodeJPEGToBufferAsync(s.packed.data(), 16, 16, 7, &block, &size, 90, nullptr), -1);
  EXPECT_EQ(encodeJPEGToFileAsync(s.packed.data(), 16, 16, 7, "unused.jpg", 90, nullptr), -1);
  // A task record that cannot be made.
  zv_threadpool* pool = initTask(1);
  // Armed only once the pool exists, so the failing allocation falls in the queueing call and not
  // in initTask.
  zv::frame::os_fail_malloc_at(1);
  EXPECT_EQ(encodeJPEGToBufferAsync(s.packed.data(), 16, 16, 7, &block, &size, 90, pool), -1);
  zv::frame::os_fail_malloc_at(0);
  waitTask(pool);
  EXPECT_EQ(size, 2048);
  // The task body drops an incomplete task and frees it.
  for (int quality : {0, 90}) {
    // The record comes from the library's allocator because encodeAsync releases it; a stack
    // object or one from new would not do.
    auto* task = static_cast<EncodeTask*>(ZORVIKIVO_OsMalloc(sizeof(EncodeTask)));
    ASSERT_NE(task, nullptr);
    *task = EncodeTask{};
    task->pixels = s.packed.data();
    // Each round lacks exactly one thing: the first has an output block but quality 0, the second
    // has quality 90 but no block.
    task->buffer = quality == 0 ? &block : nullptr;
    task->size = &size;
    task->format = 7;
    task->width = 16;
    task->height = 16;
    task->quality = quality;
    // Ownership passes to the call, so the task must not be touched after this line.
    EXPECT_EQ(encodeAsync(task), 0u);
  }
  EXPECT_EQ(size, 2048);
  EXPECT_EQ(encodeAsync(nullptr), 0u);
  // None of the refused or dropped tasks took the block over, so the test still owns it and frees
  // it once.
  ZORVIKIVO_OsFree(block);
}

}  // namespace
}  // namespace zv::test
