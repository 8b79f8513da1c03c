/* The photo viewer's decoder: JNI methods of the Java class
 * com.vyn.kelvani.pictora.decoder.ZorviCodecInterface.
 *
 * Files and byte arrays decode into android.graphics.Bitmap objects under
 * the platform's BitmapFactory$Options (preferred configuration ARGB_8888
 * or RGB_565, sample size, bounds only, premultiplication and inBitmap
 * reuse); outWidth and outHeight receive the image size. On API level 28
 * and later an image with an ICC profile goes to the platform decoder.
 * Input that no probe recognises decodes as DNG. Messages go to the Android
 * log under "ZvBitampFactory" at error priority. The JNI methods are
 * declared where <jni.h> is available. */
#ifndef ZORVI_ZORVI_CODEC_INTERFACE_H_
#define ZORVI_ZORVI_CODEC_INTERFACE_H_

#include "zorvi/zv_export.h"

#if defined(__has_include)
#if __has_include(<jni.h>)
#include <jni.h>
#define ZORVI_HAVE_JNI_H 1
#endif
#endif

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)

ZV_EXTERN_C_BEGIN

/* A Bitmap of the image, or null (bounds only, failures, refused options).
 * The ST forms decode JPEGs on the calling thread alone. Byte-array forms
 * read the `length` bytes at `offset`, which must lie inside the array. */
ZV_API jobject JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jobject JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeFileST(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArray(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodeByteArrayST(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);

/* The embedded preview of a DNG file as an ARGB_8888 bitmap, or null (also
 * for any file the image probe recognises). */
ZV_API jobject JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeDecodePreview(JNIEnv* env,
                                                                            jclass clazz,
                                                                            jstring path);

/* DNG metadata into a ZorviCodecMetadata object (make, image size, crop
 * origin and size): nonzero on success, when `out` is filled; 0 for a file
 * the image probe recognises and for bytes outside the array. */
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadata(
    JNIEnv* env, jclass clazz, jstring path, jobject out);
ZV_API jint JNICALL
Java_com_vyn_kelvani_pictora_decoder_ZorviCodecInterface_nativeParseMetadataBA(
    JNIEnv* env, jclass clazz, jbyteArray data, jint length, jobject out);

ZV_EXTERN_C_END

#endif

#endif /* ZORVI_ZORVI_CODEC_INTERFACE_H_ */
