// Test hook of the host log writer: records (priority, tag, text) of every
// line logged while a capture is active, from any thread.
#ifndef ZORVI_PLATFORM_LOG_CAPTURE_H_
#define ZORVI_PLATFORM_LOG_CAPTURE_H_

#include <string>
#include <vector>

namespace zv::platform {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

// Starts recording; while recording, nothing is written to stderr.
void log_capture_begin();
// Stops recording and returns what was logged since the matching begin.
std::vector<LogLine> log_capture_end();

// Environment ZORVI_LOG=quiet silences stderr output on hosts.
void log_set_quiet(bool quiet);

}  // namespace zv::platform

#endif  // ZORVI_PLATFORM_LOG_CAPTURE_H_
