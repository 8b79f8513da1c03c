package com.vyn.kelvani.pictora.decoder;

import android.graphics.Bitmap;
import android.graphics.BitmapFactory;

/** The native methods of the photo viewer's decoder class. */
public final class ZorviCodecInterface {
  private ZorviCodecInterface() {}

  public static native Bitmap nativeDecodeFile(String path, BitmapFactory.Options options);
  public static native Bitmap nativeDecodeFileST(String path, BitmapFactory.Options options);
  public static native Bitmap nativeDecodeByteArray(
      byte[] data, int offset, int length, BitmapFactory.Options options);
  public static native Bitmap nativeDecodeByteArrayST(
      byte[] data, int offset, int length, BitmapFactory.Options options);
  public static native Bitmap nativeDecodePreview(String path);
  public static native int nativeParseMetadata(String path, ZorviCodecMetadata out);
  public static native int nativeParseMetadataBA(byte[] data, int length, ZorviCodecMetadata out);
}
