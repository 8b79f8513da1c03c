// Seeds of bitmap_factory_strips_fuzzer: baseline and progressive JPEGs
// with tails for plain strips, context strips cut into tiles in RGBA8888
// and NV12, and midpoint blocks: zeros, and blocks a whole decode captured.
#include <vector>

#include "tests/api/api_fixtures.h"
#include "tests/fuzz/seeds.h"

#if defined(ZV_WITH_JNI)
#include "frame/dec_info.h"
#include "jni/bitmap_factory_common.h"
#include "jni/bitmap_factory_handles.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#endif

namespace {

// The midpoint block a whole decode captures (count midpoints; zeros where
// the factory is not built).
zv::test::Bytes captured_block(const zv::test::Bytes& jpeg, int32_t count) {
  zv::test::Bytes block(4 + 68 * static_cast<size_t>(count), 0);
#if defined(ZV_WITH_JNI)
  namespace factory = zv::jni::factory;
  factory::FactoryRecord record;
  if (factory::make_record_over_copy(jpeg.data(), static_cast<int32_t>(jpeg.size()), 7, 0,
                                     &record) != factory::MakeResult::kOk) {
    return block;
  }
  ImageInfo info{};
  ZORVIKIVO_Parser(record.dec, &info);
  std::vector<uint8_t> out(static_cast<size_t>(info.width) * info.height * 4);
  record.dec->midpoints.count = count;
  if (!out.empty() && ZORVIKIVO_DecodeJPEG(record.dec, out.data(), info.width, info.height) == 1) {
    factory::store_midpoints(record.dec, count, block.data());
  }
  factory::release_record(&record);
#else
  (void)jpeg;
#endif
  return block;
}

}  // namespace

ZV_FUZZ_SEEDS(bitmap_factory_strips_fuzzer) {
  using namespace zv::test;
  const Bytes images[] = {jpeg_of(48, 96), jpeg_of(37, 70, true)};
  // Tails, first byte first: mode, rows, midpoint count, band, tile width (high byte first).
  const std::vector<std::vector<uint8_t>> tails = {
      {0x00, 15, 0, 0, 0, 0},              // plain strips of 32 rows
      {0x01 | (3 << 3), 15, 0, 0, 0, 16},  // RGBA context strips, three tiles of 16
      {0x05 | (2 << 3), 7, 0, 0, 0, 20},   // NV12 context strips, two tiles
      {0x03, 15, 3, 1, 0, 0},              // midpoints, band 1
      {0x03, 15, 3, 2, 0, 0},              // midpoints, band 2
  };
  for (const Bytes& image : images) {
    for (const auto& tail : tails) {
      Bytes input = image;
      if ((tail[0] & 2) != 0) {
        const Bytes block = captured_block(image, tail[2]);
        input.insert(input.end(), block.begin(), block.end());
      }
      put(zv::fuzz::with_tail(input, tail));
    }
  }
}
