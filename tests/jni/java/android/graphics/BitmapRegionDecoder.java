package android.graphics;

/**
 * Scriptable stand-in of the platform region decoder: instances report the
 * size set in nextWidth and nextHeight, record the last rectangle and options
 * and answer decodeRegion with nextResult.
 */
public final class BitmapRegionDecoder {
  public static int nextWidth;
  public static int nextHeight;
  public static boolean failNext;
  public static Bitmap nextResult;
  public static Rect lastRect;
  public static BitmapFactory.Options lastOptions;
  public static int instances;

  private final int mWidth;
  private final int mHeight;
  private boolean mRecycled;

  private BitmapRegionDecoder(int width, int height) {
    mWidth = width;
    mHeight = height;
    ++instances;
  }

  private static BitmapRegionDecoder make() {
    if (failNext) {
      failNext = false;
      return null;
    }
    return new BitmapRegionDecoder(nextWidth, nextHeight);
  }

  public static BitmapRegionDecoder newInstance(String path, boolean shareable) {
    return make();
  }

  public static BitmapRegionDecoder newInstance(byte[] data, int offset, int length,
                                                boolean shareable) {
    return make();
  }

  public Bitmap decodeRegion(Rect rect, BitmapFactory.Options options) {
    if (mRecycled) throw new IllegalStateException("decodeRegion called on a recycled decoder");
    lastRect = rect;
    lastOptions = options;
    return nextResult;
  }

  public int getWidth() { return mWidth; }
  public int getHeight() { return mHeight; }
  public void recycle() { mRecycled = true; }
  public boolean isRecycled() { return mRecycled; }

  public static void reset() {
    nextWidth = 0;
    nextHeight = 0;
    failNext = false;
    nextResult = null;
    lastRect = null;
    lastOptions = null;
    instances = 0;
  }
}
