/* Android support shared by the JNI bindings: the platform version from the
 * system properties, making, reshaping and recycling android.graphics.Bitmap
 * objects through Java calls, and measuring a file. Messages go to the
 * Android log under "ZvBitmapDecoder" at error priority.
 *
 * Bitmap configurations are the platform's native numbers of Bitmap$Config
 * values: 3 (RGB_565) and 5 (ARGB_8888); every other value is refused.
 * The functions that take a JNI environment are declared where <jni.h> is
 * available. */
#ifndef ZORVI_ZORVI_ANDROID_H_
#define ZORVI_ZORVI_ANDROID_H_

#include <stdint.h>
#include "zorvi/zv_jni.h"

#include "zorvi/zorvikivo.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* "ro.build.version.sdk" as a number; 0 when unset or not numeric. */
ZV_API int android_sdk_version(void);
/* Leading number of "ro.build.version.release"; 0 when unset. */
ZV_API int android_version(void);

#if defined(ZORVI_HAVE_JNI_H) || defined(JNI_VERSION_1_1)
/* A new local reference to a mutable width x height bitmap of `config`,
 * carrying `color_space` (with alpha) when it is not null; null for another
 * configuration, when a class or method is missing (nothing left pending),
 * or when Java returns null (its exception is left pending for the caller). */
ZV_API jobject createBitmap(JNIEnv* env, int width, int height, int config,
                            jobject color_space);
/* Reshapes the bitmap in place through Bitmap.reconfigure (its pixel bytes
 * stay); another configuration does nothing. A bitmap without the method
 * (also a null one) logs "error reconfigure!". An exception thrown by
 * reconfigure is left pending for the caller. */
ZV_API void reconfigure(JNIEnv* env, jobject bitmap, int width, int height, int config);
/* 1 after Bitmap.recycle was called; 0 when the method cannot be found or
 * the bitmap is null ("error recycling!"). */
ZV_API int recycleBitmap(JNIEnv* env, jobject bitmap);
#endif

/* Length of the file when it is above 0 and fits an int, else 0 (logged). */
ZV_API int getFileSize(const char* path);
/* Bytes per pixel of the record's output format: 2 for formats 0, 2, 18 and
 * 19, 4 for every other, 0 for a null record. */
ZV_API int getBytePerPixel(DecInfo* record);

/* Logs the build banner under "ZvBitmapFactory"; returns the log result. */
ZV_API int zorvi_zjpeg_get_version(void);
/* Build marker; does nothing. */
ZV_API void ZJPEG_Date_20190114(void);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVI_ANDROID_H_ */
