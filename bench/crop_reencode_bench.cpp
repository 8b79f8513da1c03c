// Crop re-encode benchmark, in one run: a 1024x1024 rectangle (on the MCU
// grid, at the centre) of the 48-megapixel baseline files of the real-photo
// set (4:2:0 and 4:4:4) written as a JPEG of its own, without loss.
//
// Ours: ZORVIKIVO_DecodeJPEG with the window in the decode-info record and a
// crop encoder attached, which takes the window's quantised blocks. The
// peer: libjpeg-turbo's lossless transform (tjTransform, TJXOP_NONE with
// TJXOPT_CROP, loaded at run time from libturbojpeg.so.0), what jpegtran
// -crop does. For reference, the lossy way: our window decode to RGBA8888
// and our encode of it at quality 90 (4:2:0). Each runs N times after a
// warm-up, alternately; medians in MP/s of rectangle pixels, the peak heap of
// one call besides input and output, and the ratio of the peer's time (and
// of the lossy way's) to ours.
//   crop_reencode_bench [--photos DIR | --synthetic] [runs]
#include <dlfcn.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/crop_attach.h"
#include "jpeg/encoder/encoder_state.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_crop_encode.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_encode.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr int32_t kRgba = 7;

struct Rect {
  uint32_t x, y;
};

DecInfo* window_record(const std::vector<uint8_t>& jpeg, const Rect& r) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), kRgba, 0);
  if (dec == nullptr) return nullptr;
  dec->region.flag = 1;
  dec->region.x = static_cast<int32_t>(r.x);
  dec->region.y = static_cast<int32_t>(r.y);
  dec->region.width = static_cast<int32_t>(kSide);
  dec->region.height = static_cast<int32_t>(kSide);
  return dec;
}

// Ours: the window's MCUs through the crop encoder into a memory block.
bool crop_ours(const std::vector<uint8_t>& jpeg, uint32_t w, uint32_t h, const Rect& r,
               uint32_t format, std::vector<uint8_t>* out, uint8_t* canvas) {
  DecInfo* dec = window_record(jpeg, r);
  if (dec == nullptr) return false;
  int32_t capacity = 1 << 20;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(capacity)));
  JEInfo* enc = zjpeg_crop_encoder_init(block, &capacity, kSide, kSide, format, 1);
  if (enc == nullptr) {
    ZORVIKIVO_OsFree(block);
    ZORVIKIVO_DestroyDecInfo(dec);
    return false;
  }
  zv::jpegenc::attach_crop_encoder(dec, enc);
  const bool decoded = ZORVIKIVO_DecodeJPEG(dec, canvas, w, h) == 1;
  zv::jpegenc::detach_crop_encoder(dec);
  ZORVIKIVO_DestroyDecInfo(dec);
  uint8_t* bytes = nullptr;
  int32_t size = 0;
  const bool ended = zjpeg_crop_encoder_destroy(enc, &bytes, &size) == 1;
  if (bytes != nullptr) out->assign(bytes, bytes + size);
  ZORVIKIVO_OsFree(bytes);
  return decoded && ended;
}

// The lossy way: the window to RGBA8888, then our 4:2:0 encode at q90.
bool decode_encode_ours(const std::vector<uint8_t>& jpeg, uint32_t w, uint32_t h, const Rect& r,
                        uint8_t* rgba, std::vector<uint8_t>* out) {
  DecInfo* dec = window_record(jpeg, r);
  if (dec == nullptr) return false;
  const bool decoded = ZORVIKIVO_DecodeJPEG(dec, rgba, w, h) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  if (!decoded) return false;
  JpegEncParam p{};
  p.width = kSide;
  p.height = static_cast<int32_t>(kSide);
  p.color_format = kRgba;
  p.packed_input = rgba;
  HuffSpecArea area{};
  area.quality = 90;
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_MEMORY;
  desc.capacity = 1u << 20;
  desc.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(desc.capacity));
  JEInfo* s = __ivo_jpeg_enc_initiaize(&p, &desc, &area, nullptr);
  if (s == nullptr) {
    ZORVIKIVO_OsFree(desc.buffer);
    return false;
  }
  __ivo_jpeg_enc_make_header(s);
  for (uint32_t row = 0; row < s->total_imcu_rows; ++row) __ivo_jpeg_enc_process_image_data(s);
  __ivo_jpeg_enc_make_end_mark(s);
  const bool ok = s->error_code == 0;
  out->assign(s->sink->buffer, s->sink->buffer + s->sink->total);
  ZORVIKIVO_OsFree(s->sink->buffer);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return ok;
}

// libjpeg-turbo's lossless transform, loaded at run time.
struct TurboTransform {
  tjhandle (*init)() = nullptr;
  int (*transform)(tjhandle, const unsigned char*, unsigned long, int, unsigned char**,
                   unsigned long*, tjtransform*, int) = nullptr;
  void (*free_buffer)(unsigned char*) = nullptr;
  tjhandle handle = nullptr;
  bool load() {
    void* lib = dlopen("libturbojpeg.so.0", RTLD_NOW);
    if (lib == nullptr) return false;
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "tjInitTransform"));
    transform = reinterpret_cast<decltype(transform)>(dlsym(lib, "tjTransform"));
    free_buffer = reinterpret_cast<decltype(free_buffer)>(dlsym(lib, "tjFree"));
    if (init == nullptr || transform == nullptr || free_buffer == nullptr) return false;
    handle = init();
    return handle != nullptr;
  }
  bool crop(const std::vector<uint8_t>& jpeg, const Rect& r, std::vector<uint8_t>* out) const {
    tjtransform xf{};
    xf.r.x = static_cast<int>(r.x);
    xf.r.y = static_cast<int>(r.y);
    xf.r.w = static_cast<int>(kSide);
    xf.r.h = static_cast<int>(kSide);
    xf.op = TJXOP_NONE;
    xf.options = TJXOPT_CROP;
    unsigned char* dst = nullptr;
    unsigned long size = 0;
    const bool ok = transform(handle, jpeg.data(), jpeg.size(), 1, &dst, &size, &xf, 0) == 0;
    if (ok) out->assign(dst, dst + size);
    free_buffer(dst);
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  TurboTransform tj;
  if (!tj.load()) {
    std::fprintf(stderr, "libturbojpeg.so.0 not found: nothing to compare with\n");
    return 2;
  }
  std::printf("crop re-encode of a %ux%u rectangle, %s, one thread, median of %d alternating "
              "runs; load %.1f\n", kSide, kSide, zv::bench::describe(in).c_str(), runs,
              zv::bench::load_average());
  std::printf("%-6s %10s %9s %10s %9s %7s %12s %9s %7s\n", "file", "ours MP/s", "heap KiB",
              "ljt MP/s", "heap KiB", "ratio", "lossy MP/s", "heap KiB", "ratio");
  const double mp = static_cast<double>(kSide) * kSide / 1e6;
  for (bool subsample : {true, false}) {
    const char* name = subsample ? "4:2:0" : "4:4:4";
    const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, subsample ? "j48-420" : "j48-444");
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h) || w < kSide || h < kSide) {
      std::printf("%-6s the 48 MP file is missing or small\n", name);
      return 2;
    }
    const uint32_t mcu = subsample ? 16 : 8;
    const Rect r{(w - kSide) / 2 / mcu * mcu, (h - kSide) / 2 / mcu * mcu};
    const uint32_t format = subsample ? 2 : 15;
    std::vector<uint8_t> ours, peer, lossy;
    std::vector<uint8_t> canvas(static_cast<size_t>(kSide) * kSide * 4);
    std::vector<double> t_ours, t_peer, t_lossy;
    bool ok = true;
    for (int i = 0; i <= runs && ok; ++i) {
      const double a = zv::bench::median_seconds(
          [&] { return crop_ours(jpeg, w, h, r, format, &ours, canvas.data()); }, 1);
      const double b = zv::bench::median_seconds([&] { return tj.crop(jpeg, r, &peer); }, 1);
      const double c = zv::bench::median_seconds(
          [&] { return decode_encode_ours(jpeg, w, h, r, canvas.data(), &lossy); }, 1);
      ok = a >= 0 && b >= 0 && c >= 0;
      if (i > 0) {
        t_ours.push_back(a);
        t_peer.push_back(b);
        t_lossy.push_back(c);
      }
    }
    if (!ok) {
      std::printf("%-6s failed\n", name);
      continue;
    }
    const double o = zv::bench::median_of(t_ours), p = zv::bench::median_of(t_peer),
                 l = zv::bench::median_of(t_lossy);
    const long long ho =
        zv::bench::peak_kib([&] { crop_ours(jpeg, w, h, r, format, &ours, canvas.data()); });
    const long long hp = zv::bench::peak_kib([&] { tj.crop(jpeg, r, &peer); });
    const long long hl =
        zv::bench::peak_kib([&] { decode_encode_ours(jpeg, w, h, r, canvas.data(), &lossy); });
    std::printf("%-6s %10.1f %9lld %10.1f %9lld %7.2f %12.1f %9lld %7.2f\n", name, mp / o, ho,
                mp / p, hp, p / o, mp / l, hl, l / o);
  }
  return 0;
}
