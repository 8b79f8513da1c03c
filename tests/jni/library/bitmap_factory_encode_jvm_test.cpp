// The bitmap factory's encoders through a real JVM: Bitmaps (RGBA 8888 and
// RGB 565) and raw bytes to JPEG byte arrays and files, decoded back by
// libjpeg-turbo; the quality clamp, optimised coding, Exif from a handle read
// back by exiftool, the two resize tables against the resizers run directly,
// and the refusals (formats, option objects, short arrays, sizes).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/command.h"
#include "tests/jni/harness/jvm_harness.h"
#include "tests/jni/library/java_objects.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_bitmap_factory.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zorvi_yuv_resize.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jnitest {
namespace {

using test::Bytes;
using test::DecodedImage;
using test::DecodeOut;
using test::TempDir;

// ---------------------------------------------------------------------------
// Java objects

// A bitmap holding `pixels` (packed rows of the configuration).
jobject bitmap_with(int width, int height, const char* config, const Bytes& pixels) {
  jobject bitmap = make_bitmap(width, height, config);
  // The copy length comes from the vector, so it must not exceed the bitmap's storage. No stride
  // is applied: a 37 x 21 RGBA picture goes in as 37 * 4 * 21 = 3108 consecutive bytes, the RGB
  // 565 one as 1554.
  std::memcpy(bitmap_pixels(bitmap), pixels.data(), pixels.size());
  return bitmap;
}

// The Java array is exactly as long as the vector, so a test gets a short or empty array by
// passing such a vector. The local reference belongs to the caller.
jbyteArray new_array(const Bytes& bytes) {
  jbyteArray a = env()->NewByteArray(static_cast<jsize>(bytes.size()));
  env()->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  return a;
}

// Copies from index 0. The count must not exceed the array's length: JNI would raise an
// ArrayIndexOutOfBoundsException and the result would keep its zeros.
Bytes array_bytes(jbyteArray a, size_t count) {
  Bytes out(count);
  env()->GetByteArrayRegion(a, 0, static_cast<jsize>(count), reinterpret_cast<jbyte*>(out.data()));
  return out;
}

jstring jstr(const std::string& s) { return env()->NewStringUTF(s.c_str()); }

// A path that cannot be opened gives an empty vector, the same as an empty file;
// RefusalsAndTheirMessages relies on this to see that nothing was written.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The calls, with the ignored arguments filled in

jint encode_array(jobject bitmap, jbyteArray out, int quality, jobject options) {
  // Hands back the raw result, the JPEG's length or 0, for tests that check the return value
  // itself or look at the array afterwards.
  return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeByteArray(
      env(), nullptr, bitmap, out, 0, quality, options);
}

// The JPEG of nativeEncodeByteArray, or empty when it returns 0.
Bytes encode_bytes(jobject bitmap, int quality, jobject options, size_t capacity = 1 << 20) {
  jbyteArray out = env()->NewByteArray(static_cast<jsize>(capacity));
  const jint n = encode_array(bitmap, out, quality, options);
  // The result is the JPEG's length, not the array's, so just the first n bytes are taken; the
  // unused tail would spoil the byte comparisons.
  Bytes jpeg = n > 0 ? array_bytes(out, static_cast<size_t>(n)) : Bytes{};
  // A test does not return to Java between these calls, so local references would pile up in its
  // loops if they were not dropped here.
  env()->DeleteLocalRef(out);
  return jpeg;
}

// Quality is fixed at 90, the default of reference_jpeg, so the two can be compared byte for byte.
// A refusal comes back as an empty vector.
Bytes resize_bytes(jobject bitmap, int width, int height, int method, jobject options = nullptr) {
  jbyteArray out = env()->NewByteArray(1 << 20);
  const jint n = Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
      env(), nullptr, bitmap, out, 0, width, height, method, 90, options);
  Bytes jpeg = n > 0 ? array_bytes(out, static_cast<size_t>(n)) : Bytes{};
  env()->DeleteLocalRef(out);
  return jpeg;
}

// Success is 1 here, not a length as with the array call; the file has to be read to see the JPEG.
jint encode_file(jobject bitmap, const std::string& path, int quality, jobject options) {
  jstring p = jstr(path);
  const jint r = Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFile(
      env(), nullptr, bitmap, p, 0, 0, quality, options);
  env()->DeleteLocalRef(p);
  return r;
}

// The source size sw x sh is passed separately from the bitmap's own size, so that tests can claim
// less than the bitmap holds (FileResizeGoesThroughNv21) or more (RefusalsAndTheirMessages).
jint resize_file(jobject bitmap, const std::string& path, int sw, int sh, int width, int height,
                 int method, jobject options = nullptr) {
  jstring p = jstr(path);
  const jint r = Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeFile(
      env(), nullptr, bitmap, p, sw, sh, width, height, method, 90, options);
  env()->DeleteLocalRef(p);
  return r;
}

// The array holds just what the vector holds, whatever width and height say, so a mismatch is made
// by the arguments alone: 1024 bytes with 16 x 17, for example.
jint file_from_bytes(const Bytes& pixels, const std::string& path, int width, int height,
                     jobject options) {
  jbyteArray a = new_array(pixels);
  jstring p = jstr(path);
  const jint r = Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFileFromByte(
      env(), nullptr, a, p, width, height, 90, options);
  env()->DeleteLocalRef(p);
  env()->DeleteLocalRef(a);
  return r;
}

// ---------------------------------------------------------------------------
// Oracles

// The library's own encoder over a packed image: what the binding should
// hand it.
Bytes reference_jpeg(const uint8_t* pixels, int width, int height, int format, int quality = 90) {
  // Zeroed first, because a field not set below would otherwise carry a random value into the
  // encode whose bytes serve as the expected result.
  JpegEncParam param{};
  param.width = static_cast<uint32_t>(width);
  param.height = height;
  param.packed_input = const_cast<uint8_t*>(pixels);
  param.color_format = static_cast<uint32_t>(format);
  // Going in, the size is that of the allocation; coming out, it is the JPEG's length. The block
  // is passed by address as well, so both are read again after the call.
  int32_t size = 4096;
  auto* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(size)));
  Bytes out;
  // A result other than 1 leaves the vector empty, which cannot equal a JPEG that the binding did
  // produce.
  if (ZORVIKIVO_EncodeJpegToBuffer(&param, &block, &size, quality) == 1) {
    out.assign(block, block + size);
  }
  // Freed on success and failure alike, after the copy, and with the library's own counterpart of
  // the allocation above.
  ZORVIKIVO_OsFree(block);
  return out;
}

// RGB of an RGBA image, or of an RGB565 image widened by bit replication.
Bytes rgb_of(const Bytes& pixels, bool rgb565) {
  Bytes rgb;
  if (!rgb565) {
    // The bound i + 3 keeps the last access inside the vector, and the half-open range copies
    // bytes i to i + 2, which drops alpha.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) rgb.insert(rgb.end(), &pixels[i], &pixels[i + 3]);
    return rgb;
  }
  for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
    // Low byte first: the bytes 01 FC make 0xFC01, which splits into r 31, g 32 and b 1.
    const uint32_t v = pixels[i] | (pixels[i + 1] << 8);
    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    // The top bits are repeated in the low ones, so full scale stays full scale: r 31 gives 248 |
    // 7 = 255, g 32 gives 128 | 2 = 130 and b 1 gives 8 | 0 = 8.
    rgb.push_back(static_cast<uint8_t>((r << 3) | (r >> 2)));
    rgb.push_back(static_cast<uint8_t>((g << 2) | (g >> 4)));
    rgb.push_back(static_cast<uint8_t>((b << 3) | (b >> 2)));
  }
  return rgb;
}

// Peak signal-to-noise ratio in dB; higher means closer. An error of 1 in every byte gives 10 *
// log10(65025), about 48.1.
double psnr(const Bytes& a, const Bytes& b) {
  // Images of different or no size score 0, the same as an error of 255 in every byte.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Identical images would divide by zero, so they get a fixed 99.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The oracle is asked for three-byte RGB, the layout that rgb_of produces, so psnr can walk both
// vectors in step.
DecodedImage decode(const Bytes& jpeg) { return test::decode_jpeg(jpeg, {DecodeOut::kRGB}); }

// Smooth RGBA test picture (alpha varied, which the encoder ignores).
Bytes rgba_picture(int width, int height, uint32_t seed = 3) {
  return test::make_test_pixels(width, height, 4, seed);
}

// The low bits are cut, not rounded, and each pixel is stored low byte first. (255, 128, 8)
// becomes 31, 32, 1, packed as 0xFC01 and stored as 01 FC; rgb_of widens it to (255, 130, 8).
Bytes rgb565_of(const Bytes& rgba) {
  Bytes out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t v = ((rgba[i] >> 3) << 11) | ((rgba[i + 1] >> 2) << 5) | (rgba[i + 2] >> 3);
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// Lines of the capture as "text".
std::vector<std::string> texts(const std::vector<LogLine>& lines) {
  std::vector<std::string> out;
  for (const LogLine& l : lines) {
    // These checks are not fatal: a line with another tag or priority fails the test, but its text
    // is still returned for the caller's comparison.
    EXPECT_EQ(l.tag, "ZvBitmapDecoder");
    EXPECT_EQ(l.priority, 'E');
    out.push_back(l.text);
  }
  return out;
}

using BitmapFactoryEncode = JniTest;

// ---------------------------------------------------------------------------

TEST_F(BitmapFactoryEncode, BitmapsDecodeBackWithinTheQualitysError) {
  TempDir dir;
  // Each configuration is tried at 64 x 48, a whole number of 16 x 16 blocks, and at 37 x 21,
  // whose right and bottom blocks are only partly filled.
  struct Case {
    const char* config;
    int width, height, quality;
  } cases[] = {
      {"ARGB_8888", 64, 48, 90},
      {"ARGB_8888", 37, 21, 75},
      {"RGB_565", 64, 48, 90},
      {"RGB_565", 37, 21, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " q" + std::to_string(c.quality));
    const bool rgb565 = std::strcmp(c.config, "RGB_565") == 0;
    const Bytes rgba = rgba_picture(c.width, c.height);
    // For RGB 565 the reduced pixels become the source picture, so the loss from 8 to 5 or 6 bits
    // is not counted against the encoder later on.
    const Bytes pixels = rgb565 ? rgb565_of(rgba) : rgba;
    jobject bitmap = bitmap_with(c.width, c.height, c.config, pixels);
    jobject options = new_options();

    const Bytes in_array = encode_bytes(bitmap, c.quality, options);
    const std::string path = dir.path() + "/out.jpg";
    // The path is the same for each case, so without this stop a failed call would leave the
    // previous case's file to be read below.
    ASSERT_EQ(encode_file(bitmap, path, c.quality, options), 1);
    const Bytes in_file = read_file(path);
    // Both outputs are the encoder's JPEG of the bitmap as it lies in memory.
    EXPECT_EQ(in_array, reference_jpeg(pixels.data(), c.width, c.height, rgb565 ? 0 : 7, c.quality));
    EXPECT_EQ(in_array, in_file);

    const DecodedImage back = decode(in_array);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    // The error of libjpeg-turbo's 4:2:0 file at the same quality bounds ours.
    const Bytes rgb = rgb_of(pixels, rgb565);
    // The peer gets the same RGB, size and quality, so the limit moves with the picture and the
    // quality instead of being a fixed number.
    test::EncodeSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.quality = c.quality;
    const double peer = psnr(decode(test::encode_jpeg(spec, rgb)).pixels, rgb);
    // One dB of slack lets the mean squared error be about 1.26 times the peer's (10 to the power
    // 0.1).
    EXPECT_GE(psnr(back.pixels, rgb), peer - 1.0) << "libjpeg-turbo: " << peer << " dB";
  }
}

TEST_F(BitmapFactoryEncode, QualityIsClampedAndOptionsAreOptional) {
  const Bytes rgba = rgba_picture(48, 32);
  jobject bitmap = bitmap_with(48, 32, "ARGB_8888", rgba);
  jobject plain = new_options();
  // Out-of-range qualities encode as the nearest end of 1..100.
  EXPECT_EQ(encode_bytes(bitmap, 0, plain), encode_bytes(bitmap, 1, plain));
  EXPECT_EQ(encode_bytes(bitmap, -20, plain), encode_bytes(bitmap, 1, plain));
  EXPECT_EQ(encode_bytes(bitmap, 150, plain), encode_bytes(bitmap, 100, plain));
  // The equalities above would also hold for an encoder that ignored the quality; the difference
  // in size rules that out.
  EXPECT_LT(encode_bytes(bitmap, 1, plain).size(), encode_bytes(bitmap, 100, plain).size());
  // A null option object is the default object: no Exif, standard tables.
  EXPECT_EQ(encode_bytes(bitmap, 90, nullptr), encode_bytes(bitmap, 90, plain));
}

TEST_F(BitmapFactoryEncode, OptimisedCodingIsSmallerAndDecodesTheSame) {
  const Bytes rgba = rgba_picture(96, 64, 9);
  jobject bitmap = bitmap_with(96, 64, "ARGB_8888", rgba);
  jobject options = new_options();
  const Bytes standard = encode_bytes(bitmap, 85, options);
  // The same option object is used again with one field changed, so nothing else differs between
  // the two encodes.
  set_field_int(options, "inOptimizeCoding", 1);
  const Bytes optimised = encode_bytes(bitmap, 85, options);
  // A refused encode comes back empty, and an empty optimised result would pass the size check
  // below.
  ASSERT_FALSE(standard.empty());
  ASSERT_FALSE(optimised.empty());
  EXPECT_LT(optimised.size(), standard.size());
  // Only the Huffman tables differ: the pixels decode identically.
  const DecodedImage a = decode(standard), b = decode(optimised);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.pixels, b.pixels);

  TempDir dir;
  ASSERT_EQ(encode_file(bitmap, dir.path() + "/o.jpg", 85, options), 1);
  // The file call has to honour the field in the same way as the array call, down to the byte.
  EXPECT_EQ(read_file(dir.path() + "/o.jpg"), optimised);
}

// The image only carries the tag into the record. Its 32 x 32 differs from the 40 x 24 bitmap that
// is encoded later.
test::EncodeSpec tagged_spec() {
  test::EncodeSpec spec;
  spec.width = 32;
  spec.height = 32;
  return spec;
}

// The tag goes from exiftool's edit into a native record, whose handle nativeGetExifData leaves in
// mExifHandle. Four encodes take it from that field, and exiftool reads it out of their results.
TEST_F(BitmapFactoryEncode, ExifFromTheHandleReadsBackWithExiftool) {
  TempDir dir;
  // A JPEG carrying Exif tags, read into a record by nativeGetExifData.
  const std::string source = dir.write("tagged.jpg", test::encode_jpeg(tagged_spec()));
  // The # suffix makes exiftool take 6 as the raw number. -q silences success and 2>&1 brings
  // errors into the captured text, so an empty string means that the tag was written.
  const std::string tagged = test::command_output(
      "exiftool -q -overwrite_original -Orientation#=6 " + source +
      " 2>&1");
  ASSERT_EQ(tagged, "");
  jobject options = new_options();
  jstring p = jstr(source);
  ASSERT_EQ(Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetExifData(env(), nullptr, p, 0,
                                                                            options),
            1);
  env()->DeleteLocalRef(p);
  ASSERT_NE(field_long(options, "mExifHandle"), 0);

  const Bytes rgba = rgba_picture(40, 24);
  jobject bitmap = bitmap_with(40, 24, "ARGB_8888", rgba);
  const std::string out_file = dir.path() + "/with_exif.jpg";
  // The four outputs are bitmap to file, bitmap to array, raw bytes to file and the resizing file
  // call, which goes from 40 x 24 down to 20 x 12.
  ASSERT_EQ(encode_file(bitmap, out_file, 90, options), 1);
  const Bytes in_array = encode_bytes(bitmap, 90, options);
  const std::string out_array = dir.write("array.jpg", in_array);
  ASSERT_EQ(file_from_bytes(rgba, dir.path() + "/raw.jpg", 40, 24, options), 1);
  ASSERT_EQ(resize_file(bitmap, dir.path() + "/small.jpg", 40, 24, 20, 12, 2, options), 1);
  for (const std::string& f : {out_file, out_array, dir.path() + "/raw.jpg",
                               dir.path() + "/small.jpg"}) {
    SCOPED_TRACE(f);
    // -n and the triple -s leave the bare number and its newline. If that is wrong, the second
    // command puts a listing of the tags with their groups into the failure message.
    EXPECT_EQ(test::command_output("exiftool -n -s -s -s -IFD0:Orientation " + f), "6\n")
        << test::command_output("exiftool -a -G1 -s " + f);
  }
  // Without the handle nothing is written.
  EXPECT_EQ(test::command_output("exiftool -s -s -s -IFD0:Orientation " + dir.write("plain.jpg", encode_bytes(
                                                                      bitmap, 90, nullptr))),
            "");

  // A value that is no live Exif record is refused rather than read.
  set_field_long(options, "mExifHandle", field_long(options, "mExifHandle") + 16);
  LogcatCapture log;
  // The field is now 16 past the real handle. It is not zero, so a null check alone would not stop
  // it.
  EXPECT_TRUE(encode_bytes(bitmap, 90, options).empty());
  EXPECT_EQ(encode_file(bitmap, dir.path() + "/bad.jpg", 90, options), 0);
  EXPECT_EQ(texts(log.end()), (std::vector<std::string>{"illegal exif handle",
                                                        "illegal exif handle"}));
}

TEST_F(BitmapFactoryEncode, RefusalsAndTheirMessages) {
  TempDir dir;
  const std::string path = dir.path() + "/x.jpg";
  const Bytes rgba = rgba_picture(16, 16);
  jobject good = bitmap_with(16, 16, "ARGB_8888", rgba);
  jobject alpha = make_bitmap(16, 16, "ALPHA_8");
  jobject argb4444 = make_bitmap(16, 16, "ARGB_4444");
  jobject recycled = make_bitmap(16, 16, "ARGB_8888");
  env()->CallVoidMethod(recycled, env()->GetMethodID(env()->GetObjectClass(recycled), "recycle", "()V"));
  // An exception left pending here would make the JNI calls that follow invalid.
  ASSERT_EQ(take_exception(), "");
  jclass rect_class = find_class("android/graphics/Rect");
  // AllocObject creates the instance without running a constructor; the Rect just has to be a real
  // object of a class other than the options class.
  jobject not_options = env()->AllocObject(rect_class);
  jbyteArray out = env()->NewByteArray(4096);
  jstring p = jstr(path);
  JNIEnv* e = env();

  // The messages are the expected log lines in order. An empty list demands a silent refusal, as
  // for the ALPHA_8 and ARGB_4444 bitmaps.
  struct Case {
    const char* name;
    std::function<jint()> call;
    std::vector<std::string> messages;
  };
  // The raw-byte cases use the 16 x 16 picture of 1024 bytes: 16 x 17 in four-byte pixels needs
  // 1088, and a size with a zero in it is refused although it needs none. The lambdas capture by
  // reference, so they must run within this test.
  const Case cases[] = {
      {"ALPHA_8 to array", [&] { return encode_array(alpha, out, 90, nullptr); }, {}},
      {"ALPHA_8 to file", [&] { return encode_file(alpha, path, 90, nullptr); }, {}},
      {"ARGB_4444 resized", [&] {
         return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
             e, nullptr, argb4444, out, 0, 8, 8, 0, 90, nullptr);
       }, {}},
      {"null bitmap", [&] { return encode_array(nullptr, out, 90, nullptr); },
       {"fail to load bitmap or filename"}},
      {"null array", [&] { return encode_array(good, nullptr, 90, nullptr); },
       {"fail to load bitmap or filename"}},
      {"null path", [&] {
         // Called directly because encode_file turns its path into a Java string and so cannot
         // pass null.
         return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFile(e, nullptr, good,
                                                                              nullptr, 0, 0, 90,
                                                                              nullptr);
       }, {"fail to load bitmap or filename"}},
      {"recycled bitmap", [&] { return encode_array(recycled, out, 90, nullptr); },
       {"fail to get android bitmap info=-1"}},
      {"other option class", [&] { return encode_array(good, out, 90, not_options); },
       {"Illegal option object"}},
      {"other option class, file", [&] { return encode_file(good, path, 90, not_options); },
       {"Illegal option object"}},
      {"other option class, raw bytes", [&] { return file_from_bytes(rgba, path, 16, 16, not_options); },
       {"illegal option object"}},
      {"raw bytes without array", [&] {
         // Called directly because file_from_bytes makes an array in any case, even from an empty
         // vector.
         return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFileFromByte(
             e, nullptr, nullptr, p, 16, 16, 90, nullptr);
       }, {"fail to load data or filename"}},
      {"raw bytes short of the image", [&] { return file_from_bytes(rgba, path, 16, 17, nullptr); },
       {"pixel array of 1024 bytes is short for 16 x 17 in format 7"}},
      {"raw bytes of no size", [&] { return file_from_bytes(rgba, path, 0, 16, nullptr); },
       {"pixel array of 1024 bytes is short for 0 x 16 in format 7"}},
      {"resize to no width", [&] {
         return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
             e, nullptr, good, out, 0, 0, 5, 0, 90, nullptr);
       }, {"resize width : 0, height : 5"}},
      {"resize file to no height", [&] { return resize_file(good, path, 16, 16, 8, 0, 0); },
       {"resize width : 8, height : 0"}},
      {"resize past the encoder's limit", [&] {
         // 50000 x 50000 at four bytes is 10,000,000,000 bytes, more than 32 bits can count. The
         // message is the same as for a zero size.
         return Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
             e, nullptr, good, out, 0, 50000, 50000, 0, 90, nullptr);
       }, {"resize width : 50000, height : 50000"}},
      {"resize file from more than the bitmap", [&] { return resize_file(good, path, 32, 16, 8, 8, 2); },
       {"source size 32 x 16 is larger than the bitmap 16 x 16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by an earlier case would otherwise be taken for the output of this one.
    std::remove(path.c_str());
    // A new capture per case keeps the messages of one call apart from those of the next.
    LogcatCapture log;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(texts(log.end()), c.messages);
    EXPECT_EQ(take_exception(), "");
    EXPECT_TRUE(read_file(path).empty()) << "a file was written";
  }
  e->DeleteLocalRef(p);
}

TEST_F(BitmapFactoryEncode, AJpegLongerThanTheArrayWritesNothing) {
  const Bytes rgba = rgba_picture(64, 64);
  jobject bitmap = bitmap_with(64, 64, "ARGB_8888", rgba);
  const size_t length = encode_bytes(bitmap, 95, nullptr).size();
  // Keeps the three capacities below distinct: one byte too few, far too few, and none.
  ASSERT_GT(length, 100u);
  for (size_t capacity : {length - 1, size_t{10}, size_t{0}}) {
    SCOPED_TRACE(capacity);
    // The 0x5A fill makes a partial write visible, as the array has to come back unchanged. At
    // capacity 0 that comparison is empty, and the result and the log line carry the check.
    jbyteArray out = new_array(Bytes(capacity, 0x5A));
    LogcatCapture log;
    EXPECT_EQ(encode_array(bitmap, out, 95, nullptr), 0);
    EXPECT_EQ(log.end().size(), 1u);
    EXPECT_EQ(array_bytes(out, capacity), Bytes(capacity, 0x5A));
    env()->DeleteLocalRef(out);
  }
  // An array of exactly the JPEG's length takes it.
  EXPECT_EQ(encode_bytes(bitmap, 95, nullptr, length).size(), length);
}

// The byte-array resize runs the method's resizer on the RGBA pixels and
// encodes the result in the bitmap's format.
TEST_F(BitmapFactoryEncode, ByteArrayResizeFollowsTheMethodTable) {
  // 75 to 30 and 50 to 20 are both a factor of 2.5, the same in both directions and not a whole
  // number.
  constexpr int kW = 75, kH = 50, kNewW = 30, kNewH = 20;
  const Bytes rgba = rgba_picture(kW, kH, 5);
  jobject bitmap = bitmap_with(kW, kH, "ARGB_8888", rgba);
  struct Case {
    int method;
    const char* name;
  } cases[] = {{0, "bilinear"}, {1, "bilinear with halving"}, {2, "area"}, {3, "lanczos"},
               {7, "any other: bilinear"}, {-1, "negative: bilinear"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes resized(static_cast<size_t>(kNewW) * kNewH * 4, 0);
    // The switch is the expected table: 1, 2 and 3 have resizers of their own, while 0, 7 and -1
    // all reach the default.
    switch (c.method) {
      case 1: zv_bilinear_ex(rgba.data(), resized.data(), kW, kH, kNewW, kNewH, 7, nullptr); break;
      case 2: zorvi_resize_rgba8888(rgba.data(), resized.data(), kW, kH, kNewW, kNewH); break;
      // The last argument here is the number of bytes in a pixel, 4, where the bilinear calls take
      // the colour format, 7.
      case 3: zorvi_resize_lanczos(rgba.data(), resized.data(), kW, kH, kNewW, kNewH, 4); break;
      default: zv_bilinear(rgba.data(), resized.data(), kW, kH, kNewW, kNewH, 7, nullptr); break;
    }
    const Bytes jpeg = resize_bytes(bitmap, kNewW, kNewH, c.method);
    // Byte equality pins the resizer, the format and the quality at once. The decode after it
    // confirms the size and rules out that two empty vectors were compared.
    EXPECT_EQ(jpeg, reference_jpeg(resized.data(), kNewW, kNewH, 7));
    const DecodedImage back = decode(jpeg);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, kNewW);
    EXPECT_EQ(back.height, kNewH);
  }
  // The bitmap's own size encodes it as it is, in either format.
  EXPECT_EQ(resize_bytes(bitmap, kW, kH, 3), encode_bytes(bitmap, 90, nullptr));
  const Bytes rgb565 = rgb565_of(rgba);
  jobject small = bitmap_with(kW, kH, "RGB_565", rgb565);
  // At its own size the RGB 565 bitmap needs no resizer, so its two-byte pixels go to the encoder
  // directly, in format 0.
  EXPECT_EQ(resize_bytes(small, kW, kH, 0), reference_jpeg(rgb565.data(), kW, kH, 0));
  // The resizers read four-byte pixels: a 565 bitmap is not resized.
  for (int method : {0, 1, 2, 3}) {
    SCOPED_TRACE(method);
    LogcatCapture log;
    EXPECT_TRUE(resize_bytes(small, kNewW, kNewH, method).empty());
    EXPECT_EQ(texts(log.end()),
              std::vector<std::string>{"resize needs an RGBA 8888 bitmap : format 0"});
  }
}

// The file resize converts the caller's source size to NV21, resizes that by
// the method and encodes NV21.
TEST_F(BitmapFactoryEncode, FileResizeGoesThroughNv21) {
  TempDir dir;
  // A reduction by ten, a reduction from odd to odd sizes and an enlargement to odd sizes; the odd
  // ones exercise the rounding of the chroma plane.
  struct Size {
    int sw, sh, width, height;
  } sizes[] = {{400, 300, 40, 30}, {33, 21, 17, 11}, {20, 10, 41, 23}};
  for (const Size& s : sizes) {
    const Bytes rgba = rgba_picture(s.sw, s.sh, 11);
    jobject bitmap = bitmap_with(s.sw, s.sh, "ARGB_8888", rgba);
    // The chroma plane has half as many rows, rounded up, and holds pairs, so its width is rounded
    // up to even. 33 x 21 gives 693 + 34 * 11 = 1067 bytes.
    const size_t source_bytes = static_cast<size_t>(s.sw) * s.sh +
                                static_cast<size_t>((s.sw + 1) & ~1) * ((s.sh + 1) / 2);
    Bytes nv21(source_bytes, 0);
    rgba8888_to_cbcr21(s.sw, s.sh, rgba.data(), nv21.data());
    const size_t luma = static_cast<size_t>(s.width) * s.height;
    // The luma size is also the offset of the output's chroma plane. 17 x 11 gives 187 + 18 * 6 =
    // 295 bytes.
    const size_t bytes = luma + static_cast<size_t>((s.width + 1) & ~1) * ((s.height + 1) / 2);
    // 12 is outside the method table and has to act as bilinear, like 0.
    for (int method : {0, 1, 2, 3, 12}) {
      SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " +
                   std::to_string(s.width) + "x" + std::to_string(s.height) + " method " +
                   std::to_string(method));
      Bytes resized(bytes, 0);
      switch (method) {
        case 1: zv_bilinear_ex(nv21.data(), resized.data(), s.sw, s.sh, s.width, s.height, 18, nullptr); break;
        case 2: zorvi_resize_nv21(nv21.data(), resized.data(), s.sw, s.sh, s.width, s.height); break;
        case 3:
          // The Lanczos resizer takes one plane at a time: luma with one byte per pixel, then
          // chroma as an image of two-byte pairs with its sides halved and rounded up, 17 x 11 to
          // 9 x 6 when 33 x 21 becomes 17 x 11.
          zorvi_resize_lanczos(nv21.data(), resized.data(), s.sw, s.sh, s.width, s.height, 1);
          zorvi_resize_lanczos(nv21.data() + static_cast<size_t>(s.sw) * s.sh, resized.data() + luma,
                               (s.sw + 1) / 2, (s.sh + 1) / 2, (s.width + 1) / 2,
                               (s.height + 1) / 2, 2);
          break;
        default: zv_bilinear(nv21.data(), resized.data(), s.sw, s.sh, s.width, s.height, 18, nullptr); break;
      }
      const std::string path = dir.path() + "/r.jpg";
      ASSERT_EQ(resize_file(bitmap, path, s.sw, s.sh, s.width, s.height, method), 1);
      const Bytes jpeg = read_file(path);
      EXPECT_EQ(jpeg, reference_jpeg(resized.data(), s.width, s.height, 18));
      const DecodedImage back = decode(jpeg);
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.width, s.width);
      EXPECT_EQ(back.height, s.height);
    }
  }
  // The caller's size equal to the new size encodes the bitmap untouched.
  const Bytes rgba = rgba_picture(24, 16);
  jobject bitmap = bitmap_with(24, 16, "ARGB_8888", rgba);
  const std::string path = dir.path() + "/same.jpg";
  // A source size of 12 x 8 is claimed for a 24 x 16 bitmap. It equals the new size, so no resize
  // runs and the file keeps the bitmap's 24 x 16 rather than 12 x 8.
  ASSERT_EQ(resize_file(bitmap, path, 12, 8, 12, 8, 2), 1);
  EXPECT_EQ(read_file(path), reference_jpeg(rgba.data(), 24, 16, 7));
  // RGB 565 is encoded as it is, but not converted.
  jobject small = bitmap_with(24, 16, "RGB_565", rgb565_of(rgba));
  EXPECT_EQ(resize_file(small, path, 24, 16, 24, 16, 0), 1);
  LogcatCapture log;
  EXPECT_EQ(resize_file(small, path, 24, 16, 12, 8, 0), 0);
  EXPECT_EQ(texts(log.end()),
            std::vector<std::string>{"resize needs an RGBA 8888 bitmap : format 0"});
}

TEST_F(BitmapFactoryEncode, RawBytesTakeTheirFormatFromTheOptions) {
  TempDir dir;
  constexpr int kW = 30, kH = 18;
  const Bytes rgba = rgba_picture(kW, kH, 4);
  const std::string path = dir.path() + "/raw.jpg";
  // Without options (or with the default inPreferredConfig 7): RGBA.
  ASSERT_EQ(file_from_bytes(rgba, path, kW, kH, nullptr), 1);
  EXPECT_EQ(read_file(path), reference_jpeg(rgba.data(), kW, kH, 7));
  jobject options = new_options();
  ASSERT_EQ(file_from_bytes(rgba, path, kW, kH, options), 1);
  EXPECT_EQ(read_file(path), reference_jpeg(rgba.data(), kW, kH, 7));
  // inPreferredConfig 18: the bytes are NV21; inOptimizeCoding is not read here.
  Bytes nv21(static_cast<size_t>(kW) * kH * 3 / 2, 0);
  rgba8888_to_cbcr21(kW, kH, rgba.data(), nv21.data());
  set_field_int(options, "inPreferredConfig", 18);
  set_field_int(options, "inOptimizeCoding", 1);
  // In NV21, 30 x 18 takes 540 + 270 = 810 bytes. Measured as RGBA it would need 2160 and be
  // refused, so success shows that the length check uses the format from the options.
  ASSERT_EQ(file_from_bytes(nv21, path, kW, kH, options), 1);
  // The expected JPEG is made without asking for optimised coding, so equality shows that the
  // field had no effect.
  EXPECT_EQ(read_file(path), reference_jpeg(nv21.data(), kW, kH, 18));
  // The NV21 image measured in its own format: one byte short is refused.
  nv21.pop_back();
  LogcatCapture log;
  EXPECT_EQ(file_from_bytes(nv21, path, kW, kH, options), 0);
  // The number of messages is checked, not the wording.
  EXPECT_EQ(log.end().size(), 1u);
}

}  // namespace
}  // namespace zv::jnitest
