// The failure line of a codec: "[function:line]" under the codec's tag at
// information priority, written once where the failure happens. Callers pass
// the code up unchanged.
#ifndef ZORVI_PLATFORM_LOG_SITE_H_
#define ZORVI_PLATFORM_LOG_SITE_H_

#include "platform/android_log.h"

namespace zv::platform {

inline void log_site(const char* tag, const char* function, int line) {
  ZV_LOGI(tag, "[%s:%d]", function, line);
}

}  // namespace zv::platform

#endif  // ZORVI_PLATFORM_LOG_SITE_H_
