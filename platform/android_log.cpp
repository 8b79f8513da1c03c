/*
 * Formats each log call into a fixed buffer, then either stores it for a test or prints it to
 * stderr, unless output is quiet. One mutex covers the choice and the write, so capture can start
 * or end while other threads log. A capture takes lines even in quiet mode.
 */
#include "platform/android_log.h"

#if !defined(__ANDROID__)

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/log_capture.h"

namespace zv::platform {
namespace {

std::mutex g_log_mutex;
bool g_capturing = false;                 // guarded by g_log_mutex
std::vector<LogLine>* g_captured = nullptr;  // guarded by g_log_mutex
std::atomic<int> g_quiet{-1};             // -1: not read from the environment yet

bool quiet() {
  // The environment is read once, at the first line not captured; an earlier log_set_quiet
  // prevents it. The flag is atomic because log_set_quiet stores it without the mutex.
  int q = g_quiet.load(std::memory_order_relaxed);
  if (q < 0) {
    const char* env = std::getenv("ZORVI_LOG");
    q = (env != nullptr && std::strcmp(env, "quiet") == 0) ? 1 : 0;
    g_quiet.store(q, std::memory_order_relaxed);
  }
  return q != 0;
}

char priority_letter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

void log_capture_begin() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Starting again drops lines not yet collected.
  delete g_captured;
  g_captured = new std::vector<LogLine>();
  g_capturing = true;
}

std::vector<LogLine> log_capture_end() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::vector<LogLine> lines;
  if (g_captured != nullptr) {
    lines.swap(*g_captured);
    delete g_captured;
    g_captured = nullptr;
  }
  g_capturing = false;
  return lines;
}

void log_set_quiet(bool q) { g_quiet.store(q ? 1 : 0, std::memory_order_relaxed); }

}  // namespace zv::platform

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  // Text beyond 1023 characters is cut, but n is the full length and is what callers get back.
  int n = std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (n < 0) return n;
  if (tag == nullptr) tag = "";

  using namespace zv::platform;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_capturing) {
    g_captured->push_back(LogLine{prio, tag, text});
    return n;
  }
  if (!quiet()) {
    std::fprintf(stderr, "%c/%s(%5d): %s\n", priority_letter(prio), tag,
                 static_cast<int>(::syscall(SYS_gettid)), text);
  }
  return n;
}

#endif  // !__ANDROID__
