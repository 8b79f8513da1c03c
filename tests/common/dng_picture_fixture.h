// A smooth CFA picture as a DNG with a default crop, made by the DNG file
// builders, and a temporary file holding bytes: the fixtures of the DNG
// entry-point and binding tests.
#ifndef ZORVI_TESTS_COMMON_DNG_PICTURE_FIXTURE_H_
#define ZORVI_TESTS_COMMON_DNG_PICTURE_FIXTURE_H_

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/dng_container_builder.h"
#include "tests/common/dng_raw_builder.h"

namespace zv::test {

struct PictureOptions {
  uint32_t width = 40, height = 30;
  uint32_t cropWidth = 30, cropHeight = 24;  // at (4, 2)
  uint32_t compression = 1;
  bool warp = false;  // a WarpRectilinear record in opcode list 3
  std::string xmp;    // tag 700 when not empty
};

// A smooth 12-bit RGGB picture; *xmp_offset receives the packet's offset.
inline TiffFile picture_dng(const PictureOptions& o = {}, uint32_t* xmp_offset = nullptr) {
  std::vector<uint8_t> rgb(static_cast<size_t>(o.width) * o.height * 3);
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * o.width + x) * 3];
      p[0] = static_cast<uint8_t>(20 + x * 5);
      p[1] = static_cast<uint8_t>(30 + y * 6);
      p[2] = static_cast<uint8_t>(200 - x * 2 - y);
    }
  const std::vector<uint16_t> mosaic = mosaic_rggb(rgb.data(), o.width, o.height, 12);
  RawLayout layout;
  layout.width = o.width;
  layout.height = o.height;
  layout.bits = 16;
  RawSamples samples(mosaic.begin(), mosaic.end());
  RawDescription raw;
  raw.whiteLevel = {4095};
  const TiffIfd* main = nullptr;
  TiffFile f = build_raw_dng(layout, samples, raw, [&](TiffIfd& ifd) {
    main = &ifd;
    ifd.rationals(50719, {{4, 1}, {2, 1}}).rationals(50720, {{o.cropWidth, 1}, {o.cropHeight, 1}});
    if (o.compression != 1) ifd.shorts(259, {static_cast<uint16_t>(o.compression)});
    if (o.warp) {
      TiffBytes list;
      for (uint32_t v : {1u, 1u, 0x01030000u, 0u, 60u}) append32(list, TiffOrder::kBig, v);
      list.insert(list.end(), 60, 0x5A);
      ifd.undefined(51022, list);
    }
    if (!o.xmp.empty()) ifd.bytes(700, std::vector<uint8_t>(o.xmp.begin(), o.xmp.end()));
  });
  if (xmp_offset != nullptr && main != nullptr) *xmp_offset = f.value_offset(*main, 700);
  return f;
}

inline char* chars(std::vector<uint8_t>& v) { return reinterpret_cast<char*>(v.data()); }

// A file holding the bytes, removed with the object.
struct TempFile {
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char tmpl[] = "/tmp/zv_dng_entry_XXXXXX";
    const int fd = mkstemp(tmpl);
    path = tmpl;
    FILE* fp = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_PICTURE_FIXTURE_H_
