package android.graphics;

/**
 * Scriptable stand-in of the platform decoder: it decodes nothing, records
 * what it was asked and answers with nextResult, or throws throwNext.
 */
public final class BitmapFactory {
  /** Works when made with AllocObject: no field needs a constructor. */
  public static class Options {
    public Bitmap.Config inPreferredConfig;
    public boolean inJustDecodeBounds;
    public boolean inPremultiplied;
    public int inSampleSize;
    public Bitmap inBitmap;
    public int outWidth;
    public int outHeight;
    public boolean inMutable;
  }

  public static int callCount;
  public static Options lastOptions;
  public static String lastPath;
  public static int lastOffset;
  public static int lastLength;
  public static Bitmap nextResult;
  public static RuntimeException throwNext;

  private BitmapFactory() {}

  private static Bitmap answer(Options options) {
    ++callCount;
    lastOptions = options;
    RuntimeException e = throwNext;
    throwNext = null;
    if (e != null) throw e;
    if (options != null && nextResult != null) {
      options.outWidth = nextResult.getWidth();
      options.outHeight = nextResult.getHeight();
    }
    return options != null && options.inJustDecodeBounds ? null : nextResult;
  }

  public static Bitmap decodeFile(String path, Options options) {
    lastPath = path;
    return answer(options);
  }

  public static Bitmap decodeByteArray(byte[] data, int offset, int length, Options options) {
    lastOffset = offset;
    lastLength = length;
    return answer(options);
  }

  public static void reset() {
    callCount = 0;
    lastOptions = null;
    lastPath = null;
    lastOffset = 0;
    lastLength = 0;
    nextResult = null;
    throwNext = null;
  }
}
