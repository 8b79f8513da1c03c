// Error words of the codec and their codes. Both words are process-wide and
// exported; the codec reads and writes them through the relaxed accessors
// below so that concurrent decodes do not race on them.
#ifndef ZORVI_FRAME_ERRORS_H_
#define ZORVI_FRAME_ERRORS_H_

#include <cstdint>

#include "zorvi/zorvikivo.h"

// Codes of gZORVIKIVO_Error.
constexpr int32_t kZvErrorNone = 0;
constexpr int32_t kZvErrorNullArgument = 1;    // null record or handle
constexpr int32_t kZvErrorDecodeFailed = 2;
constexpr int32_t kZvErrorOutOfMemory = 4;
constexpr int32_t kZvErrorBadData = 5;         // malformed or too short input
constexpr int32_t kZvErrorUnsupportedKind = 11;
constexpr int32_t kZvErrorEmptyMemory = 12;
constexpr int32_t kZvErrorCannotOpen = 13;     // path cannot be opened, or null caller stream

// Codes of debug_KivoCodecError.
constexpr int32_t kZvCodecErrorNone = 0;
constexpr int32_t kZvCodecErrorBadColorFormat = 7;
constexpr int32_t kZvCodecErrorBadBlendMode = 9;
constexpr int32_t kZvCodecErrorBadSize = 12;
constexpr int32_t kZvCodecErrorMissingArgument = 15;  // also: no memory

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
