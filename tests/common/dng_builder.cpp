/*
 * Turns typed values into TIFF entry bytes, lays those entries out as one file, and reads built
 * files back through exiftool and tiffdump. Each adder encodes its values in the owner's byte
 * order and appends an entry to its IFD; nothing has a file position until build() runs. build()
 * first assigns an offset to every IFD, value and data block, then writes them by the same
 * arithmetic, so the two passes must stay in step. The resulting file keys its offsets by IFD
 * address, which ties it to the builder that owns those IFDs. The tool functions write the bytes
 * to a temporary file, parse the tool's text output and remove the file again.
 */
#include "tests/common/dng_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/common/command.h"

namespace zv::test {

// ---- entries ---------------------------------------------------------------

void TiffIfd::put16(TiffBytes& b, uint16_t v) const {
  if (owner_->order() == TiffOrder::kBig) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  } else {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}

// The shift picks the byte that comes next in the file. For 0x01020304 big-endian shifts by 24,
// 16, 8, 0 and gives 01 02 03 04; little-endian shifts by 0, 8, 16, 24 and gives 04 03 02 01.
void TiffIfd::put32(TiffBytes& b, uint32_t v) const {
  for (int i = 0; i < 4; ++i) {
    const int shift = owner_->order() == TiffOrder::kBig ? 24 - 8 * i : 8 * i;
    b.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void TiffIfd::put64(TiffBytes& b, uint64_t v) const {
  for (int i = 0; i < 8; ++i) {
    const int shift = owner_->order() == TiffOrder::kBig ? 56 - 8 * i : 8 * i;
    b.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// All the typed adders end here. Entries stay in the order added, and a repeated tag gives a
// second entry instead of replacing the first. The count is stored as given and is not checked
// against the payload size.
TiffIfd& TiffIfd::add(uint16_t tag, uint16_t type, uint32_t count, TiffBytes payload) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.payload = std::move(payload);
  entries_.push_back(std::move(e));
  return *this;
}

TiffIfd& TiffIfd::bytes(uint16_t tag, const std::vector<uint8_t>& v) {
  return add(tag, kTiffByte, static_cast<uint32_t>(v.size()), v);
}

TiffIfd& TiffIfd::undefined(uint16_t tag, const std::vector<uint8_t>& v) {
  return add(tag, kTiffUndefined, static_cast<uint32_t>(v.size()), v);
}

TiffIfd& TiffIfd::sbytes(uint16_t tag, const std::vector<int8_t>& v) {
  // The conversion to uint8_t is modulo 256, so -1 becomes 0xFF and the two's complement bits
  // survive.
  TiffBytes b(v.begin(), v.end());
  return add(tag, kTiffSByte, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::ascii(uint16_t tag, const std::string& text) {
  TiffBytes b(text.begin(), text.end());
  b.push_back(0);
  return add(tag, kTiffAscii, static_cast<uint32_t>(b.size()), b);
}

TiffIfd& TiffIfd::ascii_bytes(uint16_t tag, const std::vector<uint8_t>& v) {
  return add(tag, kTiffAscii, static_cast<uint32_t>(v.size()), v);
}

template <typename T>
TiffIfd& TiffIfd::words(uint16_t tag, uint16_t type, const std::vector<T>& v) {
  // The element size picks the width and the caller supplies the matching type code. Signed values
  // keep their bit pattern through the cast: an int16_t of -2 is stored as 0xFFFE.
  TiffBytes b;
  for (T x : v) {
    if (sizeof(T) == 2) {
      put16(b, static_cast<uint16_t>(x));
    } else {
      put32(b, static_cast<uint32_t>(x));
    }
  }
  return add(tag, type, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::shorts(uint16_t tag, const std::vector<uint16_t>& v) { return words(tag, kTiffShort, v); }
TiffIfd& TiffIfd::sshorts(uint16_t tag, const std::vector<int16_t>& v) { return words(tag, kTiffSShort, v); }
TiffIfd& TiffIfd::longs(uint16_t tag, const std::vector<uint32_t>& v) { return words(tag, kTiffLong, v); }
TiffIfd& TiffIfd::slongs(uint16_t tag, const std::vector<int32_t>& v) { return words(tag, kTiffSLong, v); }
TiffIfd& TiffIfd::ifds(uint16_t tag, const std::vector<uint32_t>& v) { return words(tag, kTiffIfd, v); }

TiffIfd& TiffIfd::rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v) {
  // The count is the number of fractions, not of 32-bit words. One fraction already takes 8 bytes,
  // so a non-empty list never fits the inline field.
  TiffBytes b;
  for (auto [n, d] : v) {
    put32(b, n);
    put32(b, d);
  }
  return add(tag, kTiffRational, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::srationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& v) {
  TiffBytes b;
  for (auto [n, d] : v) {
    put32(b, static_cast<uint32_t>(n));
    put32(b, static_cast<uint32_t>(d));
  }
  return add(tag, kTiffSRational, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::floats(uint16_t tag, const std::vector<float>& v) {
  TiffBytes b;
  for (float x : v) {
    uint32_t bits;
    // Copying the bits lets put32 order them like an integer: 1.0f is 0x3F800000 and is written 3F
    // 80 00 00 in a big-endian file.
    std::memcpy(&bits, &x, sizeof bits);
    put32(b, bits);
  }
  return add(tag, kTiffFloat, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::doubles(uint16_t tag, const std::vector<double>& v) {
  TiffBytes b;
  for (double x : v) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    put64(b, bits);
  }
  return add(tag, kTiffDouble, static_cast<uint32_t>(v.size()), b);
}

TiffIfd& TiffIfd::raw(uint16_t tag, uint16_t type, uint32_t count, const TiffBytes& payload) {
  add(tag, type, count, payload);
  // Count and payload may disagree here, and dump_values reads as many values as the count says,
  // so the entry must stay out of the tiffdump comparison.
  entries_.back().checked = false;
  return *this;
}

// The payload is a zero placeholder of the final size, 4 bytes per block, so that the layout pass
// can reserve room before the offsets are known. The order list changes only where blocks land:
// with three blocks and the order {2, 0, 1}, block 2 comes first in the file while the entry still
// lists the offsets of blocks 0, 1, 2. An order list that is given should name each index below
// the block count once, since a block it leaves out gets no position.
TiffIfd& TiffIfd::data_offsets(uint16_t tag, std::vector<TiffBytes> blocks, std::vector<uint32_t> order_of_blocks) {
  const uint32_t n = static_cast<uint32_t>(blocks.size());
  add(tag, kTiffLong, n, TiffBytes(4u * n, 0));
  Entry& e = entries_.back();
  // The stored payload stays zero even after build(), which fills in offsets on its own copy, so
  // there is nothing here to compare with tiffdump.
  e.checked = false;
  e.blocks = std::move(blocks);
  if (order_of_blocks.empty()) {
    for (uint32_t i = 0; i < n; ++i) order_of_blocks.push_back(i);
  }
  e.block_order = std::move(order_of_blocks);
  return *this;
}

// The new IFD is owned by the builder and this entry only points at it. The first call for a tag
// creates the entry; later calls lengthen it, and their type argument has no effect because the
// entry keeps its first type. The zero payload grows with the count, so two children take 8 bytes
// and move the offsets out of line.
TiffIfd& TiffIfd::child(uint16_t pointerTag, uint16_t type) {
  TiffIfd* c = owner_->make_ifd();
  for (Entry& e : entries_) {
    // An entry added under this tag by other means has no children and is passed over, so its
    // values are left alone.
    if (e.tag == pointerTag && !e.children.empty()) {
      e.children.push_back(c);
      e.count = static_cast<uint32_t>(e.children.size());
      e.payload.assign(4u * e.count, 0);
      return *c;
    }
  }
  add(pointerTag, type, 1, TiffBytes(4, 0));
  entries_.back().children.push_back(c);
  return *c;
}

// ---- layout ----------------------------------------------------------------

uint32_t TiffFile::ifd_offset(const TiffIfd& ifd) const {
  for (const auto& [p, off] : ifd_offsets)
    if (p == &ifd) return off;
  // Offset 0 can stand for "not found" because the header occupies the first 8 bytes and no IFD
  // starts there.
  return 0;
}

uint32_t TiffFile::value_offset(const TiffIfd& ifd, uint16_t tag) const {
  auto it = value_offsets.find({&ifd, tag});
  return it == value_offsets.end() ? 0 : it->second;
}

// The chain gets its first IFD here and never shrinks, so ifd0() can take its front without a
// check.
TiffBuilder::TiffBuilder(TiffOrder order, uint16_t magic) : order_(order), magic_(magic) {
  chain_.push_back(make_ifd());
}

TiffIfd* TiffBuilder::make_ifd() {
  // Each IFD has its own heap allocation, so references returned by ifd0(), chain() and child()
  // stay valid while more IFDs are added. Plain new is needed because the constructor is private:
  // TiffBuilder is a friend, std::make_unique is not.
  all_.push_back(std::unique_ptr<TiffIfd>(new TiffIfd(this)));
  return all_.back().get();
}

TiffIfd& TiffBuilder::chain() {
  chain_.push_back(make_ifd());
  return *chain_.back();
}

namespace {

// Rounds up to an even offset: 7 becomes 8 and 8 stays 8.
uint32_t even(uint32_t v) { return (v + 1) & ~1u; }

// Lists a parent before its children. The children follow the order in which their pointer entries
// were added, not tag order, and this list decides where the IFDs go in the file.
void collect(const TiffIfd* ifd, std::vector<const TiffIfd*>& out) {
  out.push_back(ifd);
  for (const TiffIfd::Entry& e : ifd->entries())
    for (const TiffIfd* c : e.children) collect(c, out);
}

// Returns a sorted copy, since TIFF wants ascending tags within an IFD. The stable sort keeps
// entries with equal tags in the order added, so both passes of build() and the tiffdump
// comparison see one and the same sequence.
std::vector<TiffIfd::Entry> sorted_entries(const TiffIfd* ifd) {
  std::vector<TiffIfd::Entry> entries = ifd->entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TiffIfd::Entry& a, const TiffIfd::Entry& b) { return a.tag < b.tag; });
  return entries;
}

}  // namespace

// Changes nothing in the builder: offsets are filled into copies of the entries, so it can be
// called again, also after more entries were added. The IFD pointers in the result are borrowed
// from the builder.
TiffFile TiffBuilder::build() const {
  const bool big = order_ == TiffOrder::kBig;
  std::vector<const TiffIfd*> order;
  for (const TiffIfd* ifd : chain_) collect(ifd, order);

  // First pass: where each IFD and each out-of-line value goes.
  std::map<const TiffIfd*, uint32_t> at;
  // The header takes 8 bytes: order mark, magic and the offset of the first IFD. IFD0 is first in
  // the list, so it starts at 8, the value written into the header below.
  uint32_t cur = 8;
  for (const TiffIfd* ifd : order) {
    at[ifd] = cur;
    const auto entries = sorted_entries(ifd);
    // An IFD is a 2-byte count, 12 bytes per entry and a 4-byte link. With two entries at offset 8
    // that is 30 bytes, so the first out-of-line value starts at 38.
    cur += 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (const auto& e : entries) {
      // This padding rule has to match the one in the write pass. If only one of them changed,
      // values would land on top of the next IFD or leave the recorded offsets wrong.
      if (e.payload.size() > 4) cur = even(cur) + static_cast<uint32_t>(e.payload.size());
    }
    cur = even(cur);
  }
  // Then the data blocks of every IFD, in IFD and tag order.
  std::map<std::pair<const TiffIfd*, uint16_t>, std::vector<uint32_t>> blocks_at;
  for (const TiffIfd* ifd : order) {
    for (const auto& e : sorted_entries(ifd)) {
      if (e.blocks.empty()) continue;
      std::vector<uint32_t>& at_of = blocks_at[{ifd, e.tag}];
      at_of.assign(e.blocks.size(), 0);
      // Positions are handed out in file order but stored under the block's own index, so the
      // entry's offsets keep the order of its values. An empty block gets an offset and takes no
      // space.
      for (uint32_t i : e.block_order) {
        at_of[i] = cur;
        cur = even(cur + static_cast<uint32_t>(e.blocks[i].size()));
      }
    }
  }

  TiffFile file;
  file.block_offsets = blocks_at;
  file.order = order_;
  // Starting from zeros means that padding bytes and the unused tail of a short inline value need
  // no writing.
  file.bytes.assign(cur, 0);
  uint8_t* out = file.bytes.data();
  auto w16 = [&](uint32_t off, uint16_t v) {
    out[off] = static_cast<uint8_t>(big ? v >> 8 : v);
    out[off + 1] = static_cast<uint8_t>(big ? v : v >> 8);
  };
  auto w32 = [&](uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[off + i] = static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
  };
  out[0] = out[1] = big ? 'M' : 'I';
  w16(2, magic_);
  w32(4, 8);

  std::map<const TiffIfd*, const TiffIfd*> next;
  // Only chained IFDs get a successor. A child IFD and the last IFD of the chain are not found in
  // this map later and end with a link of 0.
  for (size_t i = 0; i + 1 < chain_.size(); ++i) next[chain_[i]] = chain_[i + 1];

  for (const TiffIfd* ifd : order) {
    const uint32_t base = at[ifd];
    file.ifd_offsets.emplace_back(ifd, base);
    auto entries = sorted_entries(ifd);
    w16(base, static_cast<uint16_t>(entries.size()));
    // Runs over the out-of-line area just as the first pass did, starting right behind the link
    // field.
    uint32_t data = base + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (size_t k = 0; k < entries.size(); ++k) {
      TiffIfd::Entry& e = entries[k];
      // Child offsets replace the placeholder, which had the same number of bytes, so the decision
      // between inline and out of line is still the one the first pass made.
      if (!e.children.empty()) {
        e.payload.clear();
        for (const TiffIfd* c : e.children) {
          for (int i = 0; i < 4; ++i)
            e.payload.push_back(static_cast<uint8_t>(at[c] >> (big ? 24 - 8 * i : 8 * i)));
        }
      }
      if (!e.blocks.empty()) {
        const std::vector<uint32_t>& at_of = blocks_at[{ifd, e.tag}];
        e.payload.clear();
        for (size_t i = 0; i < e.blocks.size(); ++i) {
          for (int j = 0; j < 4; ++j) e.payload.push_back(static_cast<uint8_t>(at_of[i] >> (big ? 24 - 8 * j : 8 * j)));
          if (!e.blocks[i].empty()) std::memcpy(out + at_of[i], e.blocks[i].data(), e.blocks[i].size());
        }
      }
      const uint32_t field = base + 2 + 12 * static_cast<uint32_t>(k);
      w16(field, e.tag);
      w16(field + 2, e.type);
      w32(field + 4, e.count);
      // A value of up to four bytes goes straight into the field, starting at its first byte. A
      // single SHORT fills bytes 8 and 9 of the entry and leaves 10 and 11 zero.
      uint32_t value = field + 8;
      if (e.payload.size() > 4) {
        data = even(data);
        value = data;
        w32(field + 8, value);
        data += static_cast<uint32_t>(e.payload.size());
      }
      if (!e.payload.empty()) std::memcpy(out + value, e.payload.data(), e.payload.size());
      // For a repeated tag the last entry written decides the recorded offset.
      file.value_offsets[{ifd, e.tag}] = value;
    }
    auto n = next.find(ifd);
    w32(base + 2 + 12 * static_cast<uint32_t>(entries.size()), n == next.end() ? 0 : at[n->second]);
  }
  return file;
}

// ---- tiffdump --------------------------------------------------------------

namespace {


// The attribute lets the compiler check arguments against the format string; it sits on a separate
// declaration because GCC does not take it in this place on a definition.
std::string printf_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* fmt, ...) {
  // Results longer than 63 characters are cut off. The longest text made here is a
  // zero-denominator fraction such as "Nan (4294967295/4294967295)", which fits.
  char buf[64];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Reverses put16, put32 and put64. The bytes 01 02 read as 0x0102 when big is set and as 0x0201
// otherwise.
uint64_t read_unsigned(const uint8_t* p, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (big ? 8 * (bytes - 1 - i) : 8 * i);
  return v;
}

// The values of an entry as tiffdump prints them between < and >.
std::string dump_values(const TiffIfd::Entry& e, bool big) {
  std::string s;
  const uint8_t* p = e.payload.data();
  auto sep = [&]() {
    if (!s.empty()) s += ' ';
  };
  if (e.type == kTiffAscii) {
    // Characters run together without separators, and a zero byte shows as a backslash and a 0, so
    // the text "N" with its terminator becomes N\0.
    for (uint8_t c : e.payload) s += c == 0 ? std::string("\\0") : std::string(1, static_cast<char>(c));
    return s;
  }
  // Trusts the count to match the payload, which holds for entries made by the typed adders and by
  // child(). The formats must give tiffdump's exact text, as the comparison is between strings:
  // byte 5 prints as 0x5 and byte 0 as 00, because the width of 2 includes the prefix.
  for (uint32_t i = 0; i < e.count; ++i) {
    sep();
    switch (e.type) {
      case kTiffByte:
      case kTiffUndefined: s += printf_text("%#02x", p[i]); break;
      case kTiffSByte: s += printf_text("%d", static_cast<int8_t>(p[i])); break;
      case kTiffShort: s += printf_text("%u", static_cast<unsigned>(read_unsigned(p + 2 * i, 2, big))); break;
      case kTiffSShort:
        s += printf_text("%d", static_cast<int16_t>(read_unsigned(p + 2 * i, 2, big)));
        break;
      case kTiffLong: s += printf_text("%u", static_cast<unsigned>(read_unsigned(p + 4 * i, 4, big))); break;
      case kTiffSLong:
        s += printf_text("%d", static_cast<int32_t>(read_unsigned(p + 4 * i, 4, big)));
        break;
      case kTiffIfd: s += printf_text("%#04x", static_cast<unsigned>(read_unsigned(p + 4 * i, 4, big))); break;
      case kTiffRational: {
        const uint32_t n = static_cast<uint32_t>(read_unsigned(p + 8 * i, 4, big));
        const uint32_t d = static_cast<uint32_t>(read_unsigned(p + 8 * i + 4, 4, big));
        s += d == 0 ? printf_text("Nan (%u/%u)", n, d) : printf_text("%g", static_cast<double>(n) / d);
        break;
      }
      case kTiffSRational: {
        const int32_t n = static_cast<int32_t>(read_unsigned(p + 8 * i, 4, big));
        const int32_t d = static_cast<int32_t>(read_unsigned(p + 8 * i + 4, 4, big));
        s += d == 0 ? printf_text("Nan (%d/%d)", n, d) : printf_text("%g", static_cast<double>(n) / d);
        break;
      }
      case kTiffFloat: {
        const uint32_t bits = static_cast<uint32_t>(read_unsigned(p + 4 * i, 4, big));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        s += printf_text("%g", static_cast<double>(f));
        break;
      }
      case kTiffDouble: {
        const uint64_t bits = read_unsigned(p + 8 * i, 8, big);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        s += printf_text("%g", d);
        break;
      }
      default: break;
    }
  }
  return s;
}

struct DumpedEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string values;
};

// Entries of the first directory of a tiffdump listing.
bool parse_dump(const std::string& text, std::string* magic_line, std::vector<DumpedEntry>* out) {
  std::istringstream lines(text);
  std::string line;
  int directories = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("Magic:", 0) == 0) {
      *magic_line = line;
      continue;
    }
    if (line.rfind("Directory ", 0) == 0) {
      // Reading at an offset also follows the link to later IFDs, and those listings must not mix
      // with the one asked for.
      if (++directories > 1) break;
      continue;
    }
    if (directories != 1) continue;
    // The first < and the last > bound the values, so an ASCII value may itself contain either
    // character.
    const size_t lt = line.find('<');
    const size_t gt = line.rfind('>');
    if (lt == std::string::npos || gt == std::string::npos || gt < lt) continue;
    std::istringstream head(line.substr(0, lt));
    std::vector<std::string> tok;
    std::string t;
    while (head >> t) tok.push_back(t);
    // A listing line looks like "ImageWidth (256) SHORT (3) 1<32>", giving five tokens before the
    // values. Type and count are taken from the end.
    if (tok.size() < 5) continue;
    auto strip = [](std::string s) {
      s.erase(std::remove(s.begin(), s.end(), '('), s.end());
      s.erase(std::remove(s.begin(), s.end(), ')'), s.end());
      return s;
    };
    DumpedEntry e;
    // A tag without a known name is listed with its number first, as in "50706 (0xc612) BYTE (1)
    // 4<...>"; otherwise the number is the second token, whose brackets would make strtoul return
    // 0.
    const bool numeric_name = tok[0].find_first_not_of("0123456789") == std::string::npos;
    e.tag = static_cast<uint16_t>(std::strtoul(numeric_name ? tok[0].c_str() : strip(tok[1]).c_str(), nullptr, 10));
    e.type = static_cast<uint16_t>(std::strtoul(strip(tok[tok.size() - 2]).c_str(), nullptr, 10));
    e.count = static_cast<uint32_t>(std::strtoul(tok.back().c_str(), nullptr, 10));
    e.values = line.substr(lt + 1, gt - lt - 1);
    out->push_back(e);
  }
  return directories >= 1;
}

// Writes the file to a new temporary path; empty when that fails.
std::string write_temporary(const TiffFile& file) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zv_tiff_XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable buffer with a terminating
  // zero.
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  const bool written = write(fd, file.bytes.data(), file.bytes.size()) == static_cast<ssize_t>(file.bytes.size());
  close(fd);
  // A short write counts as a failure and the partial file is removed, so a tool never sees a
  // truncated image.
  if (!written) {
    unlink(name.data());
    return std::string();
  }
  return name.data();
}

}  // namespace

// The shell prints something for command -v only when it finds the program, so empty output means
// it is absent.
bool have_exiftool() { return !command_output("command -v exiftool 2>/dev/null").empty(); }

std::map<std::string, std::string> exiftool_tags(const TiffFile& file, bool numeric) {
  std::map<std::string, std::string> tags;
  const std::string path = write_temporary(file);
  if (path.empty()) return tags;
  std::istringstream lines(command_output(std::string("exiftool ") + (numeric ? "-n " : "") + "-s -G1 -a -u -q '" + path + "' 2>/dev/null"));
  unlink(path.c_str());
  std::string line;
  while (std::getline(lines, line)) {
    // "[Group]   Name   : value"
    const size_t close_bracket = line.find(']');
    // The first " : " ends the name, so a value containing the same characters is kept whole.
    const size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close_bracket == std::string::npos || colon == std::string::npos) continue;
    std::istringstream name(line.substr(close_bracket + 1, colon - close_bracket - 1));
    std::string n;
    name >> n;
    // The line "[IFD0]   Make   : Zorvi" is stored as "IFD0:Make" with the value "Zorvi". When a
    // key occurs twice, the later line wins.
    tags[line.substr(1, close_bracket - 1) + ":" + n] = line.substr(colon + 3);
  }
  return tags;
}

bool have_tiffdump() { return !command_output("command -v tiffdump 2>/dev/null").empty(); }

// Needs the builder to be still alive and its entries unchanged since build(), because the
// expected values are read through the IFD pointers stored in the file.
std::string compare_with_tiffdump(const TiffFile& file) {
  const std::string path = write_temporary(file);
  if (path.empty()) return "cannot write a temporary file";
  std::string result;
  const bool big = file.order == TiffOrder::kBig;
  for (const auto& [ifd, offset] : file.ifd_offsets) {
    if (!result.empty()) break;
    // The large -m value keeps long arrays from being cut short in the listing, and stderr is
    // merged in so that a failure message can quote it.
    const std::string text = command_output("tiffdump -m 1000000 -o " + std::to_string(offset) + " '" + path + "' 2>&1");
    std::string magic;
    std::vector<DumpedEntry> dumped;
    if (!parse_dump(text, &magic, &dumped)) {
      result = "tiffdump could not read the IFD at " + std::to_string(offset) + ": " + text;
      break;
    }
    const char* want_order = big ? "<big-endian>" : "<little-endian>";
    if (magic.find(want_order) == std::string::npos) {
      result = "byte order: tiffdump says `" + magic + "`";
      break;
    }
    std::vector<TiffIfd::Entry> entries = sorted_entries(ifd);
    for (TiffIfd::Entry& e : entries) {
      if (!e.checked) continue;
      // The builder's entries still hold zeros for child offsets, so the expected bytes are made
      // again from the recorded IFD positions.
      if (!e.children.empty()) {
        e.payload.clear();
        for (const TiffIfd* c : e.children) {
          const uint32_t at = file.ifd_offset(*c);
          for (int i = 0; i < 4; ++i) e.payload.push_back(static_cast<uint8_t>(at >> (big ? 24 - 8 * i : 8 * i)));
        }
      }
      // Takes the first listed entry with the tag, so repeated tags would all be compared with
      // that one.
      auto it = std::find_if(dumped.begin(), dumped.end(), [&](const DumpedEntry& d) { return d.tag == e.tag; });
      const std::string where = "IFD at " + std::to_string(offset) + ", tag " + std::to_string(e.tag) + ": ";
      if (it == dumped.end()) {
        result = where + "missing from tiffdump's listing";
        break;
      }
      const std::string want = dump_values(e, big);
      if (it->type != e.type || it->count != e.count || it->values != want) {
        result = where + "tiffdump has type " + std::to_string(it->type) + " count " +
                 std::to_string(it->count) + " <" + it->values + ">, the builder wrote type " +
                 std::to_string(e.type) + " count " + std::to_string(e.count) + " <" + want + ">";
        break;
      }
    }
  }
  // Every difference leaves the loops by break instead of returning, so that this cleanup is
  // always reached.
  unlink(path.c_str());
  return result;
}

}  // namespace zv::test
