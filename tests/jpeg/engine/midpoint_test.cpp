// Midpoints: a whole decode records them at the boundaries of its capture
// pass; a band clone of a fresh record resumes from each and writes exactly
// the rows below it, equal to the whole decode's; the record keeps its fixed
// byte layout; forged or stale midpoints are refused, never followed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Kind;
using MidBytes = std::vector<uint8_t>;

constexpr uint32_t kRgba = 7;
constexpr uint8_t kFill = 0x5C;

struct Whole {
  std::vector<uint8_t> pixels;
  std::vector<MidBytes> midpoints;  // the list entries, in order (empty: none)
  int32_t capture_state = 0;
  int32_t list_index = 0;
};

// A whole decode at w x h with a capture pass of `parts` midpoints.
Whole decode_with_capture(Kind kind, const Bytes& jpeg, uint32_t w, uint32_t h, int32_t parts) {
  zv::test::Input input(kind, jpeg, kRgba, 0);
  DecInfo* dec = input.dec();
  dec->midpoints.count = parts;
  Whole whole;
  whole.pixels.assign(size_t{w} * h * 4, kFill);
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(dec, whole.pixels.data(), w, h), 1);
  for (int32_t i = 0; i < parts && i < kDecMidpointSlots; ++i) {
    const KIVOJ_MidPoint* m = dec->midpoints.slots[i];
    whole.midpoints.push_back(m == nullptr ? MidBytes{}
                                           : MidBytes(m->bytes, m->bytes + sizeof(m->bytes)));
  }
  whole.capture_state = dec->midpoints.capture_state;
  whole.list_index = dec->midpoints.index;
  return whole;
}

KIVOJ_MidPoint* to_record(const MidBytes& bytes) {
  auto* m = static_cast<KIVOJ_MidPoint*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_MidPoint)));
  std::memcpy(m->bytes, bytes.data(), sizeof(m->bytes));
  return m;
}

// A band clone of a fresh record over `jpeg` resuming from `mid` at output
// row `y` of a whole w x h canvas. The canvas starts filled with kFill.
struct Resumed {
  int32_t result = 0;
  std::vector<uint8_t> pixels;
};
Resumed resume(Kind kind, const Bytes& jpeg, const MidBytes& mid, uint32_t w, uint32_t h,
               uint32_t y, int32_t sample) {
  zv::test::Input input(kind, jpeg, kRgba, 0);
  Resumed r;
  r.pixels.assign(size_t{w} * h * 4, kFill);
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(input.dec(), 0, static_cast<int32_t>(y),
                                                static_cast<int32_t>(w),
                                                static_cast<int32_t>(h - y), sample);
  if (clone == nullptr) return r;
  clone->midpoints.pending = to_record(mid);
  clone->band_pending = 1;
  r.result = ZORVIKIVO_DecodeJPEG(clone, r.pixels.data(), w, h);
  ZORVIKIVO_DestroyDecInfo(clone);
  return r;
}

struct Sampling {
  const char* name;
  std::vector<std::pair<int, int>> factors;
  int max_v;
  zv::test::JpegColor color = zv::test::JpegColor::kYCbCr;
};

// Every capture boundary of pass lengths 1 to 5, over memory and path
// inputs, at 1/1 to 1/8, with and without restart markers, for the YCbCr
// samplings and gray: the rows from
// the resume row on equal the whole decode's, the rows above stay untouched.
TEST(Midpoint, ResumedBandEqualsTheWholeDecodeBelowIt) {
  const Sampling samplings[] = {
      {"420", {{2, 2}, {1, 1}, {1, 1}}, 2},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, 1},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, 1},
      {"gray", {{1, 1}}, 1, zv::test::JpegColor::kGray},
  };
  constexpr uint32_t kW = 176, kH = 160;
  for (const Sampling& s : samplings) {
    for (int restart : {0, 7}) {
      zv::test::EncodeSpec spec;
      spec.width = kW;
      spec.height = kH;
      spec.sampling = s.factors;
      spec.color = s.color;
      spec.restart_interval = restart;
      const Bytes jpeg = zv::test::encode_jpeg(spec);
      for (int32_t denom : {1, 2, 4, 8}) {
        const uint32_t w = kW / denom, h = kH / denom;
        for (Kind kind : {Kind::kMemory, Kind::kPath}) {
          for (int32_t parts = 1; parts <= kDecMidpointSlots; ++parts) {
            const Whole whole = decode_with_capture(kind, jpeg, w, h, parts);
            EXPECT_EQ(whole.capture_state, kMidpointAllCaptured);
            EXPECT_EQ(whole.list_index, parts);
            for (size_t i = 0; i < whole.midpoints.size(); ++i) {
              SCOPED_TRACE(std::string(s.name) + " restart " + std::to_string(restart) + " 1/" +
                           std::to_string(denom) + " " + zv::test::kind_name(kind) + " parts " +
                           std::to_string(parts) + " boundary " + std::to_string(i));
              const MidBytes& mid = whole.midpoints[i];
              ASSERT_EQ(mid.size(), zv::jpeg::kMidPointBytes);  // every boundary is kept
              const KIVOJ_MidPoint* m = reinterpret_cast<const KIVOJ_MidPoint*>(mid.data());
              uint32_t y = zv::jpeg::midpoint_u32(m, zv::jpeg::kMidOutputRow);
              if (denom == 1) y += static_cast<uint32_t>(s.max_v);
              ASSERT_LT(y, h);
              const Resumed r = resume(kind, jpeg, mid, w, h, y, denom);
              ASSERT_EQ(r.result, 1);
              const size_t split = size_t{y} * w * 4;
              const std::vector<uint8_t> got_below(r.pixels.begin() + split, r.pixels.end());
              const std::vector<uint8_t> want_below(whole.pixels.begin() + split,
                                                    whole.pixels.end());
              ASSERT_EQ(got_below, want_below)
                  << "rows from " << y << ": "
                  << zv::test::first_difference(got_below, want_below, 4, w);
              for (size_t b = 0; b < split; ++b) ASSERT_EQ(r.pixels[b], kFill) << "byte " << b;
            }
          }
        }
      }
    }
  }
}

// The fixed layout: sizes, counters and reserved bytes at their offsets. A
// scan of 10 MCU rows with one part takes its midpoint at the start of iMCU
// row 6 (the first counter above 10 / 2); the pass then ends (state 2, index
// 1). A pass with no parts captures nothing and leaves the state at 1.
TEST(Midpoint, LayoutAndCaptureRule) {
  zv::test::EncodeSpec spec;
  spec.width = 40;
  spec.height = 160;  // 4:2:0: 10 iMCU rows of 16
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  const Whole one = decode_with_capture(Kind::kMemory, jpeg, 40, 160, 1);
  ASSERT_EQ(one.midpoints.size(), 1u);
  ASSERT_EQ(one.midpoints[0].size(), 68u);
  const auto* m = reinterpret_cast<const KIVOJ_MidPoint*>(one.midpoints[0].data());
  using namespace zv::jpeg;
  EXPECT_EQ(midpoint_u32(m, kMidInputSize), jpeg.size());
  EXPECT_EQ(midpoint_u16(m, kMidImageWidth), 40);
  EXPECT_EQ(midpoint_u16(m, kMidImageHeight), 160);
  EXPECT_EQ(midpoint_u32(m, kMidImcuRowCounter), 6u);
  EXPECT_EQ(midpoint_u32(m, kMidOutputImcuRow), 6u);
  EXPECT_EQ(midpoint_u32(m, kMidRowGroupImcu), 6u);
  EXPECT_EQ(midpoint_u32(m, kMidOutputRow), 6u * 16 - 2);  // the postponed row group
  const uint32_t position = midpoint_u32(m, kMidInputPosition);
  EXPECT_LE(midpoint_u16(m, kMidWindowFill), position);
  EXPECT_LE(position, jpeg.size());
  EXPECT_LE(midpoint_u32(m, kMidBitsLeft), 32u);
  for (size_t reserved : {20, 21, 22, 23, 29, 36, 37, 46, 47, 64, 65, 66, 67}) {
    EXPECT_EQ(one.midpoints[0][reserved], 0) << "byte " << reserved;
  }
  EXPECT_EQ(one.capture_state, kMidpointAllCaptured);
  EXPECT_EQ(one.list_index, 1);

  zv::test::Input none(Kind::kMemory, jpeg, kRgba, 0);
  std::vector<uint8_t> out(40 * 160 * 4);
  ASSERT_EQ(ZORVIKIVO_DecodeJPEG(none.dec(), out.data(), 40, 160), 1);
  EXPECT_EQ(none.dec()->midpoints.capture_state, kMidpointCapture);
  EXPECT_EQ(none.dec()->midpoints.index, 0);
  EXPECT_EQ(none.dec()->midpoints.pending, nullptr);
  for (KIVOJ_MidPoint* slot : none.dec()->midpoints.slots) EXPECT_EQ(slot, nullptr);

  // Part counts outside the five-entry list capture nothing.
  for (int32_t parts : {-1, 6, 1000}) {
    zv::test::Input bad(Kind::kMemory, jpeg, kRgba, 0);
    bad.dec()->midpoints.count = parts;
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(bad.dec(), out.data(), 40, 160), 1);
    EXPECT_EQ(bad.dec()->midpoints.index, 0);
    for (KIVOJ_MidPoint* slot : bad.dec()->midpoints.slots) EXPECT_EQ(slot, nullptr);
    bad.dec()->midpoints.count = 0;
  }
}

// Forged and stale midpoints fail the band's decode cleanly: positions
// outside the input, fills and bit counts out of range, another frame's or
// another file's midpoint, counters past the scan, and stream inputs, which
// cannot go back for the window's bytes.
TEST(Midpoint, ForgedOrStaleMidpointsAreRefused) {
  zv::test::EncodeSpec spec;
  spec.width = 64;
  spec.height = 96;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  const Whole whole = decode_with_capture(Kind::kMemory, jpeg, 64, 96, 1);
  ASSERT_EQ(whole.midpoints.size(), 1u);
  const MidBytes good = whole.midpoints[0];
  const auto* gm = reinterpret_cast<const KIVOJ_MidPoint*>(good.data());
  const uint32_t y = zv::jpeg::midpoint_u32(gm, zv::jpeg::kMidOutputRow) + 2;
  ASSERT_EQ(resume(Kind::kMemory, jpeg, good, 64, 96, y, 1).result, 1);

  auto with = [&](size_t offset, uint32_t value, int bytes) {
    MidBytes m = good;
    for (int b = 0; b < bytes; ++b) m[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    return m;
  };
  const uint32_t size = static_cast<uint32_t>(jpeg.size());
  using namespace zv::jpeg;
  struct Case {
    const char* name;
    MidBytes mid;
  };
  const Case cases[] = {
      {"larger input size", with(kMidInputSize, size + 4096, 4)},
      {"position past the input", with(kMidInputPosition, size + 1, 4)},
      {"position far past the input", with(kMidInputPosition, 0x7FFFFFF0u, 4)},
      {"fill above the position", with(kMidWindowFill, midpoint_u32(gm, kMidInputPosition) + 1, 2)},
      {"fill above a window", with(kMidWindowFill, 0xFFFF, 2)},
      {"33 bits", with(kMidBitsLeft, 33, 4)},
      {"negative bits", with(kMidBitsLeft, 0xFFFFFFFFu, 4)},
      {"another width", with(kMidImageWidth, 65, 2)},
      {"another height", with(kMidImageHeight, 95, 2)},
      {"counter past the scan", with(kMidImcuRowCounter, 6, 4)},
      {"output iMCU row past the scan", with(kMidOutputImcuRow, 1000, 4)},
      {"row group past the scan", with(kMidRowGroupImcu, 0xFFFFFFFFu, 4)},
      {"restart number 9", with(kMidNextRestart, 9, 2)},
      {"marker above a byte", with(kMidUnreadMarker, 0x1D9, 4)},
      {"all ones", MidBytes(68, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resumed r = resume(Kind::kMemory, jpeg, c.mid, 64, 96, y, 1);
    EXPECT_EQ(r.result, 0);
  }
  // Another file of the same size class: its midpoint does not fit here.
  zv::test::EncodeSpec other_spec = spec;
  other_spec.width = 80;
  const Bytes other = zv::test::encode_jpeg(other_spec);
  const Whole other_whole = decode_with_capture(Kind::kMemory, other, 80, 96, 1);
  ASSERT_EQ(other_whole.midpoints.size(), 1u);
  EXPECT_EQ(resume(Kind::kMemory, jpeg, other_whole.midpoints[0], 64, 96, y, 1).result, 0);
  // Stream callbacks cannot be repositioned.
  EXPECT_EQ(resume(Kind::kStream, jpeg, good, 64, 96, y, 1).result, 0);
}

}  // namespace
