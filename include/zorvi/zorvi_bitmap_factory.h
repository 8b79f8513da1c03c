/* JNI methods of the Java class com.zorvisoft.images.ZorviBitmapFactory, the
 * legacy bitmap factory: whole-image and partial JPEG decoding into Bitmaps
 * and direct buffers, image information, decoder and Exif handles, strip and
 * midpoint decoding from handles, and JPEG encoding. Every method takes an
 * option object of com/zorvisoft/images/ZvBitmapFactory$Options, whose fields
 * the library reads and writes by name. Messages go to the Android log under
 * "ZvBitmapDecoder" at error priority.
 *
 * Handles passed as a Java long hold a native address; 0 means none. The
 * methods that take a handle as a Java int work only where addresses fit 32
 * bits; elsewhere they refuse every handle. Declared where <jni.h> is
 * available. */
#ifndef ZORVI_ZORVI_BITMAP_FACTORY_H_
#define ZORVI_ZORVI_BITMAP_FACTORY_H_

#include "zorvi/zv_jni.h"

#include "zorvi/zv_export.h"

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)

ZV_EXTERN_C_BEGIN

/* Whole-image decoding. */
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArray(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArray2(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeByteArrayToBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jobject out, jint offset, jint length,
    jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFile2(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeFileToBuffer(
    JNIEnv* env, jclass clazz, jstring path, jobject out, jobject options);

/* Partial decoding, image information, decoder and Exif handles. */
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeFile(
    JNIEnv* env, jclass clazz, jstring path, jint x, jint y, jint width, jint height,
    jobject options);
ZV_API jobject JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArray(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jint x, jint y,
    jint width, jint height, jobject options);
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArrayToBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jobject out, jint offset, jint length, jint x,
    jint y, jint width, jint height, jobject options);
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_nativePartialDecodeByteArrayToBufferForBitmapPool(
    JNIEnv* env, jclass clazz, jbyteArray data, jobject target, jint offset, jint length, jint x,
    jint y, jint width, jint height, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetImageInfoFromBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetImageInfoFromFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecBufferInfo(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint size, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeCreateDecFileInfo(
    JNIEnv* env, jclass clazz, jstring path, jobject options, jint readWhole);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeGetExifData(
    JNIEnv* env, jclass clazz, jstring path, jlong decodeHandle, jobject options);

/* Decoder handles, strips and midpoints. */
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_RegionMapCancel(JNIEnv* env,
                                                                                 jclass clazz,
                                                                                 jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeCancel(JNIEnv* env,
                                                                              jclass clazz,
                                                                              jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeDecodeJPEG(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnail(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToNativeBuffer(
    JNIEnv* env, jclass clazz, jlong handle, jlongArray out, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFile(
    JNIEnv* env, jclass clazz, jint handle, jobject target, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGThumbnailToBuffer(
    JNIEnv* env, jclass clazz, jint handle, jobject target, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGFromFile(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint x, jint y, jint width,
    jint height, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PartialDecodeJPEGToBuffer(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint x, jint y, jint width,
    jint height, jint sample);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIter(
    JNIEnv* env, jclass clazz, jlong handle, jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_PrepareJPEGFromFileIterMidpoint(
    JNIEnv* env, jclass clazz, jlong handle, jbyteArray midpoints, jint offset, jint width,
    jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint width, jint height, jint flags,
    jint rows);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIterToBuffer(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint targetRows, jint width,
    jint height, jint flags, jint rows);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMF(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint width, jint height, jint flags);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBuffer(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint ignored, jint width, jint height,
    jint flags, jint rows);
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToBufferMidpoint(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jint band, jint ignored, jint width,
    jint height, jint flags, jint rows);
ZV_API jint JNICALL
Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGFromFileIter4HMFToNativeBufferArray(
    JNIEnv* env, jclass clazz, jlong handle, jint flags, jint width, jint height,
    jlongArray handles, jint tileWidth, jint rows, jint band);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_AbortJPEGFromFileIter(
    JNIEnv* env, jclass clazz, jlong handle);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DecodeJPEGGetMidpoint(
    JNIEnv* env, jclass clazz, jlong handle, jobject target, jbyteArray midpoints, jint count,
    jint width, jint height);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJPEGMidPoint(
    JNIEnv* env, jclass clazz, jlong handle, jint divisor, jint index);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidPointCount(
    JNIEnv* env, jclass clazz, jbyteArray midpoints, jint offset);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetMidpoint(JNIEnv* env,
                                                                             jclass clazz,
                                                                             jbyteArray midpoints);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_DestroyMidpointInfo(JNIEnv* env,
                                                                                     jclass clazz,
                                                                                     jlong address);
ZV_API jlong JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_createNativeBuffer(JNIEnv* env,
                                                                                     jclass clazz,
                                                                                     jint a, jint b,
                                                                                     jint c);

/* Older information and handle methods, raw-file offsets, comparison. */
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetImageInfoFromFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint size, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CreateDecodeInfoFromFile(
    JNIEnv* env, jclass clazz, jstring path, jobject options, jint readWhole);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetExifData(
    JNIEnv* env, jclass clazz, jstring path, jint decodeHandle, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWBuffer(
    JNIEnv* env, jclass clazz, jbyteArray data, jint offset, jint length, jintArray out);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_GetJpegOffsetFromKRWFile(
    JNIEnv* env, jclass clazz, jstring path, jintArray out);
ZV_API jdouble JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_CompareJPEG(
    JNIEnv* env, jclass clazz, jobject first, jobject second, jstring name, jint count,
    jint quality, jlong time1, jlong time2, jlong time3, jint write);

/* Encoding. */
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeByteArray(
    JNIEnv* env, jclass clazz, jobject source, jbyteArray out, jint ignored, jint quality,
    jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeByteArray(
    JNIEnv* env, jclass clazz, jobject source, jbyteArray out, jint ignored, jint newWidth,
    jint newHeight, jint method, jint quality, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFile(
    JNIEnv* env, jclass clazz, jobject source, jstring path, jint ignored1, jint ignored2,
    jint quality, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeResizeEncodeFile(
    JNIEnv* env, jclass clazz, jobject source, jstring path, jint sourceWidth, jint sourceHeight,
    jint newWidth, jint newHeight, jint method, jint quality, jobject options);
ZV_API jint JNICALL Java_com_zorvisoft_images_ZorviBitmapFactory_nativeEncodeFileFromByte(
    JNIEnv* env, jclass clazz, jbyteArray pixels, jstring path, jint width, jint height,
    jint quality, jobject options);

ZV_EXTERN_C_END

#endif

ZV_EXTERN_C_BEGIN

/* Sub-image copies over packed images (row strides of width x bytes per
 * pixel). copySubImageBuffer copies a width x height rectangle from
 * (srcX, srcY) of the source to (dstX, dstY) of the destination: 1, or -1
 * for a null pointer, a size or bytesPerPixel below 1, a negative position
 * or a rectangle past either image. */
ZV_API int copySubImageBuffer(const void* source, int srcW, int srcH, void* destination, int dstW,
                              int dstH, int bytesPerPixel, int srcX, int srcY, int width,
                              int height, int dstX, int dstY);
/* Packs [left, right) x [top, bottom) of the source row after row: 1 (also
 * for an empty rectangle), or 0 for a null pointer, bytesPerPixel below 1 or
 * a rectangle past the image. */
ZV_API int getSubImageBuffer(const void* source, void* destination, int srcW, int srcH,
                             int bytesPerPixel, int left, int right, int top, int bottom);
/* The same over a semi-planar 4:2:0 image (srcW x srcH luma, then chroma rows
 * of ((srcW + 1) / 2) x 2 bytes): the luma rows, then chroma rows top / 2 to
 * bottom / 2. left and right must be even (else 0). */
/* Time of day in seconds (microsecond resolution); 0 when it cannot be read. */
ZV_API double gettime(void);
ZV_API int getSubImageBufferForYUV420(const void* source, void* destination, int srcW, int srcH,
                                      int left, int right, int top, int bottom);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVI_BITMAP_FACTORY_H_ */
