// Runs a shell command for the tests that drive command-line tools
// (jpegtran, exiftool) and hands back what it wrote to stdout.
#ifndef ZORVI_TESTS_COMMON_COMMAND_H_
#define ZORVI_TESTS_COMMON_COMMAND_H_

#include <cstdio>
#include <string>

namespace zv::test {

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_COMMAND_H_
