package com.zorvisoft.images;

/** Test stand-in of the application's DNG info holder. */
public final class DngInfo {
  public boolean bRegionDecoder;
  public long handle;
  public int width;
  public int height;
  public int FileBlackLevelRepeatRows;
  public int FileBlackLevelRepeatCols;
  public int SamplesPerPixel;
  public int mCropOriginX;
  public int mCropOriginY;
  public int mCropWidth;
  public int mCropHeight;
  public int UserBlackLevelRepeatRows;
  public int UserBlackLevelRepeatCols;
  public int UseInfo;
  public int rd_t;
  public int rd_b;
  public int rd_l;
  public int rd_r;
  public int count_nr;
}
