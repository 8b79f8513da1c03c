// Error words of the codec and their codes. Both words are process-wide and
// exported; the codec reads and writes them through the relaxed accessors
// below so that concurrent decodes do not race on them.
#ifndef ZORVI_FRAME_ERRORS_H_
#define ZORVI_FRAME_ERRORS_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_codes.h"

// Codes of gZORVIKIVO_Error (the values of zorvi/zorvikivo_codes.h).
constexpr int32_t kZvErrorNone = ZV_ERROR_NONE;
constexpr int32_t kZvErrorNullArgument = ZV_ERROR_BAD_ARGUMENT;  // null record, handle or input
constexpr int32_t kZvErrorDecodeFailed = ZV_ERROR_DECODE_FAILED;
constexpr int32_t kZvErrorOutOfMemory = ZV_ERROR_OUT_OF_MEMORY;
constexpr int32_t kZvErrorBadData = ZV_ERROR_BAD_DATA;  // malformed or too short input
constexpr int32_t kZvErrorUnsupportedKind = ZV_ERROR_UNSUPPORTED_KIND;
constexpr int32_t kZvErrorEmptyMemory = ZV_ERROR_EMPTY_MEMORY;
constexpr int32_t kZvErrorCannotOpen = ZV_ERROR_CANNOT_OPEN;  // path cannot be opened, or null caller stream

// Codes of debug_KivoCodecError.
constexpr int32_t kZvCodecErrorNone = ZV_CODEC_ERROR_NONE;
constexpr int32_t kZvCodecErrorBadColorFormat = ZV_CODEC_ERROR_BAD_COLOR_FORMAT;
constexpr int32_t kZvCodecErrorBadBlendMode = ZV_CODEC_ERROR_BAD_BLEND_MODE;
constexpr int32_t kZvCodecErrorBadSize = ZV_CODEC_ERROR_BAD_SIZE;
constexpr int32_t kZvCodecErrorMissingArgument = ZV_CODEC_ERROR_MISSING_ARGUMENT;  // also: no memory

inline void zv_set_error(int32_t code) {
  __atomic_store_n(&gZORVIKIVO_Error, code, __ATOMIC_RELAXED);
}
inline int32_t zv_get_error() { return __atomic_load_n(&gZORVIKIVO_Error, __ATOMIC_RELAXED); }

inline void zv_set_codec_error(int32_t code) {
  __atomic_store_n(&debug_KivoCodecError, code, __ATOMIC_RELAXED);
}
inline int32_t zv_get_codec_error() {
  return __atomic_load_n(&debug_KivoCodecError, __ATOMIC_RELAXED);
}

#endif  // ZORVI_FRAME_ERRORS_H_
