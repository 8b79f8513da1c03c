// Output of a shell command that a test runs as an oracle (exiftool,
// jpegtran, tiffdump), or an empty text when it cannot be started.
#ifndef ZORVI_TESTS_COMMON_COMMAND_H_
#define ZORVI_TESTS_COMMON_COMMAND_H_

#include <cstdio>
#include <string>

namespace zv::test {

inline std::string command_output(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  return text;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_COMMAND_H_
