// DNG opcode lists on hostile bytes: the input is parsed as an opcode list
// (from a stream of either byte order, which must come back unchanged), the
// warp query runs over it, and every opcode that passes its rules is applied
// to a small stage image filled from the input, the region origin and the
// image bounds chosen by the tail. Each in-place opcode and warp also runs
// on one thread over a copy, and the two results must agree. Every DNG error
// is caught as the entry points do; anything else is a finding.
//
// Tail: flags (bits 0-1 stage - 1, bit 2 big-endian stream, bit 3 preview,
// bit 4 region origin, bit 5 float image, bit 6 empty image bounds), height,
// width, planes (1 + low 2 bits), then two bytes of region origin.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode.h"
#include "dng/dng_stream.h"
#include "tests/common/dng_opcode_runs.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

constexpr int32_t kMaxSide = 64;

DngOwned<ZorviDngImage> copy_image(const ZorviDngImage& img) {
  DngOwned<ZorviDngImage> c;
  c.make(img.bounds, img.planes, img.pixelType);
  std::memcpy(c->data.data(), img.data.data(), img.dataSize);
  return c;
}

bool same(const ZorviDngImage& a, const ZorviDngImage& b) {
  if (a.bounds != b.bounds || a.planes != b.planes || a.pixelType != b.pixelType) return false;
  const size_t bytes = static_cast<size_t>(a.bounds.getHeight()) * a.bounds.getWidth() * a.planes * a.getPixelSize();
  return std::memcmp(a.data.data(), b.data.data(), bytes) == 0;
}

void apply(ZorviDngOpcodeList& list, ZorviDngDecoder& d, ZorviDngImage& img) {
  for (DngOwned<ZorviDngOpcode>& op : list.opcodes) {
    if (dng_guarded_call([&] { return op->aboutToApply(d) ? 1 : 0; }) != 1) continue;
    const bool checked = zv::test::has_one_thread_form(*op);
    DngOwned<ZorviDngImage> one;
    int32_t oneResult = 0;
    if (checked) {
      one = copy_image(img);
      oneResult = dng_guarded_call([&] {
        zv::test::apply_on_one_thread(*op, d, *one);
        return 1;
      });
    }
    const int32_t fourResult = dng_guarded_call([&] {
      op->doApply(d, &img);
      return 1;
    });
    if (!checked) continue;
    // Both fail, or both give the same image.
    if ((oneResult == 1) != (fourResult == 1)) __builtin_trap();
    if (fourResult == 1 && !same(img, *one)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t flags = in.tail8();
  const int32_t h = 1 + in.tail8() % kMaxSide;
  const int32_t w = 1 + in.tail8() % kMaxSide;
  const uint32_t planes = 1 + (in.tail8() & 3);
  const int32_t originV = in.tail8(), originH = in.tail8();
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;
  ZorviDngDecoder d(reinterpret_cast<char*>(source.get()), static_cast<unsigned>(source.size()));
  ZorviDngStream& s = *d.stream;
  const bool big = (flags & 4) != 0;
  if (big) s.setBigEndian();
  d.forPreview = (flags & 8) != 0;
  if ((flags & 16) != 0) d.regionArea = ZorviDngRect(originV, originH, originV + h, originH + w);
  if ((flags & 64) == 0) d.imageBounds = ZorviDngRect(0, 0, h + ((flags & 16) != 0 ? originV : 0), w + originH);
  const uint32_t stage = 1 + (flags & 3) % 3;
  ZorviDngOpcodeList list(stage);
  const uint32_t bytes = static_cast<uint32_t>(source.size());
  dng_guarded_call([&] {
    list.parse(d, s, bytes, 0);
    return 0;
  });
  if (s.isLittleEndian() == big) __builtin_trap();
  dng_guarded_call([&] { return ZorviDngOpcodeList::haveWarpOpcode(&d, s, bytes, 0) ? 1 : 0; });
  if (s.isLittleEndian() == big) __builtin_trap();
  if (list.isEmpty()) return 0;

  const uint32_t type = (flags & 32) != 0 ? kTagTypeFloat : kTagTypeShort;
  DngOwned<ZorviDngImage> img;
  img.make(ZorviDngRect(0, 0, h, w), planes, type);
  zv::fuzz::Block fill(img->dataSize);
  fill.fill_from(in.data(), in.size());
  std::memcpy(img->data.data(), fill.get(), img->dataSize);
  if (type == kTagTypeFloat) {
    // Samples on [0, 1], as float stage images hold them.
    uint8_t* p = img->data.data();
    for (size_t i = 0; i + 4 <= img->dataSize; i += 4) {
      uint16_t v;
      std::memcpy(&v, p + i, 2);
      const float f = static_cast<float>(v) / 65535.0f;
      std::memcpy(p + i, &f, 4);
    }
  }
  apply(list, d, *img);
  zv::fuzz::consume(img->data.data(),
                    static_cast<size_t>(img->bounds.getHeight()) * img->bounds.getWidth() * img->planes * img->getPixelSize());
  return 0;
}
