package com.zorvisoft.images;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/** The native methods of the legacy bitmap factory. */
public final class ZorviBitmapFactory {
  private ZorviBitmapFactory() {}

  // Whole-image decoding.
  public static native Bitmap nativeDecodeByteArray(
      byte[] data, int offset, int length, ZvBitmapFactory.Options options);
  public static native Bitmap nativeDecodeByteArray2(
      byte[] data, int offset, int length, ZvBitmapFactory.Options options);
  public static native int nativeDecodeByteArrayToBuffer(
      byte[] data, ByteBuffer out, int offset, int length, ZvBitmapFactory.Options options);
  public static native Bitmap nativeDecodeFile(String path, ZvBitmapFactory.Options options);
  public static native Bitmap nativeDecodeFile2(String path, ZvBitmapFactory.Options options);
  public static native int nativeDecodeFileToBuffer(
      String path, ByteBuffer out, ZvBitmapFactory.Options options);

  // Partial decoding, image information, decoder and Exif handles.
  public static native Bitmap nativePartialDecodeFile(
      String path, int x, int y, int width, int height, ZvBitmapFactory.Options options);
  public static native Bitmap nativePartialDecodeByteArray(byte[] data, int offset, int length,
      int x, int y, int width, int height, ZvBitmapFactory.Options options);
  public static native int nativePartialDecodeByteArrayToBuffer(byte[] data, ByteBuffer out,
      int offset, int length, int x, int y, int width, int height,
      ZvBitmapFactory.Options options);
  public static native int nativePartialDecodeByteArrayToBufferForBitmapPool(byte[] data,
      Bitmap target, int offset, int length, int x, int y, int width, int height,
      ZvBitmapFactory.Options options);
  public static native int nativeGetImageInfoFromBuffer(
      byte[] data, int offset, int length, ZvBitmapFactory.Options options);
  public static native int nativeGetImageInfoFromFile(
      String path, ZvBitmapFactory.Options options);
  public static native int nativeCreateDecBufferInfo(
      byte[] data, int offset, int size, ZvBitmapFactory.Options options);
  public static native int nativeCreateDecFileInfo(
      String path, ZvBitmapFactory.Options options, int readWhole);
  public static native int nativeGetExifData(
      String path, long decodeHandle, ZvBitmapFactory.Options options);

  // Decoder handles, strips and midpoints.
  public static native int RegionMapCancel(long handle);
  public static native int DecodeCancel(long handle);
  public static native int nativeDecodeJPEG(long handle, Bitmap target, int width, int height);
  public static native int DecodeJPEGThumbnail(long handle, Bitmap target, int width, int height);
  public static native int DecodeJPEGThumbnailToNativeBuffer(
      long handle, long[] out, int width, int height);
  public static native int DecodeJPEGFromFile(int handle, Bitmap target, int width, int height);
  public static native int DecodeJPEGThumbnailToBuffer(
      int handle, ByteBuffer target, int width, int height);
  public static native int PartialDecodeJPEGFromFile(
      long handle, Bitmap target, int x, int y, int width, int height, int sample);
  public static native int PartialDecodeJPEGToBuffer(
      long handle, ByteBuffer target, int x, int y, int width, int height, int sample);
  public static native int PrepareJPEGFromFileIter(long handle, int width, int height);
  public static native int PrepareJPEGFromFileIterMidpoint(
      long handle, byte[] midpoints, int offset, int width, int height);
  public static native int DecodeJPEGFromFileIter(
      long handle, Bitmap target, int width, int height, int flags, int rows);
  public static native int DecodeJPEGFromFileIterToBuffer(long handle, ByteBuffer target,
      int targetRows, int width, int height, int flags, int rows);
  public static native int DecodeJPEGFromFileIter4HMF(
      long handle, Bitmap target, int width, int height, int flags);
  public static native int DecodeJPEGFromFileIter4HMFToBuffer(long handle, ByteBuffer target,
      int ignored, int width, int height, int flags, int rows);
  public static native int DecodeJPEGFromFileIter4HMFToBufferMidpoint(long handle,
      ByteBuffer target, int band, int ignored, int width, int height, int flags, int rows);
  public static native int DecodeJPEGFromFileIter4HMFToNativeBufferArray(long handle, int flags,
      int width, int height, long[] handles, int tileWidth, int rows, int band);
  public static native int AbortJPEGFromFileIter(long handle);
  public static native int DecodeJPEGGetMidpoint(
      long handle, Bitmap target, byte[] midpoints, int count, int width, int height);
  public static native int GetJPEGMidPoint(long handle, int divisor, int index);
  public static native int GetMidPointCount(byte[] midpoints, int offset);
  public static native int GetMidpoint(byte[] midpoints);
  public static native int DestroyMidpointInfo(long address);
  public static native long createNativeBuffer(int a, int b, int c);

  // Older information and handle methods, raw-file offsets, comparison.
  public static native int GetImageInfoFromBuffer(
      byte[] data, int offset, int length, ZvBitmapFactory.Options options);
  public static native int GetImageInfoFromFile(String path, ZvBitmapFactory.Options options);
  public static native int CreateDecodeInfoFromBuffer(
      byte[] data, int offset, int size, ZvBitmapFactory.Options options);
  public static native int CreateDecodeInfoFromFile(
      String path, ZvBitmapFactory.Options options, int readWhole);
  public static native int GetExifData(
      String path, int decodeHandle, ZvBitmapFactory.Options options);
  public static native int GetJpegOffsetFromKRWBuffer(
      byte[] data, int offset, int length, int[] out);
  public static native int GetJpegOffsetFromKRWFile(String path, int[] out);
  public static native double CompareJPEG(Bitmap first, Bitmap second, String name, int count,
      int quality, long time1, long time2, long time3, int write);

  // Encoding.
  public static native int nativeEncodeByteArray(
      Bitmap source, byte[] out, int ignored, int quality, ZvBitmapFactory.Options options);
  public static native int nativeResizeEncodeByteArray(Bitmap source, byte[] out, int ignored,
      int newWidth, int newHeight, int method, int quality, ZvBitmapFactory.Options options);
  public static native int nativeEncodeFile(Bitmap source, String path, int ignored1,
      int ignored2, int quality, ZvBitmapFactory.Options options);
  public static native int nativeResizeEncodeFile(Bitmap source, String path, int sourceWidth,
      int sourceHeight, int newWidth, int newHeight, int method, int quality,
      ZvBitmapFactory.Options options);
  public static native int nativeEncodeFileFromByte(byte[] pixels, String path, int width,
      int height, int quality, ZvBitmapFactory.Options options);

  // Native buffers of the region decoder and the native-buffer calls.
  public static native void recycleNativeBuffer(long handle);
}
