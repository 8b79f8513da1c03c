#include "tests/jni/harness/jvm_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zorvi_harness_Probe.h"

namespace zv::jnitest {
namespace {

// Both are null until SetUp has created the VM. A JNIEnv is valid only on its own thread, here the
// one that ran SetUp.
JavaVM* g_vm = nullptr;
JNIEnv* g_env = nullptr;

// What the VM prints. The VM runs until the process ends and its threads may
// still print while static objects are destroyed, so this is never freed.
struct VmOutput {
  std::mutex mutex;
  // Also touched only with the mutex held, as any VM thread may print.
  std::string pending;                // VM text not yet split into lines
  std::vector<std::string> warnings;  // guarded by mutex
};
VmOutput& vm_output() {
  static VmOutput* const output = new VmOutput;
  return *output;
}

// Every line the VM prints passes here; -Xcheck:jni warnings are kept.
jint JNICALL vm_vfprintf(FILE* stream, const char* format, va_list args) {
  // Formatting uses up a va_list, and the arguments are needed twice: once for the scan and once
  // for the real stream. The scan sees at most 4095 characters of one call.
  va_list copy;
  va_copy(copy, args);
  char text[4096];
  const int n = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  std::vfprintf(stream, format, args);
  VmOutput& out = vm_output();
  std::lock_guard<std::mutex> lock(out.mutex);
  out.pending += text;
  // Text without a newline waits in pending, so "WARN" followed by "ING\n" in a second call is
  // still recognised as one warning line.
  size_t end;
  while ((end = out.pending.find('\n')) != std::string::npos) {
    const std::string line = out.pending.substr(0, end);
    out.pending.erase(0, end + 1);
    if (line.find("WARNING") != std::string::npos || line.find("FATAL") != std::string::npos) {
      out.warnings.push_back(line);
    }
  }
  return n;
}

// The probes live in this executable and not in a library that Java loaded, so SetUp registers
// them by hand. Names and signatures must match the Java declarations, and the count passed there
// must match this table.
const JNINativeMethod kProbeMethods[] = {
    {const_cast<char*>("overrunAndKeepLocked"), const_cast<char*>("(Landroid/graphics/Bitmap;)V"),
     reinterpret_cast<void*>(&Java_zorvi_harness_Probe_overrunAndKeepLocked)},
    {const_cast<char*>("ignoreException"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(&Java_zorvi_harness_Probe_ignoreException)},
};

}  // namespace

// Brings up the VM once, before the first test: VM first, then the probes, then the library, since
// each step needs the one before.
class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The option array keeps only a pointer into this string, so it must outlive JNI_CreateJavaVM.
    std::string classpath = std::string("-Djava.class.path=") + ZV_HARNESS_CLASSPATH;
    JavaVMOption options[] = {
        {const_cast<char*>(classpath.c_str()), nullptr},
        {const_cast<char*>("-Xcheck:jni"), nullptr},
        {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&vm_vfprintf)},
        {const_cast<char*>("-Xrs"), nullptr},
        {const_cast<char*>("-Xmx256m"), nullptr},
        {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
        {const_cast<char*>("-XX:-UsePerfData"), nullptr},
        {const_cast<char*>("-XX:TieredStopAtLevel=1"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    // An option the VM does not know makes creation fail, so a check cannot be dropped unnoticed.
    args.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    ASSERT_EQ(JNI_CreateJavaVM(&g_vm, &env, &args), JNI_OK);
    g_env = static_cast<JNIEnv*>(env);

    jclass probe = find_class("zorvi/harness/Probe");
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(g_env->RegisterNatives(probe, kProbeMethods, 2), JNI_OK);
    g_env->DeleteLocalRef(probe);

    const std::string library = ZV_HARNESS_LIBRARY;
    if (!library.empty()) {
      // Loading goes through a Java class, so a failure arrives as an exception whose text the
      // assertion can show.
      jclass loader = find_class("zorvi/harness/Loader");
      ASSERT_NE(loader, nullptr);
      jmethodID load = g_env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V");
      ASSERT_NE(load, nullptr);
      jstring path = g_env->NewStringUTF(library.c_str());
      g_env->CallStaticVoidMethod(loader, load, path);
      ASSERT_EQ(take_exception(), "") << "System.load(" << library << ")";
      g_env->DeleteLocalRef(path);
      g_env->DeleteLocalRef(loader);
    }
    // Start-up and loading must not cause a JNI warning themselves.
    ASSERT_TRUE(take_jni_warnings().empty());
  }
  // The VM stays up until the process ends: HotSpot cannot be started again,
  // and destroying it from the creating thread adds nothing to the checks.
};


JNIEnv* env() { return g_env; }

// A missing class is recorded as a test failure with its exception cleared, yet null is still
// returned. The caller owns the local reference.
jclass find_class(const char* name) {
  jclass c = g_env->FindClass(name);
  const std::string e = take_exception();
  EXPECT_NE(c, nullptr) << name << " " << e;
  return c;
}

// Clears the pending exception and returns it as "class: message", or an empty string when there
// is none. Callers compare with "" to assert that nothing was thrown.
std::string take_exception() {
  if (!g_env->ExceptionCheck()) return {};
  jthrowable t = g_env->ExceptionOccurred();
  // Must come before the lookups below, because most JNI functions may not be called while an
  // exception is pending.
  g_env->ExceptionClear();
  jclass throwable = g_env->FindClass("java/lang/Throwable");
  jclass cls = g_env->GetObjectClass(t);
  jclass class_class = g_env->FindClass("java/lang/Class");
  jmethodID get_name = g_env->GetMethodID(class_class, "getName", "()Ljava/lang/String;");
  jmethodID get_message = g_env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;");
  auto text = [](jstring s) {
    // An exception without a message therefore reads "java.lang.RuntimeException: null".
    if (s == nullptr) return std::string("null");
    const char* chars = g_env->GetStringUTFChars(s, nullptr);
    std::string out = chars != nullptr ? chars : "";
    g_env->ReleaseStringUTFChars(s, chars);
    g_env->DeleteLocalRef(s);
    return out;
  };
  auto name = static_cast<jstring>(g_env->CallObjectMethod(cls, get_name));
  g_env->ExceptionClear();
  auto message = static_cast<jstring>(g_env->CallObjectMethod(t, get_message));
  // getMessage can be overridden and may itself throw; clearing here keeps this helper from
  // leaving a new exception behind.
  g_env->ExceptionClear();
  std::string out = text(name) + ": " + text(message);
  g_env->DeleteLocalRef(class_class);
  g_env->DeleteLocalRef(cls);
  g_env->DeleteLocalRef(throwable);
  g_env->DeleteLocalRef(t);
  return out;
}

// Hands over the warnings and empties the store in one locked step, so each warning is reported
// once.
std::vector<std::string> take_jni_warnings() {
  VmOutput& output = vm_output();
  std::lock_guard<std::mutex> lock(output.mutex);
  std::vector<std::string> out;
  out.swap(output.warnings);
  return out;
}

// An empty result means that checkAll neither reported anything nor threw.
std::string bitmap_problems() {
  jclass bitmap = find_class("android/graphics/Bitmap");
  jmethodID check = g_env->GetStaticMethodID(bitmap, "checkAll", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(g_env->CallStaticObjectMethod(bitmap, check));
  // Taken before the string is read, so no string call runs with an exception pending.
  const std::string e = take_exception();
  std::string out = e.empty() ? "" : "checkAll threw " + e;
  if (text != nullptr) {
    const char* chars = g_env->GetStringUTFChars(text, nullptr);
    out += chars;
    g_env->ReleaseStringUTFChars(text, chars);
    g_env->DeleteLocalRef(text);
  }
  g_env->DeleteLocalRef(bitmap);
  return out;
}

// Clears state that the Java classes keep in statics, so that one test cannot affect the next.
// Bitmap names its method differently from the other two.
void reset_stand_ins() {
  for (const char* name : {"android/graphics/Bitmap", "android/graphics/BitmapFactory",
                           "android/graphics/BitmapRegionDecoder"}) {
    jclass c = find_class(name);
    const char* method = std::strcmp(name, "android/graphics/Bitmap") == 0 ? "resetRegistry" : "reset";
    g_env->CallStaticVoidMethod(c, g_env->GetStaticMethodID(c, method, "()V"));
    EXPECT_EQ(take_exception(), "") << name;
    g_env->DeleteLocalRef(c);
  }
}

// The field must exist and be a static int.
int static_int(const char* class_name, const char* field) {
  jclass c = find_class(class_name);
  const jint v = g_env->GetStaticIntField(c, g_env->GetStaticFieldID(c, field, "I"));
  g_env->DeleteLocalRef(c);
  return v;
}

// Returns a local reference; inside a test, the frame opened by SetUp releases it at the latest.
jobject static_object(const char* class_name, const char* field, const char* signature) {
  jclass c = find_class(class_name);
  jobject v = g_env->GetStaticObjectField(c, g_env->GetStaticFieldID(c, field, signature));
  g_env->DeleteLocalRef(c);
  return v;
}

// Sends descriptor 2 to a temporary file, so output written directly to the descriptor is caught
// as well as stdio output.
LogcatCapture::LogcatCapture() {
  char path[] = "/tmp/zorvi-logcat-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  path_ = path;
  // Text buffered before the capture has to reach the old stderr, not the file.
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(fd, 2);
  // Descriptor 2 now keeps the file open.
  close(fd);
}

// Restores stderr when a test leaves early without calling end().
LogcatCapture::~LogcatCapture() { end(); }

// Puts stderr back, parses the file and removes it. A second call finds saved_ at -1 and returns
// no lines.
std::vector<LogLine> LogcatCapture::end() {
  std::vector<LogLine> lines;
  if (saved_ < 0) return lines;
  // Flushed while descriptor 2 still points to the file, or the last lines would go to the
  // restored stderr.
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  FILE* f = std::fopen(path_.c_str(), "r");
  char buffer[2048];
  // Host log lines: "P/tag(  tid): text".
  while (f != nullptr && std::fgets(buffer, sizeof buffer, f) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t open = line.find('(');
    const size_t close_at = line.find("): ");
    // Other output on stderr is skipped. "E/zorvi( 123): bad" gives level E, tag "zorvi" and text
    // "bad".
    if (line.size() < 3 || line[1] != '/' || open == std::string::npos ||
        close_at == std::string::npos || close_at < open) {
      if (!lines.empty() && line.empty()) lines.back().text += "\n";  // a text ending in a newline
      continue;
    }
    lines.push_back({line[0], line.substr(2, open - 2), line.substr(close_at + 3)});
  }
  if (f != nullptr) std::fclose(f);
  std::remove(path_.c_str());
  return lines;
}

void JniTest::SetUp() {
  ASSERT_NE(g_env, nullptr) << "no JVM";
  // Local references made by a test are released together when TearDown pops this frame.
  ASSERT_EQ(g_env->PushLocalFrame(512), JNI_OK);
  // Drops warnings from earlier work, so they are not blamed on this test.
  take_jni_warnings();
  reset_stand_ins();
}

void JniTest::TearDown() {
  if (g_env == nullptr) return;
  // The order matters: a pending exception must go before bitmap_problems calls Java, and warnings
  // are read last so that they include those from the check itself. EXPECT is used so that the
  // frame is still popped after a failure.
  EXPECT_EQ(take_exception(), "") << "exception left pending";
  EXPECT_EQ(bitmap_problems(), "");
  const std::vector<std::string> warnings = take_jni_warnings();
  for (const std::string& w : warnings) ADD_FAILURE() << "JNI check: " << w;
  g_env->PopLocalFrame(nullptr);
}

}  // namespace zv::jnitest

// The JNI harness's own probes, misbehaving on purpose.
extern "C" JNIEXPORT void JNICALL Java_zorvi_harness_Probe_overrunAndKeepLocked(JNIEnv* env, jclass,
                                                                             jobject bitmap) {
  jclass cls = env->GetObjectClass(bitmap);
  jfieldID buffer_field = env->GetFieldID(cls, "mBuffer", "Ljava/nio/ByteBuffer;");
  jfieldID rows_field = env->GetFieldID(cls, "mRowBytes", "I");
  jfieldID height_field = env->GetFieldID(cls, "mHeight", "I");
  jfieldID lock_field = env->GetFieldID(cls, "mLockCount", "I");
  jobject buffer = env->GetObjectField(bitmap, buffer_field);
  auto* pixels = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
  // Index of the first byte after the pixels: 16 bytes per row and 4 rows give 64. The buffer must
  // extend beyond that.
  const jint end = env->GetIntField(bitmap, rows_field) * env->GetIntField(bitmap, height_field);
  // Inverting guarantees a changed byte whatever value was there.
  pixels[end] = static_cast<uint8_t>(~pixels[end]);
  // Leaves the count one too high, as a lock without its unlock would.
  env->SetIntField(bitmap, lock_field, env->GetIntField(bitmap, lock_field) + 1);
  env->DeleteLocalRef(buffer);
  env->DeleteLocalRef(cls);
}

extern "C" JNIEXPORT void JNICALL Java_zorvi_harness_Probe_ignoreException(JNIEnv* env, jclass cls) {
  // If thrower throws, the exception stays pending during the next JNI call, which is the misuse
  // that -Xcheck:jni reports.
  env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "thrower", "()V"));
  // Goes on as if nothing was thrown.
  jclass again = env->GetObjectClass(cls);
  env->DeleteLocalRef(again);
}

int main(int argc, char** argv) {
  // The library's host log must reach stderr for LogcatCapture.
  unsetenv("ZORVI_LOG");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zv::jnitest::JvmEnvironment);
  // Runs the environment's SetUp before the tests. GoogleTest owns the environment object and
  // deletes it.
  return RUN_ALL_TESTS();
}
