// The codec interface's C declarations against the header javac -h writes
// for its Java class.
#include "com_vyn_kelvani_pictora_decoder_ZorviCodecInterface.h"
#include "zorvi/zorvi_codec_interface.h"
