// GIF test helpers: a decode-info record over memory, and the expected output
// of first-frame and animated decodes built from giflib's decode of a file.
#ifndef ZORVI_TESTS_CODECS_GIF_TEST_UTIL_H_
#define ZORVI_TESTS_CODECS_GIF_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/dec_info.h"
#include "tests/common/buffers.h"
#include "tests/oracle/gif_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivoi_gif.h"

namespace zv::test {

// ---- a record over memory ----

class GifRecord {
 public:
  GifRecord(const Bytes& gif, int32_t format, uint32_t options = 0)
      : bytes_(gif),
        dec_(ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes_.data(),
                                     static_cast<int32_t>(bytes_.size()), format, options)) {}
  ~GifRecord() {
    if (dec_ != nullptr) ZORVIKIVO_DestroyDecInfo(dec_);
  }
  GifRecord(const GifRecord&) = delete;
  GifRecord& operator=(const GifRecord&) = delete;
  DecInfo* dec() const { return dec_; }
  IoSource* source() const { return dec_->source; }

 private:
  Bytes bytes_;
  DecInfo* dec_;
};

// A record over stream callbacks that deliver at most `chunk` bytes a read
// (0: as many as asked for) and declare `size` bytes.
class GifStreamRecord {
 public:
  GifStreamRecord(const Bytes& gif, int32_t format, int32_t size, int32_t chunk = 0)
      : bytes_(gif),
        chunk_(chunk),
        dec_(ZORVIKIVO_CreateDecInfoWithStream(this, size, read, skip, rewind, format, 0)) {}
  ~GifStreamRecord() {
    if (dec_ != nullptr) ZORVIKIVO_DestroyDecInfo(dec_);
  }
  GifStreamRecord(const GifStreamRecord&) = delete;
  GifStreamRecord& operator=(const GifStreamRecord&) = delete;
  DecInfo* dec() const { return dec_; }

 private:
  static int32_t read(void* handle, void* buffer, int32_t n) {
    auto* s = static_cast<GifStreamRecord*>(handle);
    int32_t k = static_cast<int32_t>(s->bytes_.size()) - s->pos_;
    if (s->chunk_ > 0 && k > s->chunk_) k = s->chunk_;
    if (k > n) k = n;
    if (k <= 0) return 0;
    std::memcpy(buffer, s->bytes_.data() + s->pos_, static_cast<size_t>(k));
    s->pos_ += k;
    return k;
  }
  static int32_t skip(void* handle, void*, int32_t n) {
    return static_cast<GifStreamRecord*>(handle)->pos_ += n;
  }
  static int32_t rewind(void* handle, void*, int32_t) {
    return static_cast<GifStreamRecord*>(handle)->pos_ = 0;
  }
  Bytes bytes_;
  int32_t chunk_;
  int32_t pos_ = 0;
  DecInfo* dec_;
};

// ---- expected pixels ----

// Output bytes of one colour (RGB) or of a transparent pixel (null) in a format.
inline Bytes gif_pixel(int32_t format, const uint8_t* rgb) {
  const uint8_t r = rgb ? rgb[0] : 0, g = rgb ? rgb[1] : 0, b = rgb ? rgb[2] : 0;
  switch (format) {
    case 7: return rgb ? Bytes{static_cast<uint8_t>(r & 0xFE), g, b, 0xFF} : Bytes(4, 0);
    case 8: return rgb ? Bytes{static_cast<uint8_t>(b & 0xFE), g, r, 0xFF} : Bytes(4, 0);
    case 1: return Bytes{r, g, b};
    case 0: {
      const uint16_t v = static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
      return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    }
    default: return {};
  }
}

inline int gif_pixel_size(int32_t format) {
  return format == 0 ? 2 : format == 1 ? 3 : format == 13 ? 1 : 4;
}

// Output bytes of a palette index: beyond the palette the entry is zero
// (black for the RGB formats, an all-zero word for RGBA and BGRA).
inline Bytes gif_index_pixel(int32_t format, const std::vector<uint8_t>& palette, int index) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  if (static_cast<size_t>(index) * 3 + 2 < palette.size()) {
    return gif_pixel(format, &palette[static_cast<size_t>(index) * 3]);
  }
  return (format == 7 || format == 8) ? Bytes(4, 0) : gif_pixel(format, kBlack);
}

// First frame of `f` in a bw x bh buffer with the picture of fw x fh centred:
// the fill by the first image's transparency, then the image by centre
// sampling (which is the identity when the sizes equal the screen).
inline Bytes expected_first_frame(const GifFile& f, int32_t format, int bw, int bh, int fw,
                                  int fh) {
  const GifImage& im = f.images.at(0);
  const std::vector<uint8_t>& pal = im.palette.empty() ? f.palette : im.palette;
  const int count = static_cast<int>(pal.size() / 3);
  const bool transparent = im.control && im.transparent >= 0 && im.transparent <= count;
  const int ps = gif_pixel_size(format);
  Bytes fill;
  if (transparent) {
    fill = (format == 7 || format == 8) ? Bytes(4, 0) : gif_index_pixel(format, pal, im.transparent);
  } else {
    fill = gif_index_pixel(format, pal, f.background);
  }
  Bytes out(static_cast<size_t>(bw) * bh * ps);
  for (size_t i = 0; i < out.size(); i += static_cast<size_t>(ps)) {
    std::memcpy(&out[i], fill.data(), static_cast<size_t>(ps));
  }
  const int64_t W = f.width, H = f.height;
  const int ox = (bw - fw) / 2, oy = (bh - fh) / 2;
  const int visible = std::min<int>(im.width, f.width - im.left);
  const int64_t c0 = static_cast<int64_t>(im.left) * fw / W;
  for (int q = 0; q < fh; ++q) {
    const int64_t sr = (q * H + H / 2) / fh;
    if (sr < im.top || sr >= im.top + im.height) continue;
    const int64_t fr = sr - im.top;
    for (int64_t k = 0; c0 + k < fw; ++k) {
      const int64_t s = (k * W + W / 2) / fw;
      if (s >= visible) break;
      const int index = im.indices[static_cast<size_t>(fr * im.width + s)];
      const Bytes px = (transparent && index == im.transparent)
                           ? gif_pixel(format, nullptr)
                           : gif_index_pixel(format, pal, index);
      std::memcpy(&out[(static_cast<size_t>(oy + q) * bw + static_cast<size_t>(ox + c0 + k)) * ps],
                  px.data(), static_cast<size_t>(ps));
    }
  }
  return out;
}

constexpr uint32_t kGifTestUnpainted = 0xFFFFFFFFu;
constexpr uint32_t kGifTestCleared = 0x00FFFFFFu;

inline uint32_t gif_word(const Bytes& px) {
  uint32_t v;
  std::memcpy(&v, px.data(), 4);
  return v;
}

// Frames of `f` composed at FW x FH: output column k and row q stand for the
// screen pixel ((k*W + W/2) / FW, (q*H + H/2) / FH); the canvas starts as
// `initial` and keeps what each disposal method leaves; unpainted pixels
// read as 0.
inline std::vector<std::vector<uint32_t>> expected_animation(const GifFile& f, int32_t format,
                                                            int FW, int FH,
                                                            uint32_t initial = kGifTestUnpainted) {
  const int64_t W = f.width, H = f.height;
  std::vector<uint32_t> canvas(static_cast<size_t>(FW) * FH, initial);
  std::vector<std::vector<uint32_t>> out;
  for (const GifImage& im : f.images) {
    const std::vector<uint8_t>& pal = im.palette.empty() ? f.palette : im.palette;
    const int count = static_cast<int>(pal.size() / 3);
    const bool has_t = im.control && im.transparent >= 0 && im.transparent <= count;
    const int disposal = im.control ? im.disposal : 0;
    const int visible = std::min<int>(im.width, f.width - im.left);
    std::vector<uint32_t> frame(canvas.size());
    for (int q = 0; q < FH; ++q) {
      const int64_t sr = (q * H + H / 2) / FH;
      const bool row_in = sr >= im.top && sr < im.top + im.height && sr < H;
      for (int k = 0; k < FW; ++k) {
        const size_t at = static_cast<size_t>(q) * FW + k;
        const int64_t sc = (k * W + W / 2) / FW;
        uint32_t& c = canvas[at];
        if (!row_in || sc < im.left || sc >= im.left + visible) {
          frame[at] = c;
          continue;
        }
        const int index = im.indices[static_cast<size_t>((sr - im.top) * im.width + sc - im.left)];
        const uint32_t e = gif_word(gif_index_pixel(format, pal, index));
        const bool see_through = has_t && index == im.transparent;
        frame[at] = see_through ? c : e;
        if (disposal == 2) {
          c = has_t ? kGifTestUnpainted : kGifTestCleared;
        } else if (disposal != 3 && !see_through) {
          c = e;
        }
      }
    }
    for (uint32_t& v : frame) v = v == kGifTestUnpainted ? 0 : v;
    out.push_back(frame);
  }
  return out;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_CODECS_GIF_TEST_UTIL_H_
