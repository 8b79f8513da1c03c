// The unified API's allocating decodes with the DNG fallback, the routed
// cancel (whole decodes of each kind, region handles it must leave alone,
// a cancel from a second thread), the type probe that knows DNG, the
// metadata calls and the DNG wrappers, over builder-made DNGs and
// libjpeg-turbo JPEGs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "tests/api/api_fixtures.h"
#include "tests/dng/dng_entry_fixture.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_unified.h"

namespace {

using zv::test::Bytes;
using zv::test::chars;
using zv::test::first_difference;
using zv::test::jpeg_of;
using zv::test::TempFile;

constexpr int32_t kRgba = 7;
constexpr int32_t kCropW = 30, kCropH = 24;  // picture_dng's default crop of 40 x 30

int size_of(const std::vector<uint8_t>& v) { return static_cast<int>(v.size()); }

Bytes take(uint8_t* p, size_t n) {
  Bytes b;
  if (p != nullptr) b.assign(p, p + n);
  free(p);
  return b;
}

TEST(UnifiedAllocatingDecode, UnrecognisedInputsDecodeAsDngAndKeepTypeZero) {
  auto f = zv::test::picture_dng();
  TempFile tmp(f.bytes);
  struct Case {
    int32_t sample, format;
    int32_t w, h;  // roundf of the crop over the sample size
  } cases[] = {{1, kRgba, 30, 24}, {3, kRgba, 10, 8}, {1, 0, 30, 24}, {7, 0, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "s " << c.sample << " format " << c.format);
    const size_t bytes = static_cast<size_t>(c.w) * c.h * (c.format == 0 ? 2 : 4);
    DecodeRequest direct{};
    direct.sample_size = c.sample;
    const Bytes want = take(ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), c.format, &direct), bytes);
    ASSERT_EQ(want.size(), bytes);
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "decodeFile" : "decodeByteArray");
      DecodeRequest request{};
      request.type = 1;  // a stale type from an earlier use is not kept
      request.sample_size = c.sample;
      request.format = c.format;
      const Bytes got = take(from_file ? decodeFile(tmp.path.c_str(), &request)
                                       : decodeByteArray(f.bytes.data(), size_of(f.bytes), &request),
                             bytes);
      EXPECT_EQ(request.type, 0);
      EXPECT_EQ(request.width, kCropW);
      EXPECT_EQ(request.height, kCropH);
      EXPECT_EQ(request.handle, nullptr);
      EXPECT_EQ(first_difference(got, want, c.format == 0 ? 2 : 4, static_cast<size_t>(c.w)), "");
    }
  }
  // Neither a JPEG nor a DNG: the DNG statuses of the fallback.
  DecodeRequest request{};
  request.format = kRgba;
  const Bytes junk(64, 0x5A);
  EXPECT_EQ(decodeByteArray(junk.data(), size_of(junk), &request), nullptr);
  EXPECT_EQ(request.dng_status, -8);
  EXPECT_EQ(decodeByteArray(junk.data(), 0, &request), nullptr);
  EXPECT_EQ(request.dng_status, -9);
  EXPECT_EQ(decodeFile("/nonexistent/zv.img", &request), nullptr);
  EXPECT_EQ(decodeFile(nullptr, &request), nullptr);
  EXPECT_EQ(decodeByteArray(junk.data(), size_of(junk), nullptr), nullptr);
}

TEST(UnifiedAllocatingDecode, RecognisedImagesDecodeIntoBuffersOfTheFormatsSize) {
  // 45 x 27 at s = 2 gives 23 x 14 (roundf). The buffer matches what
  // ZvDecodeImage writes into a caller buffer of the exact size, for packed
  // and YUV layouts alike.
  const Bytes jpeg = jpeg_of(45, 27);
  zv::test::TempDir dir;
  const std::string path = dir.write("a.jpg", jpeg);
  struct Case {
    int32_t format;
    size_t bytes;  // for 23 x 14
  } cases[] = {{kRgba, 23 * 14 * 4}, {0, 23 * 14 * 2}, {2, 23 * 14 + 24 * 7}, {18, 23 * 14 + 24 * 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    DecodeRequest ref{};
    ref.sample_size = 2;
    zv::test::GuardedBuffer want(c.bytes);
    ASSERT_NE(ZvDecodeImage(jpeg.data(), want.data(), size_of(jpeg), c.format, &ref, 1), 0);
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "decodeFile" : "decodeByteArray");
      DecodeRequest request{};
      request.sample_size = 2;
      request.format = c.format;
      const Bytes got = take(from_file ? decodeFile(path.c_str(), &request)
                                       : decodeByteArray(jpeg.data(), size_of(jpeg), &request),
                             c.bytes);
      EXPECT_EQ(request.type, 1);
      EXPECT_EQ(request.width, 45);
      EXPECT_EQ(request.height, 27);
      EXPECT_EQ(first_difference(got, want.contents()), "");
    }
  }
  // Only the size: sample size 0 or bounds only.
  for (int mode = 0; mode < 2; ++mode) {
    DecodeRequest request{};
    request.format = kRgba;
    request.sample_size = mode == 0 ? 0 : 1;
    request.bounds_only = mode;
    EXPECT_EQ(decodeByteArray(jpeg.data(), size_of(jpeg), &request), nullptr);
    EXPECT_EQ(request.type, 1);
    EXPECT_EQ(request.width, 45);
    EXPECT_EQ(request.height, 27);
  }
  // A format code without a known pixel size is refused, not guessed.
  DecodeRequest request{};
  request.sample_size = 1;
  request.format = 42;
  EXPECT_EQ(decodeByteArray(jpeg.data(), size_of(jpeg), &request), nullptr);
}

// ---- cancel -------------------------------------------------------------------------

int g_hook_results = 0;
void cancel_through_decode_cancel(DecodeRequest* request) { g_hook_results += decodeCancel(request); }

TEST(UnifiedCancel, RoutesByTheRequestsType) {
  EXPECT_EQ(decodeCancel(nullptr), 0);
  DecodeRequest idle{};
  EXPECT_EQ(decodeCancel(&idle), 0);

  // A decode-info record published by a whole decode is cancelled (the
  // decode then fails).
  const Bytes jpeg = jpeg_of(64, 48);
  zv::api::set_publish_hook(cancel_through_decode_cancel);
  g_hook_results = 0;
  DecodeRequest request{};
  request.sample_size = 1;
  request.format = kRgba;
  EXPECT_EQ(decodeByteArray(jpeg.data(), size_of(jpeg), &request), nullptr);
  zv::api::set_publish_hook(nullptr);
  EXPECT_EQ(g_hook_results, 1);
  EXPECT_EQ(request.handle, nullptr);

  // Handles that no whole decode published: a record of type 1 (as a JPEG
  // region instance holds), a kept DNG region decoder (type 7 or left 0).
  // The cancel leaves them untouched and the instance still decodes.
  DecInfo* record = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                            size_of(jpeg), kRgba, 0);
  ASSERT_NE(record, nullptr);
  DecodeRequest region{};
  region.type = 1;
  region.handle = record;
  EXPECT_EQ(decodeCancel(&region), 0);
  EXPECT_EQ(record->status.load(), kDecStatusRunning);
  ZORVIKIVO_DestroyDecInfo(record);

  auto f = zv::test::picture_dng();
  for (int32_t type : {7, 0, 3}) {
    SCOPED_TRACE(type);
    DecodeRequest dng{};
    ASSERT_EQ(DngNewInstanceBuffer(chars(f.bytes), size_of(f.bytes), &dng), 1);
    dng.type = type;
    EXPECT_EQ(decodeCancel(&dng), 0);
    auto* kept = static_cast<ZvDngDecoder*>(dng.handle);
    auto* instance = static_cast<DngRegionInstance*>(dng.second_handle);
    const Bytes px = take(DngDecodeRegion(0, 8, 0, 8, &dng, kept, instance), 8 * 8 * 4);
    ASSERT_EQ(px.size(), 8u * 8 * 4);
    EXPECT_EQ(px[3], 255) << "the region decode was cancelled";
    EXPECT_EQ(px, zv::test::pipeline_region(f, 0, 0, 8, 8));
    DngRdDestroy(kept, instance);
  }
}

TEST(UnifiedCancel, ADngDecodeIsCancelledFromASecondThread) {
  zv::test::PictureOptions big;
  big.width = 256;
  big.height = 192;
  big.cropWidth = 240;
  big.cropHeight = 180;
  auto f = zv::test::picture_dng(big);
  int cancelled_runs = 0;
  for (int round = 0; round < 4; ++round) {
    DecodeRequest request{};
    request.sample_size = 1;
    request.format = kRgba;
    std::atomic<bool> done{false};
    std::atomic<int> reached{0};
    std::thread canceller([&] {
      while (!done.load()) {
        if (decodeCancel(&request) == 1) {
          reached.store(1);
          break;
        }
        std::this_thread::yield();
      }
    });
    uint8_t* p = decodeByteArray(f.bytes.data(), size_of(f.bytes), &request);
    done.store(true);
    canceller.join();
    EXPECT_EQ(request.handle, nullptr);
    if (p != nullptr) {
      EXPECT_EQ(request.dng_status, 1);
      free(p);
    } else {
      EXPECT_EQ(reached.load(), 1);
      EXPECT_EQ(request.dng_status, -8);
      ++cancelled_runs;
    }
  }
  EXPECT_GE(cancelled_runs, 1);
}

// ---- probe, metadata, wrappers -------------------------------------------------------

// A DNG and a JPEG, in memory and in files.
struct DngAndJpeg {
  zv::test::TiffFile dng = zv::test::picture_dng();
  TempFile dng_file{dng.bytes};
  Bytes jpeg = jpeg_of(45, 27);
  zv::test::TempDir dir;
  std::string jpeg_path = dir.write("a.jpg", jpeg);
};

TEST(UnifiedDngCalls, ImageCodecProbeKnowsDngWithItsFullSize) {
  DngAndJpeg in;
  auto& f = in.dng;
  TempFile& tmp = in.dng_file;
  const Bytes& jpeg = in.jpeg;
  const std::string& jpeg_path = in.jpeg_path;
  const Bytes junk(64, 0x5A);
  struct Case {
    const char* name;
    const void* source;
    int length;
    int type, w, h;
  } cases[] = {
      {"dng buffer", f.bytes.data(), size_of(f.bytes), 7, 40, 30},
      {"dng file", tmp.path.c_str(), 0, 7, 40, 30},
      {"jpeg buffer", jpeg.data(), size_of(jpeg), 1, 45, 27},
      {"jpeg file", jpeg_path.c_str(), -1, 1, 45, 27},
      {"junk", junk.data(), size_of(junk), 0, -1, -1},
      {"missing file", "/nonexistent/zv.dng", 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = -1, h = -1;
    EXPECT_EQ(ZvParserImageCodec(c.source, c.length, &w, &h), c.type);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(ZvParserImageCodec(c.source, c.length, nullptr, nullptr), c.type);
  }
  EXPECT_EQ(ZvParserImageCodec(nullptr, 10, nullptr, nullptr), 0);
}

TEST(UnifiedDngCalls, MetadataOfDngsOnly) {
  DngAndJpeg in;
  auto& f = in.dng;
  TempFile& tmp = in.dng_file;
  const std::string& jpeg_path = in.jpeg_path;

  CodecMetadataRecord want{};
  ASSERT_EQ(ZDngParseMetaData(tmp.path.c_str(), &want), 1);
  CodecMetadataRecord got{};
  EXPECT_EQ(ZvParseMetadata(tmp.path.c_str(), &got), 1);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  EXPECT_EQ(got.width, 40);
  EXPECT_EQ(got.cropSizeWidth, kCropW);
  CodecMetadataRecord ba{};
  EXPECT_EQ(ZvParseMetadataBA(chars(f.bytes), size_of(f.bytes), &ba), 1);
  EXPECT_EQ(ba.status, 1);
  EXPECT_EQ(ba.cropOriginX, 4);
  EXPECT_EQ(ba.cropSizeHeight, kCropH);

  // A JPEG file is not parsed; missing arguments and empty buffers give 0.
  CodecMetadataRecord untouched;
  std::memset(&untouched, 0x77, sizeof untouched);
  const CodecMetadataRecord before = untouched;
  EXPECT_EQ(ZvParseMetadata(jpeg_path.c_str(), &untouched), 0);
  EXPECT_EQ(ZvParseMetadata(nullptr, &untouched), 0);
  EXPECT_EQ(ZvParseMetadata(tmp.path.c_str(), nullptr), 0);
  EXPECT_EQ(ZvParseMetadataBA(chars(f.bytes), 0, &untouched), 0);
  EXPECT_EQ(ZvParseMetadataBA(nullptr, 10, &untouched), 0);
  EXPECT_EQ(ZvParseMetadataBA(chars(f.bytes), size_of(f.bytes), nullptr), 0);
  EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
  // A file that cannot be opened: the DNG parse's -10000, the record as it was.
  EXPECT_EQ(ZvParseMetadata("/nonexistent/zv.dng", &untouched), -10000);
  EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
}

TEST(UnifiedDngCalls, DecodesAndPreviewsPassTheDngResultsOn) {
  auto f = zv::test::picture_dng();
  TempFile tmp(f.bytes);
  const size_t bytes = kCropW * kCropH * 4;
  DecodeRequest direct{};
  const Bytes want = take(ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), kRgba, &direct), bytes);
  ASSERT_EQ(want.size(), bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    DecodeRequest request{};
    Bytes got(bytes, 0xEE);
    const int cap = static_cast<int>(bytes);
    EXPECT_EQ(from_file ? ZvDecodeDNGFile(tmp.path.c_str(), got.data(), cap, kRgba, &request)
                        : ZvDecodeDNGByteArray(chars(f.bytes), size_of(f.bytes), got.data(), cap,
                                               kRgba, &request),
              1);
    EXPECT_EQ(first_difference(got, want, 4, kCropW), "");
    // The word after the pixels is their capacity: one byte short is -10.
    EXPECT_EQ(from_file ? ZvDecodeDNGFile(tmp.path.c_str(), got.data(), cap - 1, kRgba, &request)
                        : ZvDecodeDNGByteArray(chars(f.bytes), size_of(f.bytes), got.data(),
                                               cap - 1, kRgba, &request),
              -10);
  }
  EXPECT_EQ(ZvDecodeDNGFile("/nonexistent/zv.dng", Bytes(16).data(), 16, kRgba, &direct), -10);

  // Previews: this DNG has none, so its preview size is -1 (0 here); the
  // preview decode renders the raw image (1) as the DNG call does.
  unsigned w = 9, h = 9;
  EXPECT_EQ(ZvParseDNGPreview(chars(f.bytes), static_cast<unsigned>(f.bytes.size()), &w, &h), 0);
  EXPECT_EQ(ZvParseDNGPreview_FileName(tmp.path.c_str(), &w, &h), 0);
  EXPECT_EQ(ZvParseDNGPreview_FileName("/nonexistent/zv.dng", &w, &h), 0);
  EXPECT_EQ(w, 0u);
  Bytes ref(8 * 6 * 4, 0), got(8 * 6 * 4, 0), got_file(8 * 6 * 4, 0);
  ASSERT_EQ(decodeDNGPreviewImageBuffer2(chars(f.bytes), static_cast<unsigned>(f.bytes.size()),
                                         ref.data(), 8, 6),
            1);
  EXPECT_EQ(ZvDecodeDNGPreview(chars(f.bytes), static_cast<unsigned>(f.bytes.size()), got.data(), 8, 6), 1);
  EXPECT_EQ(ZvDecodeDNGPreview_FileName(tmp.path.c_str(), got_file.data(), 8, 6), 1);
  EXPECT_EQ(first_difference(got, ref, 4, 8), "");
  EXPECT_EQ(first_difference(got_file, ref, 4, 8), "");
  EXPECT_EQ(ZvDecodeDNGPreview_FileName("/nonexistent/zv.dng", got.data(), 8, 6), 0);
  EXPECT_EQ(ZvDecodeDNGPreview(chars(f.bytes), 0, got.data(), 8, 6), 0);
  EXPECT_EQ(ZvDecodeDNGPreview(chars(f.bytes), static_cast<unsigned>(f.bytes.size()), nullptr, 8, 6), 0);
  EXPECT_EQ(ZvParseDNGPreview(nullptr, 10, &w, &h), 0);
  EXPECT_EQ(ZvParseDNGPreview_FileName(nullptr, &w, &h), 0);
}

}  // namespace
