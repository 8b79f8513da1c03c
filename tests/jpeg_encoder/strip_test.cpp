// Strip-parallel encodes: the joined strips decode as one image and, where
// every strip's edge rows are made the same way as in one pass, are the
// bytes of the single-thread encode; strips continue the restart numbering;
// refused formats and sizes fail before any allocation; a strip that fails
// fails the call with no file, and no thread outlives it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"

namespace zv::test {
namespace {

int thread_count() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The thread count once it has come down to `want` (at most two seconds
// later), or with `want` 0 once it has stopped falling for 20 ms: a joined
// thread can still be listed for a moment while it finishes its exit, a
// thread left running stays.
int settled_thread_count(int want) {
  int n = thread_count(), steady = 0;
  const int patience = want == 0 ? 20 : 2000;
  for (int i = 0; i < 2000 && n > want && steady < patience; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int m = thread_count();
    steady = m < n ? 0 : steady + 1;
    n = m;
  }
  return n;
}

struct Encoded {
  int32_t ok = 0;
  int32_t error = 0;
  Bytes jpeg;
};

Encoded single_thread(SourceImage& src, int q) {
  JpegEncParam p = src.param();
  Encoded e;
  uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  int32_t size = 2048;
  e.ok = ZORVIKIVO_EncodeJpegToBuffer(&p, &block, &size, q);
  e.error = p.error_out;
  if (e.ok == 1) e.jpeg.assign(block, block + size);
  ZORVIKIVO_OsFree(block);
  return e;
}

Encoded strips_to_buffer(SourceImage& src, int q, int32_t start = 2048) {
  JpegEncParam p = src.param();
  Encoded e;
  uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(start)));
  int32_t size = start;
  e.ok = ZORVIKIVO_PEncodeJpegToBuffer(&p, &block, &size, q);
  e.error = p.error_out;
  if (e.ok == 1) e.jpeg.assign(block, block + size);
  ZORVIKIVO_OsFree(block);
  return e;
}

Encoded strips_to_file(SourceImage& src, int q, const std::string& path) {
  JpegEncParam p = src.param();
  Encoded e;
  e.ok = ZORVIKIVO_PEncodeJpegToFile(&p, path.c_str(), q);
  e.error = p.error_out;
  if (e.ok == 1) e.jpeg = read_whole_file(path);
  return e;
}

// Decoded rows [0, rows) of two JPEGs are the same.
void expect_same_top_rows(const Bytes& a, const Bytes& b, int rows) {
  const DecodedImage da = decode_jpeg(a), db = decode_jpeg(b);
  ASSERT_TRUE(da.ok && db.ok);
  const size_t n = static_cast<size_t>(da.width) * 3 * static_cast<size_t>(rows);
  ASSERT_GE(da.pixels.size(), n);
  ASSERT_GE(db.pixels.size(), n);
  for (size_t i = 0; i < n; ++i) {
    if (da.pixels[i] != db.pixels[i]) {
      FAIL() << "pixel (" << i / 3 % static_cast<size_t>(da.width) << ", " << i / 3 / static_cast<size_t>(da.width)
             << ") channel " << i % 3 << ": " << int{da.pixels[i]} << " vs " << int{db.pixels[i]};
    }
  }
}

class StripEncode : public ::testing::TestWithParam<SizeCase> {};

// Both forms give the single-thread bytes, except where an RGB input's last
// strip is shorter than one iMCU row (the file form at 578 rows: 2 rows).
// There the strip pads its last block rows with mid-grey where one pass
// repeats the rows before, so only the rows above that iMCU row match.
TEST_P(StripEncode, JoinedStripsAreOneImageAndTheSingleThreadBytes) {
  const SizeCase& c = GetParam();
  SourceImage src = make_source(c.format, c.width, c.height, 17);
  const int q = 85;
  const Encoded one = single_thread(src, q);
  ASSERT_EQ(one.ok, 1) << one.error;
  TempDir dir;
  const Encoded file = strips_to_file(src, q, dir.path() + "/s.jpg");
  const Encoded buffer = strips_to_buffer(src, q);
  ASSERT_EQ(file.ok, 1) << file.error;
  ASSERT_EQ(buffer.ok, 1) << buffer.error;
  for (const Encoded* e : {&file, &buffer}) {
    SCOPED_TRACE(e == &file ? "file form" : "buffer form");
    const StrictDecode d = decode_strict(e->jpeg);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.warnings, 0);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.width, static_cast<int>(c.width));
  }
  EXPECT_EQ(first_byte_difference(buffer.jpeg, one.jpeg), "") << "buffer form";
  const bool rgb = c.format == 0 || c.format == 1 || c.format == 7 || c.format == 8;
  const int last_file_strip = c.height % 64 >= 2 ? c.height % 64 : 64 + c.height % 64;
  if (rgb && last_file_strip < 16) {
    EXPECT_NE(file.jpeg, one.jpeg);
    expect_same_top_rows(file.jpeg, one.jpeg, c.height / 16 * 16);
  } else {
    EXPECT_EQ(first_byte_difference(file.jpeg, one.jpeg), "") << "file form";
  }
}

const SizeCase kSizeCases[] = {
    {"i420_64x512", 2, 64, 512},          {"i420_72x577", 2, 72, 577},
    {"i420_40x578", 2, 40, 578},          {"i420_48x4000", 2, 48, 4000},
    {"nv21_planes_72x577", kNv21PlanesStrided, 72, 577},
    {"nv12_40x578", 19, 40, 578},         {"i420_planes_64x578", kI420Planes, 64, 578},
    {"yuyv_45x578", 17, 45, 578},         {"i422_33x577", 3, 33, 577},
    {"i440_24x578", 14, 24, 578},         {"i444_16x512", 15, 16, 512},
    {"gray_56x578", 4, 56, 578},          {"rgba_64x577", 7, 64, 577},
    {"rgba_64x578", 7, 64, 578},          {"bgra_40x4000", 8, 40, 4000},
    {"rgb565_48x578", 0, 48, 578},        {"rgb888_31x512", 1, 31, 512},
};

INSTANTIATE_TEST_SUITE_P(Heights, StripEncode, ::testing::ValuesIn(kSizeCases),
                         case_name);

// RGB565 and RGB888 rows are read width pixels apart whatever stride the
// record names, so strips move by the width too: a stride given in bytes
// (three times the width) must neither shift the strips nor take them past
// the input.
TEST(StripEncode, PackedRgbStripsMoveByTheWidthWhateverTheStride) {
  for (uint32_t format : {0u, 1u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    SourceImage src = make_source(format, 40, 640, 8);
    const Encoded one = single_thread(src, 85);
    src.strides[0] = 3 * src.width;
    TempDir dir;
    const Encoded file = strips_to_file(src, 85, dir.path() + "/s.jpg");
    const Encoded buffer = strips_to_buffer(src, 85);
    ASSERT_EQ(file.ok, 1);
    ASSERT_EQ(buffer.ok, 1);
    EXPECT_EQ(first_byte_difference(file.jpeg, one.jpeg), "");
    EXPECT_EQ(first_byte_difference(buffer.jpeg, one.jpeg), "");
  }
}

// A strip after others starts with the restart marker that continues the
// whole image's numbering: at row 64 of a 640-wide 4:2:0 image (40 MCUs a
// row, an interval of 4, 160 MCUs before) that is RST7.
TEST(StripRecord, ContinuingStripStartsWithTheNextRestartMarker) {
  SourceImage src = make_source(2, 640, 128, 3);
  struct Case {
    int32_t first_row;
    uint8_t marker;
  };
  const Case cases[] = {{16, 0xD1}, {32, 0xD3}, {48, 0xD5}, {64, 0xD7}, {80, 0xD1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("first row " + std::to_string(c.first_row));
    JpegEncParam p = src.param();
    p.height = 16;
    p.strip_mode = 1;
    p.full_height = 128;
    p.strip_first_row = c.first_row;
    p.strip_has_predecessor = 1;
    p.strip_has_successor = 1;
    HuffSpecArea area{};
    area.quality = 90;
    uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(64));
    int32_t size = 64;
    ASSERT_EQ(ivo_enc_jpeg_to_buffer_ex(&p, &block, &size, &area), 1);
    ASSERT_GE(size, 2);
    EXPECT_EQ(block[0], 0xFF);
    EXPECT_EQ(block[1], c.marker);
    ZORVIKIVO_OsFree(block);
  }
  // Rows that do not start an iMCU row, leave the image, or a predecessor
  // before the first row are refused.
  const int32_t bad[][3] = {{8, 16, 128}, {112, 32, 128}, {0, 16, 128}, {16, 16, 0}};
  for (const auto& b : bad) {
    JpegEncParam p = src.param();
    p.strip_mode = 1;
    p.strip_first_row = b[0];
    p.height = b[1];
    p.full_height = b[2];
    p.strip_has_predecessor = 1;
    HuffSpecArea area{};
    area.quality = 90;
    uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(64));
    int32_t size = 64;
    EXPECT_EQ(ivo_enc_jpeg_to_buffer_ex(&p, &block, &size, &area), 0) << b[0] << " " << b[1];
    EXPECT_EQ(p.error_out, 15);
    ZORVIKIVO_OsFree(block);
  }
}

// Formats without a reader and images the frame header cannot describe are
// refused before any allocation; the quality reaches the set-up unclamped.
TEST(StripRefusals, FormatsAndSizesRefusedBeforeAnyAllocation) {
  SourceImage src = make_source(7, 16, 512, 1);
  TempDir dir;
  const std::string path = dir.path() + "/never.jpg";
  struct Case {
    uint32_t format;
    uint32_t width;
    int32_t height;
    int32_t code;
  };
  const Case cases[] = {{5, 16, 512, 7},  {6, 16, 512, 7},  {9, 16, 512, 7},     {10, 16, 512, 7},
                        {13, 16, 512, 7}, {16, 16, 512, 7}, {7, 50000, 512, 14}, {7, 16, 50000, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    JpegEncParam p = src.param();
    p.color_format = c.format;
    p.width = c.width;
    p.height = c.height;
    zv::frame::os_fail_malloc_at(1);
    EXPECT_EQ(ZORVIKIVO_PEncodeJpegToFile(&p, path.c_str(), 90), 0);
    zv::frame::os_fail_malloc_at(0);
    EXPECT_EQ(p.error_out, c.code);
    EXPECT_FALSE(path_exists(path));
    JpegEncParam b = p;
    b.error_out = 0;
    uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
    int32_t size = 2048;
    zv::frame::os_fail_malloc_at(1);
    EXPECT_EQ(ZORVIKIVO_PEncodeJpegToBuffer(&b, &block, &size, 90), 0);
    zv::frame::os_fail_malloc_at(0);
    EXPECT_EQ(b.error_out, c.code);
    ZORVIKIVO_OsFree(block);
  }
  // -5 reaches the set-up, which makes it 100.
  const Encoded at100 = single_thread(src, 100);
  const Encoded given = strips_to_buffer(src, -5);
  ASSERT_EQ(given.ok, 1);
  EXPECT_EQ(first_byte_difference(given.jpeg, at100.jpeg), "");
}

// Allocations failing at points through the call: a failed call leaves no
// file and names a reason, a successful one gives the single-thread bytes,
// and no strip thread outlives either.
TEST(StripFailures, FailedStripFailsTheCallAndNoThreadOutlivesIt) {
  SourceImage src = make_source(18, 96, 640, 5);
  const Encoded one = single_thread(src, 90);
  ASSERT_EQ(one.ok, 1);
  TempDir dir;
  // One call first: a sanitizer's helper thread starts with the first thread.
  ASSERT_EQ(strips_to_buffer(src, 90).ok, 1);
  const int before = settled_thread_count(0);
  int failures = 0;
  for (int at : {1, 2, 4, 9, 12, 40, 150, 300, 420}) {
    SCOPED_TRACE("allocation " + std::to_string(at));
    const std::string path = dir.path() + "/f" + std::to_string(at) + ".jpg";
    zv::frame::os_fail_malloc_at(at);
    const Encoded file = strips_to_file(src, 90, path);
    zv::frame::os_fail_malloc_at(0);
    if (file.ok == 1) {
      EXPECT_EQ(first_byte_difference(file.jpeg, one.jpeg), "");
    } else {
      ++failures;
      EXPECT_NE(file.error, 0);
      EXPECT_FALSE(path_exists(path));
    }
    // The buffer form's first allocation is the caller's block: start later.
    zv::frame::os_fail_malloc_at(at + 1);
    const Encoded buffer = strips_to_buffer(src, 90);
    zv::frame::os_fail_malloc_at(0);
    if (buffer.ok == 1) {
      EXPECT_EQ(first_byte_difference(buffer.jpeg, one.jpeg), "");
    } else {
      ++failures;
      EXPECT_NE(buffer.error, 0);
    }
    EXPECT_EQ(settled_thread_count(before), before);
  }
  EXPECT_GT(failures, 4);
}

}  // namespace
}  // namespace zv::test
