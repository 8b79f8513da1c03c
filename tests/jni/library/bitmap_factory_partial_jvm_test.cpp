// The bitmap factory's partial decodes, image information, decoder handles
// and Exif records through a real JVM. A partial decode must equal the same
// rectangle cut from the whole decode at that sample size.
#include <string>
#include <vector>

#include "tests/jni/library/bitmap_factory_jvm_helpers.h"
#include "tests/oracle/png_gif_oracle.h"

namespace zv::jnitest {
namespace {

using zv::test::first_difference;
using zv::test::jpeg_of;
using zv::test::TempDir;
using zv::test::with_segment;

using BitmapFactoryPartial = JniTest;

// Checks region decoding against the factory's own full decode: whole_at decodes the picture at a
// sample size, cut takes the expected rectangle from it, and partial runs one of the four entry
// points and returns the pixels in the same packed layout. An empty result means failure
// throughout, so refusals and successes are read the same way. The later tests leave pixels aside
// and follow the option object, where image sizes, MIME type, decoder handle and Exif handle come
// back. The signature strings must match the Java declarations exactly, since the methods are
// looked up by them.
constexpr char kDecodeBytesSig[] = "([BII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG;
constexpr char kPartialFileSig[] = "(Ljava/lang/String;IIII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG;
// The first two ints are the offset and length within the array, the other four the rectangle; the
// file form above has only the rectangle.
constexpr char kPartialBytesSig[] = "([BIIIIII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG;
constexpr char kPartialBufferSig[] = "([BLjava/nio/ByteBuffer;IIIIII" ZV_OPTIONS_SIG ")I";
constexpr char kPartialPoolSig[] = "([B" ZV_BITMAP_SIG "IIIIII" ZV_OPTIONS_SIG ")I";
// Serves both the image information call and the decoder handle call on a buffer, which take the
// same arguments.
constexpr char kInfoBytesSig[] = "([BII" ZV_OPTIONS_SIG ")I";
constexpr char kInfoFileSig[] = "(Ljava/lang/String;" ZV_OPTIONS_SIG ")I";
// The extra int comes after the options, so arguments have to be passed in that order.
constexpr char kHandleFileSig[] = "(Ljava/lang/String;" ZV_OPTIONS_SIG "I)I";
constexpr char kExifSig[] = "(Ljava/lang/String;J" ZV_OPTIONS_SIG ")I";

// The whole image decoded by the factory at sample size s, RGBA8888.
Bytes whole_at(const Bytes& jpeg, int sample, int* width) {
  Opts v;
  v.sample = sample;
  jobject bitmap = call_object("nativeDecodeByteArray", kDecodeBytesSig, byte_array(jpeg), 0,
                               static_cast<jint>(jpeg.size()), options(v));
  // On failure *width is left as it was, so the caller must check for an empty result before using
  // it.
  if (bitmap == nullptr) return {};
  *width = bitmap_int(bitmap, "getWidth");
  return bitmap_bytes(bitmap);
}

// The width is that of the sampled image in pixels, and the rectangle is in sampled pixels too.
// Nothing is checked here: the rectangle must lie inside the image.
Bytes cut(const Bytes& rgba, int width, int x, int y, int w, int h) {
  Bytes out;
  for (int row = y; row < y + h; ++row) {
    // Widened before multiplying, so large images do not overflow an int. With width 200, x 50 and
    // row 25 the offset is (25 * 200 + 50) * 4 = 20200 bytes.
    const auto* p = rgba.data() + (static_cast<size_t>(row) * width + x) * 4;
    out.insert(out.end(), p, p + static_cast<size_t>(w) * 4);
  }
  return out;
}

// The forms differ in where the pixels go: the first two return a new bitmap, the last two fill a
// target passed in and return an int.
enum class Form { kFile, kBytes, kBuffer, kPool };
const char* form_name(Form f) {
  switch (f) {
    case Form::kFile: return "nativePartialDecodeFile";
    case Form::kBytes: return "nativePartialDecodeByteArray";
    case Form::kBuffer: return "nativePartialDecodeByteArrayToBuffer";
    case Form::kPool: return "nativePartialDecodeByteArrayToBufferForBitmapPool";
  }
  return "";
}

// Runs a partial decode; the file form's bitmap is made `bitmap_w` x
// `bitmap_h` (its requested mWidth x mHeight), the buffer and pool targets
// hold that many pixels. Returns the pixels written, empty on failure.
Bytes partial(Form f, const Bytes& jpeg, jobject opts, int x, int y, int w, int h, int bitmap_w,
              int bitmap_h) {
  // Lives until the function returns, so the file written for the file form is still there while
  // the native reads it.
  TempDir dir;
  const auto n = static_cast<jint>(jpeg.size());
  // Overwrites whatever size the caller's options held. After a successful decode the same fields
  // carry the full image size, so a test reading 400 there knows the call wrote them.
  set_int(opts, "mWidth", bitmap_w);
  set_int(opts, "mHeight", bitmap_h);
  switch (f) {
    case Form::kFile:
    case Form::kBytes: {
      jobject bitmap = f == Form::kFile
                           ? call_object(form_name(f), kPartialFileSig,
                                         jstr(dir.write("p.jpg", jpeg)), x, y, w, h, opts)
                           : call_object(form_name(f), kPartialBytesSig, byte_array(jpeg), 0, n, x,
                                         y, w, h, opts);
      return bitmap != nullptr ? bitmap_bytes(bitmap) : Bytes{};
    }
    case Form::kBuffer: {
      DirectBuffer buffer(static_cast<size_t>(bitmap_w) * bitmap_h * 4);
      const jint r = call_int(form_name(f), kPartialBufferSig, byte_array(jpeg), buffer.get(), 0, n,
                              x, y, w, h, opts);
      // Checked before the return value is looked at, so a refused call that wrote past the end is
      // caught as well.
      EXPECT_TRUE(buffer.guard_intact());
      return r != 0 ? buffer.contents() : Bytes{};
    }
    case Form::kPool: {
      jobject target = new_bitmap(bitmap_w, bitmap_h, 5);
      const jint r =
          call_int(form_name(f), kPartialPoolSig, byte_array(jpeg), target, 0, n, x, y, w, h, opts);
      // The target must remain usable whether the decode succeeded or not.
      EXPECT_FALSE(bitmap_bool(target, "isRecycled"));
      return r != 0 ? bitmap_bytes(target) : Bytes{};
    }
  }
  return {};
}

constexpr Form kForms[] = {Form::kFile, Form::kBytes, Form::kBuffer, Form::kPool};

TEST_F(BitmapFactoryPartial, RegionsEqualTheWholeDecodeCutAtTheSampleSize) {
  const Bytes jpeg = jpeg_of(400, 300);
  struct Case {
    const char* name;
    // The rectangle is given in pixels of the full image, as the factory takes it.
    int sample, x, y, w, h;
    // The same rectangle after clamping and division by the sample size: 100, 50, 160, 120 at 2
    // becomes 50, 25, 80, 60. A width of 5000 is first limited to the image's 400 and then halved
    // to 200. The wanted size is also the size of the target.
    int want_x, want_y, want_w, want_h;
  } cases[] = {
      {"half size", 2, 100, 50, 160, 120, 50, 25, 80, 60},
      {"full size", 1, 16, 8, 40, 24, 16, 8, 40, 24},
      {"negative origin counts as 0", 2, -30, -1, 100, 60, 0, 0, 50, 30},
      {"negative size counts as the image", 4, 0, 0, -1, 40, 0, 0, 100, 10},
      {"width past the image", 2, 0, 100, 5000, 20, 0, 50, 200, 10},
      {"sample 0 counts as 1", 0, 8, 8, 16, 16, 8, 8, 16, 16},
  };
  for (const Case& c : cases) {
    int width = 0;
    // Sample 0 is turned into 1 here, so the reference picture does not depend on how the factory
    // treats 0.
    const Bytes whole = whole_at(jpeg, c.sample < 1 ? 1 : c.sample, &width);
    // Stops before cut would read from an empty picture with width 0.
    ASSERT_FALSE(whole.empty());
    const Bytes want = cut(whole, width, c.want_x, c.want_y, c.want_w, c.want_h);
    for (Form f : kForms) {
      SCOPED_TRACE(std::string(c.name) + " " + form_name(f));
      Opts v;
      v.sample = c.sample;
      // Made anew for each form, because the call writes its results into the object and would
      // hide what the next form leaves out.
      jobject opts = options(v);
      const Bytes got = partial(f, jpeg, opts, c.x, c.y, c.w, c.h, c.want_w, c.want_h);
      EXPECT_EQ(first_difference(got, want, 4, static_cast<size_t>(c.want_w)), "");
      EXPECT_EQ(get_int(opts, "mWidth"), 400);
      EXPECT_EQ(mime_of(opts), "image/jpeg");
      // Only the buffer form leaves outWidth and outHeight alone.
      EXPECT_EQ(get_int(opts, "outHeight"), f == Form::kBuffer ? 0 : 300);
    }
  }
}

TEST_F(BitmapFactoryPartial, RegionsThatVanishOrOutgrowTheTargetAreRefused) {
  const Bytes jpeg = jpeg_of(64, 48);
  {
    // Three pixels at 1/4 are none.
    LogcatCapture log;
    Opts v;
    // Integer division by 4 turns x 4, y 8, w 3, h 16 into 1, 2, 0, 4, the numbers in the log
    // line. The 1 x 4 target is not empty, so only the vanished width can be the reason.
    v.sample = 4;
    EXPECT_TRUE(partial(Form::kBytes, jpeg, options(v), 4, 8, 3, 16, 1, 4).empty());
    const auto lines = log.end();
    EXPECT_TRUE(logged(lines, "incorrect rect size - x : 1, y : 2, w : 0, h : 4")) << dump(lines);
  }
  // The byte array form is left out because it is handed no target.
  for (Form f : {Form::kFile, Form::kBuffer, Form::kPool}) {
    SCOPED_TRACE(form_name(f));
    // A target one pixel smaller than the 20 x 10 region is never written.
    EXPECT_TRUE(partial(f, jpeg, options(), 0, 0, 20, 10, 19, 10).empty());
    EXPECT_EQ(bitmap_problems(), "");
  }
  // A rectangle that runs past the right or bottom edge stays inside its
  // target, whatever the decoder makes of the part outside the image.
  for (Form f : kForms) {
    SCOPED_TRACE(std::string("past the edge ") + form_name(f));
    // The image is 64 x 48, and the region reaches x = 80 and y = 60, so it leaves on both sides.
    const Bytes got = partial(f, jpeg, options(), 50, 40, 30, 20, 30, 20);
    // Either answer is accepted, a refusal or a full target of 2400 bytes. For the buffer form the
    // guard check inside partial watches for writes beyond it.
    EXPECT_TRUE(got.empty() || got.size() == 30u * 20 * 4);
    EXPECT_EQ(bitmap_problems(), "");
  }
  // The file form makes the bitmap it was asked for: larger is fine.
  const Bytes got = partial(Form::kFile, jpeg, options(), 0, 0, 20, 10, 20, 11);
  // The result has the bitmap's 20 x 11 pixels, 880 bytes, and not the 800 of the region.
  EXPECT_EQ(got.size(), 20u * 11 * 4);
}

TEST_F(BitmapFactoryPartial, OtherTypesAreNotDecodedButReportedInBoundsMode) {
  const Bytes png = zv::test::make_png(30, 20, false);
  for (Form f : kForms) {
    SCOPED_TRACE(form_name(f));
    LogcatCapture log;
    EXPECT_TRUE(partial(f, png, options(), 0, 0, 10, 10, 10, 10).empty());
    EXPECT_TRUE(logged(log.end(), "not supported file type"));
    Opts v;
    v.bounds = true;
    jobject opts = options(v);
    // Still empty, since bounds mode delivers no pixels; the answer is in the option fields.
    EXPECT_TRUE(partial(f, png, opts, 0, 0, 10, 10, 10, 10).empty());
    // This holds for the buffer form too, although it leaves these fields alone when it decodes a
    // JPEG region.
    EXPECT_EQ(get_int(opts, "outWidth"), 30);
    EXPECT_EQ(get_int(opts, "outHeight"), 20);
    EXPECT_EQ(mime_of(opts), "image/png");
  }
}

TEST_F(BitmapFactoryPartial, ImageInfoNamesEveryTypeAndRefusesTheRest) {
  zv::test::GifSpec gif;
  gif.width = 21;
  gif.height = 13;
  struct Image {
    const char* name;
    Bytes bytes;
    int width, height;
    // Null marks an input that no type matches and selects the refusal checks in the loop.
    const char* mime;
  } images[] = {
      {"jpeg", jpeg_of(40, 24), 40, 24, "image/jpeg"},
      {"png", zv::test::make_png(19, 11, false), 19, 11, "image/png"},
      {"gif", zv::test::make_gif(gif), 21, 13, "image/gif"},
      {"bmp", zv::test::make_bmp(9, 7, 40, false), 9, 7, "image/bmp"},
      {"wbmp", zv::test::make_wbmp(17, 5), 17, 5, "image/wbmp"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, 0, 0, nullptr},
  };
  TempDir dir;
  for (const Image& img : images) {
    SCOPED_TRACE(img.name);
    // The files carry no extension, so the type has to come from their content.
    const std::string path = dir.write(img.name, img.bytes);
    for (bool from_file : {false, true}) {
      jobject opts = options();
      LogcatCapture log;
      const jint r =
          from_file ? call_int("nativeGetImageInfoFromFile", kInfoFileSig, jstr(path), opts)
                    : call_int("nativeGetImageInfoFromBuffer", kInfoBytesSig, byte_array(img.bytes),
                               0, static_cast<jint>(img.bytes.size()), opts);
      const auto lines = log.end();
      if (img.mime == nullptr) {
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(logged(lines, from_file ? "File : " + path + " isn't a jpeg file"
                                            : "Buffered input isn't a jpeg file"))
            << dump(lines);
        continue;
      }
      EXPECT_EQ(r, 1);
      // One field of each pair is read: this method fills the m fields and the out fields, unlike
      // the older JPEG-only one.
      EXPECT_EQ(get_int(opts, "mWidth"), img.width);
      EXPECT_EQ(get_int(opts, "outHeight"), img.height);
      EXPECT_EQ(mime_of(opts), img.mime);
    }
  }
  // Null inputs answer 0 without a message.
  LogcatCapture log;
  EXPECT_EQ(call_int("nativeGetImageInfoFromFile", kInfoFileSig, nullptr, options()), 0);
  // The bytes are a real JPEG, so the null option object alone decides the answer.
  EXPECT_EQ(call_int("nativeGetImageInfoFromBuffer", kInfoBytesSig, byte_array(images[0].bytes), 0,
                     4, nullptr),
            0);
  // The capture spans both calls, so a message from either one fails this.
  EXPECT_TRUE(log.end().empty());
}

TEST_F(BitmapFactoryPartial, HandlesAreMadeOverImagesAndTakenBackOtherwise) {
  TempDir dir;
  const Bytes jpeg = jpeg_of(40, 24);
  const Bytes png = zv::test::make_png(19, 11, false);
  const Bytes text = {'n', 'o', 'p', 'e', '!', '!', '!', '!'};
  struct Case {
    const char* name;
    // Points at the local arrays above, which must outlive the table.
    const Bytes* bytes;
    int width, height;
    const char* mime;
  } cases[] = {
      {"jpeg", &jpeg, 40, 24, "image/jpeg"},
      {"png", &png, 19, 11, "image/png"},
      {"text", &text, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write(c.name, *c.bytes);
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.name) + (form == 0   ? " buffer"
                                          : form == 1 ? " file read whole"
                                                      : " file by path"));
      jobject opts = options();
      // A leftover value that tells three outcomes apart: a failed call must reset it to 0, and a
      // successful one must replace it with something that is neither 0 nor 77.
      set_long(opts, "mDecodeHandle", 77);
      // Form 0 takes the buffer, form 1 passes 1 to have the file read whole, and form 2 passes 0
      // to work from the path.
      const jint r =
          form == 0 ? call_int("nativeCreateDecBufferInfo", kInfoBytesSig, byte_array(*c.bytes), 0,
                               static_cast<jint>(c.bytes->size()), opts)
                    : call_int("nativeCreateDecFileInfo", kHandleFileSig, jstr(path), opts,
                               form == 1 ? 1 : 0);
      if (c.mime == nullptr) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(get_long(opts, "mDecodeHandle"), 0);
        continue;
      }
      EXPECT_EQ(r, 1);
      EXPECT_NE(get_long(opts, "mDecodeHandle"), 0);
      EXPECT_NE(get_long(opts, "mDecodeHandle"), 77);
      EXPECT_EQ(get_int(opts, "mWidth"), c.width);
      EXPECT_EQ(get_int(opts, "mHeight"), c.height);
      // Making a handle fills only the m fields; the out fields stay as they were.
      EXPECT_EQ(get_int(opts, "outWidth"), 0);
      EXPECT_EQ(mime_of(opts), c.mime);
    }
  }
}

TEST_F(BitmapFactoryPartial, ExifRecordsComeFromThePathOrALiveHandle) {
  TempDir dir;
  const Bytes plain = jpeg_of(32, 16);
  // Both JPEG files hold the same picture, so the added segment is the only thing that can make
  // one succeed and the other fail.
  const std::string with_exif =
      dir.write("exif.jpg", with_segment(plain, zv::test::exif_orientation_segment(6)));
  const std::string without = dir.write("plain.jpg", plain);
  const std::string png = dir.write("p.png", zv::test::make_png(8, 8, false));

  jobject opts = options();
  EXPECT_EQ(call_int("nativeGetExifData", kExifSig, jstr(with_exif), static_cast<jlong>(0), opts),
            1);
  // Kept so that the records made from the handle below can be shown to be new ones and not this
  // one returned again.
  const jlong first = get_long(opts, "mExifHandle");
  EXPECT_NE(first, 0);
  EXPECT_EQ(mime_of(opts), "image/jpeg");

  // From a handle: the handle stays usable afterwards.
  jobject handle_opts = options();
  // Stops on failure, because the loop below would otherwise pass on a value that is no handle.
  ASSERT_EQ(call_int("nativeCreateDecFileInfo", kHandleFileSig, jstr(with_exif), handle_opts, 1),
            1);
  const jlong handle = get_long(handle_opts, "mDecodeHandle");
  // The second round fails if the first one used up or released the handle.
  for (int i = 0; i < 2; ++i) {
    jobject o = options();
    EXPECT_EQ(call_int("nativeGetExifData", kExifSig, jstr(with_exif), handle, o), 1);
    EXPECT_NE(get_long(o, "mExifHandle"), 0);
    EXPECT_NE(get_long(o, "mExifHandle"), first);
  }

  struct Bad {
    const char* name;
    std::string path;
    jlong handle;
    // Null stands for the message that contains the path, which is put together in the loop.
    const char* message;
  } bad[] = {
      {"no Exif segment", without, 0, "Exif Parsing Error"},
      {"not a JPEG", png, 0, nullptr},
      {"a value that is no handle", with_exif, 4096, "CreateDecInfo Error"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // Fresh options for each case, so a non-zero mExifHandle could only come from the refused
    // call. In the last case the path itself is good, which shows that a bad handle is refused and
    // the file is not read in its place.
    jobject o = options();
    LogcatCapture log;
    EXPECT_EQ(call_int("nativeGetExifData", kExifSig, jstr(b.path), b.handle, o), 0);
    EXPECT_EQ(get_long(o, "mExifHandle"), 0);
    const auto lines = log.end();
    const std::string message =
        b.message != nullptr ? b.message : "File : " + b.path + " isn't a jpeg file";
    EXPECT_TRUE(logged(lines, message)) << dump(lines);
  }
}

}  // namespace
}  // namespace zv::jnitest
