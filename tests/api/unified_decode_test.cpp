// ZvDecodeImage: rounded output sizes, pixels, the request's handle word, the
// 20 MiB switch, failures, and cancellation from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/api_internal.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "tests/api/api_fixtures.h"
#include "tests/common/buffers.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_decode.h"

namespace zv::test {
namespace {

// Drives ZvDecodeImage over paths and memory buffers and checks what comes back: the result, the
// pixels, the log lines and the request's handle word. Expected pixels come from reference_rgba at
// full size, or from direct_decode, which goes through the create, parse, decode and destroy steps
// itself. While a cancellable decode runs, its record can be reached through the request, so the
// cancel tests act on that request from a second thread or from the publish hook. They then check
// that the handle is null once the call has returned.
constexpr int32_t kRgba = 7;
constexpr char kTag[] = "ZvBitmapFactory";

Bytes direct_decode(const Bytes& jpeg, int32_t width, int32_t height) {
  Bytes out(static_cast<size_t>(width) * height * 4);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), kRgba, 0);
  ImageInfo info{};
  // Parsing comes before decoding, on the same record. These are EXPECT checks because gtest's
  // ASSERT cannot be used in a function that returns a value; after a failure the destroy calls
  // below still run.
  EXPECT_EQ(ZORVIKIVO_Parser(dec, &info), ZORVIKIVO_IMAGE_JPEG);
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), width, height), 1);
  KIVOJ_DestroyJpegInfo(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
  return out;
}

TEST(UnifiedDecode, SampledSizesRound) {
  // Halves round up: 75 / 2 = 37.5 gives 38 and 70 / 4 = 17.5 gives 18, while 64 / 3 = 21.3 gives
  // 21. Sample sizes 0 and -2 decode at full size.
  struct Case {
    int width, height, sample, out_width, out_height;
  } cases[] = {{100, 75, 2, 50, 38}, {101, 101, 2, 51, 51}, {100, 75, 0, 100, 75},
               {100, 75, -2, 100, 75}, {64, 48, 3, 21, 16}, {70, 70, 4, 18, 18}};
  TempDir dir;
  for (const Case& c : cases) {
    const Bytes jpeg = jpeg_of(c.width, c.height);
    const std::string path = dir.write("u.jpg", jpeg);
    // The scaled reference is decoded straight to the rounded size from the table, so a different
    // rounding in ZvDecodeImage shows up as a guard hit or a pixel difference.
    const Bytes want = c.sample <= 1 ? reference_rgba(jpeg)
                                     : direct_decode(jpeg, c.out_width, c.out_height);
    ASSERT_EQ(want.size(), static_cast<size_t>(c.out_width) * c.out_height * 4);
    for (bool from_path : {false, true}) {
      for (int32_t parallel : {0, 1}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                     std::to_string(c.sample) + (from_path ? " path" : " memory") +
                     (parallel ? " parallel" : ""));
        DecodeRequest request{};
        request.sample_size = c.sample;
        // Exactly as large as the expected picture, so a size rounded up too far would write past
        // the end and be reported by intact().
        GuardedBuffer out(want.size());
        const int32_t r =
            from_path ? ZvDecodeImage(path.c_str(), out.data(), 0, kRgba, &request, parallel)
                      : ZvDecodeImage(jpeg.data(), out.data(), static_cast<int32_t>(jpeg.size()),
                                      kRgba, &request, parallel);
        ASSERT_NE(r, 0);
        EXPECT_TRUE(out.intact()) << out.damage();
        EXPECT_EQ(first_difference(out.contents(), want, 4), "");
        EXPECT_EQ(request.handle, nullptr);
      }
    }
  }
}

TEST(UnifiedDecode, FailuresLogTheirSite) {
  TempDir dir;
  const std::string empty = dir.write("empty.jpg", {});
  const std::string missing = dir.path() + "/missing.jpg";
  const std::string dng = dir.write("raw.dng", tiff_like());
  const Bytes jpeg = jpeg_of(16, 16);
  uint8_t out[16 * 16 * 4];
  // Shared by the cases, so a handle left behind by one failure would also show in the cases after
  // it.
  DecodeRequest request{};
  struct Case {
    const char* name;
    const void* source;
    void* out;
    int32_t length;
    DecodeRequest* request;
    std::vector<std::string> lines;  // "tag|text"
  } cases[] = {
      {"null source", nullptr, out, 0, &request, {"ZvBitmapFactory|[ZvDecodeImage:134]\n"}},
      {"null output", jpeg.data(), nullptr, 10, &request, {"ZvBitmapFactory|[ZvDecodeImage:134]\n"}},
      {"null request", jpeg.data(), out, 10, nullptr, {"ZvBitmapFactory|[ZvDecodeImage:134]\n"}},
      {"empty file", empty.c_str(), out, 0, &request,
       {"ZORVI_STAT|Error : Illegal file open in getFileSize"}},
      {"missing file", missing.c_str(), out, -1, &request,
       {"ZORVI_STAT|Error : can't file open in getFileSize : " + missing}},
      {"DNG file", dng.c_str(), out, 0, &request, {"ZvBitmapFactory|[ZvDecodeImage:264]\n"}},
      {"JPEG cut short", jpeg.data(), out, static_cast<int32_t>(jpeg.size() / 2), &request,
       {"ZvBitmapFactory|[ZvDecodeImage:264]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capture starts just before the call and stops right after it, which keeps the log lines of
    // one case out of the next.
    LogScope log;
    EXPECT_EQ(ZvDecodeImage(c.source, c.out, c.length, kRgba, c.request, 0), 0);
    const auto lines = log.end();
    std::vector<std::string> got;
    for (const auto& l : lines) {
      EXPECT_EQ(l.priority, ANDROID_LOG_INFO);
      if (l.tag == "KIVOJ" || l.text.find("KIVOJ") != std::string::npos ||
          l.text.find("ZORVIKIVO") != std::string::npos) {
        continue;  // the JPEG decoder's own failure sites
      }
      got.push_back(l.tag + "|" + l.text);
    }
    // Compares whole vectors: an extra line, a lost line or a changed order fails as well as a
    // wrong text.
    EXPECT_EQ(got, c.lines) << LogScope::dump(lines);
    EXPECT_EQ(request.handle, nullptr);
  }
}

TEST(UnifiedDecode, FilesFromTwentyMebibytesAreDecodedFromTheirPath) {
  // A PNG read whole is decoded again from its path.
  for (const ImageWithPixels& c : jpeg_and_png()) {
    SCOPED_TRACE(c.name);
    expect_whole_file_threshold(
        [](const std::string& path, uint8_t* out) {
          // A new request for each call starts with sample size 0, so the output has the full size
          // of the image.
          DecodeRequest request{};
          return ZvDecodeImage(path.c_str(), out, 0, kRgba, &request, 0);
        },
        kTag, "ZvDecodeImage", {163, 190}, c.image, c.want);
  }
}


TEST(UnifiedDecode, CancelMarksTheRecordAndItsChildren) {
  EXPECT_EQ(ZvDecodeCancel(nullptr), 0);
  const Bytes jpeg = jpeg_of(8, 8);
  auto make = [&] {
    return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                   static_cast<int32_t>(jpeg.size()), kRgba, 0);
  };
  DecInfo* parent = make();
  DecInfo* child = make();
  // Slot 5 is filled while the count is still 0, which separates the two conditions: a child
  // pointer alone does not make the cancel reach it.
  parent->family.children[5] = child;
  // Children are reached only while the record counts them.
  EXPECT_EQ(ZvDecodeCancel(parent), 1);
  EXPECT_EQ(parent->status.load(), kDecStatusCancelled);
  EXPECT_EQ(child->status.load(), kDecStatusRunning);
  // A count of 1 is enough to reach slot 5, so the count does not limit which slots are searched.
  // The parent is already cancelled here, and the call still returns 1.
  parent->family.count = 1;
  EXPECT_EQ(ZvDecodeCancel(parent), 1);
  EXPECT_EQ(child->status.load(), kDecStatusCancelled);
  // Unlinks the pair before destroying either record, so the parent no longer points at the child
  // when the child is freed.
  parent->family.children[5] = nullptr;
  parent->family.count = 0;
  ZORVIKIVO_DestroyDecInfo(child);
  ZORVIKIVO_DestroyDecInfo(parent);

  DecodeRequest request{};
  // With no record published the handle is null, and there is nothing to cancel.
  EXPECT_EQ(zv::api::cancel_published(&request), 0);
  EXPECT_EQ(zv::api::cancel_published(nullptr), 0);
}

// Cancels the decode through its request for as long as it runs.
void cancel_while_published(DecodeRequest* request, std::atomic<bool>* done,
                            std::atomic<int>* cancelled) {
  // Attempts made before the record is published return 0 and are simply repeated. The loop also
  // goes on after a successful cancel, so the count can exceed 1.
  while (!done->load()) {
    if (zv::api::cancel_published(request) != 0) cancelled->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

struct Image {
  const char* name;
  Bytes bytes;
  int width, height;
};

// ZvDecodeImage of the image from memory as RGBA8888 through `request`;
// true when it logged its failure site.
int32_t decode_through(const Image& image, DecodeRequest* request, bool* logged_failure) {
  Bytes out(static_cast<size_t>(image.width) * image.height * 4);
  LogScope log;
  const int32_t r = ZvDecodeImage(image.bytes.data(), out.data(),
                                  static_cast<int32_t>(image.bytes.size()), kRgba, request, 0);
  const auto lines = log.end();
  *logged_failure = LogScope::has(lines, ANDROID_LOG_INFO, kTag, "[ZvDecodeImage:264]\n");
  // Holds for success, failure and cancellation alike: the request must not keep pointing at a
  // record once the call is over.
  EXPECT_EQ(request->handle, nullptr);
  return r;
}

TEST(UnifiedDecode, CancelFromAnotherThreadEndsAJpegOrGifDecodeWithZero) {
  // The GIF decoder runs to its end whatever the status word says; the
  // cancel still ends the call with 0.
  GifSpec gif;
  // Large pictures, 3.2 million pixels here and 5.76 million for the JPEG, give the
  // 200-microsecond polling time to hit a running decode.
  gif.width = 2000;
  gif.height = 1600;
  const Image cases[] = {{"jpeg", jpeg_of(2400, 2400), 2400, 2400},
                         {"gif", make_gif(gif), gif.width, gif.height}};
  for (const Image& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRequest request{};
    std::atomic<bool> done{false};
    std::atomic<int> cancelled{0};
    // The thread holds pointers to these three locals, so it has to be joined before the loop body
    // ends.
    std::thread canceller(cancel_while_published, &request, &done, &cancelled);
    bool logged = false;
    const int32_t r = decode_through(c, &request, &logged);
    // Set after the decode has returned, so the canceller polls for the whole call. Joining next
    // makes the count below final.
    done.store(true);
    canceller.join();
    EXPECT_EQ(r, 0);
    EXPECT_GE(cancelled.load(), 1);
    EXPECT_TRUE(logged);
  }
}

// The hook is a plain function without captures, so it reports through this global, which the test
// resets for each image.
int g_hook_calls = 0;
void cancel_at_publication(DecodeRequest* request) {
  ++g_hook_calls;
  EXPECT_EQ(zv::api::cancel_published(request), 1);
}

TEST(UnifiedDecode, ACancelLandingBeforeTheDecoderStartsIsKept) {
  // The cancel reaches the record right after it is published, before the
  // decoder has read a byte: every decoder's call ends with 0. A PNG decode
  // publishes nothing and cannot be cancelled.
  const Image cases[] = {
      {"jpeg", jpeg_of(64, 48), 64, 48},
      {"progressive jpeg", jpeg_of(64, 48, true), 64, 48},
      {"bmp", make_bmp(20, 10, 40, false), 20, 10},
      {"gif", make_gif(GifSpec{}), GifSpec{}.width, GifSpec{}.height},
      {"wbmp", make_wbmp(20, 10), 20, 10},
      {"png", make_png(20, 10, false), 20, 10},
  };
  // The hook stays installed until it is replaced, so it is cleared after the loop; otherwise
  // later decodes would be cancelled too.
  zv::api::set_publish_hook(cancel_at_publication);
  for (const Image& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cancellable = std::string(c.name) != "png";
    g_hook_calls = 0;
    DecodeRequest request{};
    bool logged = false;
    const int32_t r = decode_through(c, &request, &logged);
    // Exactly one publication per cancellable call. For PNG the count of 0 shows that the hook did
    // not run, which is why that decode succeeds.
    EXPECT_EQ(g_hook_calls, cancellable ? 1 : 0);
    EXPECT_EQ(r != 0, !cancellable);
    EXPECT_EQ(logged, cancellable);
  }
  zv::api::set_publish_hook(nullptr);
}

TEST(UnifiedDecode, CancelRacingTheEndOfDecodesNeverReachesAFreedRecord) {
  // Decodes back to back while another thread cancels through the request
  // without pause: under ASan or TSan a cancel that wrote into a destroyed
  // record, or an unserialised handle word, is reported.
  GifSpec gif;
  gif.width = 24;
  gif.height = 16;
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes want;  // empty: only the result is checked
  } cases[] = {{"jpeg", jpeg_of(24, 16), reference_rgba(jpeg_of(24, 16))},
               {"gif", make_gif(gif), {}},
               {"bmp", make_bmp(24, 16, 40, false), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One request serves all 300 decodes, so its handle word keeps changing between null and a
    // record while the canceller reads it.
    DecodeRequest request{};
    std::atomic<bool> done{false};
    std::thread canceller([&] {
      while (!done.load()) zv::api::cancel_published(&request);
    });
    int decoded = 0, cancelled = 0;
    for (int i = 0; i < 300; ++i) {
      // A zeroed buffer for each round, so pixels of an earlier decode cannot pass for those of
      // this one.
      Bytes out(24 * 16 * 4);
      if (ZvDecodeImage(c.bytes.data(), out.data(), static_cast<int32_t>(c.bytes.size()), kRgba,
                        &request, 0) != 0) {
        ++decoded;
        // A nonzero result must come with the complete picture; a cancel that cut the decode short
        // may not be reported as success.
        if (!c.want.empty()) {
          EXPECT_EQ(first_difference(out, c.want, 4), "");
        }
      } else {
        ++cancelled;
      }
    }
    done.store(true);
    canceller.join();
    EXPECT_EQ(decoded + cancelled, 300);
    EXPECT_EQ(request.handle, nullptr);
  }
}

}  // namespace
}  // namespace zv::test
