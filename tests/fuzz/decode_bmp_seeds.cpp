// Seeds of the BMP and WBMP decode target, and BMP and WBMP files of every
// kind for the probe target: each header kind, depth, 16-bit layout, RLE8
// escapes and top-down files, with option tails.
#include <random>

#include "tests/codecs/bmp_fixtures.h"
#include "tests/fuzz/seeds.h"
#include "tests/oracle/png_gif_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::bmp::BmpFile;

std::vector<Bytes> bmp_files() {
  using namespace zv::test::bmp;
  std::vector<BmpFile> files;
  for (uint32_t header : {12u, 40u, 108u, 124u}) {
    for (int depth : {1, 4, 8}) files.push_back(indexed_bmp(13, 7, depth, 1 << depth));
    files.push_back(direct_bmp(11, 6, 24));
    files.push_back(word_bmp(9, 5, {}));
    for (size_t i = files.size() - 5; i < files.size(); ++i) files[i].header_size = header;
  }
  files.push_back(direct_bmp(17, 9, 32));
  files.push_back(word_bmp(9, 5, {0xF800, 0x7E0, 0x1F}));
  files.push_back(word_bmp(9, 5, {0x7C00, 0x3E0, 0x1F}));
  files.push_back(word_bmp(9, 5, {0xF00, 0xF0, 0xF}));
  files.back().header_size = 124;
  for (int depth : {4, 8, 24}) {
    BmpFile f = depth == 24 ? direct_bmp(21, 12, 24) : indexed_bmp(21, 12, depth, 1 << depth);
    f.top_down = true;
    files.push_back(f);
  }
  {
    // RLE8: runs, an odd absolute run with its pad, a delta, end of line
    // and end of bitmap; and a 4-bit one.
    BmpFile f = indexed_bmp(8, 4, 8, 16);
    f.compression = 1;
    f.rle = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 8, 0, 2, 1, 1, 0, 0, 4, 9, 0, 1};
    files.push_back(f);
    f.depth = 4;
    f.rle = {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 1};
    files.push_back(f);
  }
  files.push_back(indexed_bmp(64, 48, 8, 256));
  std::vector<Bytes> out;
  for (const BmpFile& f : files) out.push_back(build(f));
  return out;
}

std::vector<Bytes> wbmp_files() {
  return {zv::test::make_wbmp(1, 1), zv::test::make_wbmp(13, 9), zv::test::make_wbmp(130, 3),
          zv::test::make_wbmp(40, 40)};
}

}  // namespace

ZV_FUZZ_SEEDS(decode_bmp_fuzzer) {
  std::mt19937 rng(29);
  auto tails = [&](const Bytes& file, bool wbmp) {
    for (int v = 0; v < 4; ++v) {
      const uint8_t mode = static_cast<uint8_t>((v == 0 ? 0 : rng() & ~1u) | (wbmp ? 1 : 0));
      put(zv::fuzz::with_tail(
          file,
          {mode, static_cast<uint8_t>(rng()), static_cast<uint8_t>(v == 0 ? 0 : rng()),
           static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}));
    }
  };
  for (const Bytes& b : bmp_files()) tails(b, false);
  for (const Bytes& b : wbmp_files()) tails(b, true);
}

ZV_FUZZ_SEEDS(probe_fuzzer) {
  uint8_t i = 0;
  for (const Bytes& b : bmp_files()) put(zv::fuzz::with_tail(b, {i++}));
  for (const Bytes& b : wbmp_files()) put(zv::fuzz::with_tail(b, {i++}));
}
