// Whole decodes of the convenience API: pixels against libjpeg-turbo, the
// truncated output size, the Exif turn, the 20 MiB switch and the failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "tests/api/api_fixtures.h"
#include "tests/common/buffers.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::test {
namespace {

// Checks the four ZorviDecode calls, which run dispatches by Call, against an outside decoder or
// the library's own staged decode. The same JPEG bytes are written to a temporary file and kept in
// memory, so the file and the buffer forms must give the same pixels. Successful decodes go mostly
// to a GuardedBuffer of exactly the expected size, whose intact() tells of writes outside it.
// Options are seeded before a call, and the tests then read back the width and height that the Opt
// forms report. Failures must return 0 and log their site under ZORVI_STAT.
constexpr int32_t kRgba = 7;

enum class Call { kFile, kFileOpt, kBuffer, kBufferOpt };
// The order matters: the failure test walks its sites in step with this array.
constexpr Call kCalls[] = {Call::kFile, Call::kFileOpt, Call::kBuffer, Call::kBufferOpt};

// The result doubles as the name in the expected log lines, so each string must match the
// function's name exactly.
const char* call_name(Call c) {
  switch (c) {
    case Call::kFile: return "ZorviDecodeFile";
    case Call::kFileOpt: return "ZorviDecodeFileOpt";
    case Call::kBuffer: return "ZorviDecodeBuffer";
    default: return "ZorviDecodeBufferOpt";
  }
}

// One decode through `call`; the file forms read `path`, holding `bytes`.
int32_t run(Call call, const std::string& path, const Bytes& bytes, void* out, int32_t sample,
            ZorviDecodeOptions* options, int32_t format = kRgba) {
  const auto n = static_cast<int32_t>(bytes.size());
  switch (call) {
    case Call::kFile: return ZorviDecodeFile(path.c_str(), out, 0, format, sample);
    case Call::kFileOpt: return ZorviDecodeFileOpt(path.c_str(), out, 0, format, sample, options);
    case Call::kBuffer: return ZorviDecodeBuffer(bytes.data(), out, n, format, sample);
    default: return ZorviDecodeBufferOpt(bytes.data(), out, n, format, sample, options);
  }
}

bool has_options(Call c) { return c == Call::kFileOpt || c == Call::kBufferOpt; }

TEST(ConvenienceDecode, FullSizeEqualsLibjpegTurboForEveryForm) {
  TempDir dir;
  for (bool progressive : {false, true}) {
    const Bytes jpeg = jpeg_of(48, 40, progressive);
    const std::string path = dir.write("a.jpg", jpeg);
    const Bytes want = reference_rgba(jpeg);
    for (Call call : kCalls) {
      // Samples of 0 and below must decode at full size, the same as 1.
      for (int32_t sample : {1, 0, -3}) {
        SCOPED_TRACE(std::string(call_name(call)) + (progressive ? " progressive" : "") +
                     " sample " + std::to_string(sample));
        GuardedBuffer out(want.size());
        // The -1 seeds cannot pass for a result, so 48 and 40 below prove that the call wrote
        // them.
        ZorviDecodeOptions options{0, -1, -1};
        ASSERT_NE(run(call, path, jpeg, out.data(), sample, &options), 0);
        EXPECT_EQ(first_difference(out.contents(), want, 4), "");
        EXPECT_TRUE(out.intact()) << out.damage();
        if (has_options(call)) {
          EXPECT_EQ(options.width, 48);
          EXPECT_EQ(options.height, 40);
        }
      }
    }
  }
}

TEST(ConvenienceDecode, SampledSizesTruncate) {
  // 101 x 101 at 2 gives 50 x 50 here (the unified API rounds to 51).
  struct Case {
    // The output size is the integer quotient on each side: 75 / 2 gives 37 and 64 / 3 gives 21.
    // The size of want follows from it, so a call that rounded up would write past out.
    int width, height, sample, out_width, out_height;
  } cases[] = {{101, 101, 2, 50, 50}, {100, 75, 2, 50, 37}, {64, 48, 3, 21, 16},
               {80, 80, 8, 10, 10}};
  TempDir dir;
  for (const Case& c : cases) {
    const Bytes jpeg = jpeg_of(c.width, c.height);
    const std::string path = dir.write("s.jpg", jpeg);
    // The same decode straight from the JPEG decoder at the expected size.
    Bytes want(static_cast<size_t>(c.out_width) * c.out_height * 4);
    DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                           static_cast<int32_t>(jpeg.size()), kRgba, 0);
    ImageInfo info{};
    // The staged path parses first, then decodes to a size given outright, so the expected pixels
    // do not depend on how the calls under test divide by the sample.
    ASSERT_EQ(ZORVIKIVO_Parser(dec, &info), ZORVIKIVO_IMAGE_JPEG);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(dec, want.data(), c.out_width, c.out_height), 1);
    // KIVOJ_DestroyJpegInfo takes dec, so it has to run before dec itself is destroyed.
    KIVOJ_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
    for (Call call : kCalls) {
      SCOPED_TRACE(std::string(call_name(call)) + " " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + "/" + std::to_string(c.sample));
      GuardedBuffer out(want.size());
      ZorviDecodeOptions options{0, 0, 0};
      ASSERT_NE(run(call, path, jpeg, out.data(), c.sample, &options), 0);
      EXPECT_TRUE(out.intact()) << out.damage();
      EXPECT_EQ(first_difference(out.contents(), want, 4), "");
      if (has_options(call)) {
        EXPECT_EQ(options.width, c.out_width);
        EXPECT_EQ(options.height, c.out_height);
      }
    }
  }
}

TEST(ConvenienceDecode, ExifOrientationTurnsOnRequest) {
  struct Case {
    uint16_t orientation;
    // Expected clockwise turn. Orientations 2 and 5 include a mirroring in Exif, and for them the
    // pixels are expected as stored, even on request.
    int degrees;
  } cases[] = {{1, 0}, {3, 180}, {6, 90}, {8, 270}, {2, 0}, {5, 0}};
  constexpr int kW = 40, kH = 24;
  // One decode serves every orientation, because an Exif segment changes no coded pixels. The
  // sides differ, so a quarter turn that forgot to swap width and height would show.
  const Bytes plain = jpeg_of(kW, kH);
  const Bytes stored = reference_rgba(plain);
  TempDir dir;
  for (const Case& c : cases) {
    const Bytes jpeg = with_segment(plain, exif_orientation_segment(c.orientation));
    const std::string path = dir.write("o.jpg", jpeg);
    const bool quarter = c.degrees == 90 || c.degrees == 270;
    for (Call call : {Call::kFileOpt, Call::kBufferOpt}) {
      for (bool asked : {true, false}) {
        SCOPED_TRACE(std::string(call_name(call)) + " orientation " +
                     std::to_string(c.orientation) + (asked ? " applied" : " not asked"));
        // A turn keeps the byte count: 40 x 24 and 24 x 40 both take 3840 bytes, so one buffer
        // size fits both.
        GuardedBuffer out(stored.size());
        ZorviDecodeOptions options{asked ? ZORVI_DECODE_EXIF_ORIENTATION : 0, 0, 0};
        ASSERT_NE(run(call, path, jpeg, out.data(), 1, &options), 0);
        const int degrees = asked ? c.degrees : 0;
        const Bytes want = degrees == 0 ? stored : turned_rgba(stored, kW, kH, degrees);
        EXPECT_EQ(first_difference(out.contents(), want, 4), "");
        EXPECT_TRUE(out.intact()) << out.damage();
        EXPECT_EQ(options.width, asked && quarter ? kH : kW);
        EXPECT_EQ(options.height, asked && quarter ? kW : kH);
      }
    }
    // The plain forms never turn.
    GuardedBuffer out(stored.size());
    ASSERT_NE(ZorviDecodeFile(path.c_str(), out.data(), 0, kRgba, 1), 0);
    EXPECT_EQ(first_difference(out.contents(), stored, 4), "");
  }
}

TEST(ConvenienceDecode, FailuresLogTheirSiteAndLeaveTheRightSize) {
  TempDir dir;
  const Bytes tiff = tiff_like();
  const std::string tiff_path = dir.write("raw.dng", tiff);
  const int sites[] = {372, 590, 691, 834};
  int i = 0;
  for (Call call : kCalls) {
    SCOPED_TRACE(call_name(call));
    LogScope log;
    // The 0x5A fill and the -1 options check two different duties after a refused image: the
    // output must stay untouched, while the reported size must be reset to 0.
    Bytes out(64, 0x5A);
    ZorviDecodeOptions options{ZORVI_DECODE_EXIF_ORIENTATION, -1, -1};
    EXPECT_EQ(run(call, tiff_path, tiff, out.data(), 1, &options), 0);
    const auto lines = log.end();
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZORVI_STAT",
                              "[" + std::string(call_name(call)) + ":" +
                                  std::to_string(sites[i++]) + "]\n"))
        << LogScope::dump(lines);
    EXPECT_EQ(out, Bytes(64, 0x5A));
    if (has_options(call)) {
      EXPECT_EQ(options.width, 0);
      EXPECT_EQ(options.height, 0);
    }
  }

  // A JPEG cut short probes but fails to decode: the options hold the
  // unturned size.
  Bytes cut = with_segment(jpeg_of(64, 32), exif_orientation_segment(6));
  for (size_t i = 0; i + 1 < cut.size(); ++i) {
    if (cut[i] == 0xFF && cut[i + 1] == 0xDA) {  // start of scan
      // Keeps 24 bytes from the start-of-scan marker. With three components the marker and scan
      // header take 14, so 10 bytes of coded data remain: the headers parse, but the pixels run
      // out.
      cut.resize(i + 24);
      break;
    }
  }
  const std::string cut_path = dir.write("cut.jpg", cut);
  for (Call call : {Call::kFileOpt, Call::kBufferOpt}) {
    SCOPED_TRACE(call_name(call));
    Bytes out(64 * 32 * 4);
    ZorviDecodeOptions options{ZORVI_DECODE_EXIF_ORIENTATION, -1, -1};
    EXPECT_EQ(run(call, cut_path, cut, out.data(), 2, &options), 0);
    // 64 x 32 at sample 2 is 32 x 16. With orientation 6 a successful call would report 16 x 32,
    // so these values show that the swap waits for a successful decode.
    EXPECT_EQ(options.width, 32);
    EXPECT_EQ(options.height, 16);
  }
}

TEST(ConvenienceDecode, BadArgumentsAndFiles) {
  TempDir dir;
  const std::string empty = dir.write("empty.jpg", {});
  const std::string missing = dir.path() + "/missing.jpg";
  const Bytes jpeg = jpeg_of(8, 8);
  uint8_t out[8 * 8 * 4];
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    std::vector<std::string> lines;  // "tag|text", in order
  };
  ZorviDecodeOptions options{0, 0, 0};
  // The null-output case names a missing file, yet expects only the argument line, so arguments
  // must be checked before the file is opened. For a file that cannot be sized, the plain form
  // logs one line and the Opt form adds its own site after it.
  const Case cases[] = {
      {"file: null path", [&] { return ZorviDecodeFile(nullptr, out, 0, kRgba, 1); },
       {"ZORVI_STAT|[ZorviDecodeFile:244]\n"}},
      {"file: null output", [&] { return ZorviDecodeFile(missing.c_str(), nullptr, 0, kRgba, 1); },
       {"ZORVI_STAT|[ZorviDecodeFile:244]\n"}},
      {"file: empty", [&] { return ZorviDecodeFile(empty.c_str(), out, 0, kRgba, 1); },
       {"ZORVI_STAT|Error : Illegal file open in getFileSize"}},
      {"file: missing", [&] { return ZorviDecodeFile(missing.c_str(), out, 0, kRgba, 1); },
       {"ZORVI_STAT|Error : can't file open in getFileSize : " + missing}},
      {"file opt: empty",
       [&] { return ZorviDecodeFileOpt(empty.c_str(), out, 0, kRgba, 1, &options); },
       {"ZORVI_STAT|Error : Illegal file open in getFileSize", "ZORVI_STAT|[ZorviDecodeFileOpt:426]\n"}},
      {"file opt: directory",
       [&] { return ZorviDecodeFileOpt(dir.path().c_str(), out, 0, kRgba, 1, &options); },
       {"ZORVI_STAT|Error : can't file open in getFileSize : " + dir.path(),
        "ZORVI_STAT|[ZorviDecodeFileOpt:426]\n"}},
      {"file opt: null path",
       [&] { return ZorviDecodeFileOpt(nullptr, out, 0, kRgba, 1, &options); },
       {"ZORVI_STAT|[ZorviDecodeFileOpt:415]\n"}},
      {"buffer: null", [&] { return ZorviDecodeBuffer(nullptr, out, 10, kRgba, 1); },
       {"ZORVI_STAT|[ZorviDecodeBuffer:628]\n"}},
      {"buffer: zero length", [&] { return ZorviDecodeBuffer(jpeg.data(), out, 0, kRgba, 1); },
       {"ZORVI_STAT|[ZorviDecodeBuffer:628]\n"}},
      {"buffer opt: null output",
       [&] {
         return ZorviDecodeBufferOpt(jpeg.data(), nullptr, static_cast<int32_t>(jpeg.size()),
                                     kRgba, 1, &options);
       },
       {"ZORVI_STAT|[ZorviDecodeBufferOpt:726]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogScope log;
    EXPECT_EQ(c.call(), 0);
    const auto lines = log.end();
    // Comparing the counts first makes an extra line fail as well as a lacking one, and keeps the
    // index into c.lines in range.
    ASSERT_EQ(lines.size(), c.lines.size()) << LogScope::dump(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].priority, ANDROID_LOG_INFO);
      EXPECT_EQ(lines[i].tag + "|" + lines[i].text, c.lines[i]);
    }
  }
}

TEST(ConvenienceDecode, FilesFromTwentyMebibytesAreDecodedFromTheirPath) {
  // A PNG read whole is decoded again from its path.
  for (const ImageWithPixels& c : jpeg_and_png()) {
    SCOPED_TRACE(c.name);
    // The two sites follow the order of the sizes: 266 must be logged at 20971519 bytes, where the
    // whole-file buffer fails, and 323 at 20971520, where the decode-info record does.
    expect_whole_file_threshold(
        [](const std::string& path, uint8_t* out) {
          return ZorviDecodeFile(path.c_str(), out, 0, kRgba, 1);
        },
        "ZORVI_STAT", "ZorviDecodeFile", {266, 323}, c.image, c.want);
  }
}

}  // namespace
}  // namespace zv::test
