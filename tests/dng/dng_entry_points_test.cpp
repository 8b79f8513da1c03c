// The exported DNG entry points over builder-made DNGs: the empty-input
// refusals and their log lines, results against the decoder's own
// operations, the kept region decoder's life (parse, decode, cancel,
// release, stale handles), the warp refusal, previews, XMP and a cancel
// from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_records.h"
#include "tests/common/buffers.h"
#include "tests/common/dng_container_builder.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_container_fixture.h"
#include "tests/dng/dng_entry_fixture.h"
#include "tests/dng/dng_test_util.h"
#include "zorvi/zorvi_dng.h"

namespace {

using namespace zv::dng;
using zv::test::DecoderOver;
using zv::test::run_dng;
using zv::test::zeroed_info;
using zv::test::chars;
using zv::test::picture_dng;
using zv::test::pipeline_region;
using zv::test::TempFile;

// The crop size of the picture that picture_dng builds by default. The parse test checks these
// numbers against the parsed block, and the output buffers are sized from them.
constexpr int32_t kCropW = 30, kCropH = 24;

zv::test::PictureOptions warp_options() {
  zv::test::PictureOptions o;
  o.warp = true;
  return o;
}
// Compression 7 is the TIFF tag value for JPEG, so the decoder expects a JPEG stream where the
// builder has put none.
zv::test::PictureOptions jpeg_options() {
  zv::test::PictureOptions o;
  o.compression = 7;
  return o;
}
zv::test::PictureOptions xmp_options(const std::string& packet) {
  zv::test::PictureOptions o;
  o.xmp = packet;
  return o;
}

// The entry points take lengths as unsigned, so the size is narrowed in one place.
unsigned size_of(const std::vector<uint8_t>& v) { return static_cast<unsigned>(v.size()); }

// The pipeline's own whole decode of the crop.
std::vector<uint8_t> pipeline_whole(const zv::test::TiffFile& f) {
  // The reference picture comes from a fresh decoder called directly, bypassing the exported
  // functions, so a difference points at the entry point rather than at the decoding.
  DecoderOver d(f);
  decInfo info = zeroed_info();
  info.width = kCropW;
  info.height = kCropH;
  // Four bytes per pixel: 30 * 24 * 4 = 2880 bytes for the whole crop.
  std::vector<uint8_t> px(kCropW * kCropH * 4);
  EXPECT_TRUE(d->decode(px.data(), &info));
  return px;
}

// Priority, tag and text must all match exactly in one line; other lines may surround it, so extra
// logging does not break the callers.
bool has_line(const zv::test::DngOutcome& r, int prio, const std::string& tag, const std::string& text) {
  for (const auto& l : r.lines)
    if (l.priority == prio && l.tag == tag && l.text == text) return true;
  return false;
}

TEST(DngEntryPoints, EmptyInputsAreRefusedWithTheirLogLines) {
  std::vector<uint8_t> bytes(16, 0x11);
  decInfo info = zeroed_info();
  int r = 0;
  // The length is plausible here, so the refusal comes from the null pointer alone.
  auto out = run_dng([&] { r = parseDNGImageBuffer(nullptr, 100, &info); });
  EXPECT_EQ(r, kDngErrUnknown);
  EXPECT_TRUE(has_line(out, 6, "Dng error", "ERROR : InputBuffer is empty")) << zv::test::texts(out.lines);
  // Fifteen is the largest length refused as empty; the same buffer with 16 passes this check
  // below.
  out = run_dng([&] { r = parseDNGImageBuffer(chars(bytes), 15, &info); });
  EXPECT_EQ(r, kDngErrUnknown);
  EXPECT_TRUE(has_line(out, 6, "Dng error", "ERROR : InputBuffer is empty"));
  // Sixteen bytes without a byte-order mark reach the parse, which refuses them.
  EXPECT_EQ(parseDNGImageBuffer(chars(bytes), 16, &info), 0);
  out = run_dng([&] { r = parseDNGImage(nullptr, &info); });
  EXPECT_EQ(r, kDngErrUnknown);
  EXPECT_TRUE(has_line(out, 6, "Dng error", "ERROR : fileName is empty"));
  // A path that cannot be opened fails on the first read.
  EXPECT_EQ(parseDNGImage("/nonexistent/zv.dng", &info), kDngErrBadFormat);
}

TEST(DngEntryPoints, WholeDecodeEqualsThePipelineFromBufferAndFile) {
  auto f = picture_dng();
  const std::vector<uint8_t> want = pipeline_whole(f);
  decInfo info = zeroed_info();
  ASSERT_EQ(parseDNGImageBuffer(chars(f.bytes), size_of(f.bytes), &info), 1);
  EXPECT_EQ(info.cropSizeWidth, kCropW);
  EXPECT_EQ(info.cropSizeHeight, kCropH);
  TempFile tmp(f.bytes);
  decInfo finfo = zeroed_info();
  ASSERT_EQ(parseDNGImage(tmp.path.c_str(), &finfo), 1);
  // The blocks are compared as raw bytes, so a field the file path fills differently is caught
  // even though no check names it. This relies on both blocks starting zeroed.
  EXPECT_EQ(std::memcmp(&info, &finfo, sizeof info), 0);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    // Each decode gets its own zeroed block with only the output size set, so nothing carries over
    // from the buffer round to the file round.
    decInfo d = zeroed_info();
    d.width = kCropW;
    d.height = kCropH;
    // The fill value makes pixels the decode never wrote show up as differences instead of passing
    // as zeros.
    std::vector<uint8_t> px(want.size(), 0xEE);
    const int r = from_file ? decodeDNGImage(tmp.path.c_str(), px.data(), &d)
                            : decodeDNGImageBuffer(chars(f.bytes), size_of(f.bytes), px.data(), &d);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(zv::test::first_difference(px, want, 4, kCropW), "");
  }
}

TEST(DngEntryPoints, FailedDecodesReportTheirCodes) {
  // A lossless-JPEG main image with plain data is damaged: the error code,
  // the cancel flag set and the output zeroed.
  auto f = picture_dng(jpeg_options());
  decInfo info = zeroed_info();
  info.width = kCropW;
  info.height = kCropH;
  // Prefilled with a non-zero value, so the zeros checked below must have been written by the
  // failing call.
  std::vector<uint8_t> px(kCropW * kCropH * 4, 0xEE);
  EXPECT_EQ(decodeDNGImageBuffer(chars(f.bytes), size_of(f.bytes), px.data(), &info), kDngErrBadFormat);
  EXPECT_EQ(info.cancelFlag, 1);
  for (uint8_t b : px) ASSERT_EQ(b, 0);
  // A cancelled decode is -1.
  auto g = picture_dng();
  decInfo c = zeroed_info();
  c.width = kCropW;
  c.height = kCropH;
  // The flag is set before the call, which makes the cancel certain without a second thread.
  c.cancelFlag = 1;
  EXPECT_EQ(decodeDNGImageBuffer(chars(g.bytes), size_of(g.bytes), px.data(), &c), -1);
  // Null outputs are refused before anything is decoded.
  EXPECT_EQ(decodeDNGImageBuffer(chars(g.bytes), size_of(g.bytes), nullptr, &c), kDngErrUnknown);
}

// Describes the half-open region [t, b) by [l, r) at one output pixel per crop pixel. For t, l, b,
// r = 5, 7, 15, 20 that is 13 wide and 10 high. The handle is only copied, so the block does not
// own the decoder.
decInfo region_block(void* handle, int t, int l, int b, int r) {
  decInfo info = zeroed_info();
  info.handle = handle;
  info.width = r - l;
  info.height = b - t;
  info.rd_t = t, info.rd_b = b, info.rd_l = l, info.rd_r = r;
  return info;
}

TEST(DngEntryPoints, RegionHandleLivesUntilReleasedAndCancelSticks) {
  auto f = picture_dng();
  TempFile tmp(f.bytes);
  // This block owns the kept decoder for the whole test; the blocks used for single decodes borrow
  // its handle.
  decInfo keep = zeroed_info();
  ASSERT_EQ(parseDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), &keep), 1);
  ASSERT_NE(keep.handle, nullptr);
  EXPECT_EQ(keep.cropSizeWidth, kCropW);

  struct Box {
    int t, l, b, r;
  };
  // The boxes lie inside the crop, cover it exactly, and hang over its top and left edges. The
  // last one asks for 14 by 10 pixels, of which rows 0 to 5 and columns 0 to 7 are inside the
  // picture.
  for (const Box& box : {Box{5, 7, 15, 20}, Box{0, 0, kCropH, kCropW}, Box{-4, -6, 6, 8}}) {
    SCOPED_TRACE(::testing::Message() << box.t << "," << box.l << "," << box.b << "," << box.r);
    const std::vector<uint8_t> want = pipeline_region(f, box.t, box.l, box.b, box.r);
    for (bool from_file : {false, true}) {
      decInfo info = region_block(keep.handle, box.t, box.l, box.b, box.r);
      std::vector<uint8_t> px(want.size(), 0xEE);
      // Each region decode is given the source again, and either kind serves: a handle parsed from
      // a buffer also decodes from a file with the same bytes.
      const int r = from_file ? decodeDNGImageFile_for_RD(tmp.path.c_str(), px.data(), &info)
                              : decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), px.data(), &info);
      ASSERT_EQ(r, 1) << (from_file ? "file" : "buffer");
      // The row length passed for the comparison is the box width, not the crop width, because the
      // output holds only the region.
      ASSERT_EQ(zv::test::first_difference(px, want, 4, box.r - box.l), "");
    }
  }
  // An empty rectangle decodes nothing and says so.
  decInfo empty = region_block(keep.handle, 500, 500, 520, 530);
  // Rows from 500 and columns from 500 lie wholly beyond the 24 by 30 crop. The buffer still has
  // the full size asked for, 20 * 30 * 4 = 2400 bytes.
  std::vector<uint8_t> px(20 * 30 * 4, 0xEE);
  EXPECT_EQ(decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), px.data(), &empty), -1);

  // After a cancel every region decode stops with a zeroed output.
  EXPECT_EQ(cancelDecoding_for_RD(&keep), 1);
  // The second round shows that a stopped decode does not use up the cancel.
  for (int i = 0; i < 2; ++i) {
    // This new block has its own cancel flag at zero, so the stop can only come from the kept
    // decoder behind the handle.
    decInfo info = region_block(keep.handle, 5, 7, 15, 20);
    std::vector<uint8_t> out(10 * 13 * 4, 0xEE);
    EXPECT_EQ(decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), out.data(), &info), -1);
    for (uint8_t b : out) ASSERT_EQ(b, 0);
  }

  // Release clears the handle; the stale address is then ignored everywhere.
  void* stale = keep.handle;
  EXPECT_EQ(finalizeHandle(&keep), 0);
  EXPECT_EQ(keep.handle, nullptr);
  // The block carries the address of a decoder that is already released, so each call below must
  // recognise it without reading through it. Releasing it again must also return 0 rather than
  // free twice.
  decInfo old = region_block(stale, 5, 7, 15, 20);
  std::vector<uint8_t> out(10 * 13 * 4);
  EXPECT_EQ(decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), out.data(), &old), kDngErrUnknown);
  EXPECT_EQ(cancelDecoding_for_RD(&old), 0);
  EXPECT_EQ(finalizeHandle(&old), 0);
  EXPECT_EQ(ZDNG_recycle(static_cast<ZvDngDecoder*>(stale)), 0);
  // A block whose handle is a parameter block, not a decoder, is ignored too.
  decInfo foreign = zeroed_info();
  // Unlike the stale address this one is readable memory, so the check has to reject unknown
  // addresses in general and not only released ones.
  foreign.handle = &keep;
  EXPECT_EQ(cancelDecoding_for_RD(&foreign), 0);
  EXPECT_EQ(finalizeHandle(&foreign), 0);
  decInfo zero = zeroed_info();
  EXPECT_EQ(finalizeHandle(&zero), 0);
  EXPECT_EQ(finalizeHandle(nullptr), 0);

  // ZDNG_recycle releases a live kept decoder.
  decInfo again = zeroed_info();
  ASSERT_EQ(parseDNGImageFile_for_RD(tmp.path.c_str(), &again), 1);
  // The handle is passed by value, so the block keeps the old address. The cancel below returning
  // 0 shows that the decoder is no longer known.
  EXPECT_EQ(ZDNG_recycle(static_cast<ZvDngDecoder*>(again.handle)), 0);
  EXPECT_EQ(cancelDecoding_for_RD(&again), 0);
}

TEST(DngEntryPoints, RegionParseRefusals) {
  std::vector<uint8_t> junk(64, 0x11);
  auto warp = picture_dng(warp_options());
  struct Case {
    const char* name;
    // The table points at the vectors above, which therefore have to outlive it.
    std::vector<uint8_t>* bytes;
    int want;
  };
  const Case cases[] = {
      {"not a TIFF", &junk, -8},
      {"warp opcode in list 3", &warp.bytes, kDngErrWarpInRegion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decInfo info = zeroed_info();
    EXPECT_EQ(parseDNGImageBuffer_for_RD(chars(*c.bytes), size_of(*c.bytes), &info), c.want);
    // A refused parse leaves the handle null, so the caller has nothing to release.
    EXPECT_EQ(info.handle, nullptr);
  }
  decInfo info = zeroed_info();
  // An unopenable file gives the same -8 as bytes that are not a TIFF, while parseDNGImage reports
  // kDngErrBadFormat for the same path.
  EXPECT_EQ(parseDNGImageFile_for_RD("/nonexistent/zv.dng", &info), -8);
  EXPECT_EQ(info.handle, nullptr);
}

TEST(DngEntryPoints, RegionDecodeOfAVanishedFileLogsAndFails) {
  auto f = picture_dng();
  decInfo keep = zeroed_info();
  ASSERT_EQ(parseDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), &keep), 1);
  decInfo info = region_block(keep.handle, 0, 0, 4, 4);
  std::vector<uint8_t> px(4 * 4 * 4, 0xEE);
  int r = 0;
  // The handle is valid, so the only thing that can fail here is opening the source.
  const auto out = run_dng([&] { r = decodeDNGImageFile_for_RD("/nonexistent/zv.dng", px.data(), &info); });
  EXPECT_EQ(r, -6);
  // The text is matched whole, including the space and line break at its end.
  EXPECT_TRUE(has_line(out, 6, "ZORVIDNG_N", "zorviDngDecoder == NULL, Path : /nonexistent/zv.dng \n"))
      << zv::test::texts(out.lines);
  // The caller still has to release the handle after a failed decode.
  EXPECT_EQ(finalizeHandle(&keep), 0);
}

TEST(DngEntryPoints, CancelFromAnotherThreadStopsLaterRegionDecodes) {
  auto f = picture_dng();
  decInfo keep = zeroed_info();
  ASSERT_EQ(parseDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), &keep), 1);
  std::atomic<bool> started{false};
  // The thread spins until the first decode is about to start, so the cancel can land before,
  // during or between the decodes below.
  std::thread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    EXPECT_EQ(cancelDecoding_for_RD(&keep), 1);
  });
  int last = 1;
  for (int i = 0; i < 3; ++i) {
    decInfo info = region_block(keep.handle, 0, 0, kCropH, kCropW);
    std::vector<uint8_t> px(kCropW * kCropH * 4);
    started.store(true);
    last = decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), px.data(), &info);
    // The timing is open, so each decode may finish or be stopped, but any other code would mean
    // that the cancel broke it.
    EXPECT_TRUE(last == 1 || last == -1) << last;
  }
  // Joining makes the cancel certain to have happened, so the next decode has one possible result.
  // It also keeps the release below from running while the other thread still uses the handle.
  canceller.join();
  decInfo info = region_block(keep.handle, 0, 0, kCropH, kCropW);
  std::vector<uint8_t> px(kCropW * kCropH * 4);
  EXPECT_EQ(decodeDNGImageBuffer_for_RD(chars(f.bytes), size_of(f.bytes), px.data(), &info), -1);
  EXPECT_EQ(finalizeHandle(&keep), 0);
}

TEST(DngEntryPoints, PreviewSizeWithoutPreviewAndUnopenableFiles) {
  auto f = picture_dng();
  // Non-zero starting values show that a failing call writes zeros rather than leaving the outputs
  // alone; they are set again before each call.
  unsigned w = 9, h = 9;
  EXPECT_EQ(parseDNGPreviewImageBuffer(chars(f.bytes), size_of(f.bytes), &w, &h), -1);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  w = h = 9;
  EXPECT_EQ(parseDNGPreviewImageBuffer2(chars(f.bytes), size_of(f.bytes), &w, &h), -1);
  EXPECT_EQ(w + h, 0u);
  w = h = 9;
  EXPECT_EQ(parseDNGPreviewImageBuffer_FileName("/nonexistent/zv.dng", &w, &h), kDngErrUnknown);
  EXPECT_EQ(w + h, 0u);
  std::vector<uint8_t> px(4 * 4 * 4);
  EXPECT_EQ(decodeDNGPreviewImageBuffer_FileName("/nonexistent/zv.dng", px.data(), 4, 4), kDngErrUnknown);
  EXPECT_EQ(decodeDNGPreviewImageBuffer2(chars(f.bytes), size_of(f.bytes), nullptr, 4, 4), kDngErrUnknown);
  // Without a preview the raw image is rendered at the asked size, like the
  // decoder's own preview decode.
  DecoderOver d(f);
  std::vector<uint8_t> want(px.size());
  // The returned value is not used; the comparison of the pixels below decides.
  d->decodePreviewImage(want.data(), 4, 4);
  EXPECT_EQ(decodeDNGPreviewImageBuffer(chars(f.bytes), size_of(f.bytes), px.data(), 4, 4), 1);
  EXPECT_EQ(px, want);
}

TEST(DngEntryPoints, XmpOffsetAndLengthAndMetadataRecords) {
  const std::string packet = "<x:xmpmeta>zv</x:xmpmeta>";
  uint32_t offset = 0;
  // The builder reports where it placed the packet, which gives the expected offset without
  // searching the bytes.
  auto with = picture_dng(xmp_options(packet), &offset);
  auto without = picture_dng();
  CPZorviDngExif exif;
  std::memset(&exif, 0, sizeof exif);
  // Starting at -1 separates a reported position from an untouched output; the later call without
  // XMP must bring both values to 0.
  long long xo = -1;
  int xl = -1;
  EXPECT_EQ(parseXMPBuffer(chars(with.bytes), size_of(with.bytes), &xo, &xl, &exif), 1);
  EXPECT_EQ(xo, offset);
  EXPECT_EQ(xl, static_cast<int>(packet.size()));
  EXPECT_EQ(parseXMPBuffer(chars(without.bytes), size_of(without.bytes), &xo, &xl, &exif), 0);
  EXPECT_EQ(xo, 0);
  EXPECT_EQ(xl, 0);

  // The metadata calls agree with the decoder's own operations.
  CPZorviDngMetadata meta, want_meta;
  CPZorviDngExif a, b, wa, wb;
  for (auto* p : {&a, &b, &wa, &wb}) std::memset(p, 0, sizeof *p);
  // The records hold pointers that are freed at the end, so they must start null: free accepts
  // null when a picture has no maker note or IPTC block.
  std::memset(&meta, 0, sizeof meta);
  std::memset(&want_meta, 0, sizeof want_meta);
  DecoderOver d(without);
  const bool want = d->parseMetadata(&want_meta, &wa, &wb);
  EXPECT_EQ(parseMetadata(chars(without.bytes), size_of(without.bytes), &meta, &a, &b), want ? 1 : 0);
  // Single fields are compared because the records hold pointers to separate blocks, which would
  // differ in a comparison of whole records.
  EXPECT_EQ(meta.ImageWidth, want_meta.ImageWidth);
  EXPECT_EQ(meta.ImageHeight, want_meta.ImageHeight);
  EXPECT_EQ(meta.CropWidth, want_meta.CropWidth);
  // The blocks belong to the caller and are released with free, for the entry point's record as
  // well as the decoder's.
  for (auto* m : {&meta, &want_meta}) {
    free(m->MakerNote);
    free(m->IPTCBlock);
  }
  std::vector<uint8_t> junk(64, 0x11);
  EXPECT_EQ(parseExifInfo(chars(junk), size_of(junk), &a), 0);
}

}  // namespace
