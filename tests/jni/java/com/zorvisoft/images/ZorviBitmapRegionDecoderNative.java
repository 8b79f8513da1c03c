package com.zorvisoft.images;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/** The native methods of the legacy JPEG region decoder. */
public final class ZorviBitmapRegionDecoderNative {
  private ZorviBitmapRegionDecoderNative() {}

  public static native ZorviBitmapRegionDecoderInternal nativeNewInstance(
      String path, int ignored, ZvBitmapFactory.Options options);
  public static native ZorviBitmapRegionDecoderInternal nativeNewInstanceBuffer(
      byte[] data, int offset, int length, int ignored, ZvBitmapFactory.Options options);
  public static native ZorviBitmapRegionDecoderInternal nativeNewInstanceWithOpt(
      long ignored, long handle);
  public static native int nativeDoDecodeRegion(
      Bitmap bitmap, long handle, int x, int y, int width, int height, int format, int sample);
  public static native int nativeDoDecodeRegionEx(
      Bitmap bitmap, long handle, int x, int y, int width, int height, int format, int sample);
  public static native Bitmap nativeDoDecodeRegion2(
      long handle, int x, int y, int width, int height, int format, int sample);
  public static native Bitmap nativeDoDecodeRegionEx2(
      long handle, int x, int y, int width, int height, int format, int sample);
  public static native int nativeDoDecodeRegionExToNativeBuffer(long[] out, long handle, int x,
      int y, int width, int height, int format, int sample);
  public static native int nativeDoDecodeRegionToNativeBuffer(long[] out, long handle, int x,
      int y, int width, int height, int yuv, int sample);
  public static native int nativeDoDecodeRegionToBuffer(ByteBuffer buffer, long handle, int x,
      int y, int width, int height, int format, int sample);
  public static native int nativeGetWidth(long handle);
  public static native int nativeGetHeight(long handle);
  public static native int nativeClean(long handle);
  public static native Bitmap nativeCreateBitmap(
      long handle, int pngFlag, int width, int height, int config);
  public static native int nativeGetPNGWidth();
  public static native int nativeGetPNGHeight();
  public static native int nativePNGClean();
  public static native Bitmap nativeDoDecodeRegionPNG();
  public static native int nativeDoDecodeRegionPNGEx(Bitmap bitmap, int a, int b);
}
