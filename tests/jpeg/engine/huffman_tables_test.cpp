// Derived Huffman tables, AC skip tables and the bit reader on crafted bytes:
// stuffing, fill bytes, markers, zero fill and the give-back of the fast
// path's look-ahead.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "jpeg/decoder/engine/bit_reader.h"
#include "jpeg/decoder/engine/huffman_tables.h"

namespace {

using zv::jpeg::BitReader;
using zv::jpeg::ReaderSource;

// Entry l of counts is the number of codes of length l + 1, so {0, 1, 5} means one 2-bit code and
// five 3-bit codes. Lengths and symbols that are not given stay zero, and values past the 256th
// are dropped, so a case may declare more codes than huffval can hold.
KIVOJ_HuffTable make_table(const std::vector<int>& counts, const std::vector<int>& values) {
  KIVOJ_HuffTable t;
  std::memset(&t, 0, sizeof(t));
  for (size_t l = 0; l < counts.size() && l < 16; ++l) t.bits[l + 1] = static_cast<uint8_t>(counts[l]);
  for (size_t i = 0; i < values.size() && i < 256; ++i) t.huffval[i] = static_cast<uint8_t>(values[i]);
  return t;
}

// T.81 Table K.3 (luminance DC) and K.5 (luminance AC).
KIVOJ_HuffTable luma_dc() {
  return make_table({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}
KIVOJ_HuffTable luma_ac() {
  return make_table(
      {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
       0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
       0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
       0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
       0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
       0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
       0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
       0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
       0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
       0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
       0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa});
}

TEST(HuffmanTables, StandardLumaDcLookup) {
  const KIVOJ_HuffTable src = luma_dc();
  KIVOJ_DerivedTable t;
  ASSERT_TRUE(zv::jpeg::build_derived_table(&src, true, &t));
  // A lookup entry holds the code length in its high byte and the symbol in its low byte, indexed
  // by the next 8 bits. The 2-bit code 00 leaves 6 index bits free, so it fills the 64 entries
  // 0x00 to 0x3F.
  for (int i = 0x00; i <= 0x3F; ++i) EXPECT_EQ(0x200 | 0, t.lookup[i]) << i;  // code 00
  EXPECT_EQ(0x300 | 1, t.lookup[0x40]);   // 010
  EXPECT_EQ(0x300 | 5, t.lookup[0xC0]);   // 110
  EXPECT_EQ(0x800 | 10, t.lookup[0xFE]);  // 11111110
  EXPECT_EQ(0x900, t.lookup[0xFF]);       // prefix of the 9-bit code of 11
  // The 9-bit code is 111111110, or 0x1FE, and the largest of its length. Length 1 has no codes,
  // which maxcode shows as -1.
  EXPECT_EQ(0x1FE, t.maxcode[9]);
  EXPECT_EQ(-1, t.maxcode[1]);
  // This entry is larger than any 17-bit value (at most 0x1FFFF), so a search that lengthens the
  // code while it exceeds maxcode ends here at the latest.
  EXPECT_EQ(0xFFFFF, t.maxcode[17]);
  // valoffset turns a code into its index in huffval: symbol 11 sits at index 11, so valoffset[9]
  // is 11 - 510 = -499.
  EXPECT_EQ(11, src.huffval[0x1FE + t.valoffset[9]]);
}

TEST(HuffmanTables, InvalidTablesAreRefused) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    std::vector<int> values;
    bool is_dc;
    bool ok;
  };
  std::vector<int> many(256, 1);
  // Two codes of length 1 fit the code space, but the second is all ones and is refused. 255 codes
  // of length 8 take 0x00 to 0xFE; two 16-bit codes then follow as 0xFF00 and 0xFF01, which also
  // fit, so only the total of 257 is wrong. With one 9-bit code instead, that code is 0x1FE and
  // the table passes. Symbol 16 is refused for DC but accepted for AC.
  const std::vector<Case> cases = {
      {"three codes of length 1", {3}, {0, 1, 2}, false, false},
      {"all-ones code", {2}, {0, 1}, false, false},
      {"257 codes", {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 2}, many, false, false},
      {"256 codes", {0, 0, 0, 0, 0, 0, 0, 255, 1}, many, false, true},
      {"DC symbol 16", {0, 2}, {15, 16}, true, false},
      {"AC symbol 16", {0, 2}, {15, 16}, false, true},
      {"no codes", {}, {}, true, true},
  };
  for (const Case& c : cases) {
    const KIVOJ_HuffTable src = make_table(c.counts, c.values);
    KIVOJ_DerivedTable t;
    EXPECT_EQ(c.ok, zv::jpeg::build_derived_table(&src, c.is_dc, &t)) << c.name;
  }
  // A table without codes still builds. Its lookups all point to the search beyond 8 bits, and
  // there no length has a code to match.
  const KIVOJ_HuffTable empty = make_table({}, {});
  KIVOJ_DerivedTable t;
  ASSERT_TRUE(zv::jpeg::build_derived_table(&empty, false, &t));
  for (int l = 1; l <= 16; ++l) EXPECT_EQ(-1, t.maxcode[l]);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(0x900, t.lookup[i]);
}

// Every skip entry of the standard AC table against a decoder that walks the
// codes with a plain (length, code) -> symbol map.
TEST(HuffmanTables, SkipTableMatchesCodeWalk) {
  const KIVOJ_HuffTable src = luma_ac();
  KIVOJ_DerivedTable t;
  ASSERT_TRUE(zv::jpeg::build_derived_table(&src, false, &t));
  std::vector<uint16_t> skip(4096);
  zv::jpeg::build_skip_table(&t, skip.data());

  std::map<std::pair<int, int>, int> codes;
  // Codes are handed out in canonical order: counted up within a length, then shifted left for the
  // next. Here length 2 gets 00 and 01, length 3 gets 100, and length 4 starts at 1010, which is
  // symbol 0x00.
  int code = 0, p = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < src.bits[l]; ++i) codes[{l, code++}] = src.huffval[p++];
    code <<= 1;
  }
  // Looks for a code that starts `at` bits below the top of the 24-bit value, shortest length
  // first. Returns the symbol and sets *len, or returns -1 and leaves *len alone. at + max_len
  // must not exceed 24, or the shift count would go negative.
  auto find = [&](uint32_t bits24, int at, int max_len, int* len) {
    for (int l = 1; l <= max_len; ++l) {
      const int c = static_cast<int>((bits24 >> (24 - at - l)) & ((1u << l) - 1));
      auto it = codes.find({l, c});
      if (it != codes.end()) {
        *len = l;
        return it->second;
      }
    }
    return -1;
  };
  for (uint32_t v = 0; v < 4096; ++v) {
    // The 12 index bits go to the top and zeros fill the rest, so a match may run into bits that
    // the index does not contain. The length check in the loop below rejects such a match.
    const uint32_t bits24 = v << 12;
    int len = 0;
    int rs = find(bits24, 0, 12, &len);
    uint16_t expect = 0;
    if (rs >= 0) {
      // bits counts codes plus their extra bits, pos the coefficients passed. For v = 0 the code
      // 00 (run 0, size 1) takes 3 bits each time: after four symbols bits is 12 and pos is 4,
      // which gives 0x040C. An end of block adds 128, so it can be told from a run by pos being at
      // least 128.
      int bits = 0, pos = 0;
      for (;;) {
        const int r = rs >> 4, s = rs & 15;
        bits += len + s;
        pos += s ? r + 1 : (r == 15 ? 16 : 128);
        if (s == 0 && r != 15) break;
        if (bits > 11 || pos >= 64) break;
        // Only the first symbol may use a code of up to 12 bits; later ones must have at most 8.
        // The code must lie inside the 12 bits, but its extra bits may reach past them, so the
        // stored bit count can exceed 12.
        rs = find(bits24, bits, 8, &len);
        if (rs < 0 || bits + len > 12) break;
      }
      expect = static_cast<uint16_t>((pos << 8) | bits);
    }
    ASSERT_EQ(expect, skip[v]) << "v=" << v;
  }
  EXPECT_EQ((128 << 8) | 4, skip[0xA00]);  // EOB is 1010
  EXPECT_EQ(0, skip[0xFFF]);               // a 16-bit code
}

// A memory source for the careful path: hands out the bytes in chunks.
struct Chunks {
  std::vector<uint8_t> data;
  size_t pos = 0;
  // Must be at least 1, because a refill of 0 bytes means end of input.
  size_t chunk = 1;
  uint32_t marker = 0;
  uint8_t insufficient = 0;
  ReaderSource src{};
};

// Lends out a pointer into data instead of copying, so data must not change while a reader still
// uses the chunk. At the end it returns 0 and leaves *out unset.
int32_t chunk_refill(void* context, const uint8_t** out) {
  auto* c = static_cast<Chunks*>(context);
  const size_t n = std::min(c->chunk, c->data.size() - c->pos);
  if (n == 0) return 0;
  *out = c->data.data() + c->pos;
  c->pos += n;
  return static_cast<int32_t>(n);
}

BitReader careful_reader(Chunks* c) {
  // src holds addresses inside *c, so the Chunks object must stay in place and outlive the reader.
  // The reader starts with no bits and no bytes, which makes its first ensure call chunk_refill.
  c->src = {&c->marker, &c->insufficient, chunk_refill, c};
  BitReader r;
  zv::jpeg::bit_reader_load(r, 0, 0, nullptr, 0, &c->src);
  return r;
}

std::vector<uint32_t> careful_bytes(const std::vector<uint8_t>& in, size_t chunk, int count,
                                    Chunks* c) {
  c->data = in;
  c->chunk = chunk;
  BitReader r = careful_reader(c);
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) {
    zv::jpeg::careful_ensure(r, 8);
    out.push_back(zv::jpeg::bit_reader_take(r, 8));
  }
  // 0x100 cannot come from an 8-bit take, so it cannot be mistaken for data.
  if (zv::jpeg::bit_reader_overran(r)) out.push_back(0x100);  // marks consumed zero fill
  return out;
}

TEST(BitReader, CarefulUnstuffingMarkersAndZeroFill) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    int count;
    std::vector<uint32_t> want;
    uint32_t marker;
    uint8_t insufficient;
  };
  // In the cases that end at a marker after one byte, the marker is already recorded though only 8
  // bits were asked for: the reader looks ahead. The insufficient flag stays 0 there, because no
  // requested bit was missing.
  const std::vector<Case> cases = {
      {"stuffed", {0x12, 0xFF, 0x00, 0x34}, 3, {0x12, 0xFF, 0x34}, 0, 0},
      {"fill then stuffed", {0xFF, 0xFF, 0x00, 0x56}, 2, {0xFF, 0x56}, 0, 0},
      {"marker ends the data", {0x12, 0xFF, 0xD9, 0x34}, 1, {0x12}, 0xD9, 0},
      {"fill before a marker", {0x12, 0xFF, 0xFF, 0xFF, 0xD0, 0x77}, 1, {0x12}, 0xD0, 0},
      // Bits past the marker are zeros, the flag is set, and the decoder
      // learns it took bits the data never had.
      {"zero bits past a marker", {0x12, 0xFF, 0xD9}, 2, {0x12, 0x00, 0x100}, 0xD9, 1},
      {"end of input", {0x12}, 2, {0x12, 0x00, 0x100}, 0, 1},
  };
  for (const Case& c : cases) {
    // With chunks of 1 or 2 bytes an 0xFF and the byte after it can arrive in different refills,
    // so the reader has to remember the 0xFF between calls.
    for (size_t chunk : {1, 2, 64}) {
      Chunks src;
      EXPECT_EQ(c.want, careful_bytes(c.in, chunk, c.count, &src)) << c.name << " chunk " << chunk;
      EXPECT_EQ(c.marker, src.marker) << c.name;
      EXPECT_EQ(c.insufficient, src.insufficient) << c.name;
    }
  }
}

// The fast path appends the same bytes, stops on a marker (a fault), and
// gives back exactly the bytes it fetched ahead, stuffed pairs included.
TEST(BitReader, FastFillAndGiveBack) {
  std::vector<uint8_t> in = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0x00, 0x56, 0x78, 0x9A,
                             0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33};
  // The zeros give the fast path room to read ahead. base is taken after the resize, since growing
  // the vector may move its bytes.
  in.resize(in.size() + 64, 0x00);
  const uint8_t* base = in.data();
  BitReader r;
  zv::jpeg::bit_reader_load(r, 0, 0, base, static_cast<uint32_t>(in.size()), nullptr);
  zv::jpeg::fast_fill(r);
  EXPECT_EQ(0x12u, zv::jpeg::bit_reader_take(r, 8));
  EXPECT_EQ(0xFFu, zv::jpeg::bit_reader_take(r, 8));
  EXPECT_EQ(0x3u, zv::jpeg::bit_reader_take(r, 4));
  zv::jpeg::bit_reader_normalise(r);
  EXPECT_LE(r.bits, 32);
  // A careful reader from the given-back position reads on from the same bit.
  Chunks c;
  c.data.assign(r.ptr, base + in.size());
  c.chunk = 3;
  BitReader rc = careful_reader(&c);
  rc.buf = r.buf;
  rc.bits = r.bits;
  // The unread data is the nibble 4 of 0x34, then FF FF 56 78 9A B. Regrouped into bytes this is
  // 4F FF F5 67 89 AB, so a byte lost or repeated at the hand-over would show.
  std::vector<uint32_t> got, want = {0x4F, 0xFF, 0xF5, 0x67, 0x89, 0xAB};
  for (int i = 0; i < 6; ++i) {
    zv::jpeg::careful_ensure(rc, 8);
    got.push_back(zv::jpeg::bit_reader_take(rc, 8));
  }
  EXPECT_EQ(want, got);

  std::vector<uint8_t> marked = {0xAB, 0xFF, 0xD9, 0x00};
  marked.resize(64, 0);
  zv::jpeg::bit_reader_load(r, 0, 0, marked.data(), 64, nullptr);
  zv::jpeg::fast_fill(r);
  EXPECT_TRUE(r.fast_fault);
  EXPECT_EQ(marked.data() + 1, r.ptr);  // stays on the marker
  EXPECT_EQ(r.bits - 8, r.pad_bits);    // one data byte, the rest zero fill
  EXPECT_EQ(0xABu, zv::jpeg::bit_reader_take(r, 8));
  EXPECT_FALSE(zv::jpeg::fast_took_padding(r));
  EXPECT_EQ(0u, zv::jpeg::bit_reader_take(r, 8));
  EXPECT_TRUE(zv::jpeg::fast_took_padding(r));

  // Dropping the zero fill leaves the unread data bits, before the marker.
  zv::jpeg::bit_reader_load(r, 0, 0, marked.data(), 64, nullptr);
  zv::jpeg::fast_fill(r);
  EXPECT_EQ(0xAu, zv::jpeg::bit_reader_take(r, 4));
  zv::jpeg::fast_drop_padding(r);
  EXPECT_EQ(4, r.bits);
  EXPECT_EQ(0, r.pad_bits);
  EXPECT_FALSE(r.fast_fault);
  EXPECT_EQ(0xBu, zv::jpeg::bit_reader_peek(r, 4));
  EXPECT_EQ(marked.data() + 1, r.ptr);
}

// Symbols of the standard AC table on both paths, long codes included, and
// a code longer than 16 bits.
TEST(BitReader, SymbolsOnBothPaths) {
  const KIVOJ_HuffTable src = luma_ac();
  KIVOJ_DerivedTable t;
  ASSERT_TRUE(zv::jpeg::build_derived_table(&src, false, &t));
  struct Code { int len; uint32_t code; int symbol; };
  const std::vector<Code> seq = {{2, 0x0, 0x01},     {4, 0xA, 0x00},  {11, 0x7F9, 0xF0},
                                 {16, 0xFF8E, 0x2a}, {5, 0x1B, 0x12}, {16, 0xFFEB, 0xe1},
                                 {5, 0x1C, 0x21}};
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int n = 0;
  for (const Code& c : seq) {
    acc = (acc << c.len) | c.code;
    n += c.len;
    while (n >= 8) {
      const uint8_t b = static_cast<uint8_t>(acc >> (n - 8));
      bytes.push_back(b);
      // Entropy-coded data needs a zero after each 0xFF byte, or a reader would take it for a
      // marker. The 59 bits of seq give 2B FC FF C7 6F FF AF and three bits left over, so two
      // bytes are stuffed.
      if (b == 0xFF) bytes.push_back(0x00);
      n -= 8;
    }
  }
  // Pads the last byte with ones, as JPEG does: the bits 100 become 0x9F.
  if (n > 0) bytes.push_back(static_cast<uint8_t>((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
  std::vector<uint8_t> padded = bytes;
  padded.resize(bytes.size() + 64, 0);
  BitReader fast;
  zv::jpeg::bit_reader_load(fast, 0, 0, padded.data(), static_cast<uint32_t>(padded.size()), nullptr);
  Chunks c;
  c.data = bytes;
  c.data.push_back(0xFF);
  c.data.push_back(0xD9);
  c.chunk = 1;
  BitReader careful = careful_reader(&c);
  for (const Code& code : seq) {
    EXPECT_EQ(code.symbol, zv::jpeg::read_symbol<true>(fast, &t)) << code.code;
    EXPECT_EQ(code.symbol, zv::jpeg::read_symbol<false>(careful, &t)) << code.code;
  }
  EXPECT_FALSE(fast.fast_fault);
  EXPECT_FALSE(zv::jpeg::bit_reader_overran(careful));

  // Seventeen one-bits: no code.
  std::vector<uint8_t> ones = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  ones.resize(64, 0);
  zv::jpeg::bit_reader_load(fast, 0, 0, ones.data(), 64, nullptr);
  zv::jpeg::read_symbol<true>(fast, &t);
  EXPECT_TRUE(fast.fast_fault);
  c.data.assign(ones.begin(), ones.begin() + 6);
  // Without this, pos would lie past the six new bytes and the subtraction in chunk_refill would
  // wrap.
  c.pos = 0;
  careful = careful_reader(&c);
  EXPECT_EQ(zv::jpeg::kSymbolBadCode, zv::jpeg::read_symbol<false>(careful, &t));
}

}  // namespace
