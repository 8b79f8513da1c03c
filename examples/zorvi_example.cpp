// Example of the public API: probes an image file and decodes a JPEG into an
// RGBA buffer, written out as a PPM picture.
//   zorvi_example [image-file|- [output.ppm]]
// Without a file (or with "-") it makes a small baseline JPEG here (a colour
// wheel of flat 8x8 blocks) and decodes that. The output goes to
// zorvi_example.ppm in the current folder unless a second argument names it.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

constexpr int32_t kFormatRgba8888 = 7;
constexpr double kPi = 3.14159265358979323846;

// ---- a tiny baseline JPEG encoder: DC coefficients only ----------------------

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((code >> i) & 1));
      if (++count_ == 8) flush_byte();
    }
  }
  void finish() {  // pad with one bits
    while (count_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    out_.push_back(acc_);
    if (acc_ == 0xFF) out_.push_back(0x00);  // byte stuffing
    acc_ = 0;
    count_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

void put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The usual luminance DC table: code counts per length 1..16, symbols 0..11.
const uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// Canonical codes of the DC table, by category.
void dc_codes(uint32_t codes[12], int lengths[12]) {
  uint32_t code = 0;
  int symbol = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < kDcCounts[length - 1]; ++i) {
      codes[symbol] = code++;
      lengths[symbol++] = length;
    }
    code <<= 1;
  }
}

// Width x height pixels (multiples of 8), 4:4:4, unit quantisers: each 8x8
// block carries one flat colour as its DC coefficient and an end of block.
std::vector<uint8_t> make_jpeg(int width, int height) {
  std::vector<uint8_t> j = {0xFF, 0xD8};
  j.insert(j.end(), {0xFF, 0xDB});  // DQT: table 0, all 1
  put16(j, 67);
  j.push_back(0);
  j.insert(j.end(), 64, 1);
  j.insert(j.end(), {0xFF, 0xC0});  // SOF0
  put16(j, 17);
  j.push_back(8);
  put16(j, height);
  put16(j, width);
  j.push_back(3);
  for (uint8_t id = 1; id <= 3; ++id) j.insert(j.end(), {id, 0x11, 0});
  j.insert(j.end(), {0xFF, 0xC4});  // DHT: DC table 0
  put16(j, 3 + 16 + 12);
  j.push_back(0x00);
  j.insert(j.end(), kDcCounts, kDcCounts + 16);
  for (uint8_t s = 0; s < 12; ++s) j.push_back(s);
  j.insert(j.end(), {0xFF, 0xC4});  // DHT: AC table 0 with end of block only, code "0"
  put16(j, 3 + 16 + 1);
  j.push_back(0x10);
  j.push_back(1);
  j.insert(j.end(), 15, 0);
  j.push_back(0x00);
  j.insert(j.end(), {0xFF, 0xDA});  // SOS
  put16(j, 12);
  j.push_back(3);
  for (uint8_t id = 1; id <= 3; ++id) j.insert(j.end(), {id, 0x00});
  j.insert(j.end(), {0, 63, 0});

  uint32_t codes[12];
  int lengths[12];
  dc_codes(codes, lengths);
  BitWriter bits(j);
  int previous[3] = {0, 0, 0};
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  for (int by = 0; by < height / 8; ++by) {
    for (int bx = 0; bx < width / 8; ++bx) {
      // A colour wheel: hue by angle, lighter towards the middle.
      const double dx = bx * 8 + 3.5 - cx, dy = by * 8 + 3.5 - cy;
      const double hue = std::atan2(dy, dx) + kPi;
      const double light = 1.0 - std::sqrt(dx * dx + dy * dy) / std::sqrt(cx * cx + cy * cy);
      double rgb[3];
      for (int c = 0; c < 3; ++c) {
        const double v = 0.5 + 0.5 * std::cos(hue - c * 2.0 * kPi / 3.0);
        rgb[c] = 255.0 * (light + (1.0 - light) * v * 0.9);
      }
      const double ycc[3] = {0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2],
                             128.0 - 0.168736 * rgb[0] - 0.331264 * rgb[1] + 0.5 * rgb[2],
                             128.0 + 0.5 * rgb[0] - 0.418688 * rgb[1] - 0.081312 * rgb[2]};
      for (int c = 0; c < 3; ++c) {
        const int dc = static_cast<int>(std::lround((ycc[c] - 128.0) * 8.0));
        const int diff = dc - previous[c];
        previous[c] = dc;
        int category = 0;
        for (int a = diff < 0 ? -diff : diff; a != 0; a >>= 1) ++category;
        bits.put(codes[category], lengths[category]);
        if (category != 0) {
          const int value = diff < 0 ? diff + (1 << category) - 1 : diff;
          bits.put(static_cast<uint32_t>(value), category);
        }
        bits.put(0, 1);  // end of block
      }
    }
  }
  bits.finish();
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// ---- files ------------------------------------------------------------------

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
  fclose(f);
  return true;
}

bool write_ppm(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
               uint32_t height) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  fprintf(f, "P6\n%u %u\n255\n", width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    const uint8_t* p = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * x] = p[4 * x];
      row[3 * x + 1] = p[4 * x + 1];
      row[3 * x + 2] = p[4 * x + 2];
    }
    ok = fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return fclose(f) == 0 && ok;
}

const char* type_name(ImageTypeCode type) {
  switch (type) {
    case ZORVIKIVO_IMAGE_JPEG:
      return "JPEG";
    case ZORVIKIVO_IMAGE_BMP:
      return "BMP";
    case ZORVIKIVO_IMAGE_PNG:
      return "PNG";
    case ZORVIKIVO_IMAGE_GIF:
      return "GIF";
    case ZORVIKIVO_IMAGE_WBMP:
      return "WBMP";
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return "animated GIF";
    default:
      return "not recognised";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes;
  std::string label;
  if (argc > 1 && std::string(argv[1]) != "-") {
    label = argv[1];
    if (!read_file(label, bytes)) {
      printf("%s: cannot read\n", label.c_str());
      return 1;
    }
  } else {
    bytes = make_jpeg(256, 192);
    label = "sample JPEG made here";
  }
  const std::string out_path = argc > 2 ? argv[2] : "zorvi_example.ppm";
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) {
    printf("%s: empty or too large\n", label.c_str());
    return 1;
  }

  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), kFormatRgba8888, 0);
  if (dec == nullptr) {
    printf("%s: decode-info not created (error %d)\n", label.c_str(), gZORVIKIVO_Error);
    return 1;
  }
  ImageInfo info;
  const ImageTypeCode type = ZORVIKIVO_Parser(dec, &info);
  printf("%s: %zu bytes, type %d (%s), %u x %u\n", label.c_str(), bytes.size(), type,
         type_name(type), info.width, info.height);
  int status = 1;
  if (type != ZORVIKIVO_IMAGE_JPEG) {
    printf("only JPEG files are decoded by this example\n");
  } else {
    std::vector<uint8_t> rgba(static_cast<size_t>(info.width) * info.height * 4);
    if (ZORVIKIVO_DecodeJPEG(dec, rgba.data(), info.width, info.height) != 1) {
      printf("decode failed (error %d)\n", gZORVIKIVO_Error);
    } else if (!write_ppm(out_path, rgba, info.width, info.height)) {
      printf("%s: cannot write\n", out_path.c_str());
    } else {
      printf("decoded to RGBA8888 and written to %s\n", out_path.c_str());
      status = 0;
    }
  }
  ZORVIKIVO_DestroyDecInfo(dec);
  return status;
}
