/* Native side of the photo viewer's region decoder,
 * com.vyn.kelvani.pictora.decoder.regiondecoder.ZorviCodecRegionDecoder
 * (static native methods). A handle is the address of a RegionInstance
 * (zorvi/zv_region.h) in a Java long; images with an ICC profile on
 * Android 9 (API level 28) and later are served by the platform's
 * android.graphics.BitmapRegionDecoder behind the same kind of handle.
 * Handles are checked against the live instances: one kept past
 * nativeRecycle is refused. Messages go to the Android log under
 * "ZvBitmapRegionDecoderJNI". Declared where <jni.h> is available. */
#ifndef ZORVI_ZORVI_CODEC_REGION_DECODER_H_
#define ZORVI_ZORVI_CODEC_REGION_DECODER_H_

#include "zorvi/zv_jni.h"

#include "zorvi/zv_export.h"

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)

ZV_EXTERN_C_BEGIN

/* A handle over the file at `path`, 0 on failure; `options`
 * (BitmapFactory$Options, may be null) receive outWidth and outHeight (0
 * for a platform-backed handle or when none was made). */
ZV_API jlong JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeNewInstance(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
/* The same over `length` bytes at `offset` of `data`, copied: the array may
 * change afterwards. A range outside the array gives 0. */
ZV_API jlong JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeNewInstanceByteArray(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
/* The rectangle at the options' inSampleSize (1, 2, 4 or 8 and above) in
 * their inPreferredConfig (ARGB_8888 or RGB_565), into inBitmap when it
 * fits, else into a new bitmap; null on failure. */
ZV_API jobject JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeDecodeRegion(
    JNIEnv* env, jclass clazz, jlong handle, jobject rect, jobject options);
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetWidth(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetHeight(
    JNIEnv* env, jclass clazz, jlong handle);
/* Releases the handle: 1 when it was freed, 0 for a DNG handle (freed too)
 * and for handles that are not live. */
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeRecycle(
    JNIEnv* env, jclass clazz, jlong handle);
/* Cancels a rectangle decoding on another thread (JPEG and DNG): 1, else 0. */
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeRegionCancel(
    JNIEnv* env, jclass clazz, jlong handle);
/* The DNG default crop of a DNG handle; 0 for other handles. */
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetCropOriginX(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetCropOriginY(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetCropSizeWidth(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetCropSizeHeight(
    JNIEnv* env, jclass clazz, jlong handle);
/* The camera make of a DNG handle (bytes that are not UTF-8 become
 * U+FFFD), or null. */
ZV_API jstring JNICALL Java_com_vyn_kelvani_pictora_decoder_regiondecoder_ZorviCodecRegionDecoder_nativeGetMake(
    JNIEnv* env, jclass clazz, jlong handle);

ZV_EXTERN_C_END

#endif

#endif /* ZORVI_ZORVI_CODEC_REGION_DECODER_H_ */
