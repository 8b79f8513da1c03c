// The bitmap factory's older methods through the JVM: JPEG-only image
// information, the older handle and Exif makers, the raw-file JPEG offsets
// and the PSNR comparison with its result lines.
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/jni/library/bitmap_factory_jvm_helpers.h"
#include "zorvi/zorvi_android.h"
#include "zorvi/zorvi_bitmap_factory.h"

namespace zv::jnitest {
namespace {

using zv::test::jpeg_of;
using zv::test::TempDir;

// Calls the exported JNI functions straight from C++ with the test's environment, so no Java class
// takes part in the dispatch and a null class stands in for it. Each test builds its images in
// memory or in a temporary directory, passes an option object or bitmap, then judges the call by
// its return value, the option fields and the captured log lines. The comparison test also steers
// the library through an environment variable, which it has to clear again because that variable
// belongs to the whole process.
constexpr jclass kNoClass = nullptr;

using FactoryLegacy = JniTest;

TEST_F(FactoryLegacy, OlderInfoMethodsAnswerForJpegOnly) {
  TempDir dir;
  const Bytes jpeg = jpeg_of(40, 24);
  const Bytes png = zv::test::make_png(12, 10, false);
  const std::string jpeg_path = dir.write("a.jpg", jpeg);
  const std::string png_path = dir.write("a.png", png);

  // JPEG: mWidth, mHeight and the MIME type; outWidth and outHeight untouched.
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    jobject o = options();
    // 77 and 78 differ from the image's 40 and 24, so a write to either field would show in the
    // checks after the call.
    set_int(o, "outWidth", 77);
    set_int(o, "outHeight", 78);
    const jint r =
        from_file ? Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromFile(
                        env(), kNoClass, jstr(jpeg_path), o)
                  : Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromBuffer(
                        env(), kNoClass, byte_array(jpeg), 0, static_cast<jint>(jpeg.size()), o);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(get_int(o, "mWidth"), 40);
    EXPECT_EQ(get_int(o, "mHeight"), 24);
    EXPECT_EQ(get_int(o, "outWidth"), 77);
    EXPECT_EQ(get_int(o, "outHeight"), 78);
    EXPECT_EQ(mime_of(o), "image/jpeg");
  }

  // A PNG is refused here, while the newer method reports it.
  LogcatCapture log;
  // One option object serves all the PNG calls. Its mWidth has to be read after the two refusals
  // and before the newer method runs, since that method fills the same object.
  jobject o = options();
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromFile(env(), kNoClass,
                                                                              jstr(png_path), o),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromBuffer(
                env(), kNoClass, byte_array(png), 0, static_cast<jint>(png.size()), o),
            0);
  EXPECT_EQ(get_int(o, "mWidth"), 0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetImageInfoFromFile(
                env(), kNoClass, jstr(png_path), o),
            1);
  EXPECT_EQ(mime_of(o), "image/png");
  // A range past the array's end reads nothing.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromBuffer(
                env(), kNoClass, byte_array(jpeg), 8, static_cast<jint>(jpeg.size()), o),
            0);
  // The capture ends only after the last call, so the lines of both refusals are in it.
  const auto lines = log.end();
  EXPECT_TRUE(logged(lines, "File : " + png_path + " isn't a jpeg file")) << dump(lines);
  EXPECT_TRUE(logged(lines, "Buffered input isn't a jpeg file")) << dump(lines);
}

TEST_F(FactoryLegacy, OlderHandleMakersGiveHandlesTheStripMethodsTake) {
  TempDir dir;
  const Bytes jpeg = jpeg_of(32, 16);
  const std::string path = dir.write("a.jpg", jpeg);
  const Bytes want = zv::test::reference_rgba(jpeg);
  // Form 0 takes the byte array; forms 1 and 2 take the file with form - 1, that is 0 and 1, as
  // the last argument. All three must yield the same picture.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    jobject o = options();
    const jint made =
        form == 0 ? Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromBuffer(
                        env(), kNoClass, byte_array(jpeg), 0, static_cast<jint>(jpeg.size()), o)
                  : Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromFile(
                        env(), kNoClass, jstr(path), o, form - 1);
    // A failed maker would leave no handle worth passing on, so this and the handle check stop the
    // test instead of letting the decode run.
    ASSERT_EQ(made, 1);
    EXPECT_EQ(get_int(o, "mWidth"), 32);
    EXPECT_EQ(mime_of(o), "image/jpeg");
    const jlong h = get_long(o, "mDecodeHandle");
    ASSERT_NE(h, 0);
    jobject b = new_bitmap(32, 16, 5);
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(env(), kNoClass, h, b,
                                                                            32, 16),
              1);
    EXPECT_EQ(zv::test::first_difference(bitmap_bytes(b), want, 4, 32), "");
  }
}

TEST_F(FactoryLegacy, OlderExifMethodTakesNoHandleItCannotHold) {
  TempDir dir;
  const std::string path = dir.write(
      "exif.jpg", zv::test::with_segment(jpeg_of(16, 16), zv::test::exif_orientation_segment(6)));
  jobject o = options();
  // With handle 0 the record is read from the path.
  EXPECT_EQ(
      Java_com_zorvisoft_images_ZorviBitmapFactory_GetExifData(env(), kNoClass, jstr(path), 0, o),
      1);
  EXPECT_NE(get_long(o, "mExifHandle"), 0);
  EXPECT_EQ(mime_of(o), "image/jpeg");
  // The refusal can be tested only where a pointer is wider than the jint handle parameter. On a
  // 32-bit build the block is skipped. The path is the one that just succeeded, so only the handle
  // 0x1000 can cause the failure.
  if (sizeof(void*) > sizeof(jint)) {
    jobject other = options();
    EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetExifData(env(), kNoClass, jstr(path),
                                                                       0x1000, other),
              0);
    EXPECT_EQ(get_long(other, "mExifHandle"), 0);
  }
}

TEST_F(FactoryLegacy, RawFileOffsetsAreNotFoundAndLeaveOutAlone) {
  TempDir dir;
  const Bytes jpeg = jpeg_of(16, 16);
  const std::string path = dir.write("a.krw", jpeg);
  // Recognisable values: both must still be there after the two failed calls, which zeroes in the
  // array would not prove.
  const jint start[2] = {11, 22};
  jintArray out = env()->NewIntArray(2);
  env()->SetIntArrayRegion(out, 0, 2, start);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWBuffer(
                env(), kNoClass, byte_array(jpeg), 0, static_cast<jint>(jpeg.size()), out),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWFile(env(), kNoClass,
                                                                                  jstr(path), out),
            0);
  jint got[2] = {};
  env()->GetIntArrayRegion(out, 0, 2, got);
  EXPECT_EQ(got[0], 11);
  EXPECT_EQ(got[1], 22);
  // A null result array and, below, a negative offset must also answer 0 and not crash.
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWFile(
                env(), kNoClass, jstr(path), nullptr),
            0);
  EXPECT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWBuffer(
                env(), kNoClass, byte_array(jpeg), -1, 10, out),
            0);
}

// Fills a stand-in bitmap's pixel bytes through its direct buffer.
void set_bytes(jobject bitmap, const Bytes& bytes) {
  // The copy has no bound of its own, so the caller must pass no more bytes than the bitmap's
  // buffer holds: 8 x 8 pixels of 4 bytes take the 256 used here.
  JNIEnv* e = env();
  jclass c = e->GetObjectClass(bitmap);
  jobject buffer = e->GetObjectField(bitmap, e->GetFieldID(c, "mBuffer", "Ljava/nio/ByteBuffer;"));
  auto* p = static_cast<uint8_t*>(e->GetDirectBufferAddress(buffer));
  std::copy(bytes.begin(), bytes.end(), p);
  e->DeleteLocalRef(buffer);
  e->DeleteLocalRef(c);
}

std::string read_text(const std::string& path) {
  // A file that cannot be opened reads as empty text, so a comparison with expected lines fails
  // plainly.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(FactoryLegacy, CompareJpegMeasuresPsnrOverTheCountedBytes) {
  jobject a = new_bitmap(8, 8, 5);
  jobject b = new_bitmap(8, 8, 5);
  Bytes pixels(256);
  // The cast keeps the low 8 bits: i = 37 gives 259, stored as 3. As 7 is odd, the 256 entries
  // hold each byte value once.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  set_bytes(a, pixels);
  set_bytes(b, pixels);
  // The lambda reads a and b by reference, so later calls see the bytes that set_bytes has
  // changed. The first number is 2^32 + 12, yet the result lines show 12: only its low 32 bits are
  // printed.
  const auto compare = [&](jint count, jint quality, jint write) {
    return Java_com_zorvisoft_images_ZorviBitmapFactory_CompareJPEG(
        env(), kNoClass, a, b, jstr("pic"), count, quality, (jlong{1} << 32) + 12, 3000, 400,
        write);
  };
  EXPECT_TRUE(std::isinf(compare(256, 90, 0)));
  // isinf accepts either sign; this pins the result to positive infinity.
  EXPECT_GT(compare(256, 90, 0), 0);
  // No bytes counted gives neither a match nor an error, and the answer is NaN.
  EXPECT_TRUE(std::isnan(compare(0, 90, 0)));
  // Past either bitmap's bytes, and a negative count: refused.
  EXPECT_EQ(compare(257, 90, 0), -1.0);
  EXPECT_EQ(compare(-1, 90, 0), -1.0);
  pixels[5] = static_cast<uint8_t>(pixels[5] + 4);  // one byte off by 4 in 256
  set_bytes(b, pixels);
  // One squared error of 16 over 256 bytes is a mean of 0.0625, whose root is 0.25; 255 / 0.25 =
  // 1020, and 20 * log10(1020) is about 60.172, the figure in the result line below.
  EXPECT_NEAR(compare(256, 90, 0), 20 * std::log10(255 / std::sqrt(16.0 / 256)), 1e-9);
  // Only the first bytes counted: identical there.
  EXPECT_TRUE(std::isinf(compare(5, 90, 0)));

  TempDir dir;
  const std::string path = dir.path() + "/results.txt";
  setenv("ZORVI_COMPARE_RESULT", path.c_str(), 1);
  // Quality 101 produces the decode line and 90 the encode line. The second call must append, as
  // the text read back holds both lines in call order.
  EXPECT_GT(compare(256, 101, 1), 0);
  EXPECT_TRUE(std::isinf(compare(5, 90, 1)));
  EXPECT_EQ(read_text(path),
            "pic\tDecode Speed : 12ms\tSKIA Speed : 3000ms\tPSNR : 60.172003\n"
            "pic\tEncode Speed : 12 ms\tEncode Quality : 90\tOrigin File Size : 3000 Bytes\t"
            "Encode File Size : 400 Bytes\tPSNR : inf\n");
  // Without write = 1 no file is touched.
  const std::string unused = dir.path() + "/unused.txt";
  setenv("ZORVI_COMPARE_RESULT", unused.c_str(), 1);
  compare(256, 101, 0);
  struct stat st {};
  // A non-zero stat means the path does not exist, so the call did not even create an empty file.
  EXPECT_NE(stat(unused.c_str(), &st), 0);
  // A result file that cannot be opened fails the call.
  LogcatCapture log;
  // The parent directories do not exist, so opening the file for writing fails.
  setenv("ZORVI_COMPARE_RESULT", (dir.path() + "/missing/dir/r.txt").c_str(), 1);
  EXPECT_EQ(compare(256, 101, 1), -1.0);
  // Cleared so that later tests in this process do not inherit a path inside a deleted directory.
  unsetenv("ZORVI_COMPARE_RESULT");
  EXPECT_TRUE(logged(log.end(), "resWriter Error!"));
}

TEST_F(FactoryLegacy, GettimeIsTheTimeOfDay) {
  const double now = gettime();
  // std::time gives whole seconds, so the two can differ by almost 1 without any delay; 2.0 leaves
  // room for a second passing between the calls.
  EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace zv::jnitest
