// Region instances: construction from files and memory for every type,
// the sample-size and output refusals with their log lines, queries,
// cancel (also from a second thread), recycle results, pointers kept past
// recycle, failed allocations, and the free-memory estimate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/api_internal.h"
#include "api/region_internal.h"
#include "tests/api/region_api_fixtures.h"
#include "zorvi/zorvi_convenience.h"

namespace zv::test {
namespace {

constexpr char kTag[] = "ZvBitmapRegionDecoder";

std::string site(const char* name, int line) {
  return "[" + std::string(name) + ":" + std::to_string(line) + "]\n";
}

bool read_header_progressive(const Bytes& jpeg) {
  int32_t w = 0, h = 0, icc = 0, progressive = 0;
  ZorviGetImageInfoFromBuffer2(jpeg.data(), 0, static_cast<int32_t>(jpeg.size()), &w, &h, &icc,
                               &progressive);
  return progressive != 0;
}

Bytes small_jpeg() {
  EncodeSpec spec;
  spec.width = 96;
  spec.height = 80;
  return encode_jpeg(spec);
}

TEST(RegionInstance, SampleSizesAndOutputsThatAreRefused) {
  RegionOver region(small_jpeg());
  ASSERT_NE(region.instance, nullptr);
  struct Case {
    int s;
    int32_t result;
    std::string log;  // empty: no line expected
  } cases[] = {
      {0, 0, site("decodeRegion2", 1632)},
      {-2, 0, site("decodeRegion2", 1632)},
      {3, 0, "[decodeRegion2:1640] - invalid sampleSize : 3\n"},
      {5, 0, "[decodeRegion2:1640] - invalid sampleSize : 5\n"},
      {6, 0, "[decodeRegion2:1640] - invalid sampleSize : 6\n"},
      {7, 0, "[decodeRegion2:1640] - invalid sampleSize : 7\n"},
      {1, 1, ""}, {2, 1, ""}, {4, 1, ""}, {8, 1, ""}, {9, 1, ""}, {12, 1, ""}, {16, 1, ""},
      {32, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("s " + std::to_string(c.s));
    region.request.sample_size = c.s;
    region.request.format = kRgba;
    const int ow = c.s > 0 ? 64 / c.s : 1, oh = ow;
    GuardedBuffer out(static_cast<size_t>(ow) * oh * 4, 0x5A);
    LogScope log;
    EXPECT_EQ(decodeRegion2(region.instance, out.data(), ow, oh, 0, 64, 0, 64, &region.request),
              c.result);
    const auto lines = log.end();
    EXPECT_TRUE(out.intact()) << out.damage();
    if (!c.log.empty()) {
      EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, c.log)) << LogScope::dump(lines);
      EXPECT_EQ(lines.size(), 1u) << LogScope::dump(lines);
    }
    if (c.s == 0) {
      for (const auto& l : lines) EXPECT_EQ(l.text.find("invalid sampleSize"), std::string::npos);
    }
  }

  // Outputs that do not fit the rectangle at 1 / s, unknown formats, and
  // missing arguments write nothing.
  region.request.sample_size = 2;
  GuardedBuffer out(32 * 32 * 4, 0x5A);
  struct Refusal {
    const char* name;
    void* out;
    int ow, oh, l, r, t, b;
    int32_t format;
    std::string log;
  } refusals[] = {
      {"null output", nullptr, 32, 32, 0, 64, 0, 64, kRgba, site("decodeRegion2", 1652)},
      {"output wider than the rectangle", out.data(), 33, 32, 0, 64, 0, 64, kRgba, ""},
      {"output narrower than the rectangle", out.data(), 16, 32, 0, 64, 0, 64, kRgba, ""},
      {"empty rectangle", out.data(), 0, 0, 10, 10, 0, 64, kRgba, ""},
      {"reversed rectangle", out.data(), 32, 32, 64, 0, 0, 64, kRgba, ""},
      {"format BGRA", out.data(), 32, 32, 0, 64, 0, 64, 8, ""},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.name);
    region.request.format = f.format;
    LogScope log;
    EXPECT_EQ(decodeRegion2(region.instance, f.out, f.ow, f.oh, f.l, f.r, f.t, f.b,
                            &region.request),
              0);
    const auto lines = log.end();
    if (!f.log.empty()) {
      EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, f.log)) << LogScope::dump(lines);
    }
  }
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.data()[i], 0x5A) << i;
  EXPECT_TRUE(out.intact());

  LogScope log;
  EXPECT_EQ(decodeRegion2(region.instance, out.data(), 32, 32, 0, 64, 0, 64, nullptr), 0);
  EXPECT_EQ(decodeRegion2(nullptr, out.data(), 32, 32, 0, 64, 0, 64, &region.request), 0);
  const auto lines = log.end();
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, site("decodeRegion2", 1622)));
}

TEST(RegionInstance, QueriesAndRecycleOfEveryType) {
  for (const RegionCase& c : region_cases()) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    DecodeRequest request{};
    RegionInstance* instance =
        newInstanceByteArray(bytes.data(), static_cast<int32_t>(bytes.size()), &request);
    ASSERT_NE(instance, nullptr);
    const bool dng = c.type == ZV_REGION_TYPE_DNG;
    EXPECT_EQ(instance->type, c.type);
    EXPECT_EQ(getWidth(instance), dng ? 40 : c.width);
    EXPECT_EQ(getHeight(instance), dng ? 30 : c.height);
    EXPECT_EQ(request.width, dng ? 40 : c.width);
    EXPECT_EQ(request.height, dng ? 30 : c.height);
    EXPECT_EQ(getCropOriginX(instance), dng ? 4 : 0);
    EXPECT_EQ(getCropOriginY(instance), dng ? 2 : 0);
    EXPECT_EQ(getCropSizeWidth(instance), dng ? 30 : 0);
    EXPECT_EQ(getCropSizeHeight(instance), dng ? 24 : 0);
    if (dng) {
      EXPECT_STREQ(getExifMake(instance), "Zorvi");
    } else {
      EXPECT_EQ(getExifMake(instance), nullptr);
    }
    // The instance holds the handles now: nothing running is reachable
    // through the request (a whole-decode cancel on it does nothing).
    EXPECT_EQ(request.handle, nullptr);
    EXPECT_EQ(request.second_handle, nullptr);
    EXPECT_EQ(request.full_pixels, nullptr);
    EXPECT_EQ(zv::api::cancel_published(&request), 0);
    EXPECT_EQ(instance->full_pixels != nullptr,
              c.type != ZORVIKIVO_IMAGE_JPEG && c.type != ZORVIKIVO_IMAGE_PNG && !dng);

    // DNG frees but answers 0; the others answer 1.
    EXPECT_EQ(recycle(instance), dng ? 0 : 1);
    // Kept past recycle: refused, nothing read or freed again.
    LogScope log;
    EXPECT_EQ(recycle(instance), 0);
    EXPECT_EQ(getWidth(instance), 0);
    EXPECT_EQ(decodeRegionCancel(instance), 0);
    request.sample_size = 1;
    request.format = kRgba;
    uint8_t px[4];
    EXPECT_EQ(decodeRegion2(instance, px, 1, 1, 0, 1, 0, 1, &request), 0);
    const auto lines = log.end();
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, site("recycle", 2232)))
        << LogScope::dump(lines);
  }
  LogScope log;
  EXPECT_EQ(recycle(nullptr), 0);
  EXPECT_EQ(getWidth(nullptr), 0);
  EXPECT_EQ(getHeight(nullptr), 0);
  EXPECT_EQ(getExifMake(nullptr), nullptr);
  EXPECT_EQ(decodeRegionCancel(nullptr), 0);
  const auto lines = log.end();
  for (const auto& [name, line] : std::vector<std::pair<const char*, int>>{
           {"recycle", 2232}, {"getWidth", 1982}, {"getHeight", 2049}, {"getExifMake", 2186},
           {"decodeRegionCancel", 2204}}) {
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, site(name, line))) << name;
  }
}

TEST(RegionInstance, PlatformBackedInstancesAreLeftToTheBinding) {
  // Type 8 holds a Java reference: never decoded, measured or freed here.
  RegionInstance* instance = zv::api::new_region_instance(ZV_REGION_TYPE_PLATFORM);
  ASSERT_NE(instance, nullptr);
  int dummy = 0;
  instance->handle = &dummy;
  DecodeRequest request{};
  request.sample_size = 1;
  request.format = kRgba;
  uint8_t px[16] = {};
  EXPECT_EQ(decodeRegion2(instance, px, 2, 2, 0, 2, 0, 2, &request), 0);
  EXPECT_EQ(getWidth(instance), 0);
  EXPECT_EQ(decodeRegionCancel(instance), 0);
  EXPECT_EQ(recycle(instance), 0);
  EXPECT_EQ(recycle(instance), 0);
  EXPECT_EQ(dummy, 0);
  EXPECT_TRUE(zv::api::release_region_instance(instance));
  EXPECT_FALSE(zv::api::release_region_instance(instance));
}

TEST(RegionInstance, FileInstancesOfEveryType) {
  TempDir dir;
  for (const RegionCase& c : region_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string("image-") + c.name, c.bytes);
    DecodeRequest request{};
    RegionInstance* instance = newInstanceFile(path.c_str(), &request);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->type, c.type);
    // A JPEG is read whole: the file may go away.
    if (c.type == ZORVIKIVO_IMAGE_JPEG) ASSERT_EQ(unlink(path.c_str()), 0);
    const int l = 4, r = c.type == ZV_REGION_TYPE_DNG ? 28 : 68, t = 2, b = 18;
    for (int s : {1, 4}) {
      request.sample_size = s;
      request.format = kRgba;
      const int ow = (r - l) / s, oh = (b - t) / s;
      Bytes out(static_cast<size_t>(ow) * oh * 4, 0);
      ASSERT_EQ(decodeRegion2(instance, out.data(), ow, oh, l, r, t, b, &request), 1) << s;
      EXPECT_EQ(first_pixel_difference(out, expected_rectangle(c, l, r, t, b, s, kRgba),
                                       static_cast<uint32_t>(ow), 4),
                "")
          << "s " << s;
    }
    EXPECT_EQ(recycle(instance), c.type == ZV_REGION_TYPE_DNG ? 0 : 1);
  }
}

TEST(RegionInstance, InputsThatMakeNoInstance) {
  TempDir dir;
  Bytes jpeg = small_jpeg();
  const Bytes cut_jpeg(jpeg.begin(), jpeg.begin() + 200);  // header, no scan data
  Bytes junk(300, 0x37);
  Bytes tiff = tiff_like();
  const Bytes png = make_png(40, 30, false);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"junk", junk}, {"cut jpeg", cut_jpeg}, {"bare tiff", tiff},
               {"cut png", Bytes(png.begin(), png.begin() + 60)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRequest request{};
    Bytes bytes = c.bytes;
    EXPECT_EQ(newInstanceByteArray(bytes.data(), static_cast<int32_t>(bytes.size()), &request),
              nullptr);
    EXPECT_EQ(request.handle, nullptr);
    EXPECT_EQ(request.second_handle, nullptr);
    EXPECT_EQ(request.full_pixels, nullptr);
    const std::string path = dir.write(std::string("bad-") + c.name, c.bytes);
    EXPECT_EQ(newInstanceFile(path.c_str(), &request), nullptr);
    EXPECT_EQ(request.handle, nullptr);
    EXPECT_EQ(request.second_handle, nullptr);
  }
  DecodeRequest request{};
  LogScope log;
  EXPECT_EQ(newInstanceFile(nullptr, &request), nullptr);
  EXPECT_EQ(newInstanceByteArray(jpeg.data(), 0, &request), nullptr);
  EXPECT_EQ(newInstanceByteArray(nullptr, 10, &request), nullptr);
  EXPECT_EQ(newInstanceFile(dir.write("empty.jpg", Bytes()).c_str(), &request), nullptr);
  EXPECT_EQ(ZvNewInstance(nullptr, 10, &request), 0);
  const auto lines = log.end();
  for (const std::string& text :
       {site("newInstanceFile", 985), site("newInstanceByteArray", 1212),
        site("ZvNewInstance", 56)}) {
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, kTag, text)) << text << LogScope::dump(lines);
  }
  // Types outside 1 to 6 are not made by ZvNewInstance.
  for (int32_t type : {0, 7, 8, -1}) {
    DecodeRequest r{};
    r.type = type;
    EXPECT_EQ(ZvNewInstance(jpeg.data(), static_cast<int32_t>(jpeg.size()), &r), 0) << type;
    EXPECT_EQ(r.handle, nullptr);
  }
}

TEST(RegionInstance, NewInstanceKeepsWhatEachTypeNeeds) {
  // ZvNewInstance fills the request; the caller releases what it holds.
  Bytes png = make_png(40, 30, false);
  DecodeRequest request{};
  request.type = ZORVIKIVO_IMAGE_PNG;
  ASSERT_EQ(ZvNewInstance(png.data(), static_cast<int32_t>(png.size()), &request), 1);
  EXPECT_EQ(request.width, 40);
  EXPECT_EQ(request.height, 30);
  RegionHandle png_handle(static_cast<ZPNGRegionHandle*>(request.handle));
  EXPECT_NE(png_handle, nullptr);

  Bytes bmp = make_bmp(20, 10, 40, false);
  DecodeRequest bmp_request{};
  bmp_request.type = ZORVIKIVO_IMAGE_BMP;
  ASSERT_EQ(ZvNewInstance(bmp.data(), static_cast<int32_t>(bmp.size()), &bmp_request), 1);
  EXPECT_EQ(bmp_request.width, 20);
  ASSERT_NE(bmp_request.full_pixels, nullptr);
  Bytes want(20 * 10 * 4);
  DecodeRequest whole{};
  ASSERT_NE(ZvDecodeImage(bmp.data(), want.data(), static_cast<int32_t>(bmp.size()), kRgba, &whole, 0), 0);
  EXPECT_EQ(first_difference(Bytes(bmp_request.full_pixels, bmp_request.full_pixels + want.size()),
                             want, 4, 20),
            "");
  ZORVIKIVO_OsFree(bmp_request.full_pixels);
  ZORVIKIVO_DestroyDecInfo(static_cast<DecInfo*>(bmp_request.handle));
}

TEST(RegionInstance, CancelReachesJpegAndDngInstancesOnly) {
  for (const RegionCase& c : region_cases()) {
    SCOPED_TRACE(c.name);
    RegionOver region(c.bytes);
    ASSERT_NE(region.instance, nullptr);
    const bool cancellable = c.type == ZORVIKIVO_IMAGE_JPEG || c.type == ZV_REGION_TYPE_DNG;
    EXPECT_EQ(decodeRegionCancel(region.instance), cancellable ? 1 : 0);
    // The JPEG region decode polls the cancel in sequential files only.
    if (c.type == ZORVIKIVO_IMAGE_JPEG && read_header_progressive(c.bytes)) continue;
    region.request.sample_size = 1;
    region.request.format = kRgba;
    Bytes out(16 * 16 * 4);
    const int32_t r = decodeRegion2(region.instance, out.data(), 16, 16, 0, 16, 0, 16,
                                    &region.request);
    // A cancel sticks to the instance: later rectangles fail.
    if (cancellable) {
      EXPECT_NE(r, 1);
    } else {
      EXPECT_EQ(r, 1);
    }
  }
}

TEST(RegionInstance, CancelFromAnotherThreadWhileRectanglesDecode) {
  EncodeSpec spec;
  spec.width = 1024;
  spec.height = 768;
  RegionOver region(encode_jpeg(spec));
  ASSERT_NE(region.instance, nullptr);
  region.request.sample_size = 1;
  region.request.format = kRgba;
  Bytes out(1024 * 768 * 4);
  std::atomic<bool> started{false};
  std::thread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    EXPECT_EQ(decodeRegionCancel(region.instance), 1);
  });
  started.store(true);
  int32_t last = 1;
  for (int i = 0; i < 50 && last == 1; ++i) {
    last = decodeRegion2(region.instance, out.data(), 1024, 768, 0, 1024, 0, 768, &region.request);
  }
  canceller.join();
  // Once the cancel landed every rectangle fails.
  EXPECT_EQ(decodeRegion2(region.instance, out.data(), 64, 64, 0, 64, 0, 64, &region.request), 0);
}

TEST(RegionInstance, FailedAllocationsLeaveNothingBehind) {
  // Every allocation of making an instance and of a resized rectangle fails
  // once in turn: null or 0 comes back, and leak checking finds nothing.
  for (const RegionCase& c : region_cases()) {
    SCOPED_TRACE(c.name);
    int made = 0;
    // Until the allocations of making one are all past.
    for (int n = 1; n <= 2000 && made < 4; ++n) {
      Bytes bytes = c.bytes;
      DecodeRequest request{};
      zv::frame::os_fail_malloc_at(n);
      RegionInstance* instance =
          newInstanceByteArray(bytes.data(), static_cast<int32_t>(bytes.size()), &request);
      zv::frame::os_fail_malloc_at(0);
      if (instance == nullptr) continue;
      ++made;
      request.sample_size = 12;
      request.format = kRgb565;
      const int l = 0, r = c.type == ZV_REGION_TYPE_DNG ? 24 : 48, t = 0, b = 24;
      Bytes out(static_cast<size_t>(r / 12) * 2 * 2);
      zv::frame::os_fail_malloc_at(n % 4 + 1);
      decodeRegion2(instance, out.data(), r / 12, 2, l, r, t, b, &request);
      zv::frame::os_fail_malloc_at(0);
      recycle(instance);
    }
    EXPECT_GT(made, 0);
  }
}

TEST(RegionInstance, AvailableMemoryAddsMemAvailableAndCached) {
  TempDir dir;
  const std::string usual =
      "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    3000000 kB\n"
      "Buffers:           20000 kB\nCached:          1500000 kB\nSwapCached:           10 kB\n";
  const std::string reordered =
      "MemTotal: 8000000 kB\nCached: 1500000 kB\nMemFree: 100000 kB\nSwapCached: 7 kB\n"
      "MemAvailable: 3000000 kB\n";
  struct Case {
    const char* name;
    std::string text;
    int32_t want;
  } cases[] = {{"usual order", usual, 4500000},
               {"other order", reordered, 4500000},
               {"no Cached line", "MemTotal: 8 kB\nMemFree: 1 kB\nMemAvailable: 3 kB\n", 0},
               {"empty", "", 0},
               {"huge", "MemAvailable: 9000000000000 kB\nCached: 1 kB\n", INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string("meminfo-") + c.name,
                                       Bytes(c.text.begin(), c.text.end()));
    zv::api::set_meminfo_path(path.c_str());
    EXPECT_EQ(availableMemory(), c.want);
  }
  const std::string missing = dir.path() + "/none";
  zv::api::set_meminfo_path(missing.c_str());
  EXPECT_EQ(availableMemory(), 0);
  zv::api::set_meminfo_path(nullptr);
  EXPECT_GT(availableMemory(), 0);
}

}  // namespace
}  // namespace zv::test
