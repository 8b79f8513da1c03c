// Android support functions that need no JVM: platform version from the
// system properties, file size, bytes per pixel and the banner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frame/dec_info.h"
#include "platform/android_log.h"
#include "platform/log_capture.h"
#include "platform/system_properties.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvi_android.h"

namespace zv::test {
namespace {

// Points the host property stand-in at a table file for the test's length.
class PropertyTable {
 public:
  // The table is written before the variable names it, so a lookup can't find the path without its
  // file. setenv keeps its own copy of the path.
  explicit PropertyTable(const std::string& lines) {
    path_ = dir_.write("build.prop", Bytes(lines.begin(), lines.end()));
    setenv(zv::platform::kSystemPropertiesEnv, path_.c_str(), 1);
  }
  // The destructor body runs before the members are destroyed, so the variable is gone before the
  // directory object is.
  ~PropertyTable() { unsetenv(zv::platform::kSystemPropertiesEnv); }

 private:
  TempDir dir_;
  std::string path_;
};

// Expected versions change from table to table within one process, so neither function may cache
// its first answer. Only the leading number counts: "8.1.0" gives 8 and "abc" gives 0. Line order
// doesn't matter, longer names that contain the wanted one don't match, and a CR before the
// newline is not part of the value.
TEST(AndroidSupport, VersionsComeFromTheSystemProperties) {
  struct Case {
    const char* table;
    int sdk, release;
  } cases[] = {
      {"", 0, 0},
      {"ro.build.version.sdk=28\nro.build.version.release=9\n", 28, 9},
      {"ro.build.version.release=8.1.0\nro.build.version.sdk=27\n", 27, 8},
      {"ro.build.version.sdk=abc\n", 0, 0},
      {"ro.build.version.sdkx=30\nxro.build.version.sdk=31\n", 0, 0},
      {"ro.build.version.sdk=33\r\n", 33, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    PropertyTable table(c.table);
    EXPECT_EQ(android_sdk_version(), c.sdk);
    EXPECT_EQ(android_version(), c.release);
  }
  unsetenv(zv::platform::kSystemPropertiesEnv);
  EXPECT_EQ(android_sdk_version(), 0);
}

TEST(AndroidSupport, LongPropertyValuesAreCut) {
  // The line is 309 bytes long and fits the 512-byte read buffer whole, so the cut comes from the
  // value limit alone: 91 sevens and a NUL.
  PropertyTable table("ro.long=" + std::string(300, '7') + "\n");
  char value[PROP_VALUE_MAX];
  EXPECT_EQ(__system_property_get("ro.long", value), PROP_VALUE_MAX - 1);
  EXPECT_EQ(std::string(value), std::string(PROP_VALUE_MAX - 1, '7'));
}

TEST(AndroidSupport, FileSizeAndItsMessages) {
  TempDir dir;
  const std::string missing = dir.path() + "/none.jpg";
  const std::string empty = dir.write("empty", {});
  const std::string some = dir.write("some", Bytes(1234, 1));
  // A sparse file of 2 GiB: its length does not fit an int.
  const std::string huge = dir.path() + "/huge";
  {
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY | O_LARGEFILE, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file this way writes no data. The shift is done in off64_t because 1 << 31, or
    // 2147483648, is one more than an int can hold.
    ASSERT_EQ(ftruncate64(fd, off64_t{1} << 31), 0);
    close(fd);
  }
  struct Case {
    const char* name;
    std::string path;
    int size;
    std::string message;
  } cases[] = {
      {"missing", missing, 0, "Error : can't file open in getFileSize : " + missing},
      {"directory", dir.path(), 0, "Error : can't file open in getFileSize : " + dir.path()},
      {"empty", empty, 0, "Error : Illegal file open in getFileSize"},
      {"2 GiB", huge, 0, "Error : Illegal file open in getFileSize"},
      {"1234 bytes", some, 1234, ""},
  };
  // A size of 0 comes with exactly one error line, and its text tells a path that can't be opened
  // from a file whose length is refused. The capture brackets the call alone, so no other output
  // can enter the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::platform::log_capture_begin();
    EXPECT_EQ(getFileSize(c.path.c_str()), c.size);
    const auto lines = zv::platform::log_capture_end();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Stops the test here on a wrong count, since lines[0] must exist for the checks that
      // follow.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(lines[0].tag, "ZvBitmapDecoder");
      EXPECT_EQ(lines[0].text, c.message);
    }
  }
}

// Formats 0, 2, 18 and 19 take 2 bytes. The rest of the table takes 4, including 99, which shows
// that an unlisted format falls to 4 and not to an error; 0 is the answer for a null record.
TEST(AndroidSupport, BytesPerPixelOfTheOutputFormat) {
  EXPECT_EQ(getBytePerPixel(nullptr), 0);
  DecInfo dec{};
  const struct {
    int32_t format, bytes;
  } cases[] = {{0, 2}, {2, 2}, {18, 2}, {19, 2}, {7, 4}, {8, 4}, {20, 4}, {1, 4}, {99, 4}};
  for (const auto& c : cases) {
    dec.output_format = c.format;
    EXPECT_EQ(getBytePerPixel(&dec), c.bytes) << "format " << c.format;
  }
}

TEST(AndroidSupport, VersionBanner) {
  // Called before the capture starts, so anything it logs stays out of the two lines expected
  // below.
  ZJPEG_Date_20190114();
  zv::platform::log_capture_begin();
  EXPECT_GT(zorvi_zjpeg_get_version(), 0);
  const auto lines = zv::platform::log_capture_end();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(lines[0].tag, "ZvBitmapFactory");
  EXPECT_EQ(lines[0].text, "Build Date\t : Jul 15 2020 16:10:28\n");
  EXPECT_EQ(lines[1].text, "Version\t : 3 73 31 39983\n");
}

}  // namespace
}  // namespace zv::test
