// Midpoints: 68-byte snapshots of a sequential decode at the start of an iMCU
// row (input position, what the stream window still holds, the bit buffer,
// DC predictors, restart bookkeeping and row counters) from which another
// decoder state over the same input resumes without entropy-decoding the
// rows above. The bytes are exchanged with the Java side as they stand, so
// the layout is fixed: little-endian, every field at its offset.
//
// A midpoint is taken by the iMCU-row decoders (capture_midpoint, at fixed
// fractions of the scan) and by the band dispatcher; it is loaded by
// processMidPoint when a band clone starts. Midpoints come back from outside
// as raw bytes: a load checks one against the input and the frame of the
// state it goes into and refuses it otherwise.
#ifndef ZORVI_JPEG_DECODER_ENGINE_MIDPOINT_H_
#define ZORVI_JPEG_DECODER_ENGINE_MIDPOINT_H_

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

// Plain block of ZORVIKIVO_OsMalloc, zero-filled when made.
struct KIVOJ_MidPoint {
  uint8_t bytes[68];
};

namespace zv::jpeg {

constexpr size_t kMidPointBytes = sizeof(KIVOJ_MidPoint);
static_assert(kMidPointBytes == 68, "the midpoint layout is fixed");

// Byte offsets of the fields.
constexpr size_t kMidInputSize = 0;        // u32 size of the input source
constexpr size_t kMidImageWidth = 4;       // u16
constexpr size_t kMidImageHeight = 6;      // u16
constexpr size_t kMidInputPosition = 8;    // u32 bytes read from the input
constexpr size_t kMidUnreadMarker = 12;    // u32
constexpr size_t kMidBitBuffer = 16;       // u32
constexpr size_t kMidWindowFill = 24;      // u16 bytes unread in the window
constexpr size_t kMidRestartsToGo = 26;    // s16
constexpr size_t kMidInsufficient = 28;    // u8
constexpr size_t kMidNextRestart = 30;     // u16 (from a byte)
constexpr size_t kMidBitsLeft = 32;        // s32
constexpr size_t kMidDcPredictors = 38;    // 4 x s16
constexpr size_t kMidOutputRow = 48;       // u32
constexpr size_t kMidImcuRowCounter = 52;  // u32 iMCU rows entropy-decoded
constexpr size_t kMidOutputImcuRow = 56;   // u32
constexpr size_t kMidRowGroupImcu = 60;    // u32 the main row controller's iMCU rows done

// Little-endian field access.
uint32_t midpoint_u32(const KIVOJ_MidPoint* m, size_t offset);
uint16_t midpoint_u16(const KIVOJ_MidPoint* m, size_t offset);

// The output row the decode resumed from `m` continues at, in `state`'s
// output rows (at full size the stored row plus the largest vertical
// sampling factor).
uint32_t midpoint_resume_row(const KIVOJ_MidPoint* m, const KIVOJ_DecoderInfo* state);

// Whether `m` describes a position of `state`'s input and frame: the same
// input size, a position inside it with at most a window's worth (and no
// more than the position) unread before it, the frame's sides, a bit count
// and restart bookkeeping the decoder can hold, and row counters inside the
// scan. A state with second decoders (a non-interleaved file) takes none.
bool midpoint_fits(const KIVOJ_MidPoint* m, const KIVOJ_DecoderInfo* state);

// The midpoint rule of the whole-image iMCU-row decoders, at the start of an
// iMCU row before its MCUs: while the record's capture state is 1 with a
// part count of 1 to 5, the scan's MCU rows fall in part count + 1 equal
// parts, and the first row whose counter passes a part boundary records a
// midpoint (SAVE_MID_POINT); after the last boundary the capture state
// becomes 2. At most one midpoint per row. A decode with second decoders
// records none.
void capture_midpoint(KIVOJ_DecoderInfo* state);

}  // namespace zv::jpeg

// Records a midpoint of `state` at its current position. With a part count of
// 0 it becomes the record's pending midpoint, unless one is pending already
// (then the new one is dropped). With a part count of 1 to 5 it goes into the
// record's midpoint list at the list index (the list owns it; an entry there
// before is freed), without touching the pending slot. Out of memory, or a
// list index outside the list, records nothing.
void SAVE_MID_POINT(KIVOJ_DecoderInfo* state);

// Restores `state` from the record's pending midpoint (input position, window,
// entropy decoder, restart bookkeeping, row counters), then frees it and
// clears the pending slot. 200, or 201 when no midpoint is pending, it does
// not fit the state (midpoint_fits), the input kind cannot be repositioned
// (stream callbacks) or the window cannot be refilled; the state is then
// unchanged apart from the pending slot, which is cleared too.
int LOAD_MID_POINT(KIVOJ_DecoderInfo* state);

// The band hook of the partial iMCU-row decoders, called at the start of an
// iMCU row while the record's band-pending flag is set: a band clone's first
// row loads its pending midpoint and clears the flag; otherwise the record's
// band dispatcher (set by the band decoder) runs. False when the pending
// midpoint cannot be loaded: the row fails.
bool processMidPoint(KIVOJ_DecoderInfo* state);

#endif  // ZORVI_JPEG_DECODER_ENGINE_MIDPOINT_H_
