package android.graphics;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

/**
 * Test stand-in of android.graphics.Bitmap. Pixels live in a direct buffer
 * followed by a guard zone; the host jnigraphics stand-in reads the m* fields
 * and counts locks in mLockCount. Every bitmap made is registered, so that the
 * harness can check guards and locks after each test.
 */
public final class Bitmap {
  public enum Config {
    ALPHA_8(1), RGB_565(3), ARGB_4444(4), ARGB_8888(5), RGBA_F16(6), HARDWARE(7);

    final int nativeInt;

    Config(int nativeInt) {
      this.nativeInt = nativeInt;
    }

    int bytesPerPixel() {
      switch (this) {
        case ALPHA_8: return 1;
        case RGB_565:
        case ARGB_4444: return 2;
        case RGBA_F16: return 8;
        default: return 4;
      }
    }
  }

  public static final int GUARD_BYTES = 64;
  public static final byte GUARD = (byte) 0xA5;

  // Read and written by the jnigraphics stand-in.
  int mWidth;
  int mHeight;
  int mRowBytes;
  Config mConfig;
  ByteBuffer mBuffer;
  int mLockCount;
  boolean mRecycled;

  private final int mCapacity;  // pixel bytes before the guard zone
  private boolean mMutable = true;
  private boolean mPremultiplied = true;
  private final ColorSpace mColorSpace;

  // What the static factories were asked, for the tests.
  private static final List<Bitmap> sAll = new ArrayList<>();
  public static int createCalls;
  public static int lastCreateArguments;  // 3 or 5
  public static boolean lastHasAlpha;
  public static ColorSpace lastColorSpace;

  private Bitmap(int width, int height, Config config, ColorSpace colorSpace) {
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("width and height must be > 0");
    }
    if (config == null) throw new NullPointerException("config must not be null");
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mRowBytes = width * config.bytesPerPixel();
    mCapacity = mRowBytes * height;
    mBuffer = ByteBuffer.allocateDirect(mCapacity + GUARD_BYTES);
    for (int i = mCapacity; i < mCapacity + GUARD_BYTES; ++i) mBuffer.put(i, GUARD);
    mColorSpace = colorSpace;
    synchronized (sAll) {
      sAll.add(this);
    }
  }

  public static Bitmap createBitmap(int width, int height, Config config) {
    ++createCalls;
    lastCreateArguments = 3;
    return new Bitmap(width, height, config, null);
  }

  public static Bitmap createBitmap(int width, int height, Config config, boolean hasAlpha,
                                    ColorSpace colorSpace) {
    ++createCalls;
    lastCreateArguments = 5;
    lastHasAlpha = hasAlpha;
    lastColorSpace = colorSpace;
    return new Bitmap(width, height, config, colorSpace);
  }

  /** Nearest-neighbour scaling. */
  public static Bitmap createScaledBitmap(Bitmap src, int width, int height, boolean filter) {
    Bitmap out = new Bitmap(width, height, src.mConfig, src.mColorSpace);
    int bpp = src.mConfig.bytesPerPixel();
    for (int y = 0; y < height; ++y) {
      int sy = (int) ((y + 0.5) * src.mHeight / height);
      for (int x = 0; x < width; ++x) {
        int sx = (int) ((x + 0.5) * src.mWidth / width);
        for (int b = 0; b < bpp; ++b) {
          out.mBuffer.put(y * out.mRowBytes + x * bpp + b,
                          src.mBuffer.get(sy * src.mRowBytes + sx * bpp + b));
        }
      }
    }
    return out;
  }

  /** Reshapes in place; the pixel bytes stay where they are. */
  public void reconfigure(int width, int height, Config config) {
    if (mRecycled) throw new IllegalStateException("Can't call reconfigure() on a recycled bitmap");
    if (!mMutable) throw new IllegalStateException("only mutable bitmaps may be reconfigured");
    if (config == null) throw new NullPointerException("config must not be null");
    long needed = (long) width * height * config.bytesPerPixel();
    if (width <= 0 || height <= 0 || needed > mCapacity) {
      throw new IllegalArgumentException("Bitmap not large enough to support new configuration");
    }
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mRowBytes = width * config.bytesPerPixel();
  }

  public void recycle() {
    mRecycled = true;
  }

  public boolean isRecycled() { return mRecycled; }
  public int getWidth() { return mWidth; }
  public int getHeight() { return mHeight; }
  public int getRowBytes() { return mRowBytes; }
  public Config getConfig() { return mConfig; }
  public ColorSpace getColorSpace() { return mColorSpace; }
  public boolean isMutable() { return mMutable; }
  public void setPremultiplied(boolean premultiplied) { mPremultiplied = premultiplied; }
  public boolean isPremultiplied() { return mPremultiplied; }

  // ---- test hooks ----

  public void setMutable(boolean mutable) { mMutable = mutable; }
  public int lockCount() { return mLockCount; }

  public boolean guardIntact() {
    for (int i = mCapacity; i < mCapacity + GUARD_BYTES; ++i) {
      if (mBuffer.get(i) != GUARD) return false;
    }
    return true;
  }

  /** The pixel bytes (the whole allocation before the guard). */
  public byte[] pixelBytes() {
    byte[] out = new byte[mCapacity];
    for (int i = 0; i < mCapacity; ++i) out[i] = mBuffer.get(i);
    return out;
  }

  public void fillPattern(int seed) {
    for (int i = 0; i < mCapacity; ++i) mBuffer.put(i, (byte) (i * 31 + seed));
  }

  /** Null when every bitmap made has its guard zone intact and no lock held. */
  public static String checkAll() {
    StringBuilder problems = new StringBuilder();
    synchronized (sAll) {
      for (int i = 0; i < sAll.size(); ++i) {
        Bitmap b = sAll.get(i);
        String name = "bitmap " + i + " (" + b.mWidth + "x" + b.mHeight + " " + b.mConfig + ")";
        if (!b.guardIntact()) problems.append(name).append(": guard zone written\n");
        if (b.mLockCount != 0) {
          problems.append(name).append(": ").append(b.mLockCount).append(" lock(s) held\n");
        }
      }
    }
    return problems.length() == 0 ? null : problems.toString();
  }

  public static int registeredCount() {
    synchronized (sAll) {
      return sAll.size();
    }
  }

  public static void resetRegistry() {
    synchronized (sAll) {
      sAll.clear();
    }
    createCalls = 0;
    lastCreateArguments = 0;
    lastHasAlpha = false;
    lastColorSpace = null;
  }
}
