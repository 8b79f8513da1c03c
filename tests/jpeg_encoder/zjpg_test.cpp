// The one-call Zjpg functions: probes, decodes turned by the Exif
// orientation, the whole-file threshold, and every encode form checked with
// libjpeg-turbo.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "frame/os_wrappers.h"
#include "tests/api/api_fixtures.h"
#include "tests/common/buffers.h"
#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_zjpg.h"

namespace zv::test {
namespace {

// The pixel format number given to each decode below; the encode cases pass the same 7 for rgba.
// It takes four bytes a pixel, so the output buffers are width x height x 4.
constexpr int32_t kRgba = 7;

// The result and the reported size are separate answers. A PNG gives 0 yet still fills in 33 x 17,
// while 64 bytes of no known image give 0 and 0 x 0. A caller that takes 0 to mean "size unknown"
// would be wrong for the PNG.
TEST(ZjpgProbe, ReportsJpegSizesAndRefusesOtherImages) {
  const Bytes jpeg = jpeg_of(40, 24);
  PngFixture f;
  f.width = 33;
  f.height = 17;
  const Bytes png = write_png(&f);
  TempDir dir;
  struct Case {
    const char* name;
    Bytes image;
    int32_t result, width, height;
  } cases[] = {{"jpeg", jpeg, 1, 40, 24}, {"png", png, 0, 33, 17}, {"bytes", Bytes(64, 7), 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The image sits after a prefix the offset skips.
    Bytes prefixed(5, 0xEE);
    prefixed.insert(prefixed.end(), c.image.begin(), c.image.end());
    // Starting from -1 shows that the zeros expected for the "bytes" case were really written by
    // the probe.
    int32_t w = -1, h = -1;
    // The length counts from the offset, not from the start of the buffer: 5 prefix bytes plus
    // image.size() is exactly the end of `prefixed`.
    EXPECT_EQ(ZjpgGetImageInfoFromBuffer(prefixed.data(), 5,
                                         static_cast<int32_t>(c.image.size()), &w, &h),
              c.result);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    const std::string path = dir.write("probe.img", c.image);
    // Reset, or the sizes left by the buffer probe would satisfy the file checks.
    w = h = -1;
    EXPECT_EQ(ZjpgGetImageInfoFromFile(path.c_str(), 0, 0, &w, &h), c.result);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(ZjpgGetFileSize(path.c_str()), static_cast<int32_t>(c.image.size()));
  }
  int32_t w = -1, h = -1;
  // For a null buffer and a missing file only the result is checked; the test says nothing about
  // what happens to w and h.
  EXPECT_EQ(ZjpgGetImageInfoFromBuffer(nullptr, 0, 10, &w, &h), 0);
  EXPECT_EQ(ZjpgGetImageInfoFromFile((dir.path() + "/missing").c_str(), 0, 0, &w, &h), 0);
  EXPECT_EQ(ZjpgGetFileSize((dir.path() + "/missing").c_str()), 0);
  // An empty file and a missing one both give 0, so the returned size alone cannot tell them
  // apart.
  EXPECT_EQ(ZjpgGetFileSize(dir.write("empty", {}).c_str()), 0);
}

enum class Call { kFile, kFileOpt, kBuffer, kBufferOpt };

// Puts the four decode entry points behind one signature so that the tests can loop over them. The
// file forms read `path` and the buffer forms read `jpeg`, so the caller must keep both holding
// the same image. `option` reaches only the two Opt forms and may be null for the others.
int32_t run(Call call, const std::string& path, const Bytes& jpeg, void* out, int32_t sample,
            ZjpgDecodeOption* option) {
  const auto size = static_cast<int32_t>(jpeg.size());
  switch (call) {
    case Call::kFile: return ZjpgDecodeFile(path.c_str(), out, 0, kRgba, sample);
    case Call::kFileOpt: return ZjpgDecodeFileOpt(path.c_str(), out, 0, kRgba, sample, option);
    case Call::kBuffer: return ZjpgDecodeBuffer(jpeg.data(), out, size, kRgba, sample);
    case Call::kBufferOpt:
      return ZjpgDecodeBufferOpt(jpeg.data(), out, size, kRgba, sample, option);
  }
  // Reached only by a value outside the enum; 0 is also the failure result, so a caller that
  // expects 1 would fail.
  return 0;
}

TEST(ZjpgDecode, TurnsUprightByTheExifOrientationOnRequest) {
  // Mirrored orientations are left as decoded.
  const int degrees_of[9] = {0, 0, 0, 180, 0, 0, 90, 0, 270};
  // The sides differ so that a missed swap of width and height shows up in the reported size.
  constexpr int kW = 40, kH = 24;
  const Bytes plain = jpeg_of(kW, kH);
  // The reference comes from the JPEG without the Exif segment, so no orientation can have
  // influenced it. It is the expected output of every untouched decode and the input for the
  // turned ones.
  const Bytes stored = reference_rgba(plain);
  TempDir dir;
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    const Bytes jpeg = with_segment(plain, exif_orientation_segment(orientation));
    const std::string path = dir.write("o.jpg", jpeg);
    for (Call call : {Call::kFileOpt, Call::kBufferOpt}) {
      for (bool asked : {true, false}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation) +
                     (call == Call::kFileOpt ? " file" : " buffer") +
                     (asked ? " applied" : " not asked"));
        // One size serves every orientation, since a quarter turn only swaps the sides: 40 x 24 x
        // 4 and 24 x 40 x 4 are both 3840 bytes.
        GuardedBuffer out(stored.size());
        // The sizes start at 0, so the checks on option.width and option.height pass only if the
        // call wrote them.
        ZjpgDecodeOption option{asked ? ZJPG_OPTION_EXIF_ORIENTATION : 0, 0, 0};
        ASSERT_EQ(run(call, path, jpeg, out.data(), 1, &option), 1);
        // Orientation 6 when asked gives 90 degrees, so the output must be 24 wide and 40 high.
        // The same file when not asked gives 0 degrees and stays 40 x 24, as does orientation 2 in
        // both cases.
        const int degrees = asked ? degrees_of[orientation] : 0;
        const bool quarter = degrees == 90 || degrees == 270;
        const Bytes want = degrees == 0 ? stored : turned_rgba(stored, kW, kH, degrees);
        EXPECT_EQ(first_difference(out.contents(), want, 4, quarter ? kH : kW), "");
        EXPECT_TRUE(out.intact()) << out.damage();
        EXPECT_EQ(option.width, quarter ? kH : kW);
        EXPECT_EQ(option.height, quarter ? kW : kH);
      }
    }
    // The plain forms never turn.
    for (Call call : {Call::kFile, Call::kBuffer}) {
      GuardedBuffer out(stored.size());
      // The file still carries its orientation here; these forms take no option, hence the null.
      ASSERT_EQ(run(call, path, jpeg, out.data(), 1, nullptr), 1);
      EXPECT_EQ(first_difference(out.contents(), stored, 4, kW), "");
    }
  }
}

// Sizes are divided by the sample and rounded down: 750 / 4 is 187.5 and gives 187, 750 / 8 is
// 93.75 and gives 93. libjpeg's own scaling rounds up, to 188 and 94, so the extra row must not
// reach the caller. Sample 0 behaves like 1.
TEST(ZjpgDecode, SampleSizesTruncateTheOutputSize) {
  const Bytes jpeg = jpeg_of(1000, 750);
  TempDir dir;
  const std::string path = dir.write("big.jpg", jpeg);
  struct Case {
    int32_t sample, width, height;
  } cases[] = {{0, 1000, 750}, {1, 1000, 750}, {2, 500, 375}, {4, 250, 187}, {8, 125, 93}};
  for (const Case& c : cases) {
    for (Call call : {Call::kFileOpt, Call::kBufferOpt}) {
      SCOPED_TRACE("sample " + std::to_string(c.sample));
      // The buffer is exactly as large as the truncated size. At sample 8 a 94th row would write
      // 125 x 4 = 500 bytes past its end, which the intact() check is there to catch.
      GuardedBuffer out(static_cast<size_t>(c.width) * c.height * 4);
      ZjpgDecodeOption option{0, 0, 0};
      // Inside this loop only the size and the bounds are checked, not the pixels of the reduced
      // images.
      ASSERT_EQ(run(call, path, jpeg, out.data(), c.sample, &option), 1);
      EXPECT_TRUE(out.intact()) << out.damage();
      EXPECT_EQ(option.width, c.width);
      EXPECT_EQ(option.height, c.height);
    }
  }
  // At full size the pixels are libjpeg-turbo's.
  GuardedBuffer out(1000 * 750 * 4);
  ASSERT_EQ(ZjpgDecodeFile(path.c_str(), out.data(), 0, kRgba, 1), 1);
  EXPECT_EQ(first_difference(out.contents(), reference_rgba(jpeg), 4, 1000), "");
}

TEST(ZjpgDecode, FilesFromTwentyMebibytesAreDecodedFromTheirPath) {
  const Bytes jpeg = jpeg_of(32, 32);
  // The lambda fixes the format and the sample size, so the helper only has to supply a path and
  // an output buffer. The reference pixels come from the same small JPEG that is handed over.
  expect_whole_file_threshold(
      [](const std::string& path, uint8_t* out) {
        return ZjpgDecodeFile(path.c_str(), out, 0, kRgba, 1);
      },
      "ZjpgDecode", "ZjpgDecodeFile", {202, 259}, jpeg, reference_rgba(jpeg));
}

// Each way to fail must return 0 and log its own bracketed site at info level under the ZjpgDecode
// tag. The sites are literal text, so changing a number in the library's messages means changing
// it here too. Telling the sites apart is what proves that a call failed for the intended reason
// and not at an earlier or later check.
TEST(ZjpgDecode, RefusalsAndFailuresLogTheirSiteAndLeaveNothing) {
  // A valid JPEG, so that the zero length is the only thing wrong in the case that uses it.
  const Bytes jpeg = jpeg_of(16, 16);
  const Bytes junk(300, 0x11);
  TempDir dir;
  // This file exists but holds no JPEG. With a null output the call must stop at site 319, before
  // the contents matter; with a real output the same file gets as far as site 457.
  const std::string junk_path = dir.write("junk.img", junk);
  const std::string missing = dir.path() + "/missing.jpg";
  Bytes out(16 * 16 * 4);
  // Shared by all the Opt cases through the captures. It starts at -1 so that the zeros checked
  // after the loop must have been stored by a call.
  ZjpgDecodeOption option{ZJPG_OPTION_EXIF_ORIENTATION, -1, -1};
  struct Case {
    const char* site;
    // The calls are stored and run later, inside the loop, so that each one logs within its own
    // LogScope.
    std::function<int32_t()> call;
  } cases[] = {
      {"[ZjpgDecodeFile:180]\n", [&] { return ZjpgDecodeFile(nullptr, out.data(), 0, kRgba, 1); }},
      {"[ZjpgDecodeFile:275]\n",
       [&] { return ZjpgDecodeFile(junk_path.c_str(), out.data(), 0, kRgba, 1); }},
      {"[ZjpgDecodeFileOpt:319]\n",
       [&] { return ZjpgDecodeFileOpt(junk_path.c_str(), nullptr, 0, kRgba, 1, &option); }},
      {"[ZjpgDecodeFileOpt:330]\n",
       [&] { return ZjpgDecodeFileOpt(missing.c_str(), out.data(), 0, kRgba, 1, &option); }},
      {"[ZjpgDecodeFileOpt:457]\n",
       [&] { return ZjpgDecodeFileOpt(junk_path.c_str(), out.data(), 0, kRgba, 1, &option); }},
      {"[ZjpgDecodeBuffer:498]\n",
       [&] { return ZjpgDecodeBuffer(jpeg.data(), out.data(), 0, kRgba, 1); }},
      {"[ZjpgDecodeBuffer:532]\n",
       [&] { return ZjpgDecodeBuffer(junk.data(), out.data(), 300, kRgba, 1); }},
      {"[ZjpgDecodeBufferOpt:570]\n",
       [&] { return ZjpgDecodeBufferOpt(nullptr, out.data(), 10, kRgba, 1, &option); }},
      {"[ZjpgDecodeBufferOpt:643]\n",
       [&] { return ZjpgDecodeBufferOpt(junk.data(), out.data(), 300, kRgba, 1, &option); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // A new scope for each case keeps a line logged by an earlier case from satisfying this one.
    LogScope log;
    EXPECT_EQ(c.call(), 0);
    const auto lines = log.end();
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZjpgDecode", c.site))
        << LogScope::dump(lines);
  }
  // A failed decode still reports the (zero) probed size, unturned.
  EXPECT_EQ(option.width, 0);
  EXPECT_EQ(option.height, 0);
  // An allocation failure while the record is made.
  LogScope log;
  // Armed after the LogScope exists and set back to 0 before the log is read, so that only the
  // decode runs with failing allocations. The JPEG and its length are valid, which leaves the
  // allocation as the only cause of failure.
  zv::frame::os_fail_malloc_at(1);
  EXPECT_EQ(ZjpgDecodeBuffer(jpeg.data(), out.data(), static_cast<int32_t>(jpeg.size()), kRgba, 1), 0);
  zv::frame::os_fail_malloc_at(0);
  const auto lines = log.end();
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, "ZjpgDecode", "[ZjpgDecodeBuffer:515]\n"))
      << LogScope::dump(lines);
}

// ---- encodes ---------------------------------------------------------------------------

TEST(ZjpgEncode, EveryFormProducesTheSourceImage) {
  TempDir dir;
  const std::string path = dir.path() + "/out.jpg";
  // Both sides are even, so 4:2:0 chroma halves exactly. The luma takes 72 x 40 = 2880 bytes and
  // each chroma plane 36 x 20 = 720, so a packed image is 4320 bytes with its chroma starting at
  // offset kW * kH.
  constexpr uint32_t kW = 72;
  constexpr int32_t kH = 40;
  struct Case {
    const char* name;
    uint32_t source;  // make_source format
    // Chooses where the result is read from: the shared path when true, the returned block when
    // false.
    bool file;
    // The last two parameters receive the block and its size. File cases are called with null for
    // both and must not touch them.
    std::function<int32_t(SourceImage&, uint8_t**, int32_t*)> encode;
  };
  const int q = 90;
  const Case cases[] = {
      {"ToFile rgba", 7, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         return ZjpgEncodeToFile(path.c_str(), s.packed.data(), kW, kH, 7, q);
       }},
      {"ToFile_Ex yuyv", 17, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         // Starts at -1 so that the 0 expected on success must have been stored by the call.
         int32_t error = -1;
         const int32_t r = ZjpgEncodeToFile_Ex(path.c_str(), s.packed.data(), kW, kH, 17, q, &error);
         EXPECT_EQ(error, 0);
         return r;
       }},
      {"ToFile_YUV", kI420Planes, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         return ZjpgEncodeToFile_YUV(path.c_str(), s.planes[0].data(), s.planes[1].data(),
                                     s.planes[2].data(), kW, kH, 2, q);
       }},
      {"ToFile_NV nv12", 19, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         return ZjpgEncodeToFile_NV(path.c_str(), s.packed.data(), s.packed.data() + kW * kH,
                                    kW, kH, 19, q);
       }},
      {"ToFile2 contiguous i420", 2, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         // Without a third plane, plane 0 holds the whole 4:2:0 image.
         const uint8_t* planes[3] = {s.packed.data(), s.packed.data() + kW * kH, nullptr};
         // Zero strides go with rows that have no padding; the next case passes the real strides
         // of a padded source.
         const int32_t strides[3] = {0, 0, 0};
         return ZjpgEncodeToFile2(path.c_str(), planes, strides, kW, kH, 2, q);
       }},
      {"ToFile2 strided nv21 planes", kNv21PlanesStrided, true,
       [&](SourceImage& s, uint8_t**, int32_t*) {
         const uint8_t* planes[3] = {s.planes[0].data(), s.planes[1].data(), nullptr};
         // Two planes only: nv21 keeps both chroma channels interleaved in the second one, so the
         // third pointer and stride stay empty.
         const int32_t strides[3] = {static_cast<int32_t>(s.strides[0]),
                                     static_cast<int32_t>(s.strides[1]), 0};
         return ZjpgEncodeToFile2(path.c_str(), planes, strides, kW, kH, 18, q);
       }},
      {"ToBuffer bgra", 8, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         return ZjpgEncodeToBuffer(b, n, s.packed.data(), kW, kH, 8, q);
       }},
      {"ToBuffer_Ex nv21", 18, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         int32_t error = -1;
         const int32_t r = ZjpgEncodeToBuffer_Ex(b, n, s.packed.data(), kW, kH, 18, q, &error);
         EXPECT_EQ(error, 0);
         return r;
       }},
      {"ToBuffer_YUV", kI420Planes, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         return ZjpgEncodeToBuffer_YUV(b, n, s.planes[0].data(), s.planes[1].data(),
                                       s.planes[2].data(), kW, kH, 2, q);
       }},
      {"ToBuffer_NV nv21", 18, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         // The packed image is passed as two pointers, luma and then interleaved chroma 2880 bytes
         // further on.
         return ZjpgEncodeToBuffer_NV(b, n, s.packed.data(), s.packed.data() + kW * kH, kW, kH,
                                      18, q);
       }},
      {"ToBuffer2 i420 planes", kI420Planes, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         const uint8_t* planes[3] = {s.planes[0].data(), s.planes[1].data(), s.planes[2].data()};
         const int32_t strides[3] = {0, 0, 0};
         return ZjpgEncodeToBuffer2(b, n, planes, strides, kW, kH, 2, q);
       }},
      {"ToBuffer3 rgba", 7, false,
       [&](SourceImage& s, uint8_t** b, int32_t* n) {
         const uint8_t* planes[3] = {s.packed.data(), nullptr, nullptr};
         const int32_t strides[3] = {0, 0, 0};
         // The null and 0 at the end ask for no raw APP1 segment; RawApp1NeedsBothDataAndLength
         // covers that pair.
         return ZjpgEncodeToBuffer3(b, n, planes, strides, kW, kH, 7, q, nullptr, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, because the encode lambdas take the source by non-const reference.
    SourceImage source = make_source(c.source, kW, kH, 3);
    Bytes jpeg;
    int32_t result = 0;
    if (c.file) {
      result = c.encode(source, nullptr, nullptr);
      // All file cases write to the same path, so it is read only after a success; otherwise the
      // JPEG of the previous case could be picked up.
      if (result == 1) jpeg = read_whole_file(path);
    } else {
      jpeg = encode_to_block([&](uint8_t** b, int32_t* n) { return c.encode(source, b, n); }, &result);
    }
    ASSERT_EQ(result, 1);
    // JPEG is lossy and the encodes use quality 90, so the decoded image is compared within a
    // tolerance, not byte for byte.
    expect_decodes_to_source(jpeg, source, 30.0);
  }
}

TEST(ZjpgEncode, RawApp1NeedsBothDataAndLength) {
  SourceImage source = make_source(7, 32, 16, 1);
  // Ten bytes, the same length that the null data case claims, so that case differs from the first
  // only in its pointer.
  const uint8_t payload[] = {'Z', 'V', 'T', 'E', 'S', 'T', 0, 1, 2, 3};
  const uint8_t* planes[3] = {source.packed.data(), nullptr, nullptr};
  const int32_t strides[3] = {0, 0, 0};
  struct Case {
    const uint8_t* data;
    int32_t length;
    bool written;
  } cases[] = {{payload, sizeof payload, true}, {payload, 0, false}, {nullptr, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    int32_t result = 0;
    const Bytes jpeg = encode_to_block(
        [&](uint8_t** b, int32_t* n) {
          return ZjpgEncodeToBuffer3(b, n, planes, strides, 32, 16, 7, 90, c.data, c.length);
        },
        &result);
    // Half a pair is no error: the encode still succeeds and simply writes no segment.
    ASSERT_EQ(result, 1);
    int app1 = 0;
    for (const Segment& s : parse_jpeg(jpeg).segments) {
      // 0xE1 is the APP1 marker; other segments are of no interest here.
      if (s.marker != 0xE1) continue;
      ++app1;
      // The payload must come back exactly as given, with nothing put in front of it or after it.
      EXPECT_EQ(s.payload, Bytes(payload, payload + sizeof payload));
    }
    // Counting also catches a segment written twice, which the payload comparison alone would
    // accept.
    EXPECT_EQ(app1, c.written ? 1 : 0);
    EXPECT_TRUE(decode_strict(jpeg).ok);
  }
}

TEST(ZjpgEncode, RefusedArgumentsAndFormats) {
  SourceImage rgba = make_source(7, 16, 16, 1);
  TempDir dir;
  const std::string path = dir.path() + "/refused.jpg";
  const uint8_t* p = rgba.packed.data();
  // All three planes are valid pointers, so in the format cases the format number is the only
  // reason to refuse.
  const uint8_t* planes[3] = {p, p, p};
  const int32_t strides[3] = {0, 0, 0};
  // A marker value that the refused buffer_Ex call must leave alone, checked after the loop.
  int32_t error = 77;
  // Each case breaks one thing in an otherwise usable call. The format cases show that the forms
  // accept different sets: _YUV refuses nv21, _NV refuses i420, and ToBuffer2 refuses yuyv
  // although ToFile_Ex encodes it.
  struct Case {
    const char* name;
    std::function<int32_t(uint8_t**, int32_t*)> call;
  } cases[] = {
      {"file null path", [&](uint8_t**, int32_t*) { return ZjpgEncodeToFile(nullptr, p, 16, 16, 7, 90); }},
      {"file zero width", [&](uint8_t**, int32_t*) { return ZjpgEncodeToFile(path.c_str(), p, 0, 16, 7, 90); }},
      {"file null pixels", [&](uint8_t**, int32_t*) { return ZjpgEncodeToFile(path.c_str(), nullptr, 16, 16, 7, 90); }},
      {"file_YUV null planes",
       [&](uint8_t**, int32_t*) {
         return ZjpgEncodeToFile_YUV(path.c_str(), nullptr, nullptr, nullptr, 16, 16, 2, 90);
       }},
      {"file_NV i420", [&](uint8_t**, int32_t*) { return ZjpgEncodeToFile_NV(path.c_str(), p, p, 16, 16, 2, 90); }},
      {"file2 gray",
       [&](uint8_t**, int32_t*) { return ZjpgEncodeToFile2(path.c_str(), planes, strides, 16, 16, 4, 90); }},
      {"buffer zero height", [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer(b, n, p, 16, 0, 7, 90); }},
      {"buffer null pixels", [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer(b, n, nullptr, 16, 16, 7, 90); }},
      {"buffer null buffer pointer",
       [&](uint8_t**, int32_t* n) { return ZjpgEncodeToBuffer(nullptr, n, p, 16, 16, 7, 90); }},
      {"buffer null size", [&](uint8_t** b, int32_t*) { return ZjpgEncodeToBuffer(b, nullptr, p, 16, 16, 7, 90); }},
      {"buffer_Ex zero width",
       [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer_Ex(b, n, p, 0, 16, 7, 90, &error); }},
      {"buffer_YUV nv21", [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer_YUV(b, n, p, p, p, 16, 16, 18, 90); }},
      {"buffer_NV i420", [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer_NV(b, n, p, p, 16, 16, 2, 90); }},
      {"buffer2 yuyv",
       [&](uint8_t** b, int32_t* n) { return ZjpgEncodeToBuffer2(b, n, planes, strides, 16, 16, 17, 90); }},
      {"buffer3 rgb565",
       [&](uint8_t** b, int32_t* n) {
         return ZjpgEncodeToBuffer3(b, n, planes, strides, 16, 16, 0, 90, p, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1 so that the 0 must come from the call.
    int32_t result = -1;
    // File cases go through the same helper and ignore the block; the returned bytes are not
    // needed for a refusal.
    encode_to_block(c.call, &result);
    EXPECT_EQ(result, 0);
    // A refusal must not leave even an empty file behind. The path is shared and never cleared, so
    // a stray file would make every later case fail as well; look at the first one reported.
    EXPECT_FALSE(path_exists(path));
  }
  // A refused buffer call leaves the error untouched; the file form stores
  // the argument code.
  EXPECT_EQ(error, 77);
  EXPECT_EQ(ZjpgEncodeToFile_Ex(nullptr, p, 16, 16, 7, 90, &error), 0);
  EXPECT_EQ(error, ZV_ENC_ERR_ARGUMENT);
  // Cleared so that the size code checked next cannot be left over from the call above.
  error = 0;
  // JPEG stores each side in 16 bits, so 65535 is the limit and 70000 cannot be written. The
  // source holds only 16 x 16 pixels, so the refusal has to come before any pixels are read.
  EXPECT_EQ(ZjpgEncodeToFile_Ex(path.c_str(), p, 70000, 16, 7, 90, &error), 0);
  EXPECT_EQ(error, ZV_ENC_ERR_IMAGE_SIZE);
}

}  // namespace
}  // namespace zv::test
