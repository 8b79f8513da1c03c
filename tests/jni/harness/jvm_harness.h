// JNI test harness: one real JVM per test program (OpenJDK with -Xcheck:jni)
// over the android.graphics stand-ins, the library under test loaded through
// System.load, and a fixture that fails a test on a pending exception, a JNI
// warning, a written guard zone or a bitmap left locked.
#ifndef ZORVI_TESTS_JNI_HARNESS_JVM_HARNESS_H_
#define ZORVI_TESTS_JNI_HARNESS_JVM_HARNESS_H_

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

namespace zv::jnitest {

// The test thread's environment (the thread that created the JVM).
JNIEnv* env();

// Class by its JNI name; fails the test (and returns null) when missing.
jclass find_class(const char* name);

// The pending exception as "Class: message" (cleared), or "" when none.
std::string take_exception();

// -Xcheck:jni warnings printed since the last call.
std::vector<std::string> take_jni_warnings();

// Problems of the bitmaps made since the last reset (guard zones written,
// locks held), or "" when there are none.
std::string bitmap_problems();
// Forgets the bitmaps made so far and the stand-ins' recorded calls.
void reset_stand_ins();

// Static int field of a stand-in class.
int static_int(const char* class_name, const char* field);
jobject static_object(const char* class_name, const char* field, const char* signature);

// Log lines the library under test writes (its host log goes to stderr):
// records stderr while alive.
struct LogLine {
  char priority;  // 'I', 'E', ...
  std::string tag;
  std::string text;
};
class LogcatCapture {
 public:
  LogcatCapture();
  ~LogcatCapture();
  LogcatCapture(const LogcatCapture&) = delete;
  LogcatCapture& operator=(const LogcatCapture&) = delete;
  std::vector<LogLine> end();

 private:
  int saved_ = -1;
  std::string path_;
};

// Fixture of every JNI test: a local frame per test, fresh stand-ins, and the
// harness checks at the end.
class JniTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace zv::jnitest

#endif  // ZORVI_TESTS_JNI_HARNESS_JVM_HARNESS_H_
