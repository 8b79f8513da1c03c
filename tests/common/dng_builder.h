// Test-only writer of TIFF/DNG files: the header, an IFD chain, child IFDs
// (SubIFDs, Exif and other pointer tags), and typed entries whose values sit
// inline when they fit four bytes and out of line otherwise, in either byte
// order. Every DNG test makes its fixtures with it; compare_with_tiffdump
// checks a built file against libtiff's tiffdump.
#ifndef ZORVI_TESTS_COMMON_DNG_BUILDER_H_
#define ZORVI_TESTS_COMMON_DNG_BUILDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

using TiffBytes = std::vector<uint8_t>;

enum class TiffOrder { kLittle, kBig };

// TIFF field-type codes as the builder writes them.
enum TiffType : uint16_t {
  kTiffByte = 1,
  kTiffAscii = 2,
  kTiffShort = 3,
  kTiffLong = 4,
  kTiffRational = 5,
  kTiffSByte = 6,
  kTiffUndefined = 7,
  kTiffSShort = 8,
  kTiffSLong = 9,
  kTiffSRational = 10,
  kTiffFloat = 11,
  kTiffDouble = 12,
  kTiffIfd = 13,
};

// Tag numbers the builder itself writes.
constexpr uint16_t kTiffTagSubIfds = 330;
constexpr uint16_t kTiffTagExifIfd = 34665;

class TiffBuilder;

class TiffIfd {
 public:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    TiffBytes payload;                 // the value bytes in file order
    bool checked = true;               // compared with tiffdump
    std::vector<const TiffIfd*> children;  // a pointer tag's IFDs
    std::vector<TiffBytes> blocks;         // data blocks the values point at
    std::vector<uint32_t> block_order;     // file order of the blocks
  };

  TiffIfd& bytes(uint16_t tag, const std::vector<uint8_t>& v);
  TiffIfd& undefined(uint16_t tag, const std::vector<uint8_t>& v);
  TiffIfd& sbytes(uint16_t tag, const std::vector<int8_t>& v);
  // The text and its terminating zero (count = size + 1).
  TiffIfd& ascii(uint16_t tag, const std::string& text);
  // Text bytes exactly as given (no zero added), typed ASCII.
  TiffIfd& ascii_bytes(uint16_t tag, const std::vector<uint8_t>& v);
  TiffIfd& shorts(uint16_t tag, const std::vector<uint16_t>& v);
  TiffIfd& sshorts(uint16_t tag, const std::vector<int16_t>& v);
  TiffIfd& longs(uint16_t tag, const std::vector<uint32_t>& v);
  TiffIfd& slongs(uint16_t tag, const std::vector<int32_t>& v);
  TiffIfd& rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v);
  TiffIfd& srationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& v);
  TiffIfd& floats(uint16_t tag, const std::vector<float>& v);
  TiffIfd& doubles(uint16_t tag, const std::vector<double>& v);
  TiffIfd& ifds(uint16_t tag, const std::vector<uint32_t>& v);
  // An entry as given, for hostile files: any type code and count, and the
  // payload bytes (already in file order) inline when at most four bytes.
  // Not compared with tiffdump.
  TiffIfd& raw(uint16_t tag, uint16_t type, uint32_t count, const TiffBytes& payload);

  // Data blocks (strips, tiles, tables) laid out after all IFDs, the entry
  // holding their offsets as LONG values; `order_of_blocks` lists the
  // blocks in file order (default: as given). Not compared with tiffdump.
  TiffIfd& data_offsets(uint16_t tag, std::vector<TiffBytes> blocks,
                        std::vector<uint32_t> order_of_blocks = {});

  // A new IFD referenced from this one's pointer tag (LONG or IFD offsets);
  // the children of one tag share its entry, in the order made.
  TiffIfd& child(uint16_t pointerTag = kTiffTagSubIfds, uint16_t type = kTiffLong);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class TiffBuilder;
  explicit TiffIfd(TiffBuilder* owner) : owner_(owner) {}
  TiffIfd& add(uint16_t tag, uint16_t type, uint32_t count, TiffBytes payload);
  // 16- or 32-bit values by the size of T.
  template <typename T>
  TiffIfd& words(uint16_t tag, uint16_t type, const std::vector<T>& v);
  void put16(TiffBytes& b, uint16_t v) const;
  void put32(TiffBytes& b, uint32_t v) const;
  void put64(TiffBytes& b, uint64_t v) const;

  TiffBuilder* owner_;  // borrowed
  std::vector<Entry> entries_;
};

// A built file and where its parts went.
struct TiffFile {
  TiffBytes bytes;
  TiffOrder order = TiffOrder::kLittle;
  // File offset of each IFD, in the order written.
  std::vector<std::pair<const TiffIfd*, uint32_t>> ifd_offsets;
  // Offset of each entry's value (inline field or out-of-line block).
  std::map<std::pair<const TiffIfd*, uint16_t>, uint32_t> value_offsets;

  uint32_t ifd_offset(const TiffIfd& ifd) const;
  // Offset of the value of `tag` in `ifd`; 0 when there is no such entry.
  uint32_t value_offset(const TiffIfd& ifd, uint16_t tag) const;
  // Offsets of the data blocks of a data_offsets entry, in entry order.
  std::map<std::pair<const TiffIfd*, uint16_t>, std::vector<uint32_t>> block_offsets;
};

class TiffBuilder {
 public:
  explicit TiffBuilder(TiffOrder order = TiffOrder::kLittle, uint16_t magic = 42);
  TiffBuilder(const TiffBuilder&) = delete;
  TiffBuilder& operator=(const TiffBuilder&) = delete;

  TiffOrder order() const { return order_; }
  TiffIfd& ifd0() { return *chain_.front(); }
  // A new IFD linked after the last IFD of the chain.
  TiffIfd& chain();
  // IFD0, its children (depth first), then each chained IFD with its
  // children, then the data blocks; entries sorted by tag; every block at
  // an even offset.
  TiffFile build() const;

 private:
  friend class TiffIfd;
  TiffIfd* make_ifd();

  TiffOrder order_;
  uint16_t magic_;
  std::vector<std::unique_ptr<TiffIfd>> all_;  // owns every IFD
  std::vector<TiffIfd*> chain_;
};

// True when exiftool can be run.
bool have_exiftool();
// exiftool's numeric listing of every tag of the file, keyed "Group:Name"
// (groups as exiftool names IFDs: IFD0, SubIFD, ExifIFD, GPS,
// InteropIFD, ...); empty when exiftool fails. With `numeric` false,
// exiftool's printed values (opcode lists as opcode names, for instance).
std::map<std::string, std::string> exiftool_tags(const TiffFile& file, bool numeric = true);

// True when libtiff's tiffdump can be run.
bool have_tiffdump();
// Writes the file to a temporary path, runs tiffdump on every IFD and
// compares the byte order and each checked entry (tag, type, count and the
// values as tiffdump prints them) with what the builder wrote. Empty when
// everything agrees, else the first difference.
std::string compare_with_tiffdump(const TiffFile& file);

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_BUILDER_H_
