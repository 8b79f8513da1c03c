// The unified decoder's DNG calls over builder-made DNGs: whole decodes at
// sample sizes in RGBA and RGB565 against the pipeline followed by the
// library's resize and conversion, the statuses, caller buffers that are
// too small, region instances against the pipeline's region decode, the
// sticky cancel, the metadata record and a cancel from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/common/buffers.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_entry_fixture.h"
#include "tests/dng/dng_test_util.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zv_dng.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;
using zv::test::run_dng;
using zv::test::zeroed_info;
using zv::test::chars;
using zv::test::pipeline_region;
using zv::test::TempFile;

// Runs the decoder's public C-style calls on DNG files built in memory and compares them with the
// internal pipeline. Whole decodes go through four entry points, from memory or a file and into a
// returned or a caller's buffer, and should match what expected() computes. Region decodes first
// create an instance whose two handles live in the request, use both for each decode and end with
// a destroy call. Further tests pin status codes, cancellation, the metadata record and the output
// sizes of a large declared image. The two constants are the crop size of the default picture,
// which a whole decode returns instead of the full 40 x 30.
constexpr int32_t kCropW = 30, kCropH = 24;

// The entry points take lengths as int, while vectors report size_t.
int size_of(const std::vector<uint8_t>& v) { return static_cast<int>(v.size()); }

// Zeroing gives null handles and sample size 0, which decodes at full size just as 1 does.
DecodeRequest zeroed_request() {
  DecodeRequest r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// The expected output: the pipeline's crop decode, resized and converted
// by the library's own transforms.
std::vector<uint8_t> expected(const zv::test::TiffFile& f, int32_t s, int format, int32_t* ow, int32_t* oh) {
  // Takes a separate route from the entry points under test: it drives the decoder directly, at
  // full crop size.
  DecoderOver d(f);
  decInfo info = zeroed_info();
  info.width = kCropW;
  info.height = kCropH;
  std::vector<uint8_t> px(kCropW * kCropH * 4);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(d->decode(px.data(), &info));
  *ow = kCropW;
  *oh = kCropH;
  // Sample sizes 0 and 1 skip the resize. From 2 on, each side is rounded separately: 30 / 4 = 7.5
  // becomes 8 and 24 / 4 becomes 6.
  if (s >= 2) {
    *ow = static_cast<int32_t>(std::roundf(static_cast<float>(kCropW) / s));
    *oh = static_cast<int32_t>(std::roundf(static_cast<float>(kCropH) / s));
    std::vector<uint8_t> q(static_cast<size_t>(*ow) * *oh * 4);
    zorvi_resize_rgba8888(px.data(), q.data(), kCropW, kCropH, *ow, *oh);
    px.swap(q);
  }
  // Conversion comes after the resize because the resize works on four-byte pixels. Format 0 is
  // RGB565 with two bytes per pixel; other values leave the RGBA as it is.
  if (format == 0) {
    std::vector<uint8_t> c(static_cast<size_t>(*ow) * *oh * 2);
    rgba8888_to_rgb565(*ow, *oh, px.data(), c.data());
    px.swap(c);
  }
  return px;
}

TEST(DngUnified, WholeDecodesEqualThePipelineAtEverySampleSizeAndFormat) {
  auto f = zv::test::picture_dng();
  TempFile tmp(f.bytes);
  struct Case {
    int32_t s;
    int format;
    int32_t w, h;  // roundf of the crop over s
  };
  // The second row pairs sample size 0 with format 7, so any non-zero format must act like RGBA.
  // In the row for 16, 30 / 16 = 1.875 and 24 / 16 = 1.5 both round to 2, where truncation would
  // give 1.
  const Case cases[] = {{1, 1, 30, 24}, {0, 7, 30, 24}, {1, 0, 30, 24}, {3, 1, 10, 8},
                        {4, 1, 8, 6},   {7, 0, 4, 3},   {16, 1, 2, 2},  {5, 0, 6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "s " << c.s << " format " << c.format);
    int32_t ow = 0, oh = 0;
    const std::vector<uint8_t> want = expected(f, c.s, c.format, &ow, &oh);
    ASSERT_EQ(ow, c.w);
    ASSERT_EQ(oh, c.h);
    const size_t bpp = c.format == 0 ? 2 : 4;
    ASSERT_EQ(want.size(), static_cast<size_t>(ow) * oh * bpp);
    // Variants 0 and 1 return a new buffer, from memory and from a file; 2 and 3 fill the caller's
    // buffer from the same two sources.
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE(variant);
      DecodeRequest req = zeroed_request();
      req.sample_size = c.s;
      std::vector<uint8_t> got;
      if (variant < 2) {
        uint8_t* p = variant == 0 ? ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), c.format, &req)
                                  : ZDngDecodeFile(tmp.path.c_str(), c.format, &req);
        ASSERT_NE(p, nullptr) << req.dng_status;
        // The size comes from the expected output, since the call returns a bare pointer. The
        // caller owns that memory and releases it with free().
        got.assign(p, p + want.size());
        free(p);
        if (variant == 0) {
          EXPECT_EQ(req.dng_status, 1);
        }
      } else {
        got.assign(want.size(), 0xEE);
        // The capacity is exactly the output size, so this also shows that a buffer without slack
        // is accepted.
        const int cap = static_cast<int>(got.size());
        const int r = variant == 2
                          ? ZDngDecodeBuffer2Buf(chars(f.bytes), size_of(f.bytes), got.data(), cap, c.format, &req)
                          : ZDngDecodeFile2Buf(tmp.path.c_str(), got.data(), cap, c.format, &req);
        ASSERT_EQ(r, 1);
      }
      // The request reports the crop size before reduction. A caller that uses a sample size must
      // compute the output size itself.
      EXPECT_EQ(req.width, kCropW);
      EXPECT_EQ(req.height, kCropH);
      // The handle exists for cancelling during a decode and must be null again once the call
      // returns.
      EXPECT_EQ(req.handle, nullptr);
      ASSERT_EQ(zv::test::first_difference(got, want, bpp, static_cast<size_t>(ow)), "");
    }
  }
  // RGB565 keeps the top five bits of red in the top bits of the word; the
  // RGBA alpha is 255 inside the crop.
  DecodeRequest req = zeroed_request();
  uint8_t* rgba = ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), 1, &req);
  uint8_t* rgb565 = ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), 0, &req);
  ASSERT_TRUE(rgba != nullptr && rgb565 != nullptr);
  for (int i = 0; i < kCropW * kCropH; ++i) {
    ASSERT_EQ(rgba[i * 4 + 3], 255);
    // The RGB565 word is stored low byte first. Red 255 gives 255 >> 3 = 31 in the top five bits.
    const uint16_t v = static_cast<uint16_t>(rgb565[i * 2] | (rgb565[i * 2 + 1] << 8));
    ASSERT_EQ(v >> 11, rgba[i * 4] >> 3) << "pixel " << i;
  }
  free(rgba);
  free(rgb565);
}

TEST(DngUnified, WholeDecodeStatuses) {
  auto good = zv::test::picture_dng();
  zv::test::PictureOptions jpeg_options;
  jpeg_options.compression = 7;
  auto jpeg = zv::test::picture_dng(jpeg_options);
  // A readable TIFF with three entries and nothing that marks it as a DNG, to separate "not a DNG"
  // from "damaged DNG".
  zv::test::TiffBuilder plain;
  plain.ifd0().longs(256, {8}).longs(257, {8}).shorts(258, {8});
  auto tiff = plain.build();
  TempFile jpeg_file(jpeg.bytes);

  DecodeRequest req = zeroed_request();
  // The codes tell the stages apart: -9 for an empty input, -8 for a file that is not accepted as
  // a DNG, and the decoder's own error code when the decode itself fails.
  EXPECT_EQ(ZDngDecodeBuffer(chars(good.bytes), 0, 1, &req), nullptr);
  EXPECT_EQ(req.dng_status, -9);
  EXPECT_EQ(ZDngDecodeBuffer(chars(tiff.bytes), size_of(tiff.bytes), 1, &req), nullptr);
  EXPECT_EQ(req.dng_status, -8);
  EXPECT_EQ(ZDngDecodeBuffer(chars(jpeg.bytes), size_of(jpeg.bytes), 1, &req), nullptr);
  EXPECT_EQ(req.dng_status, kDngErrBadFormat);
  EXPECT_EQ(req.handle, nullptr);

  uint8_t* p = nullptr;
  // The file form's status is looked for in the log here, so the call runs under run_dng for its
  // captured lines rather than for an exception.
  auto out = run_dng([&] { p = ZDngDecodeFile("/nonexistent/zv.dng", 1, &req); });
  EXPECT_EQ(p, nullptr);
  bool logged = false;
  // Accepts a match on any captured line, because other messages may be logged around it.
  for (const auto& l : out.lines) logged |= l.priority == 6 && l.tag == "ZORVIDNG_N" && l.text == "Return : -10 \n";
  EXPECT_TRUE(logged) << zv::test::texts(out.lines);
  out = run_dng([&] { p = ZDngDecodeFile(jpeg_file.path.c_str(), 1, &req); });
  EXPECT_EQ(p, nullptr);
  logged = false;
  for (const auto& l : out.lines) logged |= l.text == "Return : -9994 \n";
  EXPECT_TRUE(logged) << zv::test::texts(out.lines);

  std::vector<uint8_t> buf(kCropW * kCropH * 4, 0xEE);
  const int cap = size_of(buf);
  // The forms that fill a caller's buffer return the status directly. Here -10 stands for a file
  // that cannot be opened, and below it also stands for an unusable buffer.
  EXPECT_EQ(ZDngDecodeFile2Buf("/nonexistent/zv.dng", buf.data(), cap, 1, &req), -10);
  EXPECT_EQ(ZDngDecodeBuffer2Buf(chars(good.bytes), 0, buf.data(), cap, 1, &req), -9);
  EXPECT_EQ(ZDngDecodeBuffer2Buf(chars(tiff.bytes), size_of(tiff.bytes), buf.data(), cap, 1, &req), -8);
  // Caller buffers are checked against the output size, before decoding.
  struct Short {
    int32_t s;
    int format;
    int bytes;
  };
  // Each capacity is one byte short: 30 * 24 * 4 - 1 = 2879 for RGBA, 1439 for RGB565, and 319 for
  // the 10 x 8 output at sample size 3. The last one shows that the limit follows the reduced
  // size.
  for (const Short& c : {Short{1, 1, cap - 1}, Short{1, 0, kCropW * kCropH * 2 - 1}, Short{3, 1, 10 * 8 * 4 - 1}}) {
    SCOPED_TRACE(::testing::Message() << "s " << c.s << " format " << c.format);
    req.sample_size = c.s;
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(ZDngDecodeBuffer2Buf(chars(good.bytes), size_of(good.bytes), buf.data(), c.bytes, c.format, &req), -10);
    // The fill has to survive whole, as a refused call may not write part of an image.
    for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
  }
  // Both the direct and the resizing path must refuse a null destination even though the stated
  // capacity is large enough.
  for (int32_t s : {1, 3}) {
    req.sample_size = s;
    EXPECT_EQ(ZDngDecodeBuffer2Buf(chars(good.bytes), size_of(good.bytes), nullptr, cap, 1, &req), -10);
  }
  EXPECT_EQ(ZDngCancelDecoding(nullptr), 0);
  decInfo idle = zeroed_info();
  // Cancelling a record with no decode running reports 0 and leaves its flag clear, so a decode
  // started later with it is not cancelled in advance.
  EXPECT_EQ(ZDngCancelDecoding(&idle), 0);
  EXPECT_EQ(idle.cancelFlag, 0);
}

TEST(DngUnified, CancelFromAnotherThreadThroughTheRequestHandle) {
  // A larger picture keeps the decode running longer, which gives the second thread time to see
  // the handle.
  zv::test::PictureOptions big;
  big.width = 256;
  big.height = 192;
  big.cropWidth = 240;
  big.cropHeight = 180;
  auto f = zv::test::picture_dng(big);
  // Timing decides whether the cancel lands, so each round accepts either outcome and checks that
  // its details agree.
  for (int round = 0; round < 3; ++round) {
    DecodeRequest req = zeroed_request();
    std::atomic<bool> done{false};
    std::atomic<int> cancelled{0};
    std::thread canceller([&] {
      while (!done.load()) {
        // The decoding thread sets and clears this field while the loop reads it, hence the atomic
        // load. A null means that the decode has not started or is already over.
        void* h = __atomic_load_n(&req.handle, __ATOMIC_ACQUIRE);
        // Only a return of 1 counts as a cancel that reached a running decode; with 0 the loop
        // tries again.
        if (h != nullptr && ZDngCancelDecoding(static_cast<ZvDngDecInfo*>(h)) == 1) {
          cancelled.store(1);
          break;
        }
        std::this_thread::yield();
      }
    });
    uint8_t* p = ZDngDecodeBuffer(chars(f.bytes), size_of(f.bytes), 1, &req);
    // Must come before the join. If no cancel ever landed, this flag is the only thing that ends
    // the loop. The join must in turn come before req leaves its scope, because the thread holds a
    // reference to it.
    done.store(true);
    canceller.join();
    EXPECT_EQ(__atomic_load_n(&req.handle, __ATOMIC_ACQUIRE), nullptr);
    // A picture is acceptable even if a cancel was accepted, since that may come too late to
    // matter. A null result needs an accepted cancel and status -8.
    if (p != nullptr) {
      EXPECT_EQ(req.dng_status, 1);
      free(p);
    } else {
      EXPECT_EQ(cancelled.load(), 1);
      EXPECT_EQ(req.dng_status, -8);
    }
  }
}

TEST(DngUnified, RegionInstancesDecodeUntilDestroyedAndCancelSticks) {
  auto f = zv::test::picture_dng();
  TempFile tmp(f.bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    DecodeRequest req = zeroed_request();
    const int r = from_file ? DngNewInstanceFile(tmp.path.c_str(), &req)
                            : DngNewInstanceBuffer(chars(f.bytes), size_of(f.bytes), &req);
    ASSERT_EQ(r, 1);
    // The request carries two separate objects: the decoder, which is also what gets cancelled,
    // and the region instance, which the size getters read. Region calls need both.
    auto* kept = static_cast<ZvDngDecoder*>(req.handle);
    auto* inst = static_cast<DngRegionInstance*>(req.second_handle);
    ASSERT_TRUE(kept != nullptr && inst != nullptr);
    // Unlike a whole decode, an instance reports the full raw size here; the crop is available
    // through the getters below.
    EXPECT_EQ(req.width, 40);
    EXPECT_EQ(req.height, 30);
    EXPECT_EQ(getDngWidth(inst), 40u);
    EXPECT_EQ(getDngHeight(inst), 30u);
    EXPECT_EQ(ZDngGetCropOriginX(inst), 4);
    EXPECT_EQ(ZDngGetCropOriginY(inst), 2);
    EXPECT_EQ(ZDngGetCropSizeWidth(inst), kCropW);
    EXPECT_EQ(ZDngGetCropSizeHeight(inst), kCropH);
    EXPECT_STREQ(ZDngGetExifMake(inst), "Zorvi");
    EXPECT_EQ(inst->isFile, from_file ? 1u : 0u);

    // The two calls order their edges differently. pipeline_region takes the corners 5, 7 and 15,
    // 20, while DngDecodeRegion takes the pairs 5, 15 and 7, 20. The row width compared is 20 - 7
    // = 13, so 5 to 15 are rows and 7 to 20 are columns.
    const std::vector<uint8_t> want = pipeline_region(f, 5, 7, 15, 20);
    uint8_t* p = DngDecodeRegion(5, 15, 7, 20, &req, kept, inst);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> got(p, p + want.size());
    free(p);
    EXPECT_EQ(zv::test::first_difference(got, want, 4, 13), "");
    std::fill(got.begin(), got.end(), 0xEE);
    EXPECT_EQ(DngDecodeRegion2Buf(5, 15, 7, 20, &req, kept, inst, got.data()), 1);
    EXPECT_EQ(zv::test::first_difference(got, want, 4, 13), "");

    // Invalid rectangles, an empty one and missing handles.
    EXPECT_EQ(DngDecodeRegion(5, 5, 7, 20, &req, kept, inst), nullptr);
    EXPECT_EQ(DngDecodeRegion(5, 15, 20, 7, &req, kept, inst), nullptr);
    EXPECT_EQ(DngDecodeRegion(0, 0, 0, 0, &req, kept, inst), nullptr);
    EXPECT_EQ(DngDecodeRegion(5, 15, 7, 20, &req, nullptr, inst), nullptr);
    EXPECT_EQ(DngDecodeRegion2Buf(5, 5, 7, 20, &req, kept, inst, got.data()), -1);
    EXPECT_EQ(DngDecodeRegion2Buf(5, 15, 7, 20, &req, nullptr, inst, got.data()), -1);
    EXPECT_EQ(DngDecodeRegion2Buf(5, 15, 7, 20, &req, kept, inst, nullptr), -1);

    EXPECT_EQ(CancleDngDecode(kept), 1);
    // Two passes show that the first failed decode does not use up the cancel; the instance stays
    // cancelled until it is destroyed.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(DngDecodeRegion(5, 15, 7, 20, &req, kept, inst), nullptr);
      std::fill(got.begin(), got.end(), 0xEE);
      EXPECT_EQ(DngDecodeRegion2Buf(5, 15, 7, 20, &req, kept, inst, got.data()), -1);
      // After a cancel the caller's buffer is cleared to zeros rather than left with the fill, so
      // its earlier contents are lost.
      for (uint8_t b : got) ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(DngRdDestroy(kept, inst), 0);
    EXPECT_EQ(CancleDngDecode(kept), 0);
  }
  EXPECT_EQ(DngRdDestroy(nullptr, nullptr), 0);
}

TEST(DngUnified, RegionInstanceRefusals) {
  auto f = zv::test::picture_dng();
  // 64 equal bytes form no TIFF header, so the refusal comes from the first look at the data.
  std::vector<uint8_t> junk(64, 0x11);
  DecodeRequest req = zeroed_request();
  // An empty buffer has its own code, -7, while unreadable data and a missing file share -8. A
  // refusal leaves both handles null.
  EXPECT_EQ(DngNewInstanceBuffer(chars(f.bytes), 0, &req), -7);
  EXPECT_EQ(DngNewInstanceBuffer(chars(junk), size_of(junk), &req), -8);
  EXPECT_EQ(DngNewInstanceFile("/nonexistent/zv.dng", &req), -8);
  EXPECT_EQ(req.handle, nullptr);
  EXPECT_EQ(req.second_handle, nullptr);

  // A file that vanishes after the instance was made fails its decodes.
  auto* tmp = new TempFile(f.bytes);
  ASSERT_EQ(DngNewInstanceFile(tmp->path.c_str(), &req), 1);
  auto* kept = static_cast<ZvDngDecoder*>(req.handle);
  auto* inst = static_cast<DngRegionInstance*>(req.second_handle);
  delete tmp;
  uint8_t* p = nullptr;
  const auto out = run_dng([&] { p = DngDecodeRegion(0, 4, 0, 4, &req, kept, inst); });
  EXPECT_EQ(p, nullptr);
  // Matches only the start of the message, because the path that follows differs from run to run.
  EXPECT_NE(zv::test::texts(out.lines).find("zorviDngDecoder == NULL, Path : "), std::string::npos);
  EXPECT_EQ(DngRdDestroy(kept, inst), 0);
}

TEST(DngUnified, MetadataRecord) {
  auto f = zv::test::picture_dng();
  TempFile tmp(f.bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    CodecMetadataRecord rec;
    // The non-zero fill ensures that the fields checked below were written by the call, as a
    // zeroed record could hide one that was skipped.
    std::memset(&rec, 0x5A, sizeof rec);
    const int r = from_file ? ZDngParseMetaData(tmp.path.c_str(), &rec)
                            : ZDngParseMetaDataBA(chars(f.bytes), size_of(f.bytes), &rec);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(rec.status, 1);
    EXPECT_STREQ(rec.make, "Zorvi");
    EXPECT_EQ(rec.width, 40);
    EXPECT_EQ(rec.height, 30);
    EXPECT_EQ(rec.cropOriginX, 4);
    EXPECT_EQ(rec.cropOriginY, 2);
    EXPECT_EQ(rec.cropSizeWidth, kCropW);
    EXPECT_EQ(rec.cropSizeHeight, kCropH);
  }
  std::vector<uint8_t> junk(64, 0x11);
  CodecMetadataRecord rec;
  std::memset(&rec, 0, sizeof rec);
  // 7 is a marker. Bad data in memory resets the status to 0, while a missing file further down
  // returns an error and leaves the marker in place.
  rec.status = 7;
  EXPECT_EQ(ZDngParseMetaDataBA(chars(junk), size_of(junk), &rec), 0);
  EXPECT_EQ(rec.status, 0);
  EXPECT_EQ(ZDngParseMetaDataBA(chars(junk), 0, &rec), 0);
  rec.status = 7;
  EXPECT_EQ(ZDngParseMetaData("/nonexistent/zv.dng", &rec), kDngErrUnknown);
  EXPECT_EQ(rec.status, 7);
}

}  // namespace

namespace sizes {

// A DNG that declares a 6000 x 4000 raw image (and crop) over the samples
// of a 16 x 16 one: its size is read, its pixels cannot be decoded.
zv::test::TiffFile declared_6000x4000() {
  // The samples really stored are 16 x 16. Only the tags replaced in the callback claim more, so
  // the file stays tiny.
  zv::test::RawLayout layout;
  layout.width = 16;
  layout.height = 16;
  layout.bits = 16;
  zv::test::RawDescription raw;
  raw.whiteLevel = {4095};
  return zv::test::build_raw_dng(layout, zv::test::random_samples(16 * 16, 12, 7), raw, [](zv::test::TiffIfd& ifd) {
    // The third value matches the new height, so the pixel data is still described as a single
    // strip.
    ifd.longs(256, {6000}).longs(257, {4000}).longs(278, {4000});
    ifd.rationals(50719, {{0, 1}, {0, 1}}).rationals(50720, {{6000, 1}, {4000, 1}});
  });
}

TEST(DngUnified, SampleSizesOfA6000x4000Image) {
  // The output size of each sample size, pinned without decoding 24 MP: a
  // caller buffer one byte smaller than roundf(6000 / s) x roundf(4000 / s)
  // pixels is refused (-10) before the decode, one of exactly that size
  // passes the size check and reaches the decode, which then fails on the
  // missing samples (not -10).
  auto f = declared_6000x4000();
  CodecMetadataRecord record{};
  // Makes sure that the declared size is what gets read; otherwise the capacities tested below
  // would be measured against another image.
  ASSERT_EQ(ZDngParseMetaDataBA(chars(f.bytes), size_of(f.bytes), &record), 1);
  ASSERT_EQ(record.width, 6000);
  ASSERT_EQ(record.cropSizeWidth, 6000);
  ASSERT_EQ(record.cropSizeHeight, 4000);
  struct Case {
    int32_t s, w, h;
  } cases[] = {{2, 3000, 2000}, {3, 2000, 1333}, {4, 1500, 1000}, {7, 857, 571}, {8, 750, 500}, {9, 667, 444}};
  for (const Case& c : cases) {
    // Checks the table against the rounding rule itself: 4000 / 3 = 1333.33 gives 1333, and 6000 /
    // 9 = 666.67 gives 667.
    ASSERT_EQ(static_cast<int32_t>(std::roundf(6000.0f / c.s)), c.w);
    ASSERT_EQ(static_cast<int32_t>(std::roundf(4000.0f / c.s)), c.h);
    for (int format : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "s " << c.s << " format " << format);
      // The largest case is 3000 * 2000 * 4 = 24000000 bytes, well within int.
      const int bytes = c.w * c.h * (format == 0 ? 2 : 4);
      std::vector<uint8_t> out(static_cast<size_t>(bytes));
      DecodeRequest req = zeroed_request();
      req.sample_size = c.s;
      EXPECT_EQ(ZDngDecodeBuffer2Buf(chars(f.bytes), size_of(f.bytes), out.data(), bytes - 1, format, &req), -10);
      // The exact-size call runs for one sample size only, since it goes on into the decode; the
      // one-byte-short calls already fix the lower limit for the rest.
      if (c.s == 3) {
        const int r = ZDngDecodeBuffer2Buf(chars(f.bytes), size_of(f.bytes), out.data(), bytes, format, &req);
        EXPECT_NE(r, -10);
        EXPECT_LT(r, 0);
      }
    }
  }
}

}  // namespace sizes
