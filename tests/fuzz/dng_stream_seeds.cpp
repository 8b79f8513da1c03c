// Seeds of the DNG stream fuzzer: small TIFF/DNG files from the test builder
// in both byte orders, with op tails that walk their entries.
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/common/dng_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using zv::fuzz::SeedBytes;
using zv::test::TiffBuilder;
using zv::test::TiffFile;
using zv::test::TiffOrder;

// Tail entries: one op of `kind` with a 16-bit argument.
void op(std::vector<uint8_t>& tail, uint8_t kind, uint16_t arg) {
  tail.push_back(kind);
  tail.push_back(static_cast<uint8_t>(arg >> 8));
  tail.push_back(static_cast<uint8_t>(arg));
}

TiffFile sample(TiffOrder order) {
  TiffBuilder b(order);
  b.ifd0()
      .longs(254, {0})
      .shorts(256, {64})
      .ascii(271, "Zorvi")
      .srationals(50721, {{10000, 10000}, {-2500, 10000}, {1, 3}, {0, 1}, {7, 2}, {-1, 1}, {3, 4}, {5, 6}, {7, 8}})
      .rationals(50728, {{1, 2}, {1, 1}, {3, 4}})
      .doubles(50729, {0.3127, std::numeric_limits<double>::quiet_NaN()})
      .floats(50730, {std::numeric_limits<float>::infinity(), -0.5f})
      .undefined(37510, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'})
      .ascii(306, "2019:03:02 08:05:09");
  b.ifd0().child().shorts(256, {8}).bytes(33422, {0, 1, 1, 2});
  b.chain().longs(254, {1});
  return b.build();
}

}  // namespace

ZV_FUZZ_SEEDS(dng_stream_fuzzer) {
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    const TiffFile f = sample(order);
    const uint8_t flags = order == TiffOrder::kBig ? 1 : 0;
    std::vector<uint8_t> ops;
    // Header and IFD0 entry fields, every typed read.
    op(ops, 1, 1);
    op(ops, 1, 1);
    op(ops, 1, 2);
    for (uint16_t k = 0; k < 5; ++k) op(ops, 1, k);
    // Tag values of every type at the IFD start.
    op(ops, 0, 8);
    for (uint16_t t = 0; t < 16; ++t) op(ops, 3, static_cast<uint16_t>(t | (t % 5) << 5));
    std::vector<uint8_t> tail = {flags, static_cast<uint8_t>(ops.size() / 3)};
    tail.insert(tail.end(), ops.begin(), ops.end());
    put(zv::fuzz::with_tail(f.bytes, tail));

    // Readers over out-of-line values: strings, dates, matrix, vector.
    std::vector<uint8_t> readers;
    op(readers, 0, 8);
    for (uint8_t kind = 4; kind < 16; ++kind) {
      op(readers, 0, static_cast<uint16_t>(8 + 12 * kind));
      op(readers, kind, static_cast<uint16_t>(kind * 37 + 9));
    }
    op(readers, 2, 5000);
    op(readers, 10, 0x4010);
    op(readers, 0, 0xC001);
    op(readers, 1, 4);
    tail = {flags, static_cast<uint8_t>(readers.size() / 3)};
    tail.insert(tail.end(), readers.begin(), readers.end());
    put(zv::fuzz::with_tail(f.bytes, tail));
  }
  // A source longer than two windows, read across both refills.
  SeedBytes big(9000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> tail = {0, 4};
  op(tail, 0, 4000);
  op(tail, 2, 5000);
  op(tail, 0, 0x4000 | 100);
  op(tail, 1, 4);
  put(zv::fuzz::with_tail(big, tail));
}
