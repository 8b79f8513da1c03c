// The option-field contract of the bitmap factory: each method looks its
// fields up in its own order, fails with the named message where a field it
// needs is missing, and goes on where it does not examine the lookup, never
// leaving an exception pending. Option classes that lack one field are
// compiled at test time into class loaders of their own, with a copy of the
// factory class whose natives are bound to the library here.
#include <map>
#include <string>

#include "tests/jni/library/bitmap_factory_jvm_helpers.h"
#include "zorvi/zorvi_bitmap_factory.h"

namespace zv::jnitest {
namespace {

using zv::test::jpeg_of;
using zv::test::TempDir;
using zv::test::with_segment;

using BitmapFactoryOptions = JniTest;

// Takes each table row through one path: build or reuse a factory copy whose option class lacks
// the row's field, make an option object from that same copy, fill it, call the native by name and
// signature, and compare the outcome and the log with the row. The enumerators of Call double as
// indexes into the native table, so the two lists must change together. A second test sends the
// complete option class through the same dispatcher, which shows that a failure in the first comes
// from the missing field and not from the arguments.
#define ZV_FN(name) reinterpret_cast<void*>(&Java_com_zorvisoft_images_ZorviBitmapFactory_##name)
// The one token gives both the Java method name and the C++ function, so the two cannot drift
// apart. The casts are there because JNINativeMethod may declare its strings as plain char
// pointers.
#define ZV_METHOD(name, sig) \
  { const_cast<char*>(#name), const_cast<char*>(sig), ZV_FN(name) }

// Position matters: an entry inserted here without its enumerator at the same place in Call would
// make later cases run the wrong method.
const JNINativeMethod kNatives[] = {
    ZV_METHOD(nativeDecodeByteArray, "([BII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativeDecodeByteArray2, "([BII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativeDecodeByteArrayToBuffer, "([BLjava/nio/ByteBuffer;II" ZV_OPTIONS_SIG ")I"),
    ZV_METHOD(nativeDecodeFile, "(Ljava/lang/String;" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativeDecodeFile2, "(Ljava/lang/String;" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativeDecodeFileToBuffer,
              "(Ljava/lang/String;Ljava/nio/ByteBuffer;" ZV_OPTIONS_SIG ")I"),
    ZV_METHOD(nativePartialDecodeFile, "(Ljava/lang/String;IIII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativePartialDecodeByteArray, "([BIIIIII" ZV_OPTIONS_SIG ")" ZV_BITMAP_SIG),
    ZV_METHOD(nativeGetImageInfoFromFile, "(Ljava/lang/String;" ZV_OPTIONS_SIG ")I"),
    ZV_METHOD(nativeCreateDecFileInfo, "(Ljava/lang/String;" ZV_OPTIONS_SIG "I)I"),
    ZV_METHOD(nativeGetExifData, "(Ljava/lang/String;J" ZV_OPTIONS_SIG ")I"),
};

// The copy of the factory whose option class lacks `missing`, natives bound;
// made once per field (a global reference kept for the program's life).
jclass factory_without(const std::string& missing) {
  // Keyed by field name, since many rows share a field: the rows without mHeight all use one copy.
  // There is no lock, so calls must come from one thread.
  static std::map<std::string, jclass> made;
  if (auto it = made.find(missing); it != made.end()) return it->second;
  JNIEnv* e = env();
  jclass variants = find_class("zorvi/factory/OptionVariants");
  auto local = static_cast<jclass>(e->CallStaticObjectMethod(
      variants,
      e->GetStaticMethodID(variants, "factoryWithout", "(Ljava/lang/String;)Ljava/lang/Class;"),
      jstr(missing)));
  // A failed copy is not stored, so a later request for the same field tries again. The null
  // return stops the calling test at its assertion.
  if (e->ExceptionCheck() || local == nullptr) {
    ADD_FAILURE() << "no option copy without " << missing << ": " << take_exception();
    return nullptr;
  }
  // Registration applies to this one class object. Each copy sits in a loader of its own, where
  // the JVM would not find the library's functions by their exported names, so every new copy has
  // to be registered.
  EXPECT_EQ(e->RegisterNatives(local, kNatives, sizeof kNatives / sizeof kNatives[0]), JNI_OK);
  // A local reference ends with its native frame, while the map keeps the class for later calls.
  auto global = static_cast<jclass>(e->NewGlobalRef(local));
  made[missing] = global;
  return global;
}

// The value is the index of the native in kNatives. kExif must stay last, because the
// complete-class test loops up to it.
enum class Call {
  kBytes,
  kBytes2,
  kBytesToBuffer,
  kFile,
  kFile2,
  kFileToBuffer,
  kPartialFile,
  kPartialBytes,
  kInfoFile,
  kHandleFile,
  kExif
};

struct Case {
  Call call;
  // Also the argument to factory_without, so it must be a field name that the Java side can leave
  // out.
  const char* missing;
  const char* message;  // null: the call succeeds
};

// Every lookup order's named and unexamined fields.
const Case kCases[] = {
    {Call::kFile, "inPreferredConfig", "illegal option field inPreferredConfig"},
    {Call::kFile, "inQualityOverSpeed", "illegal option field inQualityOverSpeed"},
    {Call::kFile, "inDecodeFromOption", "illegal option field inDecodeFromOption"},
    {Call::kFile, "mWidth", "illegal option field mWidth"},
    {Call::kFile, "mHeight", nullptr},
    {Call::kFile, "outWidth", "illegal option field outWidth"},
    {Call::kFile, "outHeight", "illegal option field outHeight"},
    {Call::kFile, "outMimeType", "illegal option field outMimeType"},
    {Call::kFile, "inPremultiplied", "illegal option field_premultiplied"},
    {Call::kFile, "inSampleSize", nullptr},
    {Call::kFile, "inJustDecodeBounds", "illegal option field inJustDecodeBounds"},
    {Call::kFile, "orientation", nullptr},
    {Call::kBytes, "outHeight", "illegal option field outHeight"},
    {Call::kBytes, "mHeight", nullptr},
    {Call::kFile2, "orientation", "illegal option field orientation"},
    {Call::kBytes2, "inPremultiplied", "illegal option field_premultiplied"},
    {Call::kBytes2, "inSampleSize", nullptr},
    {Call::kFileToBuffer, "inPremultiplied", nullptr},
    {Call::kFileToBuffer, "orientation", "illegal option field orientation"},
    {Call::kBytesToBuffer, "inJustDecodeBounds", "illegal option field inJustDecodeBounds"},
    {Call::kBytesToBuffer, "mHeight", nullptr},
    {Call::kPartialFile, "inJustDecodeBounds", "illegal option field inJustDecodeBounds"},
    {Call::kPartialFile, "inSampleSize", nullptr},
    {Call::kPartialBytes, "inJustDecodeBounds", "illegal option field inJustDecodeBounds"},
    {Call::kPartialBytes, "inPremultiplied", "illegal option field_premultiplied"},
    {Call::kInfoFile, "mWidth", "Illegal option field mWidth"},
    {Call::kInfoFile, "mHeight", nullptr},
    {Call::kInfoFile, "outMimeType", "illegal option field outMimeType"},
    {Call::kInfoFile, "inPreferredConfig", nullptr},
    {Call::kHandleFile, "inPreferredConfig", "Illegal option field inPreferredConfig"},
    {Call::kHandleFile, "mDecodeHandle", "Illegal option field mDecodeHandle"},
    {Call::kHandleFile, "mHeight", "Illegal option field mHeight"},
    {Call::kHandleFile, "outMimeType", "illegal option field outMimeType"},
    {Call::kHandleFile, "outWidth", nullptr},
    {Call::kExif, "outMimeType", "illegal option field outMimeType"},
    {Call::kExif, "mWidth", nullptr},
};

// The natives are listed in the order of Call.
const char* call_name(Call c) { return kNatives[static_cast<int>(c)].name; }

// Runs the call on the copy's statics; true when it reports success.
bool run(jclass f, Call c, jobject opts, const Bytes& jpeg, const std::string& path) {
  JNIEnv* e = env();
  const JNINativeMethod& m = kNatives[static_cast<int>(c)];
  // Looked up on the class passed in, so the same code serves the complete factory and every copy.
  jmethodID id = e->GetStaticMethodID(f, m.name, m.signature);
  const auto n = static_cast<jint>(jpeg.size());
  // 64 x 32 pixels of 4 bytes are 8192 bytes, enough for the whole test JPEG. Only the two buffer
  // calls use it.
  DirectBuffer buffer(jpeg.empty() ? 0 : 64 * 32 * 4);
  bool ok = false;
  // Success differs by return type: a bitmap call must give an object, a buffer call anything but
  // 0, and the info, handle and Exif calls exactly 1.
  switch (c) {
    case Call::kBytes:
    case Call::kBytes2:
      ok = e->CallStaticObjectMethod(f, id, byte_array(jpeg), 0, n, opts) != nullptr;
      break;
    case Call::kBytesToBuffer:
      ok = e->CallStaticIntMethod(f, id, byte_array(jpeg), buffer.get(), 0, n, opts) != 0;
      break;
    case Call::kFile:
    case Call::kFile2: ok = e->CallStaticObjectMethod(f, id, jstr(path), opts) != nullptr; break;
    case Call::kFileToBuffer:
      ok = e->CallStaticIntMethod(f, id, jstr(path), buffer.get(), opts) != 0;
      break;
    case Call::kPartialFile:
      // The 16 x 8 region agrees with the mWidth and mHeight that the tests set for this call.
      ok = e->CallStaticObjectMethod(f, id, jstr(path), 0, 0, 16, 8, opts) != nullptr;
      break;
    case Call::kPartialBytes:
      ok = e->CallStaticObjectMethod(f, id, byte_array(jpeg), 0, n, 0, 0, 16, 8, opts) != nullptr;
      break;
    case Call::kInfoFile: ok = e->CallStaticIntMethod(f, id, jstr(path), opts) == 1; break;
    case Call::kHandleFile: ok = e->CallStaticIntMethod(f, id, jstr(path), opts, 1) == 1; break;
    case Call::kExif:
      // The cast is needed because variadic arguments are not converted to the Java signature: J
      // reads 64 bits, and a plain 0 would pass an int.
      ok = e->CallStaticIntMethod(f, id, jstr(path), static_cast<jlong>(0), opts) == 1;
      break;
  }
  // This only asks and does not clear, so an exception left by the native is still there for the
  // caller's take_exception.
  e->ExceptionCheck();
  return ok;
}

TEST_F(BitmapFactoryOptions, MissingFieldsFailWithTheirMessageOrAreSkipped) {
  TempDir dir;
  // The Exif segment is there for the kExif rows: a JPEG without one fails to parse, and the row
  // without mWidth has to succeed.
  const Bytes jpeg = with_segment(jpeg_of(64, 32), zv::test::exif_orientation_segment(1));
  const std::string path = dir.write("o.jpg", jpeg);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(call_name(c.call)) + " without " + c.missing);
    jclass f = factory_without(c.missing);
    ASSERT_NE(f, nullptr);
    JNIEnv* e = env();
    // The object must come from the copy itself. An option class of the same name from another
    // loader is a different class to the JVM and would not match the method's signature.
    jobject opts =
        e->CallStaticObjectMethod(f, e->GetStaticMethodID(f, "newOptions", "()" ZV_OPTIONS_SIG));
    ASSERT_EQ(take_exception(), "");
    Opts v;
    // Only the partial file decode gets a size here, 16 x 8 to match its region; the other calls
    // start from 0.
    v.width = c.call == Call::kPartialFile ? 16 : 0;
    v.height = c.call == Call::kPartialFile ? 8 : 0;
    v.orientation = 0x1000;
    fill_options(opts, v);
    // Opened after the options are filled, so the captured lines belong to the call and not to the
    // setup.
    LogcatCapture log;
    const bool ok = run(f, c.call, opts, jpeg, path);
    const auto lines = log.end();
    // Checked for both outcomes: a refused call must log its message and still leave nothing
    // pending.
    EXPECT_EQ(take_exception(), "");
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << dump(lines);
      for (const LogLine& l : lines) {
        // The missing first letter makes the search match both spellings in the table, "Illegal"
        // and "illegal".
        EXPECT_EQ(l.text.find("llegal option"), std::string::npos) << l.text;
      }
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(logged(lines, c.message)) << dump(lines);
    }
  }
}

TEST_F(BitmapFactoryOptions, TheRealOptionClassPassesEveryLookup) {
  // The stand-in class declares every field with the signature the
  // library looks up: one call of each lookup order succeeds.
  TempDir dir;
  const Bytes jpeg = with_segment(jpeg_of(64, 32), zv::test::exif_orientation_segment(1));
  const std::string path = dir.write("o.jpg", jpeg);
  jclass f = factory();
  // Walks the enumerators by number, so a new call is covered as soon as it stands before kExif
  // and has its entry in kNatives.
  for (int c = 0; c <= static_cast<int>(Call::kExif); ++c) {
    SCOPED_TRACE(kNatives[c].name);
    Opts v;
    v.width = c == static_cast<int>(Call::kPartialFile) ? 16 : 0;
    v.height = c == static_cast<int>(Call::kPartialFile) ? 8 : 0;
    LogcatCapture log;
    EXPECT_TRUE(run(f, static_cast<Call>(c), options(v), jpeg, path)) << dump(log.end());
  }
}

}  // namespace
}  // namespace zv::jnitest
