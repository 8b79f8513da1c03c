package com.zorvisoft.images;

/** Test stand-in of the application's DNG metadata holder. */
public final class DngMetadata {
  public boolean mHasBaseOrientation;
  public long mBaseOrientation = -99;
  public boolean mIsMakerNoteSafe;
  public int mImageWidth = -99;
  public int mImageHeight = -99;
  public int mCropOriginX = -99;
  public int mCropOriginY = -99;
  public int mCropWidth = -99;
  public int mCropHeight = -99;
  public long mMakerNoteSize = -99;
  public byte[] mMakerNote;
  public byte[] mEmbeddedXMPDigest = new byte[16];
  public boolean mXMPinSidecar;
  public boolean mXMPisNewer;
  public String mSourceMIME;
}
