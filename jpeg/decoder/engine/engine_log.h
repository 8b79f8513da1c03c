// The JPEG decoder's log tag and its failure sites: each logs
// "[function:line]" once and hands back the code of its result family.
#ifndef ZORVI_JPEG_DECODER_ENGINE_ENGINE_LOG_H_
#define ZORVI_JPEG_DECODER_ENGINE_ENGINE_LOG_H_

#include "jpeg/decoder/engine/engine_results.h"
#include "platform/log_site.h"

namespace zv::jpeg {

inline constexpr char kTag[] = "ZJPEG";

inline void log_site(const char* function, int line) {
  zv::platform::log_site(kTag, function, line);
}

// A failed set-up step, parse or driver.
inline EngineResult fail_at(const char* function, int line) {
  log_site(function, line);
  return kEngineError;
}

// Corrupt data met by an iMCU-row decoder.
inline RowResult corrupt_at(const char* function, int line) {
  log_site(function, line);
  return kRowCorrupt;
}

// A refused step of a helper that answers yes or no.
inline bool refuse_at(const char* function, int line) {
  log_site(function, line);
  return false;
}

// A configuration that would reach a stage not built: "[function:line] what
// not built", and the set-up fails.
inline EngineResult refuse_missing(const char* function, int line, const char* what) {
  ZV_LOGI(kTag, "[%s:%d] %s not built", function, line, what);
  return kEngineError;
}

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_ENGINE_LOG_H_
