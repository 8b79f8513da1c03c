// Second decoders of a sequential file whose components come in separate
// scans (non-interleaved): beside the decoder of the first scan, one more
// decoder state per further scan, each over a clone of the record with its
// own input source and stream window, started at its own scan. The row
// controllers run every iMCU row through all of them into the same sample
// rows; the first state owns the chain (KIVOJ_Companion) and its teardown
// frees it.
#ifndef ZORVI_JPEG_DECODER_MODES_SECOND_DECODER_H_
#define ZORVI_JPEG_DECODER_MODES_SECOND_DECODER_H_

#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

// Opens the second decoders of `state` (the first decoder of `dec`, made for
// `request`) until the scans read cover every component. False when one
// cannot be made (a clone, window, seek or initialisation failed, a zero
// output size, or a scan that brings no new component): everything made for
// them is freed again and `state` is left as it was.
bool open_second_decoders(DecInfo* dec, KIVOJ_DecoderInfo* state,
                          const KIVOJ_OutputRequest& request);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_SECOND_DECODER_H_
