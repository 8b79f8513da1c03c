package zorvi.harness;

import android.graphics.Bitmap;

/**
 * Native probes of the JNI harness, registered by the test program: they
 * misbehave on purpose, to show that the harness notices.
 */
public final class Probe {
  private Probe() {}

  /** Writes one byte past the pixels and keeps the bitmap locked. */
  public static native void overrunAndKeepLocked(Bitmap bitmap);

  /** Calls a throwing Java method and goes on without checking. */
  public static native void ignoreException();

  public static void thrower() {
    throw new IllegalStateException("thrown on purpose");
  }
}
