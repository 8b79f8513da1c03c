/*
 * Reads the raw samples of a DNG image from a stream into an image, tile by tile. read validates
 * the layout, gathers tile offsets and sizes and checks that everything it will read lies inside
 * the stream before it allocates buffers. Uncompressed tiles go through readTile in chunks of
 * rows, sharing one work buffer; compressed tiles are loaded whole into one shared input buffer
 * and decoded in one call. The decoders bring samples to host order and a plain 8, 16 or 32-bit
 * type, undo predictors where needed and hand the result to the image. Failures mostly surface as
 * exceptions.
 */
#include "dng/dng_read_image.h"

#include <zlib.h>

#include <cstring>

#include "dng/dng_area_copy.h"
#include "dng/dng_errors.h"
#include "dng/dng_memory.h"
#include "dng/dng_tag_types.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the raw reader assembles samples for little-endian hosts"
#endif

namespace zv::dng {

namespace {

// Output bytes of one uncompressed row chunk.
constexpr uint64_t kChunkBytes = 131072;
// zlib never expands a stream by more than this factor; a tile that would
// need more cannot come out of its stored bytes.
constexpr uint64_t kMaxInflateRatio = 1032;

[[noreturn]] void read_error(const char* detail) { Throw_dng_error(kDngErrBadFormat, nullptr, detail); }

// Together with plane_groups this splits samplesPerPixel: planar data has one plane per tile and a
// full set of tiles for each sample, other layouts have all samples in each tile and a single set.
// The product of the two is samplesPerPixel either way.
uint32_t planes_per_tile(const ZorviDngIFD& ifd) {
  return ifd.planarConfiguration == kPlanarPlanar ? 1 : ifd.samplesPerPixel;
}

uint32_t plane_groups(const ZorviDngIFD& ifd) {
  return ifd.planarConfiguration == kPlanarPlanar ? ifd.samplesPerPixel : 1;
}

// One value per tile of the offset or byte-count tag: from the IFD's held
// values when the tag has at most kMaxHeldTiles, else from the tag's array.
// A tag with fewer values than tiles is refused with `detail`.
template <typename Held>
void tile_values(ZorviDngStream& stream, uint32_t type, uint32_t count, uint64_t offset,
                 const Held* held, uint32_t tiles, DngList<uint64_t>& out, const char* detail) {
  if (count < tiles) read_error(detail);
  out.resize(tiles);
  if (count <= kMaxHeldTiles) {
    for (uint32_t i = 0; i < tiles; ++i) out[i] = held[i];
    return;
  }
  stream.mPosition = offset;
  // The whole array is checked against the stream before the loop, so a truncated tag fails before
  // the first value is read.
  stream.checkReadable(static_cast<uint64_t>(TagTypeSize(type)) * tiles);
  for (uint32_t i = 0; i < tiles; ++i) out[i] = stream.getTagValue_ZMUINT32(type);
}

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Samples of `bits` bits packed most significant bit first, each row of
// `perRow` samples starting on a byte boundary, into T.
template <typename T>
void unpack_bits(const uint8_t* in, uint64_t rowBytes, uint32_t rows, uint32_t perRow, uint32_t bits,
                 T* out) {
  const uint64_t mask = (static_cast<uint64_t>(1) << bits) - 1;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* p = in + r * rowBytes;
    // The accumulator takes whole bytes from the right and gives samples from the left; the mask
    // drops bits already used. With 10 bits and bytes AB CD (hex), held reaches 16, then drops to
    // 6, and ABCD >> 6 & 3FF gives 2AF; the six bits left start the next sample. At most bits + 7
    // bits are pending, which fits easily in 64.
    uint64_t acc = 0;
    uint32_t held = 0;
    for (uint32_t i = 0; i < perRow; ++i) {
      while (held < bits) {
        acc = acc << 8 | *p++;
        held += 8;
      }
      held -= bits;
      *out++ = static_cast<T>(acc >> held & mask);
    }
  }
}

// 12-bit samples: pairs from three bytes, an odd last sample from two.
void unpack_12(const uint8_t* in, uint64_t rowBytes, uint32_t rows, uint32_t perRow, uint16_t* out) {
  for (uint32_t r = 0; r < rows; ++r) {
    // Bytes 12 34 56 (hex) give the samples 123 and 456. Restarting from the row's own offset
    // keeps rows aligned when an odd sample leaves padding behind it.
    const uint8_t* p = in + r * rowBytes;
    uint32_t i = 0;
    for (; i + 1 < perRow; i += 2, p += 3) {
      *out++ = static_cast<uint16_t>(p[0] << 4 | p[1] >> 4);
      *out++ = static_cast<uint16_t>((p[1] & 0x0F) << 8 | p[2]);
    }
    if (i < perRow) *out++ = static_cast<uint16_t>(p[0] << 4 | p[1] >> 4);
  }
}

// Half or 24-bit float samples (stored little-endian, or with 3 bytes most
// significant first unless `reverse24`) widened in place to IEEE singles,
// from the last sample backwards.
void widen_floats(uint8_t* data, uint64_t samples, uint32_t storedBytes, bool reverse24) {
  // Going backwards makes the in-place widening work: sample k is written at 4 * k, at or beyond
  // the end of the samples below it that are still unread. A forward pass would overwrite them;
  // with 2-byte samples, writing sample 0 would already destroy sample 1.
  for (uint64_t k = samples; k-- > 0;) {
    const uint8_t* p = data + k * storedBytes;
    uint32_t bits;
    if (storedBytes == 2) {
      bits = DNG_HalfToFloat(load_le16(p));
    } else {
      const uint8_t msbFirst[3] = {reverse24 ? p[2] : p[0], p[1], reverse24 ? p[0] : p[2]};
      bits = DNG_FP24ToFloat(msbFirst);
    }
    store_le32(data + k * 4, bits);
  }
}

// Undoes the floating-point predictor on one row of `samples` samples of
// `storedBytes` bytes: the byte differences at the stride, then the byte
// planes (most significant first) back into samples, little-endian for 2
// and 4 bytes and most significant first for 3. Samples past the last whole
// group of `factor` columns stay as stored. `scratch` holds one row.
void undo_float_predictor_row(uint8_t* row, uint32_t width, uint32_t planes, uint32_t factor,
                              uint32_t storedBytes, uint8_t* scratch) {
  // Only whole groups of factor columns count: width 5 with factor 2 and one plane gives n = 4.
  const uint64_t n = static_cast<uint64_t>(width / factor) * factor * planes;
  const uint64_t stride = static_cast<uint64_t>(factor) * planes;
  const uint64_t bytes = n * storedBytes;
  // Must run upwards, since each byte adds the already restored one a stride before it, modulo
  // 256. The sum runs on across the byte-plane borders, so it has to finish before the planes are
  // taken apart.
  for (uint64_t i = stride; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
  if (storedBytes == 1 || n == 0) return;
  for (uint64_t k = 0; k < n; ++k) {
    uint8_t* out = scratch + k * storedBytes;
    for (uint32_t b = 0; b < storedBytes; ++b) {
      const uint8_t v = row[b * n + k];  // byte plane b holds the b-th most significant bytes
      // With n = 4 and 2-byte samples, sample 0 has its high byte in row[0] and its low byte in
      // row[4]; they land in out[1] and out[0]. The shuffle goes through scratch because writing
      // into the row would overwrite planes not yet read.
      out[storedBytes == 3 ? b : storedBytes - 1 - b] = v;
    }
  }
  std::memcpy(row, scratch, static_cast<size_t>(bytes));
}

template <typename T>
void undo_horizontal(uint8_t* data, uint32_t rows, int32_t rowStep, uint32_t stride, uint32_t groups) {
  // rowStep counts elements of T, not bytes, because it is applied to the typed pointer.
  T* base = reinterpret_cast<T*>(data);
  for (uint32_t r = 0; r < rows; ++r) {
    T* e = base + static_cast<ptrdiff_t>(r) * rowStep;
    const uint32_t end = groups * stride;
    // Each sample adds the restored one a stride earlier and wraps at the width of T: for bytes,
    // 250 plus a difference of 10 gives 4. The first group holds plain values and is left alone,
    // as are columns after the last whole group.
    for (uint32_t i = stride; i < end; ++i) e[i] = static_cast<T>(e[i] + e[i - stride]);
  }
}

// Bytes of one chunk of `rows` rows as stored, and of one stored row.
struct StoredShape {
  uint32_t rows;      // rows to read
  uint32_t perRow;    // samples per stored row
  uint64_t rowBytes;  // bytes per stored row
};

StoredShape stored_shape(const ZorviDngIFD& ifd, const ZorviDngRect& area, uint32_t planes, uint32_t bits) {
  StoredShape s;
  const uint32_t w = area.getWidth(), h = area.getHeight();
  // Row-interleaved data stores each plane's line as a row of its own, so a chunk has planes * h
  // short rows; the other layouts have h rows holding all planes. This decides where the byte
  // padding falls.
  if (ifd.planarConfiguration == kPlanarRowInterleaved) {
    s.rows = planes * h;
    s.perRow = w;
  } else {
    s.rows = h;
    s.perRow = w * planes;
  }
  // Rows are padded to a whole byte: 5 samples of 10 bits are 50 bits, stored in 7 bytes.
  s.rowBytes = (static_cast<uint64_t>(s.perRow) * bits + 7) / 8;
  // The same count in the terms unpack_12 reads by, three bytes a pair and two for an odd last
  // sample: 5 samples take 2 * 3 + 2 = 8 bytes.
  if (bits == 12) s.rowBytes = static_cast<uint64_t>(s.perRow / 2) * 3 + (s.perRow % 2) * 2;
  return s;
}

// Puts rows of a row-interleaved image into image order: the stored rows
// hold rows 0, f, 2f, ..., then 1, f + 1, ..., and so on.
void place_interleaved_rows(const ZorviDngImage& stored, ZorviDngImage& image, uint32_t factor) {
  const ZorviDngPixelBuffer& from = *stored.buffer;
  const ZorviDngPixelBuffer& to = *image.buffer;
  const int32_t height = static_cast<int32_t>(image.bounds.getHeight());
  // The copy length comes from the destination's row step, so the stored image must have rows of
  // at least that many bytes, laid out the same way.
  const size_t rowBytes = static_cast<size_t>(to.rowStep) * to.pixelSize;
  int32_t k = 0;
  // With height 5 and factor 2, stored rows 0 to 4 go to image rows 0, 2, 4, 1, 3. k runs on
  // across the phases, and r is 64-bit so that adding a large factor cannot overflow.
  for (uint32_t phase = 0; phase < factor && static_cast<int64_t>(phase) < height; ++phase) {
    for (int64_t r = phase; r < height; r += factor, ++k) {
      std::memcpy(to.getPixel(image.bounds.t + static_cast<int32_t>(r), image.bounds.l),
                  from.getPixel(stored.bounds.t + k, stored.bounds.l), rowBytes);
    }
  }
}

}  // namespace

// True for the schemes whose tiles are loaded whole into memory before readTile is called. Being
// listed here does not mean that readTile can decode the scheme.
bool ZorviDngReadImage::needsCompressedBuffer(const ZorviDngIFD& ifd) {
  switch (ifd.compression) {
    case kCompressionLZW:
    case kCompressionJPEG:
    case kCompressionDeflate:
    case kCompressionPackBits:
    case kCompressionDeflateAdobe:
    case kCompressionLossyJPEG: return true;
    default: return false;
  }
}

void ZorviDngReadImage::read(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image) {
  ifd.checkRawLayout();
  // Factors of 0 and 1 mean no interleaving. With a factor of at least the image length, each
  // phase holds a single row and the stored order is already image order, so the plain path serves
  // there too.
  if (ifd.rowInterleaveFactor >= 2 && ifd.rowInterleaveFactor < ifd.imageLength) {
    DngOwned<ZorviDngIFD> plain;
    plain.make(ifd);
    // The copy of the IFD has its factor reset so that the nested read takes the plain path;
    // otherwise it would recurse again.
    plain->rowInterleaveFactor = 1;
    DngOwned<ZorviDngRowInterleavedImage> stored;
    stored.make(image, ifd.rowInterleaveFactor);
    read(*plain, stream, *stored);
    place_interleaved_rows(*stored, image, ifd.rowInterleaveFactor);
    return;
  }

  const uint32_t across = ifd.getTilesAcross(), down = ifd.TilesDown();
  const uint32_t groups = plane_groups(ifd);
  // checkRawLayout keeps the product within 32 bits.
  const uint32_t tiles = groups * across * down;
  const uint64_t length = stream.mLength > 0 ? static_cast<uint64_t>(stream.mLength) : 0;

  DngList<uint64_t> offsets;
  tile_values(stream, ifd.tileOffsetsType, ifd.tileOffsetsCount, ifd.tileOffsetsOffset, ifd.tileOffset, tiles,
              offsets, "ZorviDngReadImage::read 1");
  // All offsets must lie inside the stream, including those of plane groups that are not read
  // later.
  for (uint64_t o : offsets) {
    if (o >= length) read_error("ZorviDngReadImage::read 1");
  }

  // Planes the image has no room for are skipped: with four plane groups and a three-plane image,
  // only the first three groups are read.
  const uint32_t groupsRead = image.planes < groups ? image.planes : groups;
  const uint32_t tilesRead = groupsRead * across * down;
  const uint32_t planesPerTile = planes_per_tile(ifd);
  // A computed size of zero selects the path that takes tile sizes from the byte-count tag; any
  // other value means sizes follow from the layout and that tag is not consulted.
  const bool uncompressed = ifd.getTileByteCount(ifd.getTileArea(0, 0)) != 0;

  DngList<uint64_t> byteCounts;
  uint64_t rowsPerChunk = ifd.tileLength;
  uint64_t end = offsets.empty() ? 0 : offsets[0];
  if (uncompressed) {
    for (uint32_t t = 0; t < tilesRead; ++t) {
      // Tiles are numbered group by group, then by row and column. With 4 across and 3 down, tile
      // 17 is number 5 of the second group, at row 1, column 1.
      const uint32_t inGroup = t % (across * down);
      const uint64_t size = ifd.getTileByteCount(ifd.getTileArea(inGroup / across, inGroup % across));
      if (offsets[t] + size > end) end = offsets[t] + size;
    }
  } else {
    tile_values(stream, ifd.tileByteCountsType, ifd.tileByteCountsCount, ifd.tileByteCountsOffset,
                ifd.tileByteCount, tiles, byteCounts, "ZorviDngReadImage::read 2");
    // Bounding each count by the stream length also keeps the sums of offset and count below from
    // wrapping.
    for (uint64_t c : byteCounts) {
      if (c == 0 || c > length) read_error("ZorviDngReadImage::read 2");
    }
    for (uint32_t t = 0; t < tilesRead; ++t) {
      if (offsets[t] + byteCounts[t] > end) end = offsets[t] + byteCounts[t];
    }
  }
  // end is the furthest byte that a tile to be read reaches, so one comparison covers them all
  // before any buffer is allocated.
  if (end > length) read_error("ZorviDngReadImage::read 4");

  DngBlock work;
  uint64_t workBytes = 0;
  if (uncompressed) {
    const uint64_t rowBytes = static_cast<uint64_t>(TagTypeSize(ifd.getPixelType())) * planesPerTile * ifd.tileWidth;
    // A sub-tile block taller than the tile means whole tiles; 0 means 1.
    uint64_t blockRows = ifd.subTileBlockRows == 0 ? 1 : ifd.subTileBlockRows;
    if (blockRows > ifd.tileLength) blockRows = ifd.tileLength;
    rowsPerChunk = kChunkBytes / rowBytes;
    if (rowsPerChunk > ifd.tileLength) rowsPerChunk = ifd.tileLength;
    // Rows wider than kChunkBytes give a quotient of zero, which this raises to one block. The
    // result is then cut to whole sub-tile blocks: at 1536 bytes a row, 131072 / 1536 is 85 rows,
    // and blocks of 8 rows bring it down to 80, or 122880 bytes.
    if (rowsPerChunk < blockRows) rowsPerChunk = blockRows;
    rowsPerChunk -= rowsPerChunk % blockRows;
    workBytes = rowsPerChunk * rowBytes;
    // One chunk's samples come from at most one tile's stored bytes, which
    // lie inside the stream: a larger chunk can only be a hostile layout.
    if (workBytes > UINT32_MAX) Throw_dng_error(kDngErrOverflow);
    work.allocate(static_cast<size_t>(workBytes));
  }

  DngBlock compressed;
  uint64_t compressedBytes = 0;
  if (!uncompressed && needsCompressedBuffer(ifd)) {
    // One buffer, sized for the largest tile to be read, serves them all in turn, so readTile must
    // be told each tile's own byte count.
    for (uint32_t t = 0; t < tilesRead; ++t) {
      if (byteCounts[t] > compressedBytes) compressedBytes = byteCounts[t];
    }
    compressed.allocate(static_cast<size_t>(compressedBytes));
  }

  uint32_t index = 0;
  for (uint32_t g = 0; g < groupsRead; ++g) {
    for (uint32_t row = 0; row < down; ++row) {
      // index steps in the loop header so that it stays matched to the offsets when an empty tile
      // is skipped. The nesting order must follow the tile numbering used above.
      for (uint32_t col = 0; col < across; ++col, ++index) {
        stream.mPosition = offsets[index];
        const ZorviDngRect area = ifd.getTileArea(row, col);
        const uint32_t height = area.getHeight();
        if (height == 0) continue;
        const uint32_t plane = groups > 1 ? g : 0;
        const uint32_t planes = groups > 1 ? 1 : ifd.samplesPerPixel;
        if (!uncompressed) {
          const uint32_t count = static_cast<uint32_t>(byteCounts[index]);
          if (compressed.data() != nullptr) stream.GET(compressed.data(), count);
          readTile(ifd, stream, image, area, plane, planes, count, compressed.data(),
                   static_cast<uint32_t>(compressedBytes), nullptr, 0);
          continue;
        }
        // The stream is positioned once per tile, so each chunk relies on the read before it
        // having consumed exactly its stored bytes. top and bottom are 64-bit because adding a
        // chunk could pass the 32-bit range before it is clamped.
        for (int64_t top = area.t; top < area.b; top += static_cast<int64_t>(rowsPerChunk)) {
          int64_t bottom = top + static_cast<int64_t>(rowsPerChunk);
          if (bottom > area.b) bottom = area.b;
          const ZorviDngRect chunk(static_cast<int32_t>(top), area.l, static_cast<int32_t>(bottom), area.r);
          readTile(ifd, stream, image, chunk, plane, planes, ifd.getTileByteCount(chunk), nullptr, 0,
                   work.data(), static_cast<uint32_t>(workBytes));
        }
      }
    }
  }
}

void ZorviDngReadImage::readTile(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image,
                                 const ZorviDngRect& area, uint32_t plane, uint32_t planes, uint32_t byteCount,
                                 const uint8_t* compressedBuffer, uint32_t compressedCapacity,
                                 uint8_t* workBuffer, uint32_t workCapacity) {
  switch (ifd.compression) {
    case kCompressionNone:
      if (!readUncompressed(ifd, stream, image, area, plane, planes, workBuffer, workCapacity)) {
        read_error("ZorviDngReadImage::readTile 4");
      }
      return;
    case kCompressionJPEG:
      // Only this tag value needs the baseline test; after it both JPEG values share one decoder.
      if (!ifd.isBaselineJPEG()) read_error("ZorviDngReadImage::losslessJPEG");
      [[fallthrough]];
    case kCompressionLossyJPEG: {
      // The tile's own bytes: the buffer may still hold a longer earlier tile.
      const uint32_t size = byteCount < compressedCapacity ? byteCount : compressedCapacity;
      if (compressedBuffer == nullptr || !decodeLossyJPEG(image, area, compressedBuffer, size)) {
        read_error("ZorviDngReadImage::readTile 4");
      }
      return;
    }
    case kCompressionDeflate: break;
    default: read_error("ZorviDngReadImage::readTile 4");
  }

  // Deflate.
  const bool isFloat = ifd.sampleFormat[0] == 3;
  const uint32_t bits = ifd.bitsPerSample[0];
  uint32_t outType;
  if (isFloat) {
    if (bits != 16 && bits != 24 && bits != 32) read_error("ZorviDngReadImage::readTile 1");
    outType = kTagTypeFloat;
  } else if (bits == 8) {
    outType = kTagTypeByte;
  } else if (bits == 16) {
    outType = kTagTypeShort;
  } else if (bits == 32) {
    outType = kTagTypeLong;
  } else {
    read_error("ZorviDngReadImage::readTile 1");
  }
  const uint32_t storedBytes = bits / 8;
  const uint32_t width = area.getWidth(), height = area.getHeight();
  const uint64_t samples = static_cast<uint64_t>(width) * height * planes;
  const uint64_t expected = samples * storedBytes;
  uint64_t needed = expected;
  // Half and 24-bit floats grow to 4 bytes in place, so the buffer must hold the widened size:
  // 1000 half samples inflate to 2000 bytes but need 4000.
  if (outType == kTagTypeFloat && needed < samples * 4) needed = samples * 4;
  // Compares the tile's size with the most its input could inflate to, before memory is taken for
  // it: 100 stored bytes allow at most 100 * 1032 + 64 = 103264.
  if (expected > static_cast<uint64_t>(compressedCapacity < byteCount ? compressedCapacity : byteCount) *
                     kMaxInflateRatio + 64) {
    read_error("ZorviDngReadImage::readTile 3");
  }
  if (needed > UINT32_MAX) Throw_dng_error(kDngErrOverflow);

  DngBlock owned;
  uint8_t* data = workBuffer;
  // read passes no work buffer for compressed tiles, so they get a block of their own, freed when
  // this call ends, also by an exception.
  if (data == nullptr || workCapacity < needed) {
    owned.allocate(static_cast<size_t>(needed));
    data = owned.data();
  }
  // produced goes in as the room available and comes back as the number of bytes written. Room is
  // limited to expected, not needed, so a stream with more data than the tile holds is refused.
  uLongf produced = static_cast<uLongf>(expected);
  const uint32_t inBytes = byteCount < compressedCapacity ? byteCount : compressedCapacity;
  const int z = uncompress(data, &produced, compressedBuffer, static_cast<uLong>(inBytes));
  if (z == Z_MEM_ERROR) Throw_dng_error(kDngErrMemory);
  // A data error goes on to the size test: a stream that delivered every expected byte but fails
  // its checksum is still used, while one that broke off early is refused.
  if (z != Z_OK && z != Z_DATA_ERROR) read_error("ZorviDngReadImage::readTile 2");
  if (produced != expected) read_error("ZorviDngReadImage::readTile 3");

  ZorviDngPixelBuffer buffer(area, plane, planes, outType, kPlanarChunky, data, static_cast<uint32_t>(needed));
  const uint32_t p = ifd.predictor;
  const bool floatPredictor =
      p == kPredictorFloatingPoint || p == kPredictorFloatingPoint2 || p == kPredictorFloatingPoint4;
  // No byte swap here: the predictor stores bytes by significance, and undoing it already yields
  // the order the later steps expect, whatever the file's byte order.
  if (floatPredictor) {
    const uint32_t factor = p == kPredictorFloatingPoint ? 1 : p == kPredictorFloatingPoint2 ? 2 : 4;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * planes * storedBytes;
    DngBlock scratch(static_cast<size_t>(rowBytes));
    for (uint32_t r = 0; r < height; ++r) {
      undo_float_predictor_row(data + r * rowBytes, width, planes, factor, storedBytes, scratch.data());
    }
  } else {
    // Swapping must come before the predictor, because its sums carry from one byte to the next
    // and are only right in host order.
    if (stream.mBigEndian) {
      if (storedBytes == 2) doSwapBytes16(reinterpret_cast<uint16_t*>(data), static_cast<uint32_t>(samples));
      if (storedBytes == 4) doSwapBytes32(reinterpret_cast<uint32_t*>(data), static_cast<uint32_t>(samples));
    }
    decodePredictor(ifd, buffer);
  }
  // Widening comes last because the predictor works on samples of their stored size. The reversed
  // 24-bit order applies only to little-endian files without the float predictor, whose output is
  // already most significant byte first.
  if (outType == kTagTypeFloat && storedBytes != 4) {
    widen_floats(data, samples, storedBytes, storedBytes == 3 && !floatPredictor && !stream.mBigEndian);
  }
  image.putBuffer(buffer);
}

// Reads and converts the chunk at the stream's current position. An unsupported bit depth returns
// false, which readTile turns into an error; a missing or too small buffer throws directly.
bool ZorviDngReadImage::readUncompressed(const ZorviDngIFD& ifd, ZorviDngStream& stream, ZorviDngImage& image,
                                         const ZorviDngRect& area, uint32_t plane, uint32_t planes,
                                         uint8_t* buffer, uint32_t bufferSize) {
  if (buffer == nullptr) read_error("ZorviDngReadImage::readUncompressed");
  if (plane >= kMaxSamplesPerPixel) return false;
  const uint32_t bits = ifd.bitsPerSample[plane];
  const bool isFloat = ifd.sampleFormat[0] == 3;
  const StoredShape shape = stored_shape(ifd, area, planes, bits);
  const uint64_t total = static_cast<uint64_t>(shape.rows) * shape.perRow;

  uint32_t outType;
  uint32_t outSize;
  if (bits == 8) {
    outType = kTagTypeByte;
  } else if (bits == 16) {
    outType = isFloat ? kTagTypeFloat : kTagTypeShort;
  } else if (bits == 24 && isFloat) {
    outType = kTagTypeFloat;
  } else if (bits == 32) {
    // 32-bit samples are copied bit for bit, so the image's own type decides whether they are
    // labelled float or integer.
    outType = image.pixelType == kTagTypeFloat ? kTagTypeFloat : kTagTypeLong;
  } else if (bits >= 9 && bits <= 15) {
    outType = kTagTypeShort;
  } else if (bits >= 17 && bits <= 31) {
    outType = kTagTypeLong;
  } else {
    return false;
  }
  outSize = TagTypeSize(outType);
  if (total * outSize > bufferSize) read_error("ZorviDngReadImage::readUncompressed");

  const uint64_t storedBytes = shape.rowBytes * shape.rows;
  stream.checkReadable(storedBytes);
  // These samples have the same size in the file and in memory, so they are read straight into the
  // output buffer and at most swapped. The rest are read into a temporary block and expanded from
  // there.
  const bool direct = bits == 8 || (bits == 16 && !isFloat) || bits == 32;
  if (direct) {
    stream.GET(buffer, static_cast<uint32_t>(storedBytes));
    if (stream.mBigEndian && bits == 16) doSwapBytes16(reinterpret_cast<uint16_t*>(buffer), static_cast<uint32_t>(total));
    if (stream.mBigEndian && bits == 32) doSwapBytes32(reinterpret_cast<uint32_t*>(buffer), static_cast<uint32_t>(total));
  } else {
    DngBlock packed(static_cast<size_t>(storedBytes));
    stream.GET(packed.data(), static_cast<uint32_t>(storedBytes));
    const uint8_t* in = packed.data();
    if (bits == 16) {
      uint8_t* out = buffer;
      for (uint64_t k = 0; k < total; ++k, in += 2, out += 4) {
        const uint16_t h = stream.mBigEndian ? static_cast<uint16_t>(in[0] << 8 | in[1]) : load_le16(in);
        store_le32(out, DNG_HalfToFloat(h));
      }
    } else if (bits == 24 && isFloat) {
      for (uint64_t k = 0; k < total; ++k, in += 3) {
        // DNG_FP24ToFloat gets its bytes most significant first, so little-endian files have the
        // outer two exchanged.
        const uint8_t msbFirst[3] = {stream.mBigEndian ? in[0] : in[2], in[1], stream.mBigEndian ? in[2] : in[0]};
        store_le32(buffer + 4 * k, DNG_FP24ToFloat(msbFirst));
      }
    } else if (bits == 12) {
      // Packed samples are a bit stream with the high bit first, so the file's byte order plays no
      // part in these three branches. The output element must match outType: 16 bits wide for
      // depths 9 to 15, 32 bits for 17 to 31.
      unpack_12(in, shape.rowBytes, shape.rows, shape.perRow, reinterpret_cast<uint16_t*>(buffer));
    } else if (bits < 16) {
      unpack_bits(in, shape.rowBytes, shape.rows, shape.perRow, bits, reinterpret_cast<uint16_t*>(buffer));
    } else {
      unpack_bits(in, shape.rowBytes, shape.rows, shape.perRow, bits, reinterpret_cast<uint32_t*>(buffer));
    }
  }
  // The file's planar configuration is passed on because the samples still lie in stored order,
  // for example plane by plane within each row when row-interleaved.
  const ZorviDngPixelBuffer pixels(area, plane, planes, outType, ifd.planarConfiguration, buffer, bufferSize);
  image.putBuffer(pixels);
  return true;
}

void ZorviDngReadImage::decodePredictor(const ZorviDngIFD& ifd, ZorviDngPixelBuffer& buffer) {
  uint32_t factor;
  switch (ifd.predictor) {
    case kPredictorNone: return;
    case kPredictorHorizontal: factor = 1; break;
    case kPredictorHorizontal2: factor = 2; break;
    case kPredictorHorizontal4: factor = 4; break;
    default: read_error("ZorviDngReadImage::decodePredictor");
  }
  // Float buffers get this far only when a horizontal predictor is set, and are refused; without a
  // predictor the function has already returned.
  if (buffer.pixelType != kTagTypeByte && buffer.pixelType != kTagTypeShort && buffer.pixelType != kTagTypeLong) {
    read_error("ZorviDngReadImage::decodePredictor");
  }
  const uint32_t stride = buffer.planes * factor;
  const uint32_t rows = buffer.area.getHeight();
  // With width 5, factor 2 and 3 planes the stride is 6 and there are 2 groups, so samples 0 to 11
  // of a row are processed and the fifth column stays as stored. Fewer than two groups leave
  // nothing to add.
  const uint32_t groups = buffer.area.getWidth() / factor;
  if (stride == 0 || rows == 0 || groups < 2) return;
  switch (buffer.pixelType) {
    case kTagTypeByte: undo_horizontal<uint8_t>(buffer.data, rows, buffer.rowStep, stride, groups); break;
    case kTagTypeShort: undo_horizontal<uint16_t>(buffer.data, rows, buffer.rowStep, stride, groups); break;
    default: undo_horizontal<uint32_t>(buffer.data, rows, buffer.rowStep, stride, groups); break;
  }
}

// Decodes the tile through the library's general JPEG decoder into a temporary RGBA block, then
// copies it into the image. False means the tile could not be decoded, which the caller reports as
// a format error.
bool ZorviDngReadImage::decodeLossyJPEG(ZorviDngImage& image, const ZorviDngRect& area, const uint8_t* data,
                                        uint32_t size) {
  // JPEG tiles hold 8-bit samples only.
  if (image.pixelType != kTagTypeByte || size == 0 || size > INT32_MAX) return false;
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(data), static_cast<int32_t>(size),
                                         ZV_COLOR_RGBA8888, 0);
  if (dec == nullptr) return false;
  ImageInfo info;
  std::memset(&info, 0, sizeof info);
  bool ok = ZORVIKIVO_Parser(dec, &info) == ZORVIKIVO_IMAGE_JPEG && info.width >= 1 && info.height >= 1;
  DngBlock pixels;
  if (ok) {
    // dec is a raw handle, so it has to be destroyed by hand if the allocation throws; the normal
    // path destroys it right after decoding, before the result is tested.
    try {
      pixels.allocate(static_cast<size_t>(info.width) * info.height * 4);
    } catch (...) {
      ZORVIKIVO_DestroyDecInfo(dec);
      throw;
    }
    ok = ZORVIKIVO_DecodeJPEG(dec, pixels.data(), info.width, info.height) == ZV_DECODE_OK;
  }
  ZORVIKIVO_DestroyDecInfo(dec);
  if (!ok) return false;

  // Output is limited to the image, but JPEG coordinates still count from the corner of area. If
  // area spans columns 256 to 512 and the image ends at 300, columns 256 to 299 come from JPEG
  // columns 0 to 43.
  const ZorviDngRect clipped = area & image.bounds;
  if (clipped.isEmpty()) return true;
  const ZorviDngPixelBuffer& dst = *image.buffer;
  for (int32_t r = clipped.t; r < clipped.b; ++r) {
    const uint32_t i = static_cast<uint32_t>(r - area.t);
    for (int32_t c = clipped.l; c < clipped.r; ++c) {
      const uint32_t j = static_cast<uint32_t>(c - area.l);
      uint8_t* out = static_cast<uint8_t*>(dst.getPixel(r, c, 0));
      const bool covered = i < info.height && j < info.width;
      const uint8_t* px = covered ? pixels.data() + (static_cast<size_t>(i) * info.width + j) * 4 : nullptr;
      for (uint32_t k = 0; k < image.planes; ++k) {
        // A JPEG smaller than the tile leaves zeros in the uncovered part. Planes after the third
        // are also set to zero, so the fourth RGBA byte is not used.
        out[static_cast<ptrdiff_t>(k) * dst.planeStep] = covered && k < 3 ? px[k] : 0;
      }
    }
  }
  return true;
}

void ZorviDngReadImage::doByteSwapBuffer(ZorviDngPixelBuffer& buffer) {
  // Covers whole rows, padding included, and treats a row step of zero or less as nothing to swap.
  // A buffer too small for that count is left untouched, as are 1-byte samples.
  const uint64_t count = static_cast<uint64_t>(buffer.area.getHeight()) *
                         static_cast<uint64_t>(buffer.rowStep > 0 ? buffer.rowStep : 0);
  if (buffer.data == nullptr || count * buffer.pixelSize > buffer.dataSize) return;
  if (buffer.pixelSize == 4) doSwapBytes32(reinterpret_cast<uint32_t*>(buffer.data), static_cast<uint32_t>(count));
  if (buffer.pixelSize == 2) doSwapBytes16(reinterpret_cast<uint16_t*>(buffer.data), static_cast<uint32_t>(count));
}

// Expands runs until exactly count bytes are written. A control byte of 2 copies the next 3 bytes,
// and FE (hex), read as -2, repeats the next byte 3 times. A run that would pass the end returns
// false, leaving the bytes already written in place.
bool ZorviDngReadImage::DecodePackBits(ZorviDngStream& stream, uint8_t* destination, int32_t count) {
  while (count > 0) {
    const int32_t n = static_cast<int8_t>(stream.get_ZMUINT8());
    if (n >= 0) {
      if (n + 1 > count) return false;
      stream.GET(destination, static_cast<uint32_t>(n + 1));
      destination += n + 1;
      count -= n + 1;
    } else {
      const int32_t run = 1 - n;
      if (run > count) return false;
      std::memset(destination, stream.get_ZMUINT8(), static_cast<size_t>(run));
      destination += run;
      count -= run;
    }
  }
  return true;
}

}  // namespace zv::dng
