// The Android support functions of libzorvicodec.so against a real JVM:
// bitmaps made, reshaped and recycled through Java, the file-size messages
// and the platform version switch.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/system_properties.h"
#include "tests/jni/harness/jvm_harness.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_android.h"

namespace zv::jnitest {
namespace {

using AndroidSupport = JniTest;

// Result of a no-argument int or boolean method.
template <typename T>
T call(jobject object, const char* method) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(object);
  T v{};
  // The branch is picked at compile time because the signature in the method lookup has to match
  // the Java return type: "()Z" for a bool, "()I" for an int. The JNI boolean is compared with
  // JNI_TRUE to become a C++ bool.
  if constexpr (std::is_same_v<T, bool>) {
    v = e->CallBooleanMethod(object, e->GetMethodID(c, method, "()Z")) == JNI_TRUE;
  } else {
    v = e->CallIntMethod(object, e->GetMethodID(c, method, "()I"));
  }
  // Reading the exception also clears it, so a failure is reported under this method's name and
  // does not stay pending for the next JNI call.
  EXPECT_EQ(take_exception(), "") << method;
  e->DeleteLocalRef(c);
  return v;
}
int call_int(jobject object, const char* method) { return call<int>(object, method); }
bool call_bool(jobject object, const char* method) { return call<bool>(object, method); }

// nativeInt of the bitmap's configuration.
int native_config(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  // getConfig returns an object, not a number, so the value is read in two steps: the Config
  // object first, then its nativeInt field through that object's own class.
  jobject config = e->CallObjectMethod(
      bitmap, e->GetMethodID(c, "getConfig", "()Landroid/graphics/Bitmap$Config;"));
  EXPECT_EQ(take_exception(), "");
  jclass config_class = e->GetObjectClass(config);
  const jint n = e->GetIntField(config, e->GetFieldID(config_class, "nativeInt", "I"));
  // The helpers run many times inside the loops of one test, and local references otherwise pile
  // up until the test's local frame ends.
  e->DeleteLocalRef(config_class);
  e->DeleteLocalRef(config);
  e->DeleteLocalRef(c);
  return n;
}

// Copies the pixels out of the Java array into a string, so that a snapshot outlives the array and
// two snapshots compare with ==. The content is binary: zero bytes are ordinary data, and the
// length comes from size().
std::string pixel_bytes(jobject bitmap) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  auto bytes = static_cast<jbyteArray>(
      e->CallObjectMethod(bitmap, e->GetMethodID(c, "pixelBytes", "()[B")));
  EXPECT_EQ(take_exception(), "");
  // The string gets its full length first, because GetByteArrayRegion writes into storage that
  // must already exist.
  std::string out(static_cast<size_t>(e->GetArrayLength(bytes)), '\0');
  e->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()),
                        reinterpret_cast<jbyte*>(out.data()));
  e->DeleteLocalRef(bytes);
  e->DeleteLocalRef(c);
  return out;
}

// Gives the pixels known content before a test changes the bitmap, so that a later comparison has
// something to lose.
void fill_pattern(jobject bitmap, int seed) {
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  e->CallVoidMethod(bitmap, e->GetMethodID(c, "fillPattern", "(I)V"), seed);
  EXPECT_EQ(take_exception(), "");
  e->DeleteLocalRef(c);
}

// Returns a local reference that lives until the surrounding frame ends; only the class reference
// is released here.
jobject color_space(int id) {
  JNIEnv* e = env();
  jclass c = find_class("android/graphics/ColorSpace");
  jobject cs = e->NewObject(c, e->GetMethodID(c, "<init>", "(I)V"), id);
  e->DeleteLocalRef(c);
  return cs;
}

TEST_F(AndroidSupport, CreateBitmapMakesTheTwoSupportedConfigurations) {
  struct Case {
    int config;
    // Width 19 times the bytes of a pixel: 2 * 19 = 38 for configuration 3 and 4 * 19 = 76 for
    // configuration 5, so rows carry no padding.
    int row_bytes;
  } cases[] = {{3, 2 * 19}, {5, 4 * 19}};
  for (const Case& c : cases) {
    for (bool with_space : {false, true}) {
      SCOPED_TRACE("config " + std::to_string(c.config) + (with_space ? " with colour space" : ""));
      // Clears the recorded calls in each of the four rounds; without it the createCalls check
      // below would see 2 in the second round instead of 1.
      reset_stand_ins();
      jobject space = with_space ? color_space(7) : nullptr;
      jobject bitmap = createBitmap(env(), 19, 11, c.config, space);
      ASSERT_EQ(take_exception(), "");
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(call_int(bitmap, "getWidth"), 19);
      EXPECT_EQ(call_int(bitmap, "getHeight"), 11);
      EXPECT_EQ(call_int(bitmap, "getRowBytes"), c.row_bytes);
      EXPECT_EQ(native_config(bitmap), c.config);
      EXPECT_TRUE(call_bool(bitmap, "isMutable"));
      EXPECT_EQ(static_int("android/graphics/Bitmap", "createCalls"), 1);
      // Tells apart which Java overload was used: width, height and configuration alone make three
      // arguments, while alpha and colour space bring it to five.
      EXPECT_EQ(static_int("android/graphics/Bitmap", "lastCreateArguments"), with_space ? 5 : 3);
      if (with_space) {
        jobject last = static_object("android/graphics/Bitmap", "lastColorSpace",
                                     "Landroid/graphics/ColorSpace;");
        // Two JNI references to one object may differ as pointers, so identity is asked of the
        // JVM.
        EXPECT_TRUE(env()->IsSameObject(last, space));
        jclass b = find_class("android/graphics/Bitmap");
        EXPECT_TRUE(env()->GetStaticBooleanField(b, env()->GetStaticFieldID(b, "lastHasAlpha", "Z")));
      }
    }
  }
}

TEST_F(AndroidSupport, CreateBitmapRefusesOtherConfigurationsWithoutMakingAnything) {
  // 4 lies between the accepted 3 and 5, so a range check in place of two exact values would fail
  // here. The list also covers a negative number and values on both sides.
  for (int config : {4, 0, 1, 2, 6, 7, 8, -1}) {
    SCOPED_TRACE(config);
    for (jobject space : {static_cast<jobject>(nullptr), color_space(0)}) {
      EXPECT_EQ(createBitmap(env(), 8, 8, config, space), nullptr);
      EXPECT_EQ(take_exception(), "");
    }
    // The count is not reset between rounds, so it has to stay 0 over every configuration tried so
    // far, with and without a colour space.
    EXPECT_EQ(static_int("android/graphics/Bitmap", "createCalls"), 0);
    jclass b = find_class("android/graphics/Bitmap");
    EXPECT_EQ(env()->CallStaticIntMethod(b, env()->GetStaticMethodID(b, "registeredCount", "()I")), 0);
    EXPECT_EQ(take_exception(), "");
  }
  EXPECT_EQ(createBitmap(nullptr, 8, 8, 5, nullptr), nullptr);
}

TEST_F(AndroidSupport, CreateBitmapLeavesJavasOwnExceptionToTheCaller) {
  // Bitmap.createBitmap refuses an empty size: null, with its exception
  // pending for the caller, as on the platform.
  EXPECT_EQ(createBitmap(env(), 0, 10, 5, nullptr), nullptr);
  // Taking the exception clears it as well; the fixture fails a test that ends with one pending.
  EXPECT_EQ(take_exception(), "java.lang.IllegalArgumentException: width and height must be > 0");
}

TEST_F(AndroidSupport, ReconfigureKeepsThePixelBytes) {
  // 8 x 4 pixels at four bytes each make 128 bytes, the room that every later shape has to fit
  // into.
  jobject bitmap = createBitmap(env(), 8, 4, 5, nullptr);
  ASSERT_NE(bitmap, nullptr);
  fill_pattern(bitmap, 3);
  const std::string before = pixel_bytes(bitmap);
  struct Case {
    // The accepted shapes all use the full 128 bytes: 4 * 8 * 4, 16 * 4 * 2 and 8 * 4 * 4.
    int width, height, config;
    int want_width, want_height, want_config;
  } cases[] = {
      {4, 8, 5, 4, 8, 5},     // quarter-turned shape
      {16, 4, 3, 16, 4, 3},   // same bytes as RGB565
      {2, 2, 4, 16, 4, 3},    // refused configuration: unchanged
      {2, 2, 0, 16, 4, 3},
      {8, 4, 5, 8, 4, 5},
  };
  // The rows work on the same bitmap in turn, so their order matters: the two refused rows expect
  // the 16 x 4 RGB565 shape that the row before them left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " config " +
                 std::to_string(c.config));
    LogcatCapture log;
    reconfigure(env(), bitmap, c.width, c.height, c.config);
    // Refused configurations have to be silent too: neither a log line nor, below, an exception.
    EXPECT_TRUE(log.end().empty());
    EXPECT_EQ(take_exception(), "");
    EXPECT_EQ(call_int(bitmap, "getWidth"), c.want_width);
    EXPECT_EQ(call_int(bitmap, "getHeight"), c.want_height);
    EXPECT_EQ(native_config(bitmap), c.want_config);
    EXPECT_EQ(pixel_bytes(bitmap), before);
  }
  // Java's refusals stay pending for the caller.
  reconfigure(env(), bitmap, 9, 4, 5);
  // 9 x 4 at four bytes needs 144 bytes, more than the 128 the bitmap owns.
  EXPECT_EQ(take_exception(),
            "java.lang.IllegalArgumentException: Bitmap not large enough to support new "
            "configuration");
  recycleBitmap(env(), bitmap);
  reconfigure(env(), bitmap, 4, 8, 5);
  EXPECT_EQ(take_exception(),
            "java.lang.IllegalStateException: Can't call reconfigure() on a recycled bitmap");
}

TEST_F(AndroidSupport, ReconfigureAndRecycleOfObjectsWithoutTheMethod) {
  jclass rect_class = find_class("android/graphics/Rect");
  // AllocObject makes the instance without running a constructor, which is enough for an object
  // that merely has to lack reconfigure and recycle.
  jobject rect = env()->AllocObject(rect_class);
  struct Case {
    const char* name;
    jobject object;
  } cases[] = {{"null", nullptr}, {"not a bitmap", rect}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One capture spans both calls, so exactly two lines are expected, in call order: reconfigure
    // first, recycling second.
    LogcatCapture log;
    reconfigure(env(), c.object, 4, 4, 5);
    EXPECT_EQ(recycleBitmap(env(), c.object), 0);
    const auto lines = log.end();
    // Neither call may leave an exception behind, including the NoSuchMethodError that a failed
    // method lookup on the Rect raises.
    EXPECT_EQ(take_exception(), "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, 'E');
    EXPECT_EQ(lines[0].tag, "ZvBitmapDecoder");
    EXPECT_EQ(lines[0].text, "error reconfigure!");
    EXPECT_EQ(lines[1].priority, 'E');
    EXPECT_EQ(lines[1].text, "error recycling!");
  }
}

TEST_F(AndroidSupport, RecycleBitmapCallsRecycle) {
  jobject bitmap = createBitmap(env(), 3, 3, 3, nullptr);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_FALSE(call_bool(bitmap, "isRecycled"));
  // The 1 reports that the call went through, not that the state changed, which is why the second
  // recycle below expects 1 as well.
  EXPECT_EQ(recycleBitmap(env(), bitmap), 1);
  EXPECT_TRUE(call_bool(bitmap, "isRecycled"));
  // Recycling twice is harmless, as on the platform.
  EXPECT_EQ(recycleBitmap(env(), bitmap), 1);
}

TEST_F(AndroidSupport, FileSizeMessagesAndTheWholeFileThreshold) {
  zv::test::TempDir dir;
  // Makes a file of a given length without writing its content: ftruncate extends it with zeros,
  // which keeps the 2 GiB case cheap where the file system supports sparse files.
  auto sized = [&](const char* name, off_t size) {
    const std::string path = dir.path() + "/" + name;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this lambda
    // has to return the path.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  };
  const std::string missing = dir.path() + "/missing";
  struct Case {
    std::string path;
    // Expected result; 0 goes with every error. 20971520 is 20 * 1024 * 1024, and the sizes on
    // both sides of it are returned unchanged and silently. 1 << 31 is one more than the largest
    // int, so that file is refused with the same message as an empty one.
    int size;
    std::string message;
  } cases[] = {
      {missing, 0, "Error : can't file open in getFileSize : " + missing},
      {sized("empty", 0), 0, "Error : Illegal file open in getFileSize"},
      {sized("below", 20971519), 20971519, ""},
      {sized("at", 20971520), 20971520, ""},
      {sized("huge", off_t{1} << 31), 0, "Error : Illegal file open in getFileSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LogcatCapture log;
    EXPECT_EQ(getFileSize(c.path.c_str()), c.size);
    // Ends the capture before the checks, so that their failure output goes to the normal stderr
    // again.
    const auto lines = log.end();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, 'E');
      EXPECT_EQ(lines[0].tag, "ZvBitmapDecoder");
      EXPECT_EQ(lines[0].text, c.message);
    }
  }
}

TEST_F(AndroidSupport, SdkVersionSwitch) {
  zv::test::TempDir dir;
  for (const char* sdk : {"27", "28", "34"}) {
    // The file is rewritten under one name in each round, so the expected 27, 28 and 34 appear
    // only if the version is read afresh on every call and not kept from the first.
    const std::string text = std::string("ro.build.version.sdk=") + sdk + "\n";
    const std::string table = dir.write("build.prop", zv::test::Bytes(text.begin(), text.end()));
    setenv(zv::platform::kSystemPropertiesEnv, table.c_str(), 1);
    EXPECT_EQ(android_sdk_version(), std::atoi(sdk));
  }
  // Removes the setting so that later tests in this process do not inherit it. The loop uses only
  // EXPECT, so a mismatch there still reaches this line. Without the table the version is 0.
  unsetenv(zv::platform::kSystemPropertiesEnv);
  EXPECT_EQ(android_sdk_version(), 0);
}

}  // namespace
}  // namespace zv::jnitest
