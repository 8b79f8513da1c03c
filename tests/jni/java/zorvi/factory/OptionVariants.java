package zorvi.factory;

import java.io.File;
import java.io.IOException;
import java.io.StringWriter;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;

/**
 * Copies of com.zorvisoft.images.ZvBitmapFactory$Options that lack one field,
 * each with its own ZorviBitmapFactory class in a class loader of its own, so
 * that the factory's field lookups can meet a missing field. The test program
 * binds the copy's native methods to the library with RegisterNatives.
 */
public final class OptionVariants {
  private OptionVariants() {}

  private static final String[][] FIELDS = {
    {"int", "inPreferredConfig"}, {"int", "inQualityOverSpeed"}, {"int", "inDecodeFromOption"},
    {"int", "mWidth"}, {"int", "mHeight"}, {"int", "outWidth"}, {"int", "outHeight"},
    {"String", "outMimeType"}, {"boolean", "inPremultiplied"}, {"int", "inSampleSize"},
    {"boolean", "inJustDecodeBounds"}, {"int", "orientation"}, {"long", "mDecodeHandle"},
    {"long", "mExifHandle"}, {"int", "inOptimizeCoding"},
  };

  /** Loads classes of com.zorvisoft.images from its own folder first. */
  private static final class ChildFirst extends URLClassLoader {
    ChildFirst(URL[] urls, ClassLoader parent) {
      super(urls, parent);
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.startsWith("com.zorvisoft.images.")) return super.loadClass(name, resolve);
      synchronized (getClassLoadingLock(name)) {
        Class<?> c = findLoadedClass(name);
        if (c == null) c = findClass(name);
        if (resolve) resolveClass(c);
        return c;
      }
    }
  }

  /**
   * The factory class of a copy whose option class lacks `missing`; its
   * natives (declared as in the real class) are not bound yet.
   */
  public static Class<?> factoryWithout(String missing) throws IOException, ReflectiveOperationException {
    Path dir = Files.createTempDirectory("zv-options");
    Path pkg = dir.resolve("com/zorvisoft/images");
    Files.createDirectories(pkg);
    StringBuilder options = new StringBuilder();
    options.append("package com.zorvisoft.images;\n");
    options.append("public final class ZvBitmapFactory {\n  public static class Options {\n");
    for (String[] f : FIELDS) {
      if (!f[1].equals(missing)) options.append("    public ").append(f[0]).append(' ').append(f[1]).append(";\n");
    }
    options.append("  }\n}\n");
    Path optionsSource = pkg.resolve("ZvBitmapFactory.java");
    Files.writeString(optionsSource, options.toString());

    String o = "ZvBitmapFactory.Options";
    String factory = "package com.zorvisoft.images;\n"
        + "import android.graphics.Bitmap;\nimport java.nio.ByteBuffer;\n"
        + "public final class ZorviBitmapFactory {\n"
        + "  public static native Bitmap nativeDecodeByteArray(byte[] d, int off, int len, " + o + " o);\n"
        + "  public static native Bitmap nativeDecodeByteArray2(byte[] d, int off, int len, " + o + " o);\n"
        + "  public static native int nativeDecodeByteArrayToBuffer(byte[] d, ByteBuffer b, int off, int len, " + o + " o);\n"
        + "  public static native Bitmap nativeDecodeFile(String p, " + o + " o);\n"
        + "  public static native Bitmap nativeDecodeFile2(String p, " + o + " o);\n"
        + "  public static native int nativeDecodeFileToBuffer(String p, ByteBuffer b, " + o + " o);\n"
        + "  public static native Bitmap nativePartialDecodeFile(String p, int x, int y, int w, int h, " + o + " o);\n"
        + "  public static native Bitmap nativePartialDecodeByteArray(byte[] d, int off, int len, int x, int y, int w, int h, " + o + " o);\n"
        + "  public static native int nativeGetImageInfoFromFile(String p, " + o + " o);\n"
        + "  public static native int nativeCreateDecFileInfo(String p, " + o + " o, int whole);\n"
        + "  public static native int nativeGetExifData(String p, long h, " + o + " o);\n"
        + "  public static " + o + " newOptions() { return new " + o + "(); }\n"
        + "}\n";
    Path factorySource = pkg.resolve("ZorviBitmapFactory.java");
    Files.writeString(factorySource, factory);

    JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
    if (javac == null) throw new IOException("no system Java compiler");
    StringWriter errors = new StringWriter();
    List<String> args = Arrays.asList("-d", dir.toString(), "-classpath",
        System.getProperty("java.class.path"), optionsSource.toString(), factorySource.toString());
    int rc = javac.run(null, null, null, args.toArray(new String[0]));
    if (rc != 0) throw new IOException("javac failed: " + errors);
    URLClassLoader loader = new ChildFirst(new URL[] {dir.toUri().toURL()},
        OptionVariants.class.getClassLoader());
    Class<?> c = Class.forName("com.zorvisoft.images.ZorviBitmapFactory", true, loader);
    Class.forName("com.zorvisoft.images.ZvBitmapFactory$Options", true, loader);
    deleteTree(dir.toFile());
    return c;
  }

  private static void deleteTree(File f) {
    File[] children = f.listFiles();
    if (children != null) for (File c : children) deleteTree(c);
    f.delete();
  }
}
