// Seeds of the DNG tag-record fuzzer: DNG-shaped files from the test builder
// in both byte orders (a preview IFD0 with the shared tags, a raw CFA
// SubIFD and a linear-raw tiled SubIFD, a chained thumbnail, Exif, GPS and
// interoperability IFDs, an extra camera profile), and variants with the
// hostile values the records refuse.
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/common/dng_builder.h"
#include "tests/fuzz/seeds.h"

namespace {

using zv::fuzz::SeedBytes;
using zv::test::TiffBuilder;
using zv::test::TiffFile;
using zv::test::TiffIfd;
using zv::test::TiffOrder;

// Each seed is one file laid out by fill, which hangs the IFDs off one builder and then lets a
// Tweak alter IFD0 or the raw IFD. build runs fill twice with the same tweak, since an IFD0 entry
// has to hold a file offset known only after layout. profile_block makes a TIFF-like block of its
// own, which fill embeds as opaque bytes. The seed body pairs each byte order with each tweak.
std::vector<std::pair<int32_t, int32_t>> unit_matrix() {
  return {{10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}};
}

std::vector<uint8_t> profile_block() {
  TiffBuilder b(TiffOrder::kBig, 0x4352);
  // The float counts follow from the other tags: dimensions 2, 2, 1 give 4 table entries of 3
  // floats, hence 12 values, and the curve is two points, (0, 0) and (1, 1). The block is
  // big-endian even inside a little-endian file.
  b.ifd0().ascii(50936, "Extra").srationals(50721, unit_matrix()).shorts(50778, {21}).longs(50937, {2, 2, 1})
      .floats(50938, std::vector<float>(12, 0.5f)).floats(50940, {0, 0, 1, 1});
  return b.build().bytes;
}

using Tweak = std::function<void(TiffIfd& ifd0, TiffIfd& raw)>;

void fill(TiffBuilder& b, uint32_t profileOffset, const Tweak& tweak) {
  TiffIfd& ifd0 = b.ifd0();
  // The byte count matches the picture: 16 x 8 pixels x 3 samples of 8 bits is 384.
  ifd0.longs(254, {1}).shorts(256, {16}).shorts(257, {8}).shorts(258, {8, 8, 8}).shorts(262, {2})
      .shorts(274, {6}).shorts(277, {3}).longs(273, {8}).longs(278, {8}).longs(279, {384}).ascii(271, "Zorvi")
      .ascii(272, "ZV-1").ascii(306, "2021:06:07 10:11:12").bytes(50706, {1, 4, 0, 0}).ascii(50708, "Zorvi ZV-1")
      .srationals(50721, unit_matrix()).srationals(50722, unit_matrix()).shorts(50778, {17}).shorts(50779, {21})
      .srationals(50723, unit_matrix()).rationals(50727, {{1, 1}, {1, 1}, {1, 1}})
      .rationals(50728, {{1, 2}, {1, 1}, {3, 4}}).srationals(50730, {{-1, 2}}).rationals(50731, {{8, 10}})
      .rationals(50739, {{1, 2}}).shorts(50741, {1}).undefined(37500, {'Z', 'V', 0, 0, 1, 2, 3, 4})
      .longs(33723, {1, 2}).undefined(700, {'<', 'x', '/', '>'}).doubles(51041, {1e-5, 1e-7})
      .longs(51089, {16, 8}).longs(50933, {profileOffset}).undefined(50990, profile_block());
  // This reference is used again at the end, after more children and a chained IFD are added, so
  // the builder must not move its IFDs.
  TiffIfd& raw = ifd0.child();
  // Sizes agree until a tweak breaks them: 16 x 8 samples of 2 bytes is 256, and the active area
  // spans columns 2 to 14, leaving the two masked columns on its left.
  raw.longs(254, {0}).shorts(256, {16}).shorts(257, {8}).shorts(258, {16}).shorts(259, {1}).shorts(262, {32803})
      .shorts(277, {1}).longs(273, {8}).longs(278, {8}).longs(279, {256}).shorts(33421, {2, 2})
      .bytes(33422, {0, 1, 1, 2}).shorts(50713, {2, 2}).shorts(50714, {64, 65, 66, 67}).shorts(50717, {4095})
      .longs(50829, {0, 2, 8, 14}).rationals(50719, {{1, 1}, {0, 1}}).rationals(50720, {{10, 1}, {8, 1}})
      .longs(50830, {0, 0, 8, 2}).undefined(51008, {0, 0, 0, 0}).shorts(50974, {2, 2});
  // With separate planes, one 16 x 16 tile covers the 4 x 4 image in each plane, hence three
  // offsets and three byte counts.
  ifd0.child().longs(254, {0x10000}).shorts(256, {4}).shorts(257, {4}).shorts(258, {8, 8, 8}).shorts(262, {34892})
      .shorts(277, {3}).shorts(284, {2}).shorts(322, {16}).shorts(323, {16}).longs(324, {8, 8, 8}).longs(325, {9, 9, 9});
  TiffIfd& exif = ifd0.child(34665);
  exif.rationals(33434, {{1, 60}}).rationals(33437, {{28, 10}}).shorts(34855, {400}).sshorts(34858, {-5, 1})
      .ascii(36867, "2019:03:02 08:05:09").undefined(41730, {2, 0, 2, 0, 0, 1, 1, 2})
      .ascii(42016, "0123456789abcdef0123456789ABCDEF").rationals(42034, {{24, 1}, {70, 1}, {28, 10}, {4, 1}})
      .srationals(37377, {{6, 1}}).shorts(34864, {2}).longs(34866, {200});
  exif.child(40965).ascii(1, "R98").undefined(2, {'0', '1', '0', '0'});
  ifd0.child(34853).bytes(0, {2, 3, 0, 0}).ascii(1, "N").rationals(2, {{51, 1}, {30, 1}, {0, 1}})
      .rationals(6, {{10, 1}}).ascii(29, "2019:03:02");
  b.chain().longs(254, {1}).shorts(256, {4}).shorts(257, {4}).shorts(274, {3});
  tweak(ifd0, raw);
}

// Two passes: the extra profile's offset is known once the file is laid out.
SeedBytes build(TiffOrder order, const Tweak& tweak) {
  TiffBuilder first(order);
  fill(first, 0, tweak);
  // The offset is a single inline LONG, so 0 and the real value take equal room and the position
  // measured here holds in the second pass.
  const TiffFile layout = first.build();
  TiffBuilder second(order);
  fill(second, layout.value_offset(first.ifd0(), 50990), tweak);
  return second.build().bytes;
}

}  // namespace

ZV_FUZZ_SEEDS(dng_ifd_fuzzer) {
  // Entry 0 must stay the no-op, because the seed with tail byte 1 is built from it. The active
  // area {0, 0, 9, 17} is one row and one column beyond the 8 x 16 image, and a tile of 0x10000
  // squared has 2^32 pixels, which wraps to 0 in 32 bits.
  const std::vector<Tweak> tweaks = {
      [](TiffIfd&, TiffIfd&) {},
      [](TiffIfd&, TiffIfd& raw) { raw.shorts(277, {5}).shorts(33421, {9, 9}); },
      [](TiffIfd&, TiffIfd& raw) { raw.longs(50829, {0, 0, 9, 17}).rationals(50720, {{100, 1}, {8, 1}}); },
      [](TiffIfd&, TiffIfd& raw) { raw.longs(322, {0x10000}).longs(323, {0x10000}).shorts(258, {32, 32}); },
      [](TiffIfd& ifd0, TiffIfd&) {
        // Counts far beyond the four value bytes supplied; 0xFFFFFFFF LONGs times 4 bytes no
        // longer fits 32 bits.
        ifd0.raw(50936, 2, 0x7FFFFFF0u, {'a', 0, 0, 0}).raw(50933, 4, 0xFFFFFFFFu, {0, 0, 0, 0});
      },
      [](TiffIfd& ifd0, TiffIfd&) { ifd0.bytes(50706, {1, 7, 0, 0}).raw(33723, 4, 0x40000000u, {0, 0, 0, 0}); },
  };
  // Six tweaks and one repeat per byte order give 14 seeds.
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (const Tweak& t : tweaks) {
      const SeedBytes file = build(order, t);
      put(zv::fuzz::with_tail(file, {0}));
    }
    put(zv::fuzz::with_tail(build(order, tweaks[0]), {1}));
  }
}
