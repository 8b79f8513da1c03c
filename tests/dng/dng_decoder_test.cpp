// The decoder object: its sources, its starting values, destruction in
// every partly built state (run under ASan with leak checking, also with
// each allocation failing in turn), the region image loan, the kept-decoder
// release and the derived original sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "frame/os_wrappers.h"
#include "tests/common/dng_builder.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;

// A temporary file holding `bytes`, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    // A set and non-empty TMPDIR wins, otherwise /tmp is used. The six X characters must end the
    // pattern, because mkstemp replaces exactly those.
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zv_dng_XXXXXX";
    // mkstemp writes the final name into its argument, so the pattern is copied to a mutable
    // buffer that carries its own terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
      // A short write empties the name, so path() becomes "" and later opens fail instead of
      // reading a truncated picture.
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) name[0] = 0;
      close(fd);
    }
    path_ = name.data();
  }
  // The tests declare the file before the decoders that read it, so it is unlinked only after they
  // are destroyed.
  ~TempFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Builds the smallest input these tests need: one directory with NewSubfileType 0, a width of 16,
// a height of 8 and DNGVersion 1.4.0.0. There is no pixel data, so it serves construction and
// destruction but not a decode.
std::vector<uint8_t> small_dng() {
  zv::test::TiffBuilder b;
  b.ifd0().longs(254, {0}).shorts(256, {16}).shorts(257, {8}).bytes(50706, {1, 4, 0, 0});
  return b.build().bytes;
}

TEST(DngDecoder, StartingValues) {
  std::vector<uint8_t> bytes = small_dng();
  ZorviDngDecoder d(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  ASSERT_TRUE(static_cast<bool>(d.stream));
  EXPECT_TRUE(d.stream->mIsValid);
  EXPECT_EQ(d.stream->mBufferSize, static_cast<int32_t>(bytes.size()));
  // The stream starts at the byte-order mark "II". Both bytes are 0x49, so the value is the same
  // whichever byte order the stream assumes at this point.
  EXPECT_EQ(d.stream->get_ZMUINT16(), 0x4949);
  EXPECT_EQ(d.fileName, "");
  EXPECT_EQ(d.mainIndex, -1);
  EXPECT_EQ(d.maskIndex, -1);
  EXPECT_EQ(d.cropFactor, 1.0);
  EXPECT_EQ(d.cancelFlag.load(), 0);
  EXPECT_EQ(d.decInfo, nullptr);
  EXPECT_EQ(d.rawToFullScaleH, 1.0);
  EXPECT_EQ(d.stage3Gain, 1.0);
  EXPECT_EQ(d.regionRawImage, nullptr);
  EXPECT_FALSE(static_cast<bool>(d.stage1Image));
  EXPECT_FALSE(static_cast<bool>(d.opcodeList1));
  // The negative starts without values, unlike the shared record's defaults.
  EXPECT_EQ(d.baselineNoise.d, 0u);
  EXPECT_EQ(d.shared.baselineNoise.d, 1u);
  // A denominator of 0 marks a rational without a value. The crop origin and the scales start
  // usable with denominator or numerator 1, while the crop size starts missing until something
  // supplies it.
  EXPECT_EQ(d.defaultCropOriginH.d, 1u);
  EXPECT_EQ(d.defaultScaleV.n, 1u);
  EXPECT_EQ(d.defaultCropSizeH.d, 0u);
  EXPECT_TRUE(d.regionArea.isEmpty());
  EXPECT_TRUE(static_cast<bool>(d.metadata.Exif));

  ZorviDngDecoder none;
  EXPECT_FALSE(static_cast<bool>(none.stream));
  // The cast selects the void* constructor, which does not treat its argument as a source: the
  // stream stays empty, as in the default-constructed decoder.
  ZorviDngDecoder ignored(static_cast<void*>(&none));
  EXPECT_FALSE(static_cast<bool>(ignored.stream));

  // The parameter block is a plain record the callers zero whole.
  static_assert(std::is_standard_layout<decInfo>::value, "decInfo is a plain record");
  // Trivial copyability is what makes the memset below legal; a member with its own constructor or
  // a virtual function in decInfo would stop the build here.
  static_assert(std::is_trivially_copyable<decInfo>::value, "decInfo is a plain record");
  decInfo info;
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(info.UserBlackLevel[7][7][3], 0.0);
}

TEST(DngDecoder, FileSources) {
  const std::vector<uint8_t> bytes = small_dng();
  TempFile file(bytes);
  ZorviDngDecoder d(file.path());
  EXPECT_EQ(d.fileName, file.path());
  ASSERT_TRUE(static_cast<bool>(d.stream));
  EXPECT_TRUE(d.stream->mIsValid);
  EXPECT_EQ(d.stream->mLength, static_cast<int32_t>(bytes.size()));
  // Reading from the file gives the same first two bytes as reading the same picture from memory
  // in StartingValues.
  EXPECT_EQ(d.stream->get_ZMUINT16(), 0x4949);

  // A path that cannot be opened: the stream is there but invalid, and the
  // first read of a parse fails with the overrun error.
  const std::string missing = std::string(file.path()) + ".missing";
  ZorviDngDecoder gone(missing.c_str());
  ASSERT_TRUE(static_cast<bool>(gone.stream));
  EXPECT_FALSE(gone.stream->mIsValid);
  // run_dng catches the thrown error and collects the log lines, so both the code and the two
  // messages can be checked afterwards.
  const auto out = run_dng([&] { gone.stream->get_ZMUINT16(); });
  EXPECT_EQ(out.code, kDngErrBadFormat);
  ASSERT_EQ(out.lines.size(), 2u) << zv::test::texts(out.lines);
  // The numbers are those of the failed read: 2 bytes wanted at position 0 of a buffer holding 0
  // bytes.
  EXPECT_EQ(out.lines[0].text, "size : 2 mPosition : 0 mBufferSize 0");
  EXPECT_NE(out.lines[1].text.find("Stream Buffer Overflow Error"), std::string::npos);

  // Switching the file replaces the stream.
  gone.setFileName(file.path());
  EXPECT_TRUE(gone.stream->mIsValid);
  // setInputStream also takes a path and, like setFileName, leaves that path in fileName, even
  // when the file cannot be opened.
  gone.setInputStream(missing.c_str());
  EXPECT_FALSE(gone.stream->mIsValid);
  EXPECT_EQ(gone.fileName, missing);
  // A bare nullptr would not say which pointer constructor is meant. Through the path constructor
  // a null still creates a stream object, only an invalid one, whereas the default constructor
  // creates none.
  ZorviDngDecoder null(static_cast<const char*>(nullptr));
  EXPECT_FALSE(null.stream->mIsValid);
}

// Steps that fill a decoder the way parsing, negative building and the
// pipeline will; every prefix of them is destroyed.
std::vector<std::function<void(ZorviDngDecoder&)>> build_steps() {
  // The steps capture nothing and touch only the decoder passed in, so one list can be replayed on
  // many decoders. A new owning member of the decoder needs a step here, or its release is not
  // exercised.
  return {
      [](ZorviDngDecoder& d) {
        for (int i = 0; i < 3; ++i) d.ifds.emplace_back().make();
        // A hundred characters exceed the space a std::string keeps inside itself, so the entry
        // owns a heap block that a missed destructor would leak.
        d.ifds[1]->previewInfo.applicationName = std::string(100, 'x');
      },
      [](ZorviDngDecoder& d) {
        d.chainedIfds.emplace_back().make();
        d.chainedSubIfds.emplace_back();
        d.chainedSubIfds.back().emplace_back();  // an empty entry
        d.chainedSubIfds.back().emplace_back().make();
      },
      [](ZorviDngDecoder& d) {
        d.shared.extraCameraProfiles.emplace_back();
        d.shared.noiseProfileScale.push_back(1.0);
        d.noiseProfileOffset.push_back(2.0);
        d.exif.Make = std::string(300, 'm');
      },
      [](ZorviDngDecoder& d) {
        d.originalRawFileData.allocate(100);
        d.hasOriginalRawFileData = true;
        d.privateData.allocate(10);
      },
      [](ZorviDngDecoder& d) {
        // The buffer and its stream end with this step while the decoder lives on, so a maker note
        // or IPTC block still pointing into them would dangle when the decoder is destroyed.
        std::vector<uint8_t> bytes(32, 1);
        ZorviDngStream s(reinterpret_cast<char*>(bytes.data()), 32);
        d.metadata.setMakerNote(s, 0, 16);
        d.metadata.setIPTC(s, 16, 16);
        d.metadata.OriginalExif.make();
      },
      [](ZorviDngDecoder& d) { d.regionRawImage = dng_new<ZorviDngImage>(ZorviDngRect(0, 0, 8, 8), 1, 3u); },
      [](ZorviDngDecoder& d) { d.stage1Image.make(ZorviDngRect(0, 0, 8, 8), 1, 3u); },
      [](ZorviDngDecoder& d) { d.stage2Image.make(ZorviDngRect(0, 0, 8, 8), 1, 3u); },
      [](ZorviDngDecoder& d) {
        d.stage3Image.make(ZorviDngRect(0, 0, 8, 8), 3, 3u);
        d.finalImage.make(ZorviDngRect(0, 0, 8, 8), 3, 1u);
        d.transparencyMask.make(ZorviDngRect(0, 0, 8, 8), 1, 1u);
      },
  };
}

// There are no expectations: a crash or a sanitizer report is the failure. With 9 steps the loop
// runs for n = 0 to 9, and each n builds one decoder over memory and one over the file, 20 in all.
TEST(DngDecoder, DestroysEveryPartlyBuiltState) {
  std::vector<uint8_t> bytes = small_dng();
  TempFile file(bytes);
  const auto steps = build_steps();
  // The bound is inclusive so that the completely filled decoder is destroyed too; n = 0 covers a
  // decoder that was only constructed.
  for (size_t n = 0; n <= steps.size(); ++n) {
    SCOPED_TRACE(n);
    {
      // The inner block ends the decoder's life inside this round, so a failure in its destructor
      // is reported with the right n.
      ZorviDngDecoder d(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
      for (size_t i = 0; i < n; ++i) steps[i](d);
    }
    {
      ZorviDngDecoder d(file.path());
      for (size_t i = 0; i < n; ++i) steps[i](d);
    }
  }
}

// Each allocation of construction and filling fails in turn: the failure
// surfaces as std::bad_alloc and everything made before it is released
// (the leak checker of the sanitizer build sees any that is not).
TEST(DngDecoder, SurvivesEachAllocationFailing) {
  std::vector<uint8_t> bytes = small_dng();
  TempFile file(bytes);
  const auto steps = build_steps();
  int failures = 0;
  // n picks the allocation that fails. The limit only stops the loop if allocations never run out;
  // the normal end is the break below.
  for (int32_t n = 1; n < 200; ++n) {
    bool threw = false;
    // The failure is armed before the constructor runs, so allocations made during construction
    // are counted as well as those of the steps.
    zv::frame::os_fail_malloc_at(n);
    try {
      // The decoder lives inside the try block, so unwinding has destroyed it by the time the
      // handler runs.
      ZorviDngDecoder d(file.path());
      for (const auto& step : steps) step(d);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Disarmed before anything else allocates, otherwise a later round or the test framework
    // itself could hit the failure.
    zv::frame::os_fail_malloc_at(0);
    // A round without an exception means n is past the last allocation, so each earlier one has
    // already failed once.
    if (!threw) break;
    ++failures;
  }
  // More than 10 failures show that the hook really reaches the decoder's allocations. Exactly 199
  // would mean that the limit ended the loop before any round got through.
  EXPECT_GT(failures, 10);
  EXPECT_LT(failures, 199);
}

TEST(DngDecoder, KeptDecoderAndRegionLoan) {
  std::vector<uint8_t> bytes = small_dng();
  ZorviDngDecoder kept(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  kept.regionRawImage = dng_new<ZorviDngImage>(ZorviDngRect(0, 0, 4, 4), 1, 3u);
  kept.stage1Image.make(ZorviDngRect(0, 0, 4, 4), 1, 3u);
  kept.finalImage.make(ZorviDngRect(0, 0, 4, 4), 3, 1u);
  kept.ifds.emplace_back().make();
  // Drops the stream and the stage and final images but keeps the region image and the parsed
  // directories, as the checks below show.
  kept.finalizeRegionHandle();
  EXPECT_FALSE(static_cast<bool>(kept.stream));
  EXPECT_FALSE(static_cast<bool>(kept.stage1Image));
  EXPECT_FALSE(static_cast<bool>(kept.finalImage));
  ASSERT_NE(kept.regionRawImage, nullptr);
  EXPECT_EQ(kept.ifds.size(), 1u);

  // A temporary decoder borrows the cached image and gives it back on every
  // exit; only the kept decoder frees it (ASan reports a double free
  // otherwise).
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    const auto out = run_dng([&] {
      ZorviDngDecoder temporary(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
      // The loan must be declared after the temporary decoder: locals are destroyed in reverse
      // order, so the borrowed pointer is taken back before the temporary's destructor could free
      // the image.
      DngRegionImageLoan loan(kept, temporary);
      EXPECT_EQ(temporary.regionRawImage, kept.regionRawImage);
      // Throwing while the loan is active covers the unwinding exit; the other round covers the
      // normal end of the scope.
      if (fail) Throw_dng_error(kDngErrBadFormat, nullptr, "region decode");
    });
    EXPECT_EQ(out.threw, fail);
  }
  // Reading the bounds after both rounds touches the image itself, so ASan would report it if
  // either temporary had freed it.
  EXPECT_EQ(kept.regionRawImage->bounds, ZorviDngRect(0, 0, 4, 4));
}

TEST(DngDecoder, DefaultOriginalSizes) {
  struct Case {
    const char* name;
    std::function<void(ZorviDngDecoder&)> set;
    // Points are written vertical first, while the crop rationals that follow are horizontal
    // first. {3000, 4000} with {4000, 1} and {3000, 1} therefore describes one picture 4000 wide
    // and 3000 high.
    ZorviDngPoint finalSize, bestSize;
    ZorviDngUrational cropH, cropV;
  };
  // A final size is the crop side times its scale: 4000 * 2 = 8000 across, or 3000 * 3/2 = 4500
  // down. The best-quality scale multiplies both sides, giving 6000 by 8000, and without it the
  // best size stays as it was.
  const Case cases[] = {
      {"from the crop", [](ZorviDngDecoder&) {}, {3000, 4000}, {0, 0}, {4000, 1}, {3000, 1}},
      {"a horizontal scale of 2", [](ZorviDngDecoder& d) { d.defaultScaleH = ZorviDngUrational(2, 1); },
       {3000, 8000}, {0, 0}, {4000, 1}, {3000, 1}},
      {"a vertical scale of 3/2", [](ZorviDngDecoder& d) { d.defaultScaleV = ZorviDngUrational(3, 2); },
       {4500, 4000}, {0, 0}, {4000, 1}, {3000, 1}},
      {"a best-quality scale of 2", [](ZorviDngDecoder& d) { d.bestQualityScale = ZorviDngUrational(2, 1); },
       {3000, 4000}, {6000, 8000}, {4000, 1}, {3000, 1}},
      {"a missing or zero scale counts as 1",
       [](ZorviDngDecoder& d) {
         // 0/0 has no value and 0/5 is a real zero; both must act as 1, or the sizes would become
         // undefined or empty.
         d.defaultScaleH = ZorviDngUrational(0, 0);
         d.defaultScaleV = ZorviDngUrational(0, 5);
       },
       {3000, 4000}, {0, 0}, {4000, 1}, {3000, 1}},
      {"given sizes stay; one missing crop side replaces both",
       [](ZorviDngDecoder& d) {
         d.originalDefaultFinalSize = ZorviDngPoint(10, 20);
         d.originalBestQualityFinalSize = ZorviDngPoint(0, 7);
         // Only the horizontal side is given, so the pair counts as incomplete and 5/1 gives way
         // to 4000/1 along with the vertical side.
         d.originalDefaultCropSizeH = ZorviDngUrational(5, 1);
       },
       {10, 20}, {0, 7}, {4000, 1}, {3000, 1}},
      {"a given crop stays",
       [](ZorviDngDecoder& d) {
         d.originalDefaultCropSizeH = ZorviDngUrational(5, 1);
         d.originalDefaultCropSizeV = ZorviDngUrational(6, 1);
       },
       {3000, 4000}, {0, 0}, {5, 1}, {6, 1}},
      {"sizes past 2^31 are limited",
       [](ZorviDngDecoder& d) {
         // 4000000000 * 3 = 12000000000 does not fit a 32-bit signed size and is cut to INT32_MAX.
         // The crop side is an unsigned rational and keeps its full value.
         d.defaultCropSizeH = ZorviDngUrational(4000000000u, 1);
         d.defaultScaleH = ZorviDngUrational(3, 1);
       },
       {3000, INT32_MAX}, {0, 0}, {4000000000u, 1}, {3000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngDecoder d;
    // The common crop is set before the case runs, so that a case can override it, as the last one
    // does.
    d.defaultCropSizeH = ZorviDngUrational(4000, 1);
    d.defaultCropSizeV = ZorviDngUrational(3000, 1);
    c.set(d);
    d.setDefaultOriginalSizes();
    EXPECT_EQ(d.originalDefaultFinalSize.v, c.finalSize.v);
    EXPECT_EQ(d.originalDefaultFinalSize.h, c.finalSize.h);
    EXPECT_EQ(d.originalBestQualityFinalSize.v, c.bestSize.v);
    EXPECT_EQ(d.originalBestQualityFinalSize.h, c.bestSize.h);
    // Numerator and denominator are compared separately, so an equal ratio in other terms, such as
    // 8000/2 for 4000/1, would fail.
    EXPECT_EQ(d.originalDefaultCropSizeH.n, c.cropH.n);
    EXPECT_EQ(d.originalDefaultCropSizeH.d, c.cropH.d);
    EXPECT_EQ(d.originalDefaultCropSizeV.n, c.cropV.n);
    EXPECT_EQ(d.originalDefaultCropSizeV.d, c.cropV.d);
  }
}

}  // namespace
