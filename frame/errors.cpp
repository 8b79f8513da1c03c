/*
 * Defines the two error words, both starting at no error.
 */
#include "frame/errors.h"

extern "C" {
ZV_API int32_t gZORVIKIVO_Error = kZvErrorNone;
ZV_API int32_t debug_KivoCodecError = kZvCodecErrorNone;
}
