// Fixtures of the native API tests: JPEGs with an Exif orientation or an ICC
// segment, images of every probed type, files, and a log capture scope.
#ifndef ZORVI_TESTS_API_API_FIXTURES_H_
#define ZORVI_TESTS_API_API_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "platform/log_capture.h"
#include "tests/common/buffers.h"
#include "tests/common/png_fixtures.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::test {

// `segment` inserted right after the SOI marker of `jpeg`.
inline Bytes with_segment(const Bytes& jpeg, const Bytes& segment) {
  // Sized up front and filled by index (g++ 12 sees false array-bounds
  // overruns in small vector inserts).
  Bytes out(jpeg.size() + segment.size());
  size_t at = 0;
  for (size_t i = 0; i < 2; ++i) out[at++] = jpeg[i];
  for (uint8_t b : segment) out[at++] = b;
  for (size_t i = 2; i < jpeg.size(); ++i) out[at++] = jpeg[i];
  return out;
}

// Exif APP1 whose IFD0 holds only the orientation (little-endian TIFF).
inline Bytes exif_orientation_segment(uint16_t orientation) {
  const Bytes tiff = {'I', 'I', 0x2A, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                      1, 0,                           // one entry
                      0x12, 0x01, 3, 0, 1, 0, 0, 0,   // 0x0112 SHORT x1
                      static_cast<uint8_t>(orientation), 0, 0, 0,
                      0, 0, 0, 0};                    // no next IFD
  const size_t length = 2 + 6 + tiff.size();
  const uint8_t head[] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
  Bytes s(sizeof head + tiff.size());
  for (size_t i = 0; i < sizeof head; ++i) s[i] = head[i];
  for (size_t i = 0; i < tiff.size(); ++i) s[sizeof head + i] = tiff[i];
  return s;
}

// APP2 ICC profile segment (one of one) with a token payload.
inline Bytes icc_segment() {
  const uint8_t head[] = {0xFF, 0xE2, 0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  Bytes s(sizeof head + 16, 0x42);
  for (size_t i = 0; i < sizeof head; ++i) s[i] = head[i];
  s[2] = static_cast<uint8_t>((s.size() - 2) >> 8);
  s[3] = static_cast<uint8_t>(s.size() - 2);
  return s;
}

inline Bytes jpeg_of(int width, int height, bool progressive = false) {
  EncodeSpec spec;
  spec.width = width;
  spec.height = height;
  spec.progressive = progressive;
  return encode_jpeg(spec);
}

// A little-endian TIFF header and an empty IFD: what a DNG starts with.
inline Bytes tiff_like() {
  Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.resize(256, 0);
  return b;
}

// RGBA8888 of libjpeg-turbo's decode (islow, no fancy upsampling).
inline Bytes reference_rgba(const Bytes& jpeg) {
  DecodeSpec spec;
  spec.out = DecodeOut::kRGBA;
  return decode_jpeg(jpeg, spec).pixels;
}

// Quarter or half turn of packed pixels of `channels` bytes, clockwise.
inline Bytes turned_pixels(const Bytes& src, int width, int height, int channels, int degrees) {
  Bytes out(src.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int dx = x, dy = y, dw = width;
      if (degrees == 90) { dx = height - 1 - y; dy = x; dw = height; }
      if (degrees == 180) { dx = width - 1 - x; dy = height - 1 - y; }
      if (degrees == 270) { dx = y; dy = width - 1 - x; dw = height; }
      for (int c = 0; c < channels; ++c) {
        out[(static_cast<size_t>(dy) * dw + dx) * channels + c] =
            src[(static_cast<size_t>(y) * width + x) * channels + c];
      }
    }
  }
  return out;
}

inline Bytes turned_rgba(const Bytes& src, int width, int height, int degrees) {
  return turned_pixels(src, width, height, 4, degrees);
}

// An image and the RGBA8888 its full-size decode gives, by an outside
// decoder: libjpeg-turbo for the JPEG, libpng for the PNG (premultiplied, as
// the PNG decoder writes it).
struct ImageWithPixels {
  const char* name;
  Bytes image;
  Bytes want;
};

inline std::vector<ImageWithPixels> jpeg_and_png() {
  PngFixture f;
  f.width = 32;
  f.height = 24;
  f.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes png = write_png(&f);
  const Bytes jpeg = jpeg_of(32, 32);
  return {{"jpeg", jpeg, reference_rgba(jpeg)},
          {"png", png, premultiply(libpng_rgba(png, f.width, f.height))}};
}

// Records the log while alive.
class LogScope {
 public:
  LogScope() { zv::platform::log_capture_begin(); }
  ~LogScope() {
    if (!ended_) zv::platform::log_capture_end();
  }
  std::vector<zv::platform::LogLine> end() {
    ended_ = true;
    return zv::platform::log_capture_end();
  }
  // True when a line with this priority, tag and text was logged.
  static bool has(const std::vector<zv::platform::LogLine>& lines, int priority,
                  const std::string& tag, const std::string& text) {
    for (const auto& l : lines) {
      if (l.priority == priority && l.tag == tag && l.text == text) return true;
    }
    return false;
  }
  static std::string dump(const std::vector<zv::platform::LogLine>& lines) {
    std::string s;
    for (const auto& l : lines) s += std::to_string(l.priority) + " " + l.tag + ": " + l.text + "\n";
    return s;
  }

 private:
  bool ended_ = false;
};

// Decodes from `image` (a JPEG or PNG) padded after its end to each size:
// one byte below 20 MiB (read whole into memory) and exactly 20 MiB (read
// from the path). `decode(path, out)` decodes the file as RGBA8888, which
// must give `want`. The first allocation of a decode from memory is the
// whole-file buffer, from the path the decode-info record: failing it logs
// `sites[i]` ("[name:line]\n" under `tag`), which tells the two apart.
inline void expect_whole_file_threshold(
    const std::function<int32_t(const std::string&, uint8_t*)>& decode, const char* tag,
    const char* name, const int (&sites)[2], const Bytes& image, const Bytes& want) {
  TempDir dir;
  const int32_t sizes[] = {20971519, 20971520};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sizes[i]);
    Bytes padded = image;
    padded.resize(static_cast<size_t>(sizes[i]), 0);
    const std::string path = dir.write("big.img", padded);
    Bytes out(want.size());
    ASSERT_NE(decode(path, out.data()), 0);
    EXPECT_EQ(first_difference(out, want, 4), "");

    LogScope log;
    zv::frame::os_fail_malloc_at(1);
    EXPECT_EQ(decode(path, out.data()), 0);
    zv::frame::os_fail_malloc_at(0);
    const auto lines = log.end();
    EXPECT_TRUE(LogScope::has(lines, ANDROID_LOG_INFO, tag,
                              "[" + std::string(name) + ":" + std::to_string(sites[i]) + "]\n"))
        << LogScope::dump(lines);
  }
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_API_API_FIXTURES_H_
