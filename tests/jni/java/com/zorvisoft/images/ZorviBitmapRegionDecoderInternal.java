package com.zorvisoft.images;

/** A legacy region-decoder instance as the native side makes it (no constructor runs). */
public final class ZorviBitmapRegionDecoderInternal {
  public long mHandle;
  public int mType;

  private ZorviBitmapRegionDecoderInternal() {}
}
