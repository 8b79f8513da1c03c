package zorvi.harness;

/** Loads the library under test for the application class loader. */
public final class Loader {
  private Loader() {}

  public static void load(String path) {
    System.load(path);
  }
}
