// The parts of the factory's handle methods that need no JVM: int handles
// (served where addresses fit 32 bits, refused elsewhere), whole decodes
// that finish their handle exactly once and refuse short targets, the tile
// geometry of context strips, midpoint blocks, the native-buffer registry
// and the sub-image copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_handles.h"
#include "tests/common/buffers.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::test {
namespace {

using namespace zv::jni::factory;

// A registered handle over a copy of the JPEG, probed, in RGBA8888.
jlong jpeg_handle(const Bytes& jpeg) {
  // The record copies the JPEG, so a caller's bytes need not outlive the handle. Failures are
  // reported with EXPECT because ASSERT can't be used in a function that returns a value.
  FactoryRecord record;
  EXPECT_EQ(make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0, &record),
            MakeResult::kOk);
  ImageInfo info{};
  EXPECT_EQ(ZORVIKIVO_Parser(record.dec, &info), ZORVIKIVO_IMAGE_JPEG);
  return register_handle(record);
}

TEST(BitmapFactoryHandles, WholeDecodesFinishTheirHandleOnceAndRefuseShortTargets) {
  EncodeSpec spec;
  spec.width = 40;
  spec.height = 24;
  const Bytes jpeg = encode_jpeg(spec);
  DecodeSpec ds;
  ds.out = DecodeOut::kRGBA;
  const DecodedImage want = decode_jpeg(jpeg, ds);
  ASSERT_TRUE(want.ok);
  for (bool as_int : {false, true}) {
    SCOPED_TRACE(as_int ? "int handle" : "long handle");
    // Counts are taken afresh in each pass and compared as differences, so handles used by other
    // tests in the process don't matter.
    const HandleCounts before = handle_counts();
    jlong h = jpeg_handle(jpeg);
    if (as_int) {
      // On a 64-bit build the cast to jint drops the upper half of the address, which can't be
      // restored; widen_int_handle must then answer 0 and not a damaged address.
      const jlong widened = widen_int_handle(static_cast<jint>(h));
      if (sizeof(void*) > sizeof(jint)) {
        // No address travels in an int on this build: refused, and the
        // handle stays live for its long form.
        EXPECT_EQ(widened, 0);
        EXPECT_EQ(decode_handle_into(widened, nullptr, 0, 40, 24), 0);
        EXPECT_NE(live_handle(h), nullptr);
      } else {
        EXPECT_EQ(widened, h);
        h = widened;
      }
    }
    // The target is exactly 40 x 24 pixels of 4 bytes, 3840 in all, the smallest size that the
    // decode accepts.
    std::vector<uint8_t> out(40 * 24 * 4);
    EXPECT_EQ(decode_handle_into(h, out.data(), out.size(), 40, 24), 1);
    EXPECT_EQ(first_difference(out, want.pixels, 4, 40), "");
    // Finished once; a second use, and a second finish, are refused.
    EXPECT_EQ(decode_handle_into(h, out.data(), out.size(), 40, 24), 0);
    EXPECT_FALSE(finish_handle(h));
    const HandleCounts after = handle_counts();
    EXPECT_EQ(after.finished - before.finished, 1u);
    EXPECT_EQ(after.live, before.live);
    // Only the explicit finish_handle on the finished handle counts as refused. The decode calls
    // that were turned away, with the finished handle or with 0, add nothing to this counter.
    EXPECT_EQ(after.refused - before.refused, 1u);
  }
  // One byte short: nothing written, the handle finished all the same.
  GuardedBuffer short_target(40 * 24 * 4 - 1);
  // The target holds 3839 bytes. The decode takes the handle over even when it fails, so a caller
  // must not finish it again or retry with a larger buffer.
  const jlong h = jpeg_handle(jpeg);
  EXPECT_EQ(decode_handle_into(h, short_target.data(), short_target.size(), 40, 24), 0);
  EXPECT_TRUE(short_target.intact());
  EXPECT_EQ(live_handle(h), nullptr);
}

// DecodeCancel marks the record and its registered children, while RegionMapCancel marks the
// record alone. Both return 6, the value they store in status.
TEST(BitmapFactoryHandles, DecodeCancelReachesEveryBandWorker) {
  EncodeSpec spec;
  const Bytes jpeg = encode_jpeg(spec);
  for (bool whole_family : {true, false}) {
    SCOPED_TRACE(whole_family ? "DecodeCancel" : "RegionMapCancel");
    const jlong h = jpeg_handle(jpeg);
    DecInfo* dec = live_handle(h);
    ASSERT_NE(dec, nullptr);
    // Band workers' records, as a band decode attaches them.
    std::vector<uint8_t> input(64, 0);
    DecInfo* children[3];
    for (DecInfo*& child : children) {
      // The children are never decoded, so 64 zero bytes will do as input; the test looks at
      // nothing but their status.
      child = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.data(), 64, 7, 0);
      ASSERT_NE(child, nullptr);
      ASSERT_TRUE(zv::frame::register_child(dec, child));
    }
    // Null stands in for the JNI environment and class, so these two entry points must reach the
    // record without touching either.
    const jint r =
        whole_family
            ? Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(nullptr, nullptr, h)
            : Java_com_zorvisoft_images_ZorviBitmapFactory_RegionMapCancel(nullptr, nullptr, h);
    EXPECT_EQ(r, 6);
    EXPECT_EQ(dec->status.load(), 6);
    for (DecInfo* child : children) {
      EXPECT_EQ(child->status.load(), whole_family ? 6 : 0);
      // The test created the children and destroys them itself, while the parent is still live;
      // finish_handle ends the parent afterwards.
      ZORVIKIVO_DestroyDecInfo(child);
    }
    // Cancel never finishes; after the finish it reaches nothing.
    EXPECT_TRUE(finish_handle(h));
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(nullptr, nullptr, h), 0);
  }
}

// A tile covers its own columns plus the context on each side that has a neighbour. With 3 tiles
// of 400 over 1000 columns and context 1, the middle one runs from 399 to 801, 402 wide. The last
// tile takes what is left: with 2 tiles it runs from 399 to 1000, 601 wide. A middle tile of 600
// would end at 1200, past the image, and fails. Adding context to 0x7FFFFFFF would overflow, so
// that width must be refused.
TEST(BitmapFactoryHandles, TilesCoverTheStripWithTheirContextColumns) {
  struct Case {
    int32_t count, tile_width, width, context;
    std::vector<std::pair<int32_t, int32_t>> tiles;  // x, width; fewer: the next one fails
  } cases[] = {
      {3, 400, 1000, 1, {{0, 401}, {399, 402}, {799, 201}}},
      {3, 600, 1000, 1, {{0, 601}}},
      {2, 400, 1000, 1, {{0, 401}, {399, 601}}},
      {4, 256, 1000, 2, {{0, 258}, {254, 260}, {510, 260}, {766, 234}}},
      {2, 0, 1000, 1, {}},
      {2, 0x7FFFFFFF, 1000, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.tile_width));
    for (int32_t i = 0; i < c.count; ++i) {
      TileLayout t;
      const bool ok = tile_layout(i, c.count, c.tile_width, c.width, c.context, &t);
      // Listed tiles must succeed and the first index after them must fail; the loop then stops,
      // so later tiles are not checked.
      if (static_cast<size_t>(i) < c.tiles.size()) {
        ASSERT_TRUE(ok) << i;
        EXPECT_EQ(t.x, c.tiles[static_cast<size_t>(i)].first);
        EXPECT_EQ(t.width, c.tiles[static_cast<size_t>(i)].second);
      } else {
        EXPECT_FALSE(ok) << i;
        break;
      }
    }
  }
}

TEST(BitmapFactoryHandles, TilesOfNv12StripsCarryTheirChromaColumns) {
  // A 10-column strip of 4 luma rows (values y * 16 + x) and 2 chroma rows.
  constexpr int32_t kW = 10;
  constexpr int32_t kRows = 4;
  // The strip has 40 luma and 20 chroma bytes. The largest values are 57 and 225, so each fits a
  // byte and tells its row and column.
  std::vector<uint8_t> strip(kW * kRows + kW * kRows / 2);
  for (int32_t y = 0; y < kRows; ++y) {
    for (int32_t x = 0; x < kW; ++x)
      strip[static_cast<size_t>(y * kW + x)] = static_cast<uint8_t>(y * 16 + x);
  }
  for (int32_t y = 0; y < kRows / 2; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      strip[static_cast<size_t>(kW * kRows + y * kW + x)] = static_cast<uint8_t>(200 + y * 16 + x);
    }
  }
  const size_t before = native_buffer_count();
  // The tile spans luma columns 4 to 8. Its five columns need three chroma pairs, so each chroma
  // row takes 6 bytes, columns 4 to 9.
  const TileLayout tile{4, 5};  // odd width: its chroma is rounded up, and kept in the row
  const jlong address = cut_tile(strip.data(), kW, kRows, 19, tile, 6);
  ASSERT_NE(address, 0);
  EXPECT_EQ(native_buffer_count(), before + 1);
  // The registered size is 48 bytes, more than the 32 that the tile fills with 20 of luma and 12
  // of chroma.
  EXPECT_EQ(native_buffer_size(address), 6u * kRows * 2);
  const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  for (int32_t y = 0; y < kRows; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(p[y * 5 + x], y * 16 + 4 + x);
  }
  // Luma rows are packed at 5 bytes, so chroma starts at byte 20, and its own rows are 6 bytes
  // apart.
  const uint8_t* chroma = p + 5 * kRows;
  for (int32_t y = 0; y < kRows / 2; ++y) {
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(chroma[y * 6 + x], 200 + y * 16 + 4 + x);
  }
  EXPECT_TRUE(release_native_buffer(address));
  // The first release takes the address out of the registry, so a repeated one is refused and
  // frees nothing twice.
  EXPECT_FALSE(release_native_buffer(address));
  EXPECT_EQ(native_buffer_count(), before);
  EXPECT_EQ(native_buffer_size(address), 0u);
}

// A plain strip needs the smaller of rows and height when flag 1 is set, and the full height
// otherwise; format 19 needs the whole image even with flag 1. A context strip adds 2 rows for
// formats 7 and 0, so 64 becomes 66, and 4 luma rows for formats 19 and 2. At width 99 those take
// 99 x 68 luma bytes plus 34 chroma rows of 100, or two planes of 34 x 50, which is 10132 bytes
// either way.
TEST(BitmapFactoryHandles, StripTargetsAreMeasuredAsTheDecoderWritesThem) {
  struct Case {
    int32_t format;
    jint width, height, flags, rows;
    bool context;
    size_t bytes;  // 0: refused
  } cases[] = {
      {7, 100, 1000, 1, 64, false, 100 * 64 * 4},
      {7, 100, 1000, 0, 64, false, 100 * 1000 * 4},
      {7, 100, 40, 3, 64, false, 100 * 40 * 4},
      {19, 100, 1000, 1, 64, false, 100 * 1000 + 100 * 500},
      {7, 100, 0, 1, 64, true, 100 * 66 * 4},
      {0, 100, 0, 1, 64, true, 100 * 66 * 2},
      {19, 99, 0, 1, 64, true, 99 * 68 + 34 * 100},
      {2, 99, 0, 1, 64, true, 99 * 68 + 2 * 34 * 50},
      {7, 0, 10, 1, 64, false, 0},
      {7, 100, 0, 1, 0x7FFFFFFF, true, 0},
      {4, 100, 0, 1, 64, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.context ? " context" : " plain") + " rows " +
                 std::to_string(c.rows));
    size_t bytes = 0;
    const bool ok = c.context
                        ? context_strip_bytes(c.format, c.width, c.rows, &bytes)
                        : plain_strip_bytes(c.format, c.width, c.height, c.flags, c.rows, &bytes);
    // Zero in the table marks a refusal, so the returned flag is checked in every case and the
    // size only on success.
    EXPECT_EQ(ok, c.bytes != 0);
    if (ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

// A block is a 4-byte count followed by 68-byte records, so three records need 208 bytes from the
// offset on and 207 are too few. Six are refused even when the buffer has room for them.
TEST(BitmapFactoryHandles, MidpointBlocksAreCheckedAndCopiedWhole) {
  EXPECT_TRUE(midpoint_block_fits(4 + 3 * 68, 0, 3));
  EXPECT_TRUE(midpoint_block_fits(10 + 4 + 68, 10, 1));
  EXPECT_TRUE(midpoint_block_fits(4, 0, 0));
  EXPECT_FALSE(midpoint_block_fits(4 + 3 * 68 - 1, 0, 3));
  EXPECT_FALSE(midpoint_block_fits(4 + 6 * 68, 0, 6));
  EXPECT_FALSE(midpoint_block_fits(100, -1, 0));
  EXPECT_FALSE(midpoint_block_fits(100, 0, -1));

  std::vector<uint8_t> input(64, 0);
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.data(), 64, 7, 0);
  ASSERT_NE(dec, nullptr);
  std::vector<uint8_t> records(2 * 68);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(load_midpoints(dec, records.data(), 2));
  // A second load replaces the first without losing its blocks.
  ASSERT_TRUE(load_midpoints(dec, records.data(), 2));
  EXPECT_EQ(dec->midpoints.count, 2);
  // The 0xEE fill makes bytes that store_midpoints leaves unwritten show up in the comparisons
  // below.
  std::vector<uint8_t> block(4 + 3 * 68, 0xEE);
  store_midpoints(dec, 3, block.data());
  int32_t count = 0;
  std::memcpy(&count, block.data(), 4);
  // The header carries the requested count of 3 although the record holds only 2; the third entry
  // is written as zeros.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.begin() + 4 + 2 * 68), records);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4 + 2 * 68, block.end()),
            std::vector<uint8_t>(68, 0));
  // A refused load also drops the two records held before, so a caller can't count on the old set
  // after a failure.
  EXPECT_FALSE(load_midpoints(dec, records.data(), 6));
  EXPECT_EQ(dec->midpoints.count, 0);
  ZORVIKIVO_DestroyDecInfo(dec);
}

TEST(BitmapFactoryHandles, SubImageCopiesStayInsideBothImages) {
  // A 6 x 4 image of 2-byte pixels numbered row-major.
  std::vector<uint16_t> src(6 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i);
  std::vector<uint16_t> dst(5 * 5, 0xFFFF);
  // The last six arguments are source x and y, width, height, and target x and y. Source pixel (2,
  // 1), numbered 1 * 6 + 2 = 8, lands at (1, 3), and (3, 2), numbered 15, at (2, 4). The pixel
  // right of the copied block keeps its 0xFFFF.
  EXPECT_EQ(copySubImageBuffer(src.data(), 6, 4, dst.data(), 5, 5, 2, 2, 1, 3, 2, 1, 3), 1);
  EXPECT_EQ(dst[3 * 5 + 1], 8);
  EXPECT_EQ(dst[3 * 5 + 3], 10);
  EXPECT_EQ(dst[4 * 5 + 2], 15);
  EXPECT_EQ(dst[3 * 5 + 4], 0xFFFF);
  struct Bad {
    int src_x, src_y, w, h, dst_x, dst_y, bpp;
  } bad[] = {{4, 0, 3, 1, 0, 0, 2}, {0, 0, 1, 1, 4, 4, 0}, {-1, 0, 1, 1, 0, 0, 2},
             {0, 0, 3, 1, 3, 0, 2}, {0, 3, 1, 2, 0, 0, 2}, {0, 0, 0, 1, 0, 0, 2}};
  // In order, the cases break the source's right edge (4 + 3 > 6), the pixel size, the source
  // origin, the target's right edge (3 + 3 > 5), the source's bottom edge (3 + 2 > 4) and the rule
  // against an empty width.
  for (const Bad& b : bad) {
    EXPECT_EQ(copySubImageBuffer(src.data(), 6, 4, dst.data(), 5, 5, b.bpp, b.src_x, b.src_y, b.w,
                                 b.h, b.dst_x, b.dst_y),
              -1);
  }
  EXPECT_EQ(copySubImageBuffer(nullptr, 6, 4, dst.data(), 5, 5, 2, 0, 0, 1, 1, 0, 0), -1);

  std::vector<uint16_t> packed(4, 0);
  // This function takes edges, not sizes: left 1, right 3, top 2, bottom 4, with right and bottom
  // excluded. Row 2 gives 13 and 14, row 3 gives 19 and 20.
  EXPECT_EQ(getSubImageBuffer(src.data(), packed.data(), 6, 4, 2, 1, 3, 2, 4), 1);
  EXPECT_EQ(packed, (std::vector<uint16_t>{13, 14, 19, 20}));
  EXPECT_EQ(getSubImageBuffer(src.data(), packed.data(), 6, 4, 2, 1, 7, 0, 1), 0);
  // An empty range, top and bottom both 3, counts as success here, while copySubImageBuffer
  // refuses an empty width. A right edge of 7 in a 6-column image gives 0, not -1.
  EXPECT_EQ(getSubImageBuffer(src.data(), packed.data(), 6, 4, 2, 0, 2, 3, 3), 1);

  // 4:2:0 semi-planar 6 x 4: luma 0..23, chroma rows of 6 bytes from 100.
  std::vector<uint8_t> yuv(6 * 4 + 6 * 2);
  for (size_t i = 0; i < 24; ++i) yuv[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < 12; ++i) yuv[24 + i] = static_cast<uint8_t>(100 + i);
  std::vector<uint8_t> cut(4 * 2 + 4);
  // Luma rows 2 and 3 from column 2 give 14 to 17 and 20 to 23. They share chroma row 1, which
  // starts at 106, so column 2 gives 108 to 111.
  EXPECT_EQ(getSubImageBufferForYUV420(yuv.data(), cut.data(), 6, 4, 2, 6, 2, 4), 1);
  EXPECT_EQ(cut, (std::vector<uint8_t>{14, 15, 16, 17, 20, 21, 22, 23, 108, 109, 110, 111}));
  // The left edge 1 would split a chroma pair, so the cut is refused.
  EXPECT_EQ(getSubImageBufferForYUV420(yuv.data(), cut.data(), 6, 4, 1, 5, 0, 2), 0);
}

}  // namespace
}  // namespace zv::test
