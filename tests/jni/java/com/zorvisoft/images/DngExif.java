package com.zorvisoft.images;

import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Test stand-in of the application's Exif holder for the DNG binding: one
 * field per Exif record member, named m + the member. Every field starts at
 * a marker value, so that a test can list the fields the binding never set.
 */
public final class DngExif {
  public static final String UNSET_TEXT = "\u2205unset";
  public static final long UNSET_NUMBER = Long.MIN_VALUE;
  public static final byte UNSET_BYTE = (byte) 0x77;

  public String mImageDescription = UNSET_TEXT;
  public String mMake = UNSET_TEXT;
  public String mModel = UNSET_TEXT;
  public String mSoftware = UNSET_TEXT;
  public String mArtist = UNSET_TEXT;
  public String mCopyright = UNSET_TEXT;
  public String mCopyright2 = UNSET_TEXT;
  public String mUserComment = UNSET_TEXT;
  public String mDateTime = UNSET_TEXT;
  public String mDateTimeStorageInfo = UNSET_TEXT;
  public String mDateTimeOriginal = UNSET_TEXT;
  public String mDateTimeOriginalStorageInfo = UNSET_TEXT;
  public String mDateTimeDigitized = UNSET_TEXT;
  public String mDateTimeDigitizedStorageInfo = UNSET_TEXT;
  public long mTIFF_EP_StandardID = UNSET_NUMBER;
  public long mExifVersion = UNSET_NUMBER;
  public long mFlashPixVersion = UNSET_NUMBER;
  public String mExposureTime = UNSET_TEXT;
  public String mFNumber = UNSET_TEXT;
  public String mShutterSpeedValue = UNSET_TEXT;
  public String mApertureValue = UNSET_TEXT;
  public String mBrightnessValue = UNSET_TEXT;
  public String mExposureBiasValue = UNSET_TEXT;
  public String mMaxApertureValue = UNSET_TEXT;
  public String mFocalLength = UNSET_TEXT;
  public String mDigitalZoomRatio = UNSET_TEXT;
  public String mExposureIndex = UNSET_TEXT;
  public String mSubjectDistance = UNSET_TEXT;
  public String mGamma = UNSET_TEXT;
  public String mBatteryLevelR = UNSET_TEXT;
  public String mBatteryLevelA = UNSET_TEXT;
  public long mExposureProgram = UNSET_NUMBER;
  public long mMeteringMode = UNSET_NUMBER;
  public long mLightSource = UNSET_NUMBER;
  public long mFlash = UNSET_NUMBER;
  public long mFlashMask = UNSET_NUMBER;
  public long mSensingMethod = UNSET_NUMBER;
  public long mColorSpace = UNSET_NUMBER;
  public long mFileSource = UNSET_NUMBER;
  public long mSceneType = UNSET_NUMBER;
  public long mCustomRendered = UNSET_NUMBER;
  public long mExposureMode = UNSET_NUMBER;
  public long mWhiteBalance = UNSET_NUMBER;
  public long mSceneCaptureType = UNSET_NUMBER;
  public long mGainControl = UNSET_NUMBER;
  public long mContrast = UNSET_NUMBER;
  public long mSaturation = UNSET_NUMBER;
  public long mSharpness = UNSET_NUMBER;
  public long mSubjectDistanceRange = UNSET_NUMBER;
  public long mSelfTimerMode = UNSET_NUMBER;
  public long mImageNumber = UNSET_NUMBER;
  public long mFocalLengthIn35mmFilm = UNSET_NUMBER;
  public long mISOSpeedRatings0 = UNSET_NUMBER;
  public long mISOSpeedRatings1 = UNSET_NUMBER;
  public long mISOSpeedRatings2 = UNSET_NUMBER;
  public long mSensitivityType = UNSET_NUMBER;
  public long mStandardOutputSensitivity = UNSET_NUMBER;
  public long mRecommendedExposureIndex = UNSET_NUMBER;
  public long mISOSpeed = UNSET_NUMBER;
  public long mISOSpeedLatitudeyyy = UNSET_NUMBER;
  public long mISOSpeedLatitudezzz = UNSET_NUMBER;
  public long mSubjectAreaCount = UNSET_NUMBER;
  public long mSubjectArea0 = UNSET_NUMBER;
  public long mSubjectArea1 = UNSET_NUMBER;
  public long mSubjectArea2 = UNSET_NUMBER;
  public long mSubjectArea3 = UNSET_NUMBER;
  public long mComponentsConfiguration = UNSET_NUMBER;
  public String mCompresssedBitsPerPixel = UNSET_TEXT;
  public long mPixelXDimension = UNSET_NUMBER;
  public long mPixelYDimension = UNSET_NUMBER;
  public String mFocalPlaneXResolution = UNSET_TEXT;
  public String mFocalPlaneYResolution = UNSET_TEXT;
  public long mFocalPlaneResolutionUnit = UNSET_NUMBER;
  public long mCFARepeatPatternRows = UNSET_NUMBER;
  public long mCFARepeatPatternCols = UNSET_NUMBER;
  public byte[] mCFAPattern = filled(64);
  public byte[] mImageUniqueID = filled(16);
  public long mGPSVersionID = UNSET_NUMBER;
  public String mGPSLatitudeRef = UNSET_TEXT;
  public String mGPSLatitude0 = UNSET_TEXT;
  public String mGPSLatitude1 = UNSET_TEXT;
  public String mGPSLatitude2 = UNSET_TEXT;
  public String mGPSLongitudeRef = UNSET_TEXT;
  public String mGPSLongitude0 = UNSET_TEXT;
  public String mGPSLongitude1 = UNSET_TEXT;
  public String mGPSLongitude2 = UNSET_TEXT;
  public long mGPSAltitudeRef = UNSET_NUMBER;
  public String mGPSAltitude = UNSET_TEXT;
  public String mGPSTimeStamp0 = UNSET_TEXT;
  public String mGPSTimeStamp1 = UNSET_TEXT;
  public String mGPSTimeStamp2 = UNSET_TEXT;
  public String mGPSSatellites = UNSET_TEXT;
  public String mGPSStatus = UNSET_TEXT;
  public String mGPSMeasureMode = UNSET_TEXT;
  public String mGPSDOP = UNSET_TEXT;
  public String mGPSSpeedRef = UNSET_TEXT;
  public String mGPSSpeed = UNSET_TEXT;
  public String mGPSTrackRef = UNSET_TEXT;
  public String mGPSTrack = UNSET_TEXT;
  public String mGPSImgDirectionRef = UNSET_TEXT;
  public String mGPSImgDirection = UNSET_TEXT;
  public String mGPSMapDatum = UNSET_TEXT;
  public String mGPSDestLatitudeRef = UNSET_TEXT;
  public String mGPSDestLatitude0 = UNSET_TEXT;
  public String mGPSDestLatitude1 = UNSET_TEXT;
  public String mGPSDestLatitude2 = UNSET_TEXT;
  public String mGPSDestLongitudeRef = UNSET_TEXT;
  public String mGPSDestLongitude0 = UNSET_TEXT;
  public String mGPSDestLongitude1 = UNSET_TEXT;
  public String mGPSDestLongitude2 = UNSET_TEXT;
  public String mGPSDestBearingRef = UNSET_TEXT;
  public String mGPSDestBearing = UNSET_TEXT;
  public String mGPSDestDistanceRef = UNSET_TEXT;
  public String mGPSDestDistance = UNSET_TEXT;
  public String mGPSProcessingMethod = UNSET_TEXT;
  public String mGPSAreaInformation = UNSET_TEXT;
  public String mGPSDateStamp = UNSET_TEXT;
  public long mGPSDifferential = UNSET_NUMBER;
  public String mGPSHPositioningError = UNSET_TEXT;
  public String mInteroperabilityIndex = UNSET_TEXT;
  public long mInteroperabilityVersion = UNSET_NUMBER;
  public String mRelatedImageFileFormat = UNSET_TEXT;
  public long mRelatedImageWidth = UNSET_NUMBER;
  public long mRelatedImageLength = UNSET_NUMBER;
  public String mCameraSerialNumber = UNSET_TEXT;
  public String mLensInfo0 = UNSET_TEXT;
  public String mLensInfo1 = UNSET_TEXT;
  public String mLensInfo2 = UNSET_TEXT;
  public String mLensInfo3 = UNSET_TEXT;
  public String mLensID = UNSET_TEXT;
  public String mLensMake = UNSET_TEXT;
  public String mLensName = UNSET_TEXT;
  public String mLensSerialNumber = UNSET_TEXT;
  public boolean mLensNameWasReadFromExif;
  public String mApproxFocusDistance = UNSET_TEXT;
  public String mFlashCompensation = UNSET_TEXT;
  public String mOwnerName = UNSET_TEXT;
  public String mFirmware = UNSET_TEXT;
  public String mTitle = UNSET_TEXT;
  public String mLensDistortInfo0 = UNSET_TEXT;
  public String mLensDistortInfo1 = UNSET_TEXT;
  public String mLensDistortInfo2 = UNSET_TEXT;
  public String mLensDistortInfo3 = UNSET_TEXT;

  private static byte[] filled(int n) {
    byte[] b = new byte[n];
    Arrays.fill(b, UNSET_BYTE);
    return b;
  }

  /** Names of the String, long and byte[] fields still at their marker. */
  public String[] unsetFields() throws IllegalAccessException {
    List<String> out = new ArrayList<>();
    for (Field f : DngExif.class.getDeclaredFields()) {
      if (java.lang.reflect.Modifier.isStatic(f.getModifiers())) continue;
      Object v = f.get(this);
      boolean unset = false;
      if (v instanceof String) {
        unset = UNSET_TEXT.equals(v);
      } else if (v instanceof Long) {
        unset = (Long) v == UNSET_NUMBER;
      } else if (v instanceof byte[]) {
        unset = true;
        for (byte b : (byte[]) v) unset &= b == UNSET_BYTE;
      }
      if (unset) out.add(f.getName());
    }
    return out.toArray(new String[0]);
  }

  /** Number of instance fields. */
  public static int fieldCount() {
    int n = 0;
    for (Field f : DngExif.class.getDeclaredFields()) {
      if (!java.lang.reflect.Modifier.isStatic(f.getModifiers())) ++n;
    }
    return n;
  }
}
