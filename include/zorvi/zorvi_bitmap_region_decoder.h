/* The legacy JPEG region decoder: JNI methods of the Java class
 * com.zorvisoft.images.ZorviBitmapRegionDecoderNative, the bitmap factory's
 * recycleNativeBuffer, and the plain functions beside them.
 *
 * An instance is a decode-info record with its region map, held in the
 * mHandle field of a com/zorvisoft/images/ZorviBitmapRegionDecoderInternal
 * object; on API level 28 and later an image with an ICC profile is served
 * by the platform's BitmapRegionDecoder behind the same kind of object.
 * Rectangles are given in the image scaled by the sample size s
 * ((width / s) x (height / s), truncated). Every method refuses a handle
 * that is not a live instance. Native buffers handed to Java in a long[]
 * are freed with recycleNativeBuffer. Messages go to the Android log under
 * "ZvBitmapDecoder" at error priority. The JNI methods are declared where
 * <jni.h> is available. */
#ifndef ZORVI_ZORVI_BITMAP_REGION_DECODER_H_
#define ZORVI_ZORVI_BITMAP_REGION_DECODER_H_

#include <stdint.h>

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

#include "zorvi/zv_jni.h"

ZV_EXTERN_C_BEGIN

/* The rectangle (x, y, w, h) of the image scaled by 1 / s into `out`, w x h
 * pixels of the selector's layout (0 RGBA8888, 1 RGB565, 2 planar YUV 4:2:0,
 * 19 NV12), clipped to the scaled image: the part outside keeps what `out`
 * held (YUV: black). `handle` is the instance's record. The region decode's
 * result; -1 for a handle that is not a live instance. */
ZV_API int32_t DoDecodeRegionEx(void* out, int64_t handle, int32_t x, int32_t y, int32_t w,
                                int32_t h, int32_t selector, int32_t s);
/* No PNG region decoding here: always -1. */
ZV_API int32_t DoDecodeRegionPNGEx(void* out, int64_t handle, int32_t x, int32_t y, int32_t w,
                                   int32_t h, int32_t selector, int32_t s);
/* w x h pixels of four bytes (R, G, B, ignored) to planar YUV 4:2:0:
 * Y = 16 + ((66 R + 129 G + 25 B) >> 8); U and V from the top-left pixel of
 * each 2 x 2 block, U = ((-38 R - 74 G + 112 B) >> 8) + 128 and
 * V = ((112 R - 94 G - 18 B) >> 8) + 128, no rounding term. Layout: w x h
 * luma bytes, then U and V planes of ((w + 1) / 2) x ((h + 1) / 2) bytes
 * each. Returns w x h (0 for a null pointer or a side below 1). */
ZV_API int32_t argb88882Yuv420p(uint8_t* out, const uint8_t* in, int32_t w, int32_t h);
/* The colour-space reference a record keeps; null (with "Illegal handle")
 * for a null record. */
ZV_API void* getJPEGColorSpace(DecInfo* record);
/* PNG region handles keep no colour space: null ("Illegal handle" for a
 * null handle). */
ZV_API void* getPNGColorSpace(void* handle);

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)

ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstance(
    JNIEnv* env, jclass clazz, jstring path, jint ignored, jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jint ignored,
    jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
    JNIEnv* env, jclass clazz, jlong ignored, jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion(
    JNIEnv* env, jclass clazz, jobject bitmap, jlong handle, jint x, jint y, jint width,
    jint height, jint format, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx(
    JNIEnv* env, jclass clazz, jobject bitmap, jlong handle, jint x, jint y, jint width,
    jint height, jint format, jint sample);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegion2(
    JNIEnv* env, jclass clazz, jlong handle, jint x, jint y, jint width, jint height, jint format,
    jint sample);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionEx2(
    JNIEnv* env, jclass clazz, jlong handle, jint x, jint y, jint width, jint height, jint format,
    jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionExToNativeBuffer(
    JNIEnv* env, jclass clazz, jlongArray out, jlong handle, jint x, jint y, jint width,
    jint height, jint format, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToNativeBuffer(
    JNIEnv* env, jclass clazz, jlongArray out, jlong handle, jint x, jint y, jint width,
    jint height, jint yuv, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
    JNIEnv* env, jclass clazz, jobject buffer, jlong handle, jint x, jint y, jint width,
    jint height, jint format, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetWidth(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetHeight(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeClean(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeCreateBitmap(
    JNIEnv* env, jclass clazz, jlong handle, jint pngFlag, jint width, jint height, jint config);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGWidth(
    JNIEnv* env, jclass clazz);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeGetPNGHeight(
    JNIEnv* env, jclass clazz);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativePNGClean(
    JNIEnv* env, jclass clazz);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNG(
    JNIEnv* env, jclass clazz);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapRegionDecoderNative_nativeDoDecodeRegionPNGEx(
    JNIEnv* env, jclass clazz, jobject bitmap, jint a, jint b);

/* Frees a native buffer that a region decode (or the factory's native
 * buffer calls) handed to Java; 0 and unknown values do nothing. */
ZV_API void JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_recycleNativeBuffer(JNIEnv* env,
    jclass clazz, jlong handle);

#endif

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVI_BITMAP_REGION_DECODER_H_ */
