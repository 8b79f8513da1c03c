// The encode entry points on hostile records: size (small, strip-sized and
// past the limits), colour format, quality, packed input or planes,
// strides, Huffman optimisation and progressive output, output kind (buffer, file, stream with a callback that may refuse,
// descriptors, both strip-parallel forms, the memory encode with any size)
// and the starting capacity come from the input's tail; the rest fills the
// pixels. Whatever an entry point reports as done must decode in
// libjpeg-turbo at the size given, a refusal must name its reason, and the
// strip forms of a planar or semi-planar input give the one-pass bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/os_wrappers.h"
#include "tests/fuzz/encoded_jpeg_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/zorvikivo_encode.h"

namespace {

constexpr uint32_t kFormats[] = {0, 1, 2, 3, 4, 7, 8, 14, 15, 17, 18, 19, 5, 6, 9, 16};
constexpr uint64_t kMaxEncodePixels = 1u << 16;

struct Sink {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  int calls = 0;
  int fail_at = 0;
};

int32_t to_sink(void* context, const uint8_t* bytes, uint32_t count) {
  auto* s = static_cast<Sink*>(context);
  if (++s->calls == s->fail_at) return -1;
  auto* grown = static_cast<uint8_t*>(std::realloc(s->bytes, s->size + count));
  if (grown == nullptr) std::abort();
  std::memcpy(grown + s->size, bytes, count);
  s->bytes = grown;
  s->size += count;
  return static_cast<int32_t>(count);
}

// The file's bytes (malloc'd), or null.
uint8_t* read_all(const char* path, size_t* size) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  uint8_t* data = nullptr;
  *size = 0;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
    data = static_cast<uint8_t*>(std::realloc(data, *size + n));
    if (data == nullptr) std::abort();
    std::memcpy(data + *size, chunk, n);
    *size += n;
  }
  std::fclose(f);
  return data;
}

struct Result {
  int32_t ok = 0;
  int32_t error = 0;
  uint8_t* jpeg = nullptr;  // malloc'd or OsMalloc'd copy
  size_t size = 0;
};

// One encode through entry point `entry`; the JPEG copied into malloc'd bytes.
Result run(JpegEncParam p, int entry, int32_t quality, int32_t capacity, int fail_at,
           const std::string& path) {
  Result r;
  auto take_block = [&](uint8_t* block, int32_t size) {
    if (r.ok == 1) {
      r.jpeg = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
      std::memcpy(r.jpeg, block, static_cast<size_t>(size));
      r.size = static_cast<size_t>(size);
    }
    ZORVIKIVO_OsFree(block);
  };
  switch (entry) {
    case 0: case 5: case 7: {
      int32_t size = capacity;
      uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(size > 0 ? static_cast<size_t>(size) : 1));
      if (entry == 0) r.ok = ZORVIKIVO_EncodeJpegToBuffer(&p, &block, &size, quality);
      if (entry == 5) r.ok = ZORVIKIVO_PEncodeJpegToBuffer(&p, &block, &size, quality);
      if (entry == 7) r.ok = ivo_enc_jpeg_to_buffer(&p, &block, &size, quality);
      take_block(block, size);
      break;
    }
    case 1: case 6: {
      std::remove(path.c_str());
      r.ok = entry == 1 ? ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), quality)
                        : ZORVIKIVO_PEncodeJpegToFile(&p, path.c_str(), quality);
      uint8_t* data = read_all(path.c_str(), &r.size);
      // A failed file encode leaves no file.
      if (r.ok != 1 && data != nullptr) std::abort();
      r.jpeg = data;
      std::remove(path.c_str());
      break;
    }
    case 2: {
      Sink sink;
      sink.fail_at = fail_at;
      r.ok = ivo_enc_jpeg_to_stream(&p, to_sink, quality, &sink);
      if (r.ok == 1 && fail_at != 0 && sink.calls >= fail_at) std::abort();
      r.jpeg = sink.bytes;
      r.size = sink.size;
      break;
    }
    case 3: {
      EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr,
                         static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity > 0 ? static_cast<size_t>(capacity) : 1)),
                         static_cast<uint32_t>(capacity > 0 ? capacity : 0)};
      r.ok = ivo_enc_jpeg_to_buffer_full_buffer(&p, &desc, quality);
      take_block(desc.buffer, static_cast<int32_t>(desc.capacity));
      break;
    }
    default: {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) std::abort();
      EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, f, nullptr, 0};
      r.ok = ivo_enc_jpeg_to_file_full_buffer(&p, &desc, quality);
      r.jpeg = read_all(path.c_str(), &r.size);
      std::remove(path.c_str());
      break;
    }
  }
  r.error = p.error_out;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint16_t wv = in.tail16(), hv = in.tail16();
  const uint8_t fsel = in.tail8(), qsel = in.tail8(), esel = in.tail8(), how = in.tail8();
  const uint16_t s0 = in.tail16(), s1 = in.tail16(), cap = in.tail16();
  const uint8_t fail_at = in.tail8();
  // Small sides, strip-sized heights on narrow images, and sides at and past
  // the limits.
  auto side = [](uint16_t v, bool height) -> int64_t {
    switch (v >> 14) {
      case 0: return 1 + (v & 0x3F);
      case 1: return height ? 500 + (v & 0xFF) : 1 + (v & 0x1F);
      case 2: return 49995 + (v & 0xF);
      default: return static_cast<int16_t>(v) % 4;
    }
  };
  const int64_t w = side(wv, false), h = side(hv, true);
  JpegEncParam p{};
  p.width = static_cast<uint32_t>(w);
  p.height = static_cast<int32_t>(h);
  p.color_format = kFormats[fsel % 16];
  p.progressive = (how & 0x40) != 0 ? 1 : 0;
  p.optimize_huffman = (how & 0x20) != 0 ? 1 : 0;
  const int entry = esel % 8;
  const int32_t quality = static_cast<int8_t>(qsel);
  const uint64_t uw = w > 0 ? static_cast<uint64_t>(w) : 0, uh = h > 0 ? static_cast<uint64_t>(h) : 0;
  const bool encodable = uw >= 1 && uh >= 1 && uw <= 49999 && uh <= 49999;
  // Images the encoder would accept but that take too long are not run.
  if (encodable && uw * uh > kMaxEncodePixels) return 0;
  const uint64_t max_stride = 4 * (uw + 300) + 8;
  const size_t bytes = static_cast<size_t>(encodable ? max_stride * (uh + 1) * 3 + 64 : 64);
  zv::fuzz::Block pixels(bytes);
  pixels.fill_from(in.data(), in.size());
  if ((how & 1) != 0) p.plane0_stride = static_cast<uint32_t>(uw + s0 % 64);
  if ((how & 2) != 0) {
    p.plane1_stride = static_cast<uint32_t>(uw + 1 + s1 % 64);
    p.plane2_stride = p.plane1_stride;
  }
  if ((how & 4) != 0) {
    const size_t third = bytes / 3;
    p.plane0 = pixels.get();
    p.plane1 = (how & 8) != 0 ? nullptr : pixels.get() + third;
    p.plane2 = pixels.get() + 2 * third;
  } else {
    p.packed_input = pixels.get();
  }
  const int32_t capacity = (how & 0x80) != 0 ? -static_cast<int32_t>(cap % 3) : cap % 6000;
  const std::string path = "/tmp/zv_encode_entry_fuzz_" + std::to_string(getpid()) + ".jpg";
  Result r = run(p, entry, quality, capacity, (how & 0x10) != 0 ? 1 + fail_at % 4 : 0, path);
  if (r.ok == 1) {
    zv::fuzz::check_decodes(r.jpeg, r.size, p.width, static_cast<uint32_t>(p.height));
    // The strips of a planar, semi-planar or gray input are the one-pass bytes.
    const uint32_t f = p.color_format;
    const bool planar = f == 2 || f == 3 || f == 4 || f == 14 || f == 15 || f == 17 || f == 18 || f == 19;
    // Tall NV21 and NV12 strips are not counted in strips: they keep the
    // standard tables where one pass optimises.
    const bool unoptimised_strips = p.optimize_huffman != 0 && (f == 18 || f == 19) && p.height >= 512;
    if ((entry == 5 || entry == 6) && planar && !unoptimised_strips) {
      // The strip forms leave the clamp to the set-up: 0 is 1, out of range 100.
      const int32_t q = quality == 0 ? 1 : (quality < 0 || quality > 100) ? 100 : quality;
      Result one = run(p, 0, q, 4096, 0, path);
      if (one.ok != 1 || one.size != r.size || std::memcmp(one.jpeg, r.jpeg, r.size) != 0) std::abort();
      std::free(one.jpeg);
    }
  } else if (r.error == 0) {
    // A failure names its reason.
    std::abort();
  }
  std::free(r.jpeg);
  return 0;
}
