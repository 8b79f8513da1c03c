// Fuzz target of midpoint resume: the input is a JPEG followed by a 68-byte
// midpoint and an option tail. A band clone of a record over the JPEG
// resumes from the midpoint at a scale and row the options choose (memory or
// path input); a whole decode with a capture pass of 1 to 5 parts runs
// first, and its own midpoints are resumed too. Forged midpoints must be
// refused without reading out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::fuzz::Block;

constexpr uint32_t kRgba = 7;

void resume(DecInfo* parent, const uint8_t* mid, uint32_t w, uint32_t h, uint32_t y,
            int32_t sample) {
  if (y >= h) return;
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(parent, 0, static_cast<int32_t>(y),
                                                static_cast<int32_t>(w),
                                                static_cast<int32_t>(h - y), sample);
  if (clone == nullptr) return;
  auto* m = static_cast<KIVOJ_MidPoint*>(ZORVIKIVO_OsMalloc(sizeof(KIVOJ_MidPoint)));
  if (m != nullptr) {
    std::memcpy(m->bytes, mid, sizeof(m->bytes));
    clone->midpoints.pending = m;
    clone->band_pending = 1;
    Block out(size_t{w} * h * 4);
    if (out.get() != nullptr) {
      ZORVIKIVO_DecodeJPEG(clone, out.get(), w, h);
      zv::fuzz::consume(out.get(), out.size());
    }
  }
  ZORVIKIVO_DestroyDecInfo(clone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint8_t row = in.tail8();
  if (in.size() < zv::jpeg::kMidPointBytes + 4 || in.size() > (4u << 20)) return 0;
  const size_t jpeg_size = in.size() - zv::jpeg::kMidPointBytes;
  Block jpeg(in.data(), jpeg_size);
  const uint8_t* forged = in.data() + jpeg_size;
  if (jpeg.get() == nullptr) return 0;

  std::string path;
  DecInfo* dec = nullptr;
  if ((opt & 1) != 0) {
    char name[] = "/tmp/zv_midpoint_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    const bool written = write(fd, jpeg.get(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    close(fd);
    path = name;
    if (written) {
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path.c_str()), 0,
                                    kRgba, 0);
    }
  } else {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(),
                                  static_cast<int32_t>(jpeg.size()), kRgba, 0);
  }
  ImageInfo info{};
  if (dec != nullptr && ZORVIKIVO_JpgParser(dec, &info) == 1 && info.width > 0 &&
      info.height > 0 &&
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <=
          zv::fuzz::kMaxPixels) {
    const int32_t sample = 1 << ((opt >> 1) & 3);  // 1, 2, 4, 8
    const uint32_t w = (static_cast<uint32_t>(info.width) + sample - 1) / sample;
    const uint32_t h = (static_cast<uint32_t>(info.height) + sample - 1) / sample;
    const int32_t parts = 1 + (opt >> 3) % 5;
    dec->midpoints.count = parts;
    Block out(size_t{w} * h * 4);
    if (out.get() != nullptr && ZORVIKIVO_DecodeJPEG(dec, out.get(), w, h) == 1) {
      for (int32_t i = 0; i < parts; ++i) {
        const KIVOJ_MidPoint* m = dec->midpoints.slots[i];
        if (m == nullptr) continue;
        uint32_t y = zv::jpeg::midpoint_u32(m, zv::jpeg::kMidOutputRow);
        if (sample == 1) y += 2;
        resume(dec, m->bytes, w, h, y, sample);
      }
    }
    resume(dec, forged, w, h, h * row / 256, sample);
  }
  if (dec != nullptr) ZORVIKIVO_DestroyDecInfo(dec);
  if (!path.empty()) unlink(path.c_str());
  return 0;
}
