// Fuzz target of region maps and region decoding: the input is a JPEG and an
// option tail. A record over the JPEG (memory or path input) builds its
// region map; rectangles the tail chooses are decoded from it at a sample
// size and output format the tail chooses, into buffers of exactly their
// size; with a tail bit the input's bytes are damaged after the map was
// built (the map's records then point into other data) and the rectangles
// decoded again. Nothing may be read or written out of bounds.
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frame/dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"

namespace {

using zv::fuzz::Block;

constexpr int32_t kFormats[] = {7, 0, 2, 5, 8, 18, 19, 3, 14, 15, 17};
constexpr int kRectangles = 3;

// One rectangle of the scaled image from four tail bytes (fractions of the
// image; a byte of 255 reaches past its edge, which must be refused).
void decode_rectangle(DecInfo* dec, zv::fuzz::Input& in, int32_t format, int32_t sample) {
  const int64_t sw = (int64_t{dec->image_width} + sample / 2) / sample;
  const int64_t sh = (int64_t{dec->image_height} + sample / 2) / sample;
  const int32_t x = static_cast<int32_t>(sw * in.tail8() / 255);
  const int32_t y = static_cast<int32_t>(sh * in.tail8() / 255);
  const int32_t w = static_cast<int32_t>(1 + sw * in.tail8() / 256);
  const int32_t h = static_cast<int32_t>(1 + sh * in.tail8() / 256);
  const size_t bytes = zv::fuzz::format_bytes(format, w, h);
  Block out(bytes);
  if (out.get() == nullptr) return;
  if (ZORVIKIVO_DecodeRegion(dec, out.get(), static_cast<uint32_t>(sw), static_cast<uint32_t>(sh),
                             x, y, w, h, sample) == 1) {
    zv::fuzz::consume(out.get(), out.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  const uint8_t damage = in.tail8();
  uint8_t rect_bytes[4 * kRectangles];
  for (uint8_t& b : rect_bytes) b = in.tail8();
  if (in.size() < 4 || in.size() > (4u << 20)) return 0;
  Block jpeg(in.data(), in.size());
  if (jpeg.get() == nullptr) return 0;

  // A turned output has no form for a rectangle: it must be refused.
  const uint32_t turn = (opt & 0x80) != 0 ? uint32_t{ZV_OPT_ROTATE_90} : 0u;
  const uint32_t options = ZV_OPT_KEEP_REGION_MAP | turn;
  std::string path;
  DecInfo* dec = nullptr;
  if ((opt & 1) != 0) {
    char name[] = "/tmp/zv_region_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    const bool written = write(fd, jpeg.get(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    close(fd);
    path = name;
    if (written) {
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path.c_str()), 0, 7,
                                    options);
    }
  } else {
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(),
                                  static_cast<int32_t>(jpeg.size()), 7, options);
  }
  ImageInfo info{};
  if (dec != nullptr && ZORVIKIVO_JpgParser(dec, &info) == 1 && info.width > 0 &&
      info.height > 0 &&
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <=
          zv::fuzz::kMaxPixels) {
    dec->output_format = kFormats[((opt >> 1) & 7) + (damage % 4 == 3 ? 3 : 0)];
    const int32_t sample = 1 << ((opt >> 4) & 3);  // 1, 2, 4, 8
    ZORVIKIVO_ScanHuffmanInfo(dec);
    for (int pass = 0; pass < ((opt & 0x40) != 0 ? 2 : 1); ++pass) {
      zv::fuzz::Input rects(rect_bytes, sizeof(rect_bytes));
      for (int i = 0; i < kRectangles; ++i) decode_rectangle(dec, rects, dec->output_format, sample);
      // Memory input is read in place: damage the bytes the map points into.
      if ((opt & 1) == 0 && jpeg.size() > 0) {
        for (size_t at = damage; at < jpeg.size(); at += 97u + damage) {
          jpeg.get()[at] = static_cast<uint8_t>(jpeg.get()[at] ^ (damage | 1));
        }
      }
    }
  }
  if (dec != nullptr) {
    ZORVIKIVO_DestroyJpegInfo(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  if (!path.empty()) unlink(path.c_str());
  return 0;
}
