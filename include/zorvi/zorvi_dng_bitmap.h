/* JNI methods of com.zorvisoft.images.ZorviDngBitmap: DNG parse, decode,
 * region decode, preview, cancel and release of a kept region decoder,
 * metadata and Exif values copied into Java objects, and the PSNR of two
 * bitmaps. Bound by name; declared where <jni.h> is available.
 *
 * The info, metadata and Exif objects are looked up by field name on their
 * own classes (DngInfo: bRegionDecoder Z, handle J, width, height, ... I;
 * see the Java class). Black levels travel in a double[256] ([8][8][4],
 * the last index fastest) and white levels in a double[4]. With an info
 * object, shorter or null level arrays fail with -10000, as does a length
 * past the end of the byte array, before anything is read or written.
 *
 * While a decode runs, the info object's handle field holds a token of that
 * decode, which cancelDecodingDNGImageBufferJNI stops from any thread; the
 * field gets its earlier value back (the kept decoder of a region parse)
 * when the decode returns. The target bitmap must be RGBA_8888 with packed
 * rows, exactly `width` pixels wide and at least `height` rows high, else
 * the decode returns -1 without writing. */
#ifndef ZORVI_ZORVI_DNG_BITMAP_H_
#define ZORVI_ZORVI_DNG_BITMAP_H_

#include "zorvi/zv_jni.h"

#include "zorvi/zv_export.h"

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)

ZV_EXTERN_C_BEGIN

ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGImageBufferJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jint length, jdoubleArray black,
    jdoubleArray white, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGImageJNI(
    JNIEnv* env, jclass unused, jstring path, jdoubleArray black, jdoubleArray white,
    jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGImageBufferJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jobject bitmap, jint length,
    jdoubleArray black, jdoubleArray white, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGImageJNI(
    JNIEnv* env, jclass unused, jstring path, jobject bitmap, jdoubleArray black,
    jdoubleArray white, jobject info);
/* 0, or -1 without an info object or with a zero handle. */
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_cancelDecodingDNGImageBufferJNI(
    JNIEnv* env, jclass unused, jobject info);
/* Releases the kept decoder named by the handle field and clears the field;
 * during a decode the release waits for that decode's end. Returns 0. */
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_finalizeRegionDecoderHandle(
    JNIEnv* env, jclass unused, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGPreviewImageBufferJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jint length, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseDNGPreviewFileJNI(
    JNIEnv* env, jclass unused, jstring path, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGPreviewImageBufferJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jobject bitmap, jint length, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_DecodeDNGPreviewFileJNI(
    JNIEnv* env, jclass unused, jstring path, jobject bitmap, jobject info);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseMetadataJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jint length, jobject metadata, jobject exif,
    jobject exif2);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseExifInfoJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jint length, jobject exif);
ZV_API jint Java_com_zorvisoft_images_ZorviDngBitmap_parseXMPBufferJNI(
    JNIEnv* env, jclass unused, jbyteArray data, jint length, jlongArray xmpOffset,
    jintArray xmpLength, jobject exif);
/* PSNR in dB of the RGB bytes of the first width x height pixels of two
 * RGBA_8888 bitmaps: 100 when equal, 0 when a bitmap cannot be locked, is
 * of another format or holds fewer pixels, or the size is empty. */
ZV_API jfloat Java_com_zorvisoft_images_ZorviDngBitmap_Psnr(
    JNIEnv* env, jclass unused, jobject a, jobject b, jint width, jint height);

ZV_EXTERN_C_END

#endif

#endif /* ZORVI_ZORVI_DNG_BITMAP_H_ */
