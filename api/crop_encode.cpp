// ZvCropEncoder and ZvCropEncoderByteArray: a rectangle of a JPEG written as
// a JPEG of its own. Sequential three-component sources whose chroma is not
// subsampled against itself go through the crop encoder, which takes the
// rectangle's quantised blocks from the entropy decoder and keeps the
// source's tables; every other source, and a coefficient pass that fails,
// is decoded to YUV 4:2:0 and encoded again at the estimated quality.
#include <cstdint>
#include <cstring>

#include "api/image_dispatch.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/crop_attach.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_crop_encode.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_zjpg.h"
#include "zorvi/zv_unified.h"

namespace {

constexpr char kTag[] = "ZvBitmapFactory";
constexpr int32_t kAlign = 16;                 // the MCU of a 4:2:0 JPEG
constexpr int32_t kFirstOutput = 1024 * 1024;  // first output block of the memory form
constexpr int kMaxSegments = 4096;             // markers walked before the frame header

// Log sites of one function.
struct Sites {
  const char* name;
  int null_input, bad_rectangle, no_record, not_jpeg, bad_crop, no_encoder;
};
constexpr Sites kFileSites{"ZvCropEncoder", 900, 905, 912, 919, 939, 975};
constexpr Sites kBufferSites{"ZvCropEncoderByteArray", 1049, 1054, 1064, 1071, 1091, 1127};

// ---- frame header --------------------------------------------------------------------

// Reads n bytes at an offset of the input: false past its end.
struct Reader {
  const uint8_t* bytes = nullptr;  // memory input
  size_t length = 0;
  FILE* file = nullptr;            // file input

  bool read(uint64_t offset, uint8_t* dst, size_t n) const {
    if (file == nullptr) {
      if (offset > length || n > length - offset) return false;
      std::memcpy(dst, bytes + offset, n);
      return true;
    }
    if (offset > 0x7FFFFFFF || ZORVIKIVO_OsFseek(file, static_cast<long>(offset), SEEK_SET) != 0)
      return false;
    return ZORVIKIVO_OsFread(dst, 1, n, file) == n;
  }
};

struct Frame {
  uint8_t marker = 0;  // SOFn
  int32_t components = 0;
  uint8_t sampling[3] = {};  // H << 4 | V of the first three components
};

// The frame header of the JPEG that starts at `start`: false when none comes
// before the first scan.
bool read_frame(const Reader& in, uint64_t start, Frame* frame) {
  uint8_t b[2];
  if (!in.read(start, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  uint64_t pos = start + 2;
  for (int i = 0; i < kMaxSegments; ++i) {
    if (!in.read(pos, b, 2) || b[0] != 0xFF) return false;
    ++pos;
    while (b[1] == 0xFF) {  // fill bytes
      if (!in.read(pos, b + 1, 1)) return false;
      ++pos;
    }
    ++pos;
    const uint8_t m = b[1];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (m == 0xD8 || m == 0xD9 || m == 0xDA) return false;
    uint8_t len[2];
    if (!in.read(pos, len, 2)) return false;
    const uint32_t length = static_cast<uint32_t>(len[0] << 8 | len[1]);
    if (length < 2) return false;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      uint8_t head[6];  // precision, height, width, component count
      if (!in.read(pos + 2, head, 6)) return false;
      frame->marker = m;
      frame->components = head[5];
      for (int c = 0; c < frame->components && c < 3; ++c) {
        uint8_t comp[3];
        if (!in.read(pos + 8 + 3 * static_cast<uint64_t>(c), comp, 3)) return false;
        frame->sampling[c] = comp[1];
      }
      return true;
    }
    pos += length;
  }
  return false;
}

// The crop encoder's colour format for the frame, or 0 when the coefficient
// path cannot take it: a sequential Huffman frame of three components whose
// luma is 1x1, 1x2, 2x1 or 2x2 and whose chroma components are both 1x1.
uint32_t coefficient_format(const Frame& f) {
  if ((f.marker != 0xC0 && f.marker != 0xC1) || f.components != 3) return 0;
  if (f.sampling[1] != 0x11 || f.sampling[2] != 0x11) return 0;
  switch (f.sampling[0]) {
    case 0x11:
      return ZV_COLOR_YUV444;
    case 0x12:
      return ZV_COLOR_YUV440;
    case 0x21:
      return ZV_COLOR_YUV422;
    case 0x22:
      return ZV_COLOR_YUV420;
    default:
      return 0;
  }
}

// ---- the crop ------------------------------------------------------------------------

struct Rect {
  int32_t left, right, top, bottom;
};

// The source: a path, or `length` bytes of memory.
struct Input {
  const char* path;
  const uint8_t* bytes;
  int32_t length;

  DecInfo* make_record() const {
    return path != nullptr
               ? ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0,
                                         ZV_COLOR_RGBA8888, 0)
               : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(bytes), length,
                                         ZV_COLOR_RGBA8888, 0);
  }
};

// The window of the decode: the aligned rectangle.
void set_window(DecInfo* dec, int32_t x, int32_t y, int32_t w, int32_t h) {
  dec->region.flag = 1;
  dec->region.x = x;
  dec->region.y = y;
  dec->region.width = w;
  dec->region.height = h;
}

int32_t align_down(int32_t v) { return v < 0 ? 0 : v / kAlign * kAlign; }

// Right or bottom: up to a multiple of 16, and when that passes the image
// the image's last whole multiple instead.
int32_t align_end(int32_t v, int32_t image) {
  const int64_t up = (static_cast<int64_t>(v) + kAlign - 1) / kAlign * kAlign;
  return up > image ? image / kAlign * kAlign : static_cast<int32_t>(up);
}

// Where the JPEG goes: a file, or a growing block of the frame wrappers.
struct Output {
  const char* path = nullptr;
  uint8_t* buffer = nullptr;  // owned until handed out
  int32_t size = 0;           // capacity, then bytes written

  bool to_buffer() const { return path == nullptr; }
  bool fresh_buffer() {
    ZORVIKIVO_OsFree(buffer);
    buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kFirstOutput));
    size = buffer != nullptr ? kFirstOutput : 0;
    return buffer != nullptr;
  }
};

// The coefficient pass: true when the crop encoder wrote the JPEG. On
// failure the encoder is gone and a memory output holds a fresh block.
bool coefficient_pass(const Sites& sites, DecInfo* dec, uint32_t format, int32_t w, int32_t h,
                      uint32_t full_w, uint32_t full_h, Output* out, bool* encoder_failed) {
  JEInfo* encoder = out->to_buffer()
                        ? zjpeg_crop_encoder_init(out->buffer, &out->size, static_cast<uint32_t>(w),
                                                  h, format, 1)
                        : zjpeg_crop_encoder_init(const_cast<char*>(out->path), nullptr,
                                                  static_cast<uint32_t>(w), h, format, 0);
  if (encoder == nullptr) {
    if (out->to_buffer()) {
      ZV_LOGI(kTag, "[%s:%d] - fail create encoding info width : %d, height : %d", sites.name,
              sites.no_encoder, w, h);
    } else {
      ZV_LOGI(kTag, "[%s:%d] - fail create encoding info out_file : %s, width : %d, height : %d",
              sites.name, sites.no_encoder, out->path, w, h);
    }
    *encoder_failed = true;
    return false;
  }
  zv::jpegenc::attach_crop_encoder(dec, encoder);
  // The crop decoder writes no pixel: a decode that cannot run it fails
  // before any row is written.
  uint8_t dummy[16] = {};
  const int32_t decoded = ZORVIKIVO_DecodeJPEG(dec, dummy, full_w, full_h);
  zv::jpegenc::detach_crop_encoder(dec);
  uint8_t* block = out->buffer;
  int32_t written = out->size;
  const int32_t ended = zjpeg_crop_encoder_destroy(encoder, &block, &written);
  if (out->to_buffer()) {
    out->buffer = block;  // the encoder may have grown it
    out->size = written;
  }
  if (decoded != 0 && ended != 0) return true;
  // The pixel pass starts over in a new output block.
  if (out->to_buffer()) out->fresh_buffer();
  return false;
}

bool pixel_pass(DecInfo* dec, int32_t w, int32_t h, uint32_t full_w, uint32_t full_h,
                Output* out) {
  dec->output_format = ZV_COLOR_YUV420;
  const size_t bytes = static_cast<size_t>(w) * h +
                       static_cast<size_t>((w + 1) & ~1) * static_cast<size_t>((h + 1) / 2);
  auto* yuv = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (yuv == nullptr) return false;
  std::memset(yuv, 0, bytes);
  int32_t r = ZORVIKIVO_DecodeJPEG(dec, yuv, full_w, full_h);
  if (r != 0) {
    // The estimate, truncated, kept to the encoder's range (a table of
    // ones or of large steps estimates outside it).
    const double q = dec->quality;
    const auto quality = static_cast<int32_t>(q >= 100.0 ? 100.0 : q >= 1.0 ? q : 1.0);
    r = out->to_buffer()
            ? ZjpgEncodeToBuffer(&out->buffer, &out->size, yuv, w, h, ZV_COLOR_YUV420, quality)
            : ZjpgEncodeToFile(out->path, yuv, w, h, ZV_COLOR_YUV420, quality);
  }
  ZORVIKIVO_OsFree(yuv);
  return r != 0;
}

// Runs the crop over records made for the input.
bool crop(const Sites& sites, const Input& input, const Reader& reader, const Rect& rect,
          Output* out) {
  DecInfo* dec = input.make_record();
  if (dec == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - fail create decinfo", sites.name, sites.no_record);
    return false;
  }
  ImageInfo info{};
  if (ZORVIKIVO_Parser(dec, &info) != ZORVIKIVO_IMAGE_JPEG) {
    ZV_LOGI(kTag, "[%s:%d] - input file type is not jpeg", sites.name, sites.not_jpeg);
    zv::api::destroy_record(dec);
    return false;
  }
  const auto image_w = static_cast<int32_t>(info.width);
  const auto image_h = static_cast<int32_t>(info.height);
  const int32_t left = align_down(rect.left), top = align_down(rect.top);
  const int32_t right = align_end(rect.right, image_w), bottom = align_end(rect.bottom, image_h);
  const int32_t w = right - left, h = bottom - top;
  if (w < kAlign || h < kAlign) {
    ZV_LOGI(kTag, "[%s:%d] - not supported crop size, left : %d, top : %d, right : %d, bottom : %d",
            sites.name, sites.bad_crop, left, top, right, bottom);
    zv::api::destroy_record(dec);
    return false;
  }
  set_window(dec, left, top, w, h);

  Frame frame;
  const uint32_t format =
      info.progressive == 0 && read_frame(reader, info.start_offset, &frame) ? coefficient_format(frame) : 0;
  bool done = false, encoder_failed = false;
  if (format != 0) {
    done = coefficient_pass(sites, dec, format, w, h, info.width, info.height, out, &encoder_failed);
  }
  if (!done && !encoder_failed && format != 0) {
    // A record of its own for the pixel pass: nothing of the failed
    // decode carries over.
    zv::api::destroy_record(dec);
    dec = input.make_record();
    if (dec != nullptr && ZORVIKIVO_Parser(dec, &info) == ZORVIKIVO_IMAGE_JPEG) {
      set_window(dec, left, top, w, h);
    } else {
      zv::api::destroy_record(dec);
      return false;
    }
  }
  if (!done && !encoder_failed && (!out->to_buffer() || out->buffer != nullptr)) {
    done = pixel_pass(dec, w, h, info.width, info.height, out);
  }
  zv::api::destroy_record(dec);
  return done;
}

bool rectangle_ok(const Sites& sites, const Rect& r) {
  if (r.left < r.right && r.top < r.bottom) return true;
  ZV_LOGI(kTag, "[%s:%d] - left : %d, right : %d, top : %d, bottom : %d", sites.name,
          sites.bad_rectangle, r.left, r.right, r.top, r.bottom);
  return false;
}

}  // namespace

extern "C" {

ZV_API int32_t ZvCropEncoder(const char* in_path, const char* out_path, int32_t left,
                             int32_t right, int32_t top, int32_t bottom) {
  const Sites& sites = kFileSites;
  if (in_path == nullptr || out_path == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - in_file : %s, out_file : %s", sites.name, sites.null_input,
            in_path != nullptr ? in_path : "(null)", out_path != nullptr ? out_path : "(null)");
    return 0;
  }
  const Rect rect{left, right, top, bottom};
  if (!rectangle_ok(sites, rect)) return 0;
  Reader reader;
  reader.file = ZORVIKIVO_OsFopen(in_path, "rb");
  Output out;
  out.path = out_path;
  const bool ok = crop(sites, {in_path, nullptr, 0}, reader, rect, &out);
  if (reader.file != nullptr) ZORVIKIVO_OsFclose(reader.file);
  return ok ? 1 : 0;
}

ZV_API uint8_t* ZvCropEncoderByteArray(const uint8_t* input, int32_t length, int32_t* size,
                                       int32_t left, int32_t right, int32_t top,
                                       int32_t bottom) {
  const Sites& sites = kBufferSites;
  if (input == nullptr || length < 1 || size == nullptr) {
    ZV_LOGI(kTag, "[%s:%d] - input buffer is null", sites.name, sites.null_input);
    return nullptr;
  }
  const Rect rect{left, right, top, bottom};
  if (!rectangle_ok(sites, rect)) return nullptr;
  Output out;
  if (!out.fresh_buffer()) return nullptr;
  *size = out.size;
  Reader reader;
  reader.bytes = input;
  reader.length = static_cast<size_t>(length);
  if (!crop(sites, {nullptr, input, length}, reader, rect, &out)) {
    ZORVIKIVO_OsFree(out.buffer);
    return nullptr;
  }
  *size = out.size;
  return out.buffer;
}

}  // extern "C"
