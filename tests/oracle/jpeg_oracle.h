// Test oracles on libjpeg-turbo: make JPEG files in memory and decode them
// for reference (accurate integer IDCT, no fancy upsampling).
#ifndef ZORVI_TESTS_ORACLE_JPEG_ORACLE_H_
#define ZORVI_TESTS_ORACLE_JPEG_ORACLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test {

using Bytes = std::vector<uint8_t>;

enum class JpegColor { kGray, kYCbCr, kRGB, kCMYK, kYCCK };

// One progressive (or custom sequential) scan, as in jpeg_scan_info.
struct ScanSpec {
  std::vector<int> components;  // component indices in the scan
  int ss = 0, se = 63, ah = 0, al = 0;
};

struct EncodeSpec {
  int width = 16;
  int height = 16;
  JpegColor color = JpegColor::kYCbCr;
  int quality = 90;
  // Sampling factors per component (h, v); empty: 2x2,1x1,1x1 for YCbCr/YCCK, 1x1 otherwise.
  std::vector<std::pair<int, int>> sampling;
  int restart_interval = 0;      // in MCUs; 0: none
  int restart_in_rows = 0;       // in MCU rows (used when restart_interval is 0)
  bool progressive = false;      // libjpeg's default progressive script
  bool optimize_coding = false;
  bool write_jfif = true;
  bool write_adobe = false;      // Adobe APP14 marker
  std::vector<ScanSpec> scans;   // custom scan script; overrides progressive
  bool arithmetic = false;
};

// Deterministic test pictures: smooth gradients with some texture, so that
// every coefficient band carries data. `channels` is 1, 3 or 4.
Bytes make_test_pixels(int width, int height, int channels, uint32_t seed = 1);

// Encodes `pixels` (interleaved, channels implied by spec.color: gray 1,
// RGB/YCbCr 3 from RGB input, CMYK/YCCK 4 from CMYK input).
Bytes encode_jpeg(const EncodeSpec& spec, const Bytes& pixels);
// Encodes make_test_pixels() of the size the EncodeSpec names.
Bytes encode_jpeg(const EncodeSpec& spec);

// kCMYK and kYCCK ask for the file's own four components (a YCCK file as
// kCMYK is converted to CMYK; as kYCCK it is not).
enum class DecodeOut { kRGB, kRGBA, kBGRA, kGray, kYCbCr, kCMYK, kRGB565, kYCCK };

struct DecodeSpec {
  DecodeOut out = DecodeOut::kRGB;
  int scale_num = 1, scale_denom = 1;
  bool fancy_upsampling = false;
  bool islow = true;
};

struct DecodedImage {
  int width = 0, height = 0, channels = 0;
  Bytes pixels;  // rows packed, width * channels bytes each (2 for RGB565)
  bool ok = false;
  std::string error;
};

DecodedImage decode_jpeg(const Bytes& jpeg, const DecodeSpec& spec = {});

// Quantised DCT coefficients of each component, in natural order, block rows
// as libjpeg stores them (width_in_blocks x height_in_blocks of the component).
struct Coefficients {
  struct Component {
    int h = 1, v = 1, width_in_blocks = 0, height_in_blocks = 0, quant_table = 0;
    std::vector<int16_t> blocks;  // 64 per block, block row-major
  };
  std::vector<Component> components;
  uint16_t quant[4][64] = {};
  bool ok = false;
};

Coefficients read_coefficients(const Bytes& jpeg);

// Lossless transcode (as jpegtran -copy none): optionally progressive,
// optimised or with a restart interval.
Bytes transcode_jpeg(const Bytes& jpeg, bool progressive, bool optimize, int restart_interval = 0);
// Lossless transcode with a custom scan script (as jpegtran -scans): scans
// that all cover the whole spectrum give a sequential file whose components
// come in the scans named.
Bytes transcode_jpeg(const Bytes& jpeg, const std::vector<ScanSpec>& scans,
                     int restart_interval = 0);

// Files for tests that need a path: written under a fresh temporary folder,
// removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const Bytes& data) const;

 private:
  std::string path_;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_ORACLE_JPEG_ORACLE_H_
