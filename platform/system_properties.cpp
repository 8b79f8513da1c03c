/*
 * Looks a property up in the host's table file, opened afresh for each lookup, and copies out the
 * value of the first matching line; an Android build compiles none of this.
 */
#include "platform/system_properties.h"

#if !defined(__ANDROID__)

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (name == nullptr) return 0;
  const char* table = std::getenv(zv::platform::kSystemPropertiesEnv);
  if (table == nullptr || table[0] == '\0') return 0;
  FILE* f = std::fopen(table, "r");
  if (f == nullptr) return 0;
  const size_t name_length = std::strlen(name);
  char line[512];
  int length = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // The '=' must follow the name directly, so a lookup of ro.build.version.sdk passes over a
    // line for ro.build.version.sdkx.
    if (std::strncmp(line, name, name_length) != 0 || line[name_length] != '=') continue;
    const char* v = line + name_length + 1;
    size_t n = std::strcspn(v, "\r\n");
    if (n > PROP_VALUE_MAX - 1) n = PROP_VALUE_MAX - 1;
    std::memcpy(value, v, n);
    value[n] = '\0';
    length = static_cast<int>(n);
    break;
  }
  std::fclose(f);
  return length;
}

#endif  // !__ANDROID__
