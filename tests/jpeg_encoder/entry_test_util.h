// Inputs of the entry-point and strip tests: a smooth picture in any colour
// format, packed or as planes (with strides), together with what
// libjpeg-turbo should decode from its JPEG; and the check that it does.
#ifndef ZORVI_TESTS_JPEG_ENCODER_ENTRY_TEST_UTIL_H_
#define ZORVI_TESTS_JPEG_ENCODER_ENTRY_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/jpeg_encoder/encoder_test_util.h"

namespace zv::test {

// Source-format codes beyond the colour formats: 4:2:0 as three separate
// planes, and NV21 as two planes with strides wider than the rows.
constexpr uint32_t kI420Planes = 102;
constexpr uint32_t kNv21PlanesStrided = 118;

struct SourceImage {
  uint32_t format = 0;  // colour format of the record
  uint32_t width = 0;
  int32_t height = 0;
  Bytes packed;         // the packed input, empty for planes
  Bytes planes[3];
  uint32_t strides[3] = {};
  DecodeOut decode_as = DecodeOut::kRGB;
  int channels = 3;
  Bytes expected;       // what the decode should give, width x channels per row

  JpegEncParam param();
};

// A smooth picture (gradients, a gentle texture and a few edges) of w x h in
// `format` (a colour format or one of the codes above).
SourceImage make_source(uint32_t format, uint32_t w, int32_t h, uint32_t seed);
// RGBA8888 noise: JPEGs of many bytes.
SourceImage make_noise_rgba(uint32_t w, int32_t h, uint32_t seed);

// A colour format (or a code above) and an image size, with a case name.
struct SizeCase {
  const char* name;
  uint32_t format;
  uint32_t width;
  int32_t height;
};
inline std::string case_name(const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; }

// One encode through a public entry point: the one-pass buffer or file
// form, or a strip-parallel one, with the record's progressive and
// optimisation flags as given; the buffer forms start with `start` bytes.
enum class EntryForm { kBuffer, kFile, kStripBuffer, kStripFile };
struct EntryEncoded {
  int32_t ok = 0;
  int32_t error = 0;
  Bytes jpeg;
};
EntryEncoded encode_entry(const SourceImage& source, int quality, EntryForm form, bool progressive,
                          bool optimise, int32_t start = 2048);

// The JPEG a memory encode leaves in a fresh 2048-byte ZORVIKIVO_OsMalloc
// block (empty unless it returns 1); *result is what `encode` returned.
Bytes encode_to_block(const std::function<int32_t(uint8_t**, int32_t*)>& encode, int32_t* result);

// The bytes of a file (empty when it cannot be read), and whether a path exists.
Bytes read_whole_file(const std::string& path);
bool path_exists(const std::string& path);

// libjpeg-turbo (islow, no fancy upsampling) decodes `jpeg` to the source's
// expected pixels with every channel's PSNR at least min_psnr dB.
void expect_decodes_to_source(const Bytes& jpeg, const SourceImage& src, double min_psnr);

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_ENCODER_ENTRY_TEST_UTIL_H_
