/*
 * Builds synthetic pictures together with the samples a decoder should return for them, runs them
 * through the encode entry points and measures how far the decoded JPEG is from the picture.
 * make_source fills both the encoder's input layout and the expected interleaved samples from one
 * set of generated values, so the two cannot drift apart. SourceImage::param then lends those
 * bytes to an encode record, which encode_entry passes to one of four entry points.
 * expect_decodes_to_source closes the loop by decoding the JPEG and comparing each channel with
 * the expected samples.
 */
#include "tests/jpeg_encoder/entry_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zv::test {
namespace {

// Channel c of a smooth picture at (x, y).
uint8_t smooth(uint32_t x, uint32_t y, int c, uint32_t w, uint32_t h, uint32_t seed) {
  // A side of one pixel would divide by zero, so the divisor is at least 1. Otherwise the gradient
  // reaches its end value exactly on the last column or row.
  const uint32_t wd = w > 1 ? w - 1 : 1, hd = h > 1 ? h - 1 : 1;
  int v;
  switch (c % 3) {
    // The product comes before the integer division, or the gradient would collapse to its two
    // ends. With w = 45, x = 22 gives 40 + 3740 / 44 = 125.
    case 0: v = static_cast<int>(40 + 170 * x / wd); break;
    case 1: v = static_cast<int>(200 - 150 * y / hd); break;
    default: v = static_cast<int>(60 + 120 * ((x + y) % 97) / 96); break;
  }
  v += static_cast<int>(((x * 7 + y * 13 + seed * 5 + static_cast<uint32_t>(c) * 3) % 9)) - 4;
  if (((x / 11) + (y / 13)) % 7 == 0) v += 45;  // brightness edges, the same in every channel
  // The upper bound is the one that matters: 210 from the gradient, 4 from the texture and 45 from
  // an edge make 259, which becomes 255.
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

Bytes smooth_plane(uint32_t w, uint32_t h, int c, uint32_t seed) {
  Bytes p(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = smooth(x, y, c, w, h, seed);
  }
  return p;
}

double psnr(const Bytes& got, const Bytes& want, int channels, int c) {
  double se = 0;
  size_t n = 0;
  for (size_t i = static_cast<size_t>(c); i < want.size(); i += static_cast<size_t>(channels)) {
    const double d = static_cast<double>(got[i]) - want[i];
    se += d * d;
    ++n;
  }
  // Identical samples would divide by zero, so they get a fixed high score instead.
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

}  // namespace

// The encode gets the address of the pointer because it may replace the block. Size is taken as
// the JPEG's length only after a result of 1, and the block freed is the one the pointer names
// afterwards.
Bytes encode_to_block(const std::function<int32_t(uint8_t**, int32_t*)>& encode, int32_t* result) {
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  int32_t size = 2048;
  *result = encode(&block, &size);
  Bytes jpeg;
  if (*result == 1) jpeg.assign(block, block + size);
  ZORVIKIVO_OsFree(block);
  return jpeg;
}

Bytes read_whole_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The record borrows pointers into this object, so the SourceImage must outlive every use of the
// record and its buffers must not be resized meanwhile. A non-empty packed buffer takes precedence
// over the planes.
JpegEncParam SourceImage::param() {
  JpegEncParam p{};
  p.width = width;
  p.height = height;
  p.color_format = format;
  if (!packed.empty()) {
    p.packed_input = packed.data();
  } else {
    p.plane0 = planes[0].data();
    p.plane1 = planes[1].data();
    // The two-plane layout has no third plane, which the record shows as null.
    p.plane2 = planes[2].empty() ? nullptr : planes[2].data();
  }
  p.plane0_stride = strides[0];
  p.plane1_stride = strides[1];
  p.plane2_stride = strides[2];
  return p;
}

SourceImage make_source(uint32_t format, uint32_t w, int32_t hs, uint32_t seed) {
  SourceImage s;
  const uint32_t h = static_cast<uint32_t>(hs);
  s.width = w;
  s.height = hs;
  // The record needs a real colour format, so the two private codes are mapped here. Below,
  // s.format selects the chroma sampling while the original code still selects the memory layout.
  s.format = format == kI420Planes ? 2 : format == kNv21PlanesStrided ? 18 : format;
  const size_t n = static_cast<size_t>(w) * h;
  s.expected.resize(n * 3);
  if (format == 0 || format == 1 || format == 7 || format == 8) {
    const int bpp = format == 0 ? 2 : format == 1 ? 3 : 4;
    s.packed.resize(n * static_cast<size_t>(bpp));
    for (size_t i = 0; i < n; ++i) {
      const uint32_t x = static_cast<uint32_t>(i % w), y = static_cast<uint32_t>(i / w);
      uint8_t r = smooth(x, y, 0, w, h, seed), g = smooth(x, y, 1, w, h, seed), b = smooth(x, y, 2, w, h, seed);
      uint8_t* px = s.packed.data() + i * static_cast<size_t>(bpp);
      if (format == 0) {
        // The 565 value is stored low byte first. For (200, 100, 50) it is 25 << 11 | 25 << 5 | 6
        // = 0xCB26, stored as 26 CB, and the expected pixel becomes (204, 102, 52).
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        px[0] = static_cast<uint8_t>(v);
        px[1] = static_cast<uint8_t>(v >> 8);
        // What the reader makes of the packed value.
        r = static_cast<uint8_t>((r & 0xF8) | 4);
        g = static_cast<uint8_t>((g & 0xFC) | 2);
        b = static_cast<uint8_t>((b & 0xF8) | 4);
      } else if (format == 8) {
        px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
      } else {
        px[0] = r, px[1] = g, px[2] = b;
        if (bpp == 4) px[3] = 255;
      }
      s.expected[3 * i] = r;
      s.expected[3 * i + 1] = g;
      s.expected[3 * i + 2] = b;
    }
    return s;
  }
  if (format == 4) {
    s.packed = smooth_plane(w, h, 0, seed);
    s.expected = s.packed;
    s.decode_as = DecodeOut::kGray;
    s.channels = 1;
    return s;
  }
  // YUV: a luma plane and two chroma planes of the format's sampling.
  s.decode_as = DecodeOut::kYCbCr;
  // Halved chroma sides round up so that an odd last column or row keeps a sample: 45x35 gives
  // 23x18.
  const uint32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  uint32_t cw = hw, ch = hh;
  switch (s.format) {
    case 3: case 17: ch = h; break;
    case 14: cw = w; break;
    case 15: cw = w; ch = h; break;
    default: break;
  }
  const Bytes y = smooth_plane(w, h, 1, seed);
  const Bytes u = smooth_plane(cw, ch, 2, seed + 1);
  const Bytes v = smooth_plane(cw, ch, 0, seed + 2);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = static_cast<uint32_t>(i % w), r = static_cast<uint32_t>(i / w);
    // Each chroma sample is repeated over the pixels it covers, with no interpolation, to match
    // the decode used for the check. In 4:2:0 at width 45, pixel (5, 3) takes sample 1 * 23 + 2 =
    // 25.
    const size_t ci = static_cast<size_t>(ch == h ? r : r / 2) * cw + (cw == w ? x : x / 2);
    s.expected[3 * i] = y[i];
    s.expected[3 * i + 1] = u[ci];
    s.expected[3 * i + 2] = v[ci];
  }
  switch (format) {
    case 2: case 3: case 14: case 15:
      s.packed = y;
      s.packed.insert(s.packed.end(), u.begin(), u.end());
      s.packed.insert(s.packed.end(), v.begin(), v.end());
      break;
    case kI420Planes:
      s.planes[0] = y;
      s.planes[1] = u;
      s.planes[2] = v;
      break;
    case 17: {
      // Rows are rounded up to whole four-byte pixel pairs: width 45 needs 90 bytes and gets 92.
      const size_t stride = (2 * static_cast<size_t>(w) + 3) & ~size_t{3};
      s.packed.assign(stride * h, 0);
      for (uint32_t r = 0; r < h; ++r) {
        uint8_t* row = s.packed.data() + stride * r;
        for (uint32_t p = 0; p < hw; ++p) {
          row[4 * p] = y[static_cast<size_t>(r) * w + 2 * p];
          row[4 * p + 1] = u[static_cast<size_t>(r) * cw + p];
          // With an odd width the last pair has no second pixel, so its luma byte is filled with 0
          // rather than read from the next row.
          row[4 * p + 2] = 2 * p + 1 < w ? y[static_cast<size_t>(r) * w + 2 * p + 1] : 0;
          row[4 * p + 3] = v[static_cast<size_t>(r) * cw + p];
        }
      }
      break;
    }
    case 18: case 19: case kNv21PlanesStrided: {
      const bool v_first = format != 19;
      // The strided layout pads its rows, 64 luma bytes to 71 and 64 chroma bytes to 69. The 0x55
      // filler would show up in the decoded picture if the padding were read as pixels.
      const uint32_t ys = format == kNv21PlanesStrided ? w + 7 : w;
      const uint32_t cs = format == kNv21PlanesStrided ? 2 * cw + 5 : 2 * cw;
      Bytes luma(static_cast<size_t>(ys) * h, 0x55), chroma(static_cast<size_t>(cs) * ch, 0x55);
      for (uint32_t r = 0; r < h; ++r) std::copy(y.begin() + r * w, y.begin() + (r + 1) * w, luma.begin() + r * ys);
      for (uint32_t r = 0; r < ch; ++r) {
        for (uint32_t c = 0; c < cw; ++c) {
          chroma[static_cast<size_t>(r) * cs + 2 * c] = v_first ? v[r * cw + c] : u[r * cw + c];
          chroma[static_cast<size_t>(r) * cs + 2 * c + 1] = v_first ? u[r * cw + c] : v[r * cw + c];
        }
      }
      // Leaving packed empty is what makes param() hand out the planes.
      if (format == kNv21PlanesStrided) {
        s.planes[0] = luma;
        s.planes[1] = chroma;
        s.strides[0] = ys;
        s.strides[1] = cs;
      } else {
        s.packed = luma;
        s.packed.insert(s.packed.end(), chroma.begin(), chroma.end());
      }
      break;
    }
    default: break;
  }
  return s;
}

// The expected samples stay empty, so this picture cannot be used with expect_decodes_to_source,
// whose size check would fail.
SourceImage make_noise_rgba(uint32_t w, int32_t h, uint32_t seed) {
  SourceImage s;
  s.format = 7;
  s.width = w;
  s.height = h;
  s.packed = noise_bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, seed);
  return s;
}

void expect_decodes_to_source(const Bytes& jpeg, const SourceImage& src, double min_psnr) {
  DecodeSpec spec;
  spec.out = src.decode_as;
  const DecodedImage img = decode_jpeg(jpeg, spec);
  ASSERT_TRUE(img.ok) << img.error;
  ASSERT_EQ(img.width, static_cast<int>(src.width));
  ASSERT_EQ(img.height, src.height);
  // This size check must come before psnr, which indexes the decoded samples by the expected ones.
  ASSERT_EQ(img.pixels.size(), src.expected.size());
  for (int c = 0; c < src.channels; ++c) {
    const double p = psnr(img.pixels, src.expected, src.channels, c);
    if (p >= min_psnr) continue;
    // Name the first pixel far from its source.
    std::string where;
    for (size_t i = static_cast<size_t>(c); i < src.expected.size(); i += static_cast<size_t>(src.channels)) {
      // The failure text stays without a position when the error is spread thinly and no single
      // sample is more than 24 away.
      if (std::abs(img.pixels[i] - src.expected[i]) > 24) {
        const size_t px = i / static_cast<size_t>(src.channels);
        char text[96];
        std::snprintf(text, sizeof(text), "first far pixel (%zu, %zu): %d, source %d", px % src.width,
                      px / src.width, img.pixels[i], src.expected[i]);
        where = text;
        break;
      }
    }
    ADD_FAILURE() << "channel " << c << " PSNR " << p << " dB below " << min_psnr << "; " << where;
  }
}

EntryEncoded encode_entry(const SourceImage& source, int quality, EntryForm form, bool progressive,
                          bool optimise, int32_t start) {
  // param() is not const, so the record points into a local copy that lives until the encode has
  // returned.
  SourceImage src = source;
  JpegEncParam p = src.param();
  p.progressive = progressive ? 1 : 0;
  p.optimize_huffman = optimise ? 1 : 0;
  EntryEncoded e;
  if (form == EntryForm::kFile || form == EntryForm::kStripFile) {
    TempDir dir;
    const std::string path = dir.path() + "/e.jpg";
    e.ok = form == EntryForm::kFile ? ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), quality)
                                    : ZORVIKIVO_PEncodeJpegToFile(&p, path.c_str(), quality);
    if (e.ok == 1) e.jpeg = read_whole_file(path);
  } else {
    // At least one byte is allocated even for a zero or negative start, while size still passes
    // start on unchanged.
    auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(start > 0 ? start : 1)));
    int32_t size = start;
    e.ok = form == EntryForm::kBuffer ? ZORVIKIVO_EncodeJpegToBuffer(&p, &block, &size, quality)
                                      : ZORVIKIVO_PEncodeJpegToBuffer(&p, &block, &size, quality);
    if (e.ok == 1) e.jpeg.assign(block, block + size);
    ZORVIKIVO_OsFree(block);
  }
  e.error = p.error_out;
  return e;
}

}  // namespace zv::test
