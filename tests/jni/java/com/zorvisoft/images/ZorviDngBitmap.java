package com.zorvisoft.images;

import android.graphics.Bitmap;

/** The native methods of the DNG binding, as the application declares them. */
public final class ZorviDngBitmap {
  private ZorviDngBitmap() {}

  public static native int parseDNGImageBufferJNI(byte[] data, int length, double[] black,
                                                  double[] white, DngInfo info);
  public static native int parseDNGImageJNI(String path, double[] black, double[] white,
                                            DngInfo info);
  public static native int DecodeDNGImageBufferJNI(byte[] data, Bitmap bitmap, int length,
                                                   double[] black, double[] white, DngInfo info);
  public static native int DecodeDNGImageJNI(String path, Bitmap bitmap, double[] black,
                                             double[] white, DngInfo info);
  public static native int cancelDecodingDNGImageBufferJNI(DngInfo info);
  public static native int finalizeRegionDecoderHandle(DngInfo info);
  public static native int parseDNGPreviewImageBufferJNI(byte[] data, int length, DngInfo info);
  public static native int parseDNGPreviewFileJNI(String path, DngInfo info);
  public static native int DecodeDNGPreviewImageBufferJNI(byte[] data, Bitmap bitmap, int length,
                                                          DngInfo info);
  public static native int DecodeDNGPreviewFileJNI(String path, Bitmap bitmap, DngInfo info);
  public static native int parseMetadataJNI(byte[] data, int length, DngMetadata metadata,
                                            DngExif exif, DngExif exif2);
  public static native int parseExifInfoJNI(byte[] data, int length, DngExif exif);
  public static native int parseXMPBufferJNI(byte[] data, int length, long[] xmpOffset,
                                             int[] xmpLength, DngExif exif);
  public static native float Psnr(Bitmap a, Bitmap b, int width, int height);
}
