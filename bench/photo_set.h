// Benchmark inputs: the real-photo set that scripts/bench-photos makes
// (tiled camera photographs at 12 and 48 MP, their PPM sources and q90
// JPEGs j{12,48}-{420,444}[-prog][-rst].jpg), read from the folder given
// with --photos DIR or else from ZV_BENCH_PHOTOS_DIR (build/bench-photos).
// --synthetic swaps in photo-like content made here (gradients, block edges
// and noise) of the same sizes, encoded the same way; --file PATH names one
// JPEG for the benchmarks that take a single file.
#ifndef ZORVI_BENCH_PHOTO_SET_H_
#define ZORVI_BENCH_PHOTO_SET_H_

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"

#ifndef ZV_BENCH_PHOTOS_DIR
#define ZV_BENCH_PHOTOS_DIR "build/bench-photos"
#endif

namespace zv::bench {

struct Inputs {
  std::string dir = ZV_BENCH_PHOTOS_DIR;  // the photo set
  std::string file;                       // --file: one JPEG instead of the set's
  bool synthetic = false;
};

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

[[noreturn]] inline void missing_input(const std::string& what) {
  std::fprintf(stderr,
               "%s is missing.\nMake the real-photo set with scripts/bench-photos [DIR] and pass "
               "--photos DIR (default %s), or run on made-up content with --synthetic.\n",
               what.c_str(), ZV_BENCH_PHOTOS_DIR);
  std::exit(2);
}

// Takes --photos DIR, --file PATH (where `takes_file`) and --synthetic out
// of argv (argc shrinks to what is left) and checks that the input is there.
inline Inputs parse_inputs(int* argc, char** argv, bool takes_file = false) {
  Inputs in;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const bool has_value = i + 1 < *argc;
    if (std::strcmp(argv[i], "--synthetic") == 0) {
      in.synthetic = true;
    } else if (std::strcmp(argv[i], "--photos") == 0 && has_value) {
      in.dir = argv[++i];
    } else if (std::strcmp(argv[i], "--file") == 0 && has_value) {
      in.file = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
  if (!in.file.empty() && !takes_file) {
    std::fprintf(stderr, "%s reads the photo set: it takes no --file\n", argv[0]);
    std::exit(2);
  }
  if (!in.file.empty() && !file_exists(in.file)) missing_input("input file " + in.file);
  if (!in.synthetic && in.file.empty() && !file_exists(in.dir + "/.complete")) {
    missing_input("the real-photo set in " + in.dir);
  }
  return in;
}

// One line naming the content, for the tables' headers.
inline std::string describe(const Inputs& in) {
  if (in.synthetic) return "synthetic photo-like content";
  if (!in.file.empty()) return "file " + in.file;
  return "real photographs (" + in.dir + ")";
}

// Width and height of a set image: 12 or 48 megapixels.
inline void set_size(int megapixels, int* w, int* h) {
  *w = megapixels == 48 ? 8000 : 4000;
  *h = megapixels == 48 ? 6000 : 3000;
}

// Interleaved RGB of a P6 PPM with maxval 255; empty when unreadable.
inline std::vector<uint8_t> read_ppm(const std::string& path, int* w, int* h) {
  std::vector<uint8_t> data = read_file(path);
  size_t pos = 0;
  long fields[4] = {0, 0, 0, 0};
  if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return {};
  pos = 2;
  for (int f = 1; f < 4; ++f) {
    while (pos < data.size() && (std::isspace(data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9' && fields[f] < 1000000) {
      fields[f] = fields[f] * 10 + (data[pos++] - '0');
    }
  }
  ++pos;  // the single whitespace after maxval
  const size_t bytes = static_cast<size_t>(fields[1]) * static_cast<size_t>(fields[2]) * 3;
  if (fields[3] != 255 || fields[1] <= 0 || fields[2] <= 0 || data.size() < pos + bytes) return {};
  *w = static_cast<int>(fields[1]);
  *h = static_cast<int>(fields[2]);
  return std::vector<uint8_t>(data.begin() + static_cast<long>(pos),
                              data.begin() + static_cast<long>(pos + bytes));
}

// The 12 or 48 MP source image as interleaved RGB.
inline std::vector<uint8_t> source_rgb(const Inputs& in, int megapixels, int* w, int* h) {
  set_size(megapixels, w, h);
  if (in.synthetic) return make_photo_rgb(*w, *h);
  const std::string path = in.dir + "/photo-" + std::to_string(megapixels) + "mp.ppm";
  std::vector<uint8_t> rgb = read_ppm(path, w, h);
  if (rgb.empty()) missing_input(path);
  return rgb;
}

// Interleaved RGB as RGBA with opaque alpha.
inline std::vector<uint8_t> rgb_to_rgba(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> rgba(rgb.size() / 3 * 4);
  for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
    rgba[4 * i] = rgb[3 * i];
    rgba[4 * i + 1] = rgb[3 * i + 1];
    rgba[4 * i + 2] = rgb[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// The 12 or 48 MP source image as RGBA.
inline std::vector<uint8_t> source_rgba(const Inputs& in, int megapixels, int* w, int* h) {
  return rgb_to_rgba(source_rgb(in, megapixels, w, h));
}

// The set's JPEG `name` (j12-420, j48-444-prog-rst, ...); with --synthetic
// the made-up image of that size, encoded as the set's files are (q90,
// 4:2:0 or 4:4:4, baseline or libjpeg's progressive script, a restart
// marker every MCU row with -rst). With --file, that file whatever the name.
inline std::vector<uint8_t> set_jpeg(const Inputs& in, const std::string& name) {
  if (!in.file.empty()) return read_file(in.file);
  if (!in.synthetic) {
    const std::string path = in.dir + "/" + name + ".jpg";
    std::vector<uint8_t> bytes = read_file(path);
    if (bytes.empty()) missing_input(path);
    return bytes;
  }
  int w = 0, h = 0;
  set_size(name.compare(0, 3, "j48") == 0 ? 48 : 12, &w, &h);
  const bool subsample = name.find("-420") != std::string::npos;
  const bool progressive = name.find("-prog") != std::string::npos;
  const int restart_rows = name.find("-rst") != std::string::npos ? 1 : 0;
  return encode_rgb_q90(make_photo_rgb(w, h), w, h, subsample, progressive, nullptr, 0,
                        restart_rows);
}

// Image size from a JPEG header, read by libjpeg; false when it is not one.
inline bool jpeg_size(const std::vector<uint8_t>& jpeg, uint32_t* w, uint32_t* h) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
  *w = d.image_width;
  *h = d.image_height;
  jpeg_destroy_decompress(&d);
  return ok;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_PHOTO_SET_H_
