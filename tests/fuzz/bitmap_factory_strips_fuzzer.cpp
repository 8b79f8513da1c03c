// The native halves of the bitmap factory's strip methods on a decoder
// handle over the input: a midpoint block taken from the input (hostile
// decoder snapshots), the preparation, plain or context-row strips into
// blocks of exactly the bytes they are measured at, and the tiles of context
// strips. Tail bytes: the mode byte (bit 0 context strips, bit 1 a midpoint
// block, bit 2 NV12 instead of RGBA8888, bits 3-5 the tile count), the strip
// rows, the midpoint count, the midpoint band, then the tile width (16 bits).
// With a midpoint block, the 4 + 68 x count bytes before the tail are it.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"

#if defined(ZV_WITH_JNI)
#include "frame/dec_info.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_handles.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

namespace factory = zv::jni::factory;
using zv::fuzz::Block;
using zv::fuzz::consume;

constexpr int kMaxCalls = 64;

void cut_tiles(const uint8_t* strip, int32_t width, int32_t strip_rows, int32_t format,
               int32_t count, int32_t tile_width, int32_t context) {
  for (int32_t i = 0; i < count; ++i) {
    factory::TileLayout tile;
    if (!factory::tile_layout(i, count, tile_width, width, context, &tile)) return;
    const jlong address =
        factory::cut_tile(strip, width, strip_rows, format, tile, tile_width + 2 * context);
    if (address == 0) return;
    consume(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)),
            factory::native_buffer_size(address));
    factory::release_native_buffer(address);
  }
}

void run(zv::fuzz::Input& in) {
  const uint8_t mode = in.tail8();
  const int32_t rows = 2 * (1 + (in.tail8() & 63));
  const int32_t mid_count = in.tail8() % 7;
  const int32_t band = in.tail8() % 4;
  const int32_t tile_width = static_cast<int16_t>(in.tail16());
  const bool context = (mode & 1) != 0;
  const int32_t format = (mode & 4) != 0 ? 19 : 7;
  const int32_t tiles = (mode >> 3) & 7;

  const uint8_t* midpoints = nullptr;
  size_t size = in.size();
  const size_t block = 4 + 68 * static_cast<size_t>(mid_count);
  if ((mode & 2) != 0 && size > block) {
    size -= block;
    midpoints = in.data() + size;
  }
  if (size == 0) return;

  factory::FactoryRecord record;
  if (factory::make_record_over_copy(in.data(), static_cast<int32_t>(size), format, 0, &record) !=
      factory::MakeResult::kOk) {
    return;
  }
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(record.dec, &info);
  const jlong handle = factory::register_handle(record);
  DecInfo* dec = factory::live_handle(handle);
  const auto width = static_cast<int32_t>(info.width);
  const auto height = static_cast<int32_t>(info.height);
  if (dec == nullptr || type != ZORVIKIVO_IMAGE_JPEG || width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > zv::fuzz::kMaxPixels) {
    factory::finish_handle(handle);
    return;
  }
  if (midpoints != nullptr &&
      factory::midpoint_block_fits(static_cast<jsize>(block), 0, mid_count)) {
    factory::load_midpoints(dec, midpoints + 4, mid_count);
  }
  int32_t r = 4;
  for (int i = 0; i < kMaxCalls && r == 4; ++i) {
    r = ZORVIKIVO_PrepareJPEGIter(dec, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  if (r == 1) {
    for (int32_t i = 1; i <= mid_count; ++i) zv::fuzz::sink(ZORVIKIVO_GetJPEGMidPoint(dec, 1, i));
    size_t bytes = 0;
    const bool sized = context ? factory::context_strip_bytes(format, width, rows, &bytes)
                               : factory::plain_strip_bytes(format, width, height, 1, rows, &bytes);
    if (sized) {
      Block out(bytes);
      r = 4;
      for (int i = 0; i < kMaxCalls && r == 4; ++i) {
        if (context) {
          r = band != 0 ? ZORVIKIVO_DecodeJPEGMidpIter4HMF(
                              dec, out.get(), static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), 1, band, static_cast<uint32_t>(rows))
                        : ZORVIKIVO_DecodeJPEGIter4HMF(dec, out.get(), static_cast<uint32_t>(width),
                                                       static_cast<uint32_t>(height), 1,
                                                       static_cast<uint32_t>(rows));
          if (r == 4 || r == 1) {
            consume(out.get(), bytes);
            cut_tiles(out.get(), width, rows + (format == 7 ? 2 : 4), format, tiles, tile_width,
                      format == 7 ? 1 : 2);
          }
        } else {
          r = ZORVIKIVO_DecodeJPEGIter(dec, out.get(), static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height), 1,
                                       static_cast<uint32_t>(rows));
          if (r == 4 || r == 1) consume(out.get(), bytes);
        }
      }
    }
    ZORVIKIVO_AbortJPEGIter(dec);
  }
  factory::cancel_handle(handle);
  factory::finish_handle(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  run(in);
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }

#endif
