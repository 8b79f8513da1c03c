// The crop encoder's header hook, called by the upsampler set-up on the
// crop-and-re-encode path. The crop encoder does not exist yet: the hook
// writes nothing and reports success.
#include "jpeg/decoder/blocks/upsample.h"

int zjpeg_crop_encoder_make_header(void*, const uint16_t* const*, const uint32_t*) { return 1; }
