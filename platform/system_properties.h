// System properties. On Android this is <sys/system_properties.h>; on hosts a
// stand-in answers from a table file: the file named by the environment
// variable ZORVI_SYSTEM_PROPERTIES, one "name=value" a line, read on every
// call (tests write it; without it every property is unset).
#ifndef ZORVI_PLATFORM_SYSTEM_PROPERTIES_H_
#define ZORVI_PLATFORM_SYSTEM_PROPERTIES_H_

#if defined(__ANDROID__)
#include <sys/system_properties.h>
#else

#define PROP_VALUE_MAX 92

// Copies the value of `name` (at most PROP_VALUE_MAX - 1 bytes and a NUL) into
// `value`, which holds PROP_VALUE_MAX bytes; returns its length, 0 (and an
// empty value) when the property is unset.
extern "C" int __system_property_get(const char* name, char* value);

namespace zv::platform {
constexpr char kSystemPropertiesEnv[] = "ZORVI_SYSTEM_PROPERTIES";
}  // namespace zv::platform

#endif  // __ANDROID__

#endif  // ZORVI_PLATFORM_SYSTEM_PROPERTIES_H_
