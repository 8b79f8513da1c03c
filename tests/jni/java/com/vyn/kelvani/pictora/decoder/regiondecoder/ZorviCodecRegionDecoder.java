package com.vyn.kelvani.pictora.decoder.regiondecoder;

import android.graphics.Bitmap;
import android.graphics.BitmapFactory;
import android.graphics.Rect;

/** The photo viewer's region decoder: the native methods and their handles. */
public final class ZorviCodecRegionDecoder {
  private ZorviCodecRegionDecoder() {}

  public static native long nativeNewInstance(String path, BitmapFactory.Options options);

  public static native long nativeNewInstanceByteArray(byte[] data, int offset, int length,
                                                       BitmapFactory.Options options);

  public static native Bitmap nativeDecodeRegion(long handle, Rect rect,
                                                 BitmapFactory.Options options);

  public static native int nativeGetWidth(long handle);

  public static native int nativeGetHeight(long handle);

  public static native int nativeRecycle(long handle);

  public static native int nativeRegionCancel(long handle);

  public static native int nativeGetCropOriginX(long handle);

  public static native int nativeGetCropOriginY(long handle);

  public static native int nativeGetCropSizeWidth(long handle);

  public static native int nativeGetCropSizeHeight(long handle);

  public static native String nativeGetMake(long handle);

  /** Decodes `rect` `count` times or until a decode gives null: the decodes done. */
  public static int decodeUntilNull(long handle, Rect rect, BitmapFactory.Options options,
                                    int count) {
    for (int i = 0; i < count; ++i) {
      if (nativeDecodeRegion(handle, rect, options) == null) return i;
    }
    return count;
  }

  /** Cancels from a new Java thread once it runs; the thread is returned started. */
  public static Thread cancelFromThread(final long handle, final long delayMillis) {
    Thread t = new Thread(() -> {
      try {
        Thread.sleep(delayMillis);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      nativeRegionCancel(handle);
    });
    t.start();
    return t;
  }
}
