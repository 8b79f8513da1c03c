// Decoding from the bitmap factory's decoder handles: the parts that need no
// JVM (target sizes, midpoint blocks, the native buffers handed to Java, the
// tiles of a context strip and the handle rules of whole decodes), shared by
// the JNI methods and tested on every build.
#ifndef ZORVI_JNI_BITMAP_FACTORY_HANDLES_H_
#define ZORVI_JNI_BITMAP_FACTORY_HANDLES_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "jni/native_buffers.h"
#include "zorvi/zorvikivo.h"

namespace zv::jni::factory {

// Strip results.
constexpr int32_t kStripAgain = 4;
constexpr int32_t kStripDone = 1;
constexpr int32_t kStripCancelled = 6;
// Strip flags: bit 0 strip mode, bit 1 the entropy-state table.
constexpr int32_t kStripMode = 1;
constexpr int32_t kStripModeWithTable = 3;

// A handle passed as a Java int, widened to the long form; 0 where
// addresses do not fit 32 bits (no such handle can exist there).
jlong widen_int_handle(jint handle);

// Bytes a plain strip call writes for width x height in the format: `rows`
// rows (what the strip delivers) in strip mode for one-plane formats, else
// the whole layout (the YUV planes are laid out for the whole height in both
// modes).
bool plain_strip_bytes(int32_t format, jint width, jint height, jint flags, jint rows,
                       size_t* bytes);
// Bytes of a context strip of `rows` own rows: one-plane formats rows + 2
// rows, NV21/NV12 rows + 4 luma rows and their chroma rows, planar 4:2:0 the
// same luma rows and two chroma planes of 1 + (rows + 3) / 2 rows.
bool context_strip_bytes(int32_t format, jint width, jint rows, size_t* bytes);

// Whole decode of a live JPEG handle into `out` of `capacity` bytes at
// width x height, then finishes the handle. A target smaller than the output
// (or a size below 1) is refused: 0, the handle finished too.
jint decode_handle_into(jlong handle, uint8_t* out, size_t capacity, jint width, jint height);

// ---------------------------------------------------------------------------
// Midpoint blocks exchanged with Java: int32 count n (native order), then n
// records of 68 bytes.

constexpr size_t kMidpointRecordBytes = 68;
constexpr int32_t kMidpointMax = 5;

// Whether an array of `length` bytes holds a block of `count` records at
// `offset`: 0 <= count <= 5 and offset + 4 + 68 x count <= length.
bool midpoint_block_fits(jsize length, jint offset, int32_t count);
// Replaces the record's midpoints by the `count` records at `records`
// (null for none): false when a block cannot be allocated (then none are
// left).
bool load_midpoints(DecInfo* dec, const uint8_t* records, int32_t count);
// Frees the record's midpoints and clears the capture state.
void clear_midpoints(DecInfo* dec);
// Writes the record's `count` midpoints to a block at `block` (count first
// when slot 0 is set; zeros for empty slots).
void store_midpoints(const DecInfo* dec, int32_t count, uint8_t* block);

// Native buffers (createNativeBuffer, whole-image buffers, tiles) live in the
// registry of jni/native_buffers.h.
using zv::jni::native_buffer_count;
using zv::jni::native_buffer_size;
using zv::jni::register_native_buffer;
using zv::jni::release_native_buffer;

// ---------------------------------------------------------------------------
// Tiles of a context strip

struct TileLayout {
  int32_t x = 0;      // first strip column
  int32_t width = 0;  // columns
};

// Tile i of n over a strip of `width` columns with context m: x0 = 0,
// w0 = tileWidth + m; inner tiles start at i x tileWidth - m and are
// tileWidth + 2m wide; the last reaches the strip's right edge. False when
// the tile reaches outside the strip's columns or is empty.
bool tile_layout(int32_t index, int32_t count, int32_t tile_width, int32_t width, int32_t context,
                 TileLayout* tile);

// Copies tile columns of a strip of `rows` rows into a new registered block
// and returns its address (0 when it cannot be made). RGBA8888: rows rows of
// width x 4 bytes; NV12: rows luma rows of width bytes, then rows / 2 chroma
// rows of ((width + 1) / 2) x 2 bytes from byte x of the strip's chroma rows.
jlong cut_tile(const uint8_t* strip, int32_t strip_width, int32_t rows, int32_t format,
               const TileLayout& tile, int32_t block_columns);

}  // namespace zv::jni::factory

#endif  // ZORVI_JNI_BITMAP_FACTORY_HANDLES_H_
