package com.zorvisoft.images;

/** Holder of the option class the native factory reads and writes by name. */
public final class ZvBitmapFactory {
  private ZvBitmapFactory() {}

  /** Decode and encode options: plain fields, no behaviour. */
  public static class Options {
    public int inPreferredConfig = 7;
    public int inQualityOverSpeed;
    public int inDecodeFromOption;
    public int mWidth;
    public int mHeight;
    public int outWidth;
    public int outHeight;
    public String outMimeType;
    public boolean inPremultiplied = true;
    public int inSampleSize = 1;
    public boolean inJustDecodeBounds;
    public int orientation;
    public long mDecodeHandle;
    public long mExifHandle;
    public int inOptimizeCoding;
  }
}
