// Writes the seed corpora of the fuzz targets: libjpeg-turbo JPEG files of
// many shapes (samplings, restart intervals, progressive scripts, gray, RGB,
// CMYK, YCCK, tiny and odd sizes) with option tails, the other probed
// formats, and transform inputs for every operation.
// Seeds of the other targets come from their `<target>_seeds.cpp`.
// Usage: zv_fuzz_make_seeds OUT_DIR  (writes OUT_DIR/<target>/...)
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::ScanSpec;
using Sampling = std::vector<std::pair<int, int>>;

bool write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

using zv::fuzz::with_tail;

std::vector<Bytes> jpeg_shapes() {
  const Sampling s420 = {{2, 2}, {1, 1}, {1, 1}}, s422 = {{2, 1}, {1, 1}, {1, 1}},
                 s440 = {{1, 2}, {1, 1}, {1, 1}}, s444 = {{1, 1}, {1, 1}, {1, 1}},
                 s411 = {{4, 1}, {1, 1}, {1, 1}}, s221 = {{2, 2}, {2, 1}, {1, 2}};
  std::vector<EncodeSpec> specs;
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {16, 16}, {33, 17}, {64, 48}, {129, 3}, {3, 131}};
  for (const Sampling* s : {&s420, &s422, &s440, &s444, &s411, &s221}) {
    for (auto [w, h] : sizes) {
      EncodeSpec e;
      e.width = w;
      e.height = h;
      e.sampling = *s;
      specs.push_back(e);
    }
  }
  for (auto [w, h] : sizes) {
    for (JpegColor c : {JpegColor::kGray, JpegColor::kRGB, JpegColor::kCMYK, JpegColor::kYCCK}) {
      EncodeSpec e;
      e.width = w;
      e.height = h;
      e.color = c;
      e.write_adobe = c != JpegColor::kGray;
      specs.push_back(e);
    }
  }
  {
    // The RGB-family and gray colour stages: subsampled four-component
    // frames, progressive RGB and CMYK, RGB named by its component ids, and
    // gray wide enough for the DC-only scales.
    EncodeSpec e;
    e.width = 41;
    e.height = 23;
    e.color = JpegColor::kCMYK;
    e.write_adobe = true;
    e.sampling = {{2, 2}, {1, 1}, {1, 1}, {2, 2}};
    specs.push_back(e);
    e.color = JpegColor::kYCCK;
    e.sampling = {{2, 1}, {1, 1}, {1, 1}, {1, 1}};
    e.restart_in_rows = 1;
    specs.push_back(e);
    e = EncodeSpec{};
    e.width = 37;
    e.height = 29;
    e.color = JpegColor::kRGB;
    e.write_adobe = true;
    e.progressive = true;
    specs.push_back(e);
    e.color = JpegColor::kCMYK;
    specs.push_back(e);
    e = EncodeSpec{};
    e.width = 30;
    e.height = 18;
    e.color = JpegColor::kRGB;
    e.write_jfif = false;
    e.sampling = {{2, 2}, {1, 1}, {1, 1}};
    specs.push_back(e);
    e = EncodeSpec{};
    e.width = 1100;
    e.height = 24;
    e.color = JpegColor::kGray;
    specs.push_back(e);
  }
  for (int ri : {1, 2, 5}) {
    EncodeSpec e;
    e.width = 45;
    e.height = 37;
    e.restart_interval = ri;
    specs.push_back(e);
    e.sampling = s444;
    e.restart_in_rows = 1;
    e.restart_interval = 0;
    specs.push_back(e);
  }
  for (auto [w, h] : sizes) {
    EncodeSpec e;
    e.width = w;
    e.height = h;
    e.progressive = true;
    specs.push_back(e);
    e.color = JpegColor::kGray;
    specs.push_back(e);
  }
  {
    // Custom scripts: spectral selection only, and successive approximation.
    EncodeSpec e;
    e.width = 40;
    e.height = 24;
    e.scans = {ScanSpec{{0, 1, 2}, 0, 0, 0, 0}, ScanSpec{{0}, 1, 63, 0, 0},
               ScanSpec{{1}, 1, 63, 0, 0}, ScanSpec{{2}, 1, 63, 0, 0}};
    specs.push_back(e);
    e.scans = {ScanSpec{{0, 1, 2}, 0, 0, 0, 1}, ScanSpec{{0}, 1, 5, 0, 2},
               ScanSpec{{0}, 6, 63, 0, 2}, ScanSpec{{1}, 1, 63, 0, 1},
               ScanSpec{{2}, 1, 63, 0, 1}, ScanSpec{{0, 1, 2}, 0, 0, 1, 0},
               ScanSpec{{0}, 1, 63, 2, 1}, ScanSpec{{0}, 1, 63, 1, 0},
               ScanSpec{{1}, 1, 63, 1, 0}, ScanSpec{{2}, 1, 63, 1, 0}};
    specs.push_back(e);
    e.restart_interval = 3;
    specs.push_back(e);
  }
  for (bool opt : {true}) {
    EncodeSpec e;
    e.width = 50;
    e.height = 30;
    e.optimize_coding = opt;
    e.quality = 30;
    specs.push_back(e);
    e.quality = 100;
    e.write_jfif = false;
    specs.push_back(e);
  }
  std::vector<Bytes> out;
  for (const EncodeSpec& e : specs) out.push_back(zv::test::encode_jpeg(e));
  // A larger one, for the reduced sizes and the pool thresholds.
  EncodeSpec big;
  big.width = 640;
  big.height = 480;
  big.quality = 50;
  out.push_back(zv::test::encode_jpeg(big));
  big.progressive = true;
  out.push_back(zv::test::encode_jpeg(big));
  return out;
}

}  // namespace

zv::fuzz::SeedGenerator*& zv::fuzz::seed_generators() {
  static SeedGenerator* head = nullptr;
  return head;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const char* targets[] = {"probe_fuzzer", "decode_jpeg_fuzzer", "decode_jpeg_stream_fuzzer",
                           "transform_fuzzer"};
  mkdir(root.c_str(), 0755);
  for (const char* t : targets) mkdir((root + "/" + t).c_str(), 0755);
  int count = 0;
  bool ok = true;
  auto put = [&](const char* target, const Bytes& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "/seed%04d", count++);
    ok = write_file(root + "/" + target + name, bytes) && ok;
  };
  for (zv::fuzz::SeedGenerator* g = zv::fuzz::seed_generators(); g != nullptr; g = g->next) {
    mkdir((root + "/" + g->target).c_str(), 0755);
    g->make([&](const Bytes& bytes) { put(g->target, bytes); });
  }

  const std::vector<Bytes> jpegs = jpeg_shapes();
  std::mt19937 rng(17);
  for (size_t i = 0; i < jpegs.size(); ++i) {
    const Bytes& j = jpegs[i];
    put("probe_fuzzer", with_tail(j, {static_cast<uint8_t>(i)}));
    // Format index, canvas mode and fit, two size bytes (and the read chunk).
    for (int v = 0; v < 3; ++v) {
      const uint8_t format = static_cast<uint8_t>(rng() % 11);
      const uint8_t mode = static_cast<uint8_t>(v == 0 ? 0 : rng());
      const uint8_t a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
      put("decode_jpeg_fuzzer", with_tail(j, {format, mode, a, b}));
      put("decode_jpeg_stream_fuzzer",
          with_tail(j, {format, mode, a, b, static_cast<uint8_t>(v == 0 ? 0 : rng())}));
    }
  }
  // Wide files of the general DC-only layouts (gray, gray sampled 2x2,
  // 4:1:1, a 2x2 MCU with 1x2 chroma) and of a sampling one, at 1/16 whole
  // and in windows (mode 0x41: reduced by a power of two, a window inside
  // the canvas; 0x83: 1/16, from 3/16 across, half the width; 0x82: from
  // 2/16 down, half the height), into RGBA, planar 4:2:0 and NV21.
  const Sampling wide_layouts[] = {
      {}, {{2, 2}}, {{4, 1}, {1, 1}, {1, 1}}, {{2, 2}, {1, 2}, {1, 2}}, {{2, 2}, {1, 1}, {1, 1}}};
  for (const Sampling& s : wide_layouts) {
    EncodeSpec e;
    e.width = 1100;
    e.height = 40;
    e.color = s.size() <= 1 ? JpegColor::kGray : JpegColor::kYCbCr;
    e.sampling = s;
    e.restart_in_rows = 1;
    const Bytes j = zv::test::encode_jpeg(e);
    put("decode_jpeg_fuzzer", with_tail(j, {4, 0x01, 0x03, 0}));
    for (uint8_t format : {4, 1, 9})
      put("decode_jpeg_fuzzer", with_tail(j, {format, 0x41, 0x83, 0x82}));
  }
  // RGB-coded, CMYK and YCCK files (Adobe marker) through every driver of
  // their colour stages: same size into RGBA, planar 4:2:0 and RGB565
  // (formats 4, 1, 0), a larger canvas under every fit (mode 3 | fit << 2),
  // and a window of the 1/4 reduction (0x41: from 1/16 across and 2/16
  // down, half the width and height).
  for (JpegColor c : {JpegColor::kRGB, JpegColor::kCMYK, JpegColor::kYCCK}) {
    EncodeSpec e;
    e.width = 48;  // the 1/4 window needs a canvas of the scaled size
    e.height = 32;
    e.color = c;
    e.write_adobe = true;
    e.write_jfif = false;  // a JFIF marker would make the RGB file YCbCr
    const Bytes j = zv::test::encode_jpeg(e);
    for (uint8_t format : {4, 1, 0}) put("decode_jpeg_fuzzer", with_tail(j, {format, 0, 0, 0}));
    for (uint8_t fit = 1; fit < 5; ++fit) {
      put("decode_jpeg_fuzzer", with_tail(j, {4, static_cast<uint8_t>(3 | fit << 2), 16, 9}));
    }
    put("decode_jpeg_fuzzer", with_tail(j, {4, 0x41, 0x81, 0x82}));
  }
  // The other formats the probes recognise.
  put("probe_fuzzer", with_tail(zv::test::make_png(9, 7, false), {0}));
  put("probe_fuzzer", with_tail(zv::test::make_png(9, 7, true, zv::test::PngColor::kPalette), {1}));
  zv::test::GifSpec gif;
  put("probe_fuzzer", with_tail(zv::test::make_gif(gif), {0}));
  gif.delays = {5, -1, 20};
  gif.comment = true;
  gif.netscape_loop = true;
  gif.global_palette = false;
  put("probe_fuzzer", with_tail(zv::test::make_gif(gif), {0x61}));
  put("probe_fuzzer", with_tail(zv::test::make_bmp(5, 3, 40, true), {0}));
  put("probe_fuzzer", with_tail(zv::test::make_bmp(5, 3, 12, false), {1}));
  put("probe_fuzzer", with_tail(zv::test::make_wbmp(300, 2), {0x80}));

  // Transforms: pixels, then the geometry (four 16-bit sides) and the
  // selectors; every operation and selector value once.
  for (int op = 0; op < 4; ++op) {
    for (int sel = 0; sel < 24; ++sel) {
      Bytes pixels(256);
      for (uint8_t& p : pixels) p = static_cast<uint8_t>(rng());
      std::vector<uint8_t> tail = {static_cast<uint8_t>(op), static_cast<uint8_t>(sel)};
      for (int s = 0; s < 4; ++s) {
        const uint16_t v = static_cast<uint16_t>((rng() % 3) << 14 | (rng() & 0x3FFF));
        tail.push_back(static_cast<uint8_t>(v >> 8));
        tail.push_back(static_cast<uint8_t>(v));
      }
      for (int e = 0; e < 6; ++e) tail.push_back(static_cast<uint8_t>(rng()));
      put("transform_fuzzer", with_tail(pixels, tail));
    }
  }
  std::printf("%d seeds written under %s\n", count, root.c_str());
  return ok ? 0 : 1;
}
