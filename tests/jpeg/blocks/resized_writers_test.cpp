// Resized-output writers: rows of packed four-sample sums and nearest
// sampling of full-width rows, written into canvases placed by the real
// output geometry, against the colour reference model (same-size layouts
// and the colour formula) fed with the means and the sampled columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/blocks/resized_writers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "frame/stream_window.h"
#include "tests/jpeg/color_reference.h"
#include "tests/jpeg/state_fixture.h"
#include "tests/jpeg/scan_decoder.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::JpegColor;
using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::SamplePlanes;
using zv::test::spec_of;

// A decoder state whose output pointers the output geometry placed for a
// w x h canvas in `format` (an unrotated whole-image decode of a w x h
// picture).
class Canvas {
 public:
  Canvas(uint32_t format, uint32_t w, uint32_t h)
      : fixture_(zv::test::encode_jpeg(spec_of(static_cast<int>(w), static_cast<int>(h),
                                               JpegColor::kYCbCr, zv::test::k444)),
                 request_of(format, w, h)),
        bytes(fixture_.canvas()),
        state(fixture_.state()) {}

 private:
  static zv::test::StateRequest request_of(uint32_t format, uint32_t w, uint32_t h) {
    zv::test::StateRequest r;
    r.width = w;
    r.height = h;
    r.format = format;
    return r;
  }
  zv::test::DecoderFixture fixture_;

 public:
  std::vector<uint8_t>& bytes;
  KIVOJ_DecoderInfo* state;
};

uint32_t next_random(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 8;
}

SamplePlanes random_planes(uint32_t w, uint32_t h, uint32_t seed) {
  SamplePlanes p;
  p.stride = w;
  for (auto* plane : {&p.y, &p.cb, &p.cr}) {
    plane->resize(static_cast<size_t>(w) * h);
    for (auto& v : *plane) v = static_cast<uint8_t>(next_random(&seed));
  }
  return p;
}

uint32_t pack(uint32_t a, uint32_t b, uint32_t c) { return (a << 20) | (b << 10) | c; }

const uint32_t kYccFormats[] = {0, 2, 3, 5, 7, 8, 14, 15, 17, 18, 19};

struct Size {
  uint32_t w, h;
};
const Size kSizes[] = {{13, 7}, {16, 6}, {1, 3}};

// Each word the sum of four sample triples; the writer writes their
// truncated means (four 255s give 255, a sum of 3 gives 0).
TEST(ResizedWriters, PackedYccSumsInEveryFormat) {
  for (uint32_t format : kYccFormats) {
    for (const Size& size : kSizes) {
      SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(size.w) + "x" +
                   std::to_string(size.h));
      Canvas canvas(format, size.w, size.h);
      ASSERT_NE(nullptr, canvas.state);
      uint32_t seed = format * 31 + size.w;
      SamplePlanes means;
      means.stride = size.w;
      const size_t count = static_cast<size_t>(size.w) * size.h;
      means.y.resize(count);
      means.cb.resize(count);
      means.cr.resize(count);
      std::vector<uint32_t> packed(count);
      for (size_t i = 0; i < count; ++i) {
        uint32_t sum[3] = {};
        for (int k = 0; k < 4; ++k) {
          for (uint32_t& s : sum) {
            const uint32_t r = next_random(&seed) % 7;
            s += r == 0 ? 255 : r == 1 ? (k == 0 ? 3 : 0) : next_random(&seed) & 0xFF;
          }
        }
        packed[i] = pack(sum[0], sum[1], sum[2]);
        means.y[i] = static_cast<uint8_t>(sum[0] >> 2);
        means.cb[i] = static_cast<uint8_t>(sum[1] >> 2);
        means.cr[i] = static_cast<uint8_t>(sum[2] >> 2);
      }
      for (uint32_t r = 0; r < size.h; ++r) {
        KIVOJ_YcbcrWriteOutput(canvas.state, &packed[static_cast<size_t>(r) * size.w], size.w);
      }
      EXPECT_EQ(size.h, canvas.state->output_rows_written);
      EXPECT_EQ(
          "", first_difference(canvas.bytes, ref_canvas(format, means, size.w, size.h, 0, 0)));
    }
  }
}

// Packed R/G/B sums: RGB pixels as they are, YUV through the full-range
// formula; with an odd region x the YUV formats start at entry 1 and the
// last pixel repeats the last entry.
TEST(ResizedWriters, PackedRgbSums) {
  for (uint32_t format : {0u, 9u, 2u, 7u, 8u, 18u, 19u}) {
    for (bool odd_x : {false, true}) {
      SCOPED_TRACE("format " + std::to_string(format) + (odd_x ? " odd x" : ""));
      const uint32_t w = 11, h = 5;
      Canvas canvas(format == 9 ? 0 : format, w, h);
      ASSERT_NE(nullptr, canvas.state);
      canvas.state->output_format = format;
      canvas.state->dec_info->region.x = odd_x ? 1 : 0;
      uint32_t seed = format + 7;
      std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
      for (auto& v : rgb) v = static_cast<uint8_t>(next_random(&seed));
      rgb[0] = rgb[1] = rgb[2] = 255;  // white: Y 255, Cb = Cr = 128
      rgb[3] = rgb[4] = rgb[5] = 0;
      std::vector<uint32_t> packed(rgb.size() / 3);
      for (size_t i = 0; i < packed.size(); ++i) {
        packed[i] = pack(4u * rgb[3 * i], 4u * rgb[3 * i + 1], 4u * rgb[3 * i + 2]);
      }
      for (uint32_t r = 0; r < h; ++r) KIVOJ_RGBWriteOutput(canvas.state, &packed[r * w], w);
      const bool yuv = format == 2 || format == 18 || format == 19;
      std::vector<uint8_t> want(canvas.bytes.size(), 0);
      if (yuv) {
        SamplePlanes p;
        p.stride = w;
        for (uint32_t r = 0; r < h; ++r) {
          for (uint32_t x = 0; x < w; ++x) {
            const uint32_t e = r * w + std::min(x + (odd_x ? 1 : 0), w - 1);
            const int R = rgb[3 * e], G = rgb[3 * e + 1], B = rgb[3 * e + 2];
            p.y.push_back(static_cast<uint8_t>((1225 * R + 2404 * G + 467 * B) >> 12));
            p.cb.push_back(static_cast<uint8_t>(((-691 * R - 1357 * G + 2048 * B) >> 12) + 128));
            p.cr.push_back(static_cast<uint8_t>(((2048 * R - 1715 * G - 333 * B) >> 12) + 128));
          }
        }
        if (!odd_x) {
          EXPECT_EQ(255, p.y[0]);
          EXPECT_EQ(128, p.cb[0]);
          EXPECT_EQ(128, p.cr[1]);
          EXPECT_EQ(0, p.y[1]);
        }
        want = ref_canvas(format, p, w, h, 0, 0);
      } else {
        for (size_t i = 0; i < packed.size(); ++i) {
          const uint8_t R = rgb[3 * i], G = rgb[3 * i + 1], B = rgb[3 * i + 2];
          if (format == 7 || format == 8) {
            want[4 * i] = format == 7 ? R : B;
            want[4 * i + 1] = G;
            want[4 * i + 2] = format == 7 ? B : R;
            want[4 * i + 3] = 255;
          } else {
            const uint16_t px =
                static_cast<uint16_t>(((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3));
            want[2 * i] = static_cast<uint8_t>(px);
            want[2 * i + 1] = static_cast<uint8_t>(px >> 8);
          }
        }
      }
      EXPECT_EQ("", first_difference(canvas.bytes, want));
    }
  }
}

// Nearest sampling: output column k shows source column (s/2 + k s) / w; the
// subsampled chroma is sampled at half the width. Reduction, the same
// width, and enlargement by 2 and 3 (every output pixel its source sample).
TEST(ResizedWriters, NearestSamplingReducesAndEnlarges) {
  struct Case {
    uint32_t s, w;
  };
  for (const Case& c : {Case{27, 13}, Case{13, 13}, Case{7, 14}, Case{5, 15}, Case{1000, 333}}) {
    for (uint32_t format : kYccFormats) {
      for (bool upscale : {false, true}) {
        SCOPED_TRACE("s " + std::to_string(c.s) + " w " + std::to_string(c.w) + " format " +
                     std::to_string(format));
        const uint32_t h = 3;
        Canvas canvas(format, c.w, h);
        ASSERT_NE(nullptr, canvas.state);
        ASSERT_EQ(c.w, canvas.state->written_width);
        const SamplePlanes src = random_planes(c.s, h, format + c.s);
        SamplePlanes want;
        want.stride = c.w;
        const bool subsampled = format == 2 || format == 3 || format == 17 || format == 18 || format == 19;
        const uint32_t chroma_w = (c.w + 1) / 2;
        for (uint32_t r = 0; r < h; ++r) {
          for (uint32_t k = 0; k < c.w; ++k) {
            const uint32_t x = (c.s / 2 + k * c.s) / c.w;
            const uint32_t xc = subsampled ? (c.s / 2 + (k / 2) * c.s) / chroma_w : x;
            want.y.push_back(src.at(src.y, r, x));
            want.cb.push_back(src.at(src.cb, r, xc));
            want.cr.push_back(src.at(src.cr, r, xc));
          }
        }
        if (c.w == 3 * c.s) {
          for (uint32_t k = 0; k < c.w; ++k) EXPECT_EQ(src.y[k / 3], want.y[k]);
        }
        for (uint32_t r = 0; r < h; ++r) {
          const size_t at = static_cast<size_t>(r) * c.s;
          if (upscale) {
            KIVOJ_FastYcbcrUpscaleWriteOutput(canvas.state, &src.y[at], &src.cb[at], &src.cr[at],
                                              c.s);
          } else {
            KIVOJ_FastYcbcrWriteOutput(canvas.state, &src.y[at], &src.cb[at], &src.cr[at], c.s);
          }
        }
        EXPECT_EQ("", first_difference(canvas.bytes, ref_canvas(format, want, c.w, h, 0, 0)));
      }
    }
  }
}

// A format outside the decoder's set, or one whose planes the geometry did
// not place (planar formats on an RGBA canvas), writes nothing but counts
// the row.
TEST(ResizedWriters, UnplacedFormatCountsTheRow) {
  Canvas canvas(7, 4, 2);
  ASSERT_NE(nullptr, canvas.state);
  const std::vector<uint32_t> packed(4, pack(400, 400, 400));
  const std::vector<uint8_t> row(4, 77);
  for (uint32_t format : {1u, 6u, 13u, 2u, 3u, 14u, 15u, 18u}) {
    for (int writer = 0; writer < 3; ++writer) {
      canvas.state->output_format = format;
      const uint32_t before = canvas.state->output_rows_written;
      uint8_t* const out = canvas.state->output_row;
      if (writer == 0) KIVOJ_YcbcrWriteOutput(canvas.state, packed.data(), 4);
      if (writer == 1) KIVOJ_RGBWriteOutput(canvas.state, packed.data(), 4);
      if (writer == 2)
        KIVOJ_FastYcbcrWriteOutput(canvas.state, row.data(), row.data(), row.data(), 4);
      EXPECT_EQ(before + 1, canvas.state->output_rows_written) << format << " writer " << writer;
      EXPECT_EQ(out, canvas.state->output_row) << format << " writer " << writer;
    }
  }
  for (uint8_t b : canvas.bytes) EXPECT_EQ(0, b);
}

}  // namespace
