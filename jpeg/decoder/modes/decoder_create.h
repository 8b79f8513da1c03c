// Decoder creation: header parse (engine), output geometry and decompression
// start. KIVOJ_Initialize and KIVOJ_RegionInitialize are declared in
// zorvi/kivoj_engine.h.
//
// Who releases a state on failure: its creator. The creation functions
// (KIVOJ_PreInitialize, KIVOJ_Initialize and their region twins) release the
// state they made when a later step fails and return null; the steps they run
// on it (the post-initialisers below) leave it to them. KIVOJ_ParseHeader and
// KIVOJ_StartDecompression also release the blocks the state holds
// (KIVOJ_DeleteDecoderInfo is idempotent), never the state record itself.
// Either way a failed step marks the state failed (kStateFailed): later
// steps and row calls refuse it, and only its release is left to do.
#ifndef ZORVI_JPEG_DECODER_MODES_DECODER_CREATE_H_
#define ZORVI_JPEG_DECODER_MODES_DECODER_CREATE_H_

#include "jpeg/decoder/engine/decoder_state.h"

// Decides the geometry, starts decompression and places the output of a
// plain state (KIVOJ_PostInitialize) or of a region clone with the clone
// rules (KIVOJ_RegionPostInitialize). The state on success; null on failure,
// the state left to the caller.
KIVOJ_DecoderInfo* KIVOJ_PostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                        KIVOJ_DecoderInfo* state);
KIVOJ_DecoderInfo* KIVOJ_RegionPostInitialize(DecInfo* info, KIVOJ_OutputRequest* request,
                                              KIVOJ_DecoderInfo* state);

#endif  // ZORVI_JPEG_DECODER_MODES_DECODER_CREATE_H_
