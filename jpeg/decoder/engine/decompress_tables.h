// The engine half of the decompression start: component geometry, the
// per-scan quantisation and IDCT multiplier tables, range-limit tables and the
// coefficient controller, the sample-row allocator and small accessors. The
// decompression start in modes/ calls these in order.
#ifndef ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_TABLES_H_
#define ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_TABLES_H_

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"

#include "zorvi/kivoj_engine.h"

// Exported (zorvi/kivoj_engine.h):
// - KIVOJ_AllocSampleArry: `rows` row pointers into one block of rows x
//   stride samples, stride = `width` rounded up to 64, every sample 128, each
//   row 16-byte aligned. Released with KIVO_FakeFree(rows[0]) then
//   KIVO_FakeFree(rows); entry 0 of an array of 0 rows is null. `out`, when
//   given, is set to 0. Null (logged) on failure or when the sizes do not
//   fit in memory.
// - zjpeg_get_multiscan_interval, zjpeg_set_multiscan_interval.
// - Not called by the decoder: KIVOJ_GetMcuSampleWidth (samples per MCU
//   column), KIVOJ_GetGCD (|gcd(a, b)|, |a| when b is 0),
//   KIVOJ_GetSnapshotNumber (entropy-record tables the scan snapshots
//   0 .. n - 1 use: 1 for a scan of several components, the component's
//   vertical sampling factor for a scan of one) and
//   KIVOJ_GetCurrentSnapshotNumber (the snapshots below the scan index).

namespace zv::jpeg {

// Range-limit tables: the stored pointer is 256 entries into a plain block
// of 1408 bytes, valid indexes -256..1151.
constexpr ptrdiff_t kRangeLimitBefore = 256;
constexpr size_t kRangeLimitBytes = 1408;

// Largest offset of a window's first column from the aligned left edge of
// its sample rows (the widest column-alignment mask).
constexpr uint32_t kMaxWindowOffset = 127;

// Whether the state decodes through a region map of its decode-info record.
bool has_region_map(const KIVOJ_DecoderInfo* state);

// A partial window (region flag on a plain state) lies inside the output,
// which is the scaled image, unturned and not centred in a larger canvas, in
// a layout that has a window form; a reduced-scale window is given at the
// decode's own sample size (0 takes it): the decoders' left edges and the
// writers' column masks derive from it.
bool window_fits(KIVOJ_DecoderInfo* state);

// Downsampled, block and scaled widths of every component; false when a
// scaled width does not fit in 16 bits.
bool component_geometry(KIVOJ_DecoderInfo* state);

// The tables of the scan just set up: quantisation tables (defaults from the
// Annex K thresholds where the file has none), IDCT multipliers of the scan's
// components, and for the first scan the range limits and the coefficient
// controller. kEngineError (logged) on failure.
EngineResult prepare_scan_tables(KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_DECOMPRESS_TABLES_H_
