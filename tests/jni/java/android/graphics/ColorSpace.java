package android.graphics;

/** Test stand-in of android.graphics.ColorSpace: an id (0 is sRGB). */
public class ColorSpace {
  private final int mId;

  public ColorSpace(int id) {
    mId = id;
  }

  public int getId() {
    return mId;
  }
}
