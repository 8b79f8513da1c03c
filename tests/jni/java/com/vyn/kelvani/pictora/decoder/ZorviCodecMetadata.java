package com.vyn.kelvani.pictora.decoder;

/** What the metadata methods fill in. */
public final class ZorviCodecMetadata {
  public String make;
  public int imageWidth;
  public int imageHeight;
  public int cropOriginX;
  public int cropOriginY;
  public int cropSizeWidth;
  public int cropSizeHeight;
}
