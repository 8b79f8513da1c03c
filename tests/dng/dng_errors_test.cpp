// DNG errors: each code's log line, the silent codes, the guarded entry-point
// call, and rectangle intersections.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "dng/dng_errors.h"
#include "dng/dng_geometry.h"
#include "platform/android_log.h"
#include "tests/dng/dng_test_util.h"

namespace {

using namespace zv::dng;
using zv::test::run_dng;
using zv::test::texts;

// Throws DNG errors on purpose and compares the code that arrives and the log lines it leaves,
// then does the same for the guarded call that turns exceptions into return codes. Log output is
// seen only between the begin and end of a capture; run_dng hands back the caught code together
// with the captured lines. The last test needs no log and checks rectangle intersection, size and
// equality, including coordinates at the 32-bit limits.
struct CodeCase {
  int32_t code;
  const char* message;  // null: never logged
};

// The first eighteen rows run without a gap from -10000 to -9983. The rows -10001 and -9982 lie
// one step outside each end, so a lookup that is off by one shows up there.
constexpr CodeCase kCodes[] = {
    {-10000, "Unknown error"},
    {-9999, "Not yet implemented"},
    {-9998, nullptr},
    {-9997, nullptr},
    {-9996, "Host insufficient"},
    {-9995, "Unable to allocate memory"},
    {-9994, "File format is invalid"},
    {-9993, "Matrix math error"},
    {-9992, "Unable to open file"},
    {-9991, "File read error"},
    {-9990, "File write error"},
    {-9989, "Unexpected end-of-file"},
    {-9988, "File is damaged"},
    {-9987, "Image is too big to save as DNG"},
    {-9986, "Image is too big to save as TIFF"},
    {-9985, "DNG version is unsupported"},
    {-9984, "Arithmetic overflow/underflow"},
    {-9983, "DNG file has opcode for Warping, when Region Decoding"},
    // Outside the table: the text of -10000, the code as passed.
    {0, "Unknown error"},
    {7, "Unknown error"},
    {-10001, "Unknown error"},
    {-9982, "Unknown error"},
};

TEST(DngErrors, EveryCodeThrowsItselfWithItsLogLine) {
  for (const CodeCase& c : kCodes) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the loop's list without one common type.
    for (const char* sub : {static_cast<const char*>(nullptr), "Stream Buffer Overflow Error"}) {
      SCOPED_TRACE(std::to_string(c.code) + (sub ? " with sub-message" : ""));
      auto out = run_dng([&] { Throw_dng_error(c.code, nullptr, sub); });
      ASSERT_TRUE(out.threw);
      EXPECT_EQ(out.code, c.code);
      if (c.message == nullptr) {
        EXPECT_TRUE(out.lines.empty()) << texts(out.lines);
        // A null message must not be joined to a std::string, so silent codes leave here, once it
        // is clear that even a sub-message brings out no line.
        continue;
      }
      ASSERT_EQ(out.lines.size(), 1u) << texts(out.lines);
      EXPECT_EQ(out.lines[0].priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(out.lines[0].tag, "ZORVIDNG_N");
      const std::string want = sub == nullptr ? std::string("*** Error: ") + c.message + " ***\n"
                                              : std::string("*** Error: ") + c.message + " (" + sub + ") ***\n";
      EXPECT_EQ(out.lines[0].text, want);
    }
  }
}

TEST(DngErrors, OwnMessageAndSilentFlag) {
  auto own = run_dng([] { Throw_dng_error(kDngErrBadFormat, "Bad tile", "read 4"); });
  ASSERT_EQ(own.lines.size(), 1u);
  EXPECT_EQ(own.lines[0].text, "*** Error: Bad tile (read 4) ***\n");
  // The fourth argument drops the log line only; the throw and its code stay the same.
  auto silent = run_dng([] { Throw_dng_error(kDngErrBadFormat, nullptr, nullptr, true); });
  EXPECT_TRUE(silent.threw);
  EXPECT_EQ(silent.code, kDngErrBadFormat);
  EXPECT_TRUE(silent.lines.empty());
}

TEST(DngErrors, WarningAndErrorReports) {
  zv::platform::log_capture_begin();
  ReportWarning("Odd tag");
  ReportWarning("Odd tag", "IFD 0");
  ReportError("Broken", "step");
  auto lines = zv::platform::log_capture_end();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(lines[0].text, "*** Warning: Odd tag ***\n");
  EXPECT_EQ(lines[1].text, "*** Warning: Odd tag (IFD 0) ***\n");
  EXPECT_EQ(lines[2].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[2].text, "*** Error: Broken (step) ***\n");
  for (const auto& l : lines) EXPECT_EQ(l.tag, "ZORVIDNG_N");
}

// The catch-all of the entry points: DNG codes pass through, anything else is
// -10000 without a log line, and owned objects are released on both paths.
TEST(DngErrors, GuardedCallMapsEveryExceptionToACode) {
  // Counts live objects, so a final 0 proves that each constructor was matched by a destructor,
  // also during unwinding. Copying one would upset the count, as the implicit copy does not
  // increment.
  struct Counted {
    explicit Counted(int* n) : live(n) { ++*live; }
    ~Counted() { --*live; }
    int* live;
  };
  int live = 0;
  zv::platform::log_capture_begin();
  EXPECT_EQ(dng_guarded_call([&] {
              Counted c(&live);
              return 1;
            }),
            1);
  // The lambda has no return statement, so without the written return type it would be deduced as
  // void and give the guarded call no code.
  EXPECT_EQ(dng_guarded_call([&]() -> int32_t {
              Counted c(&live);
              Throw_dng_error(kDngErrSilent9998);
            }),
            kDngErrSilent9998);
  // Running out of memory through the standard exception becomes the unknown code, not the DNG
  // code for failed allocation.
  EXPECT_EQ(dng_guarded_call([&]() -> int32_t {
              Counted c(&live);
              throw std::bad_alloc();
            }),
            kDngErrUnknown);
  EXPECT_EQ(dng_guarded_call([]() -> int32_t { throw std::runtime_error("x"); }), kDngErrUnknown);
  // An int is not a std::exception, so only a catch for any type can map it.
  EXPECT_EQ(dng_guarded_call([]() -> int32_t { throw 5; }), kDngErrUnknown);
  EXPECT_TRUE(zv::platform::log_capture_end().empty());
  EXPECT_EQ(live, 0);
}

TEST(DngErrors, ThrowsOnWorkerThreadsToo) {
  int32_t code = 0;
  zv::platform::log_capture_begin();
  // The guard has to sit inside the thread function, because an exception that leaves it ends the
  // process. The code is read after join, so the two threads do not race on it.
  std::thread t([&] { code = dng_guarded_call([]() -> int32_t { Throw_dng_error(kDngErrOverflow); }); });
  t.join();
  auto lines = zv::platform::log_capture_end();
  EXPECT_EQ(code, kDngErrOverflow);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "*** Error: Arithmetic overflow/underflow ***\n");
}

TEST(DngGeometry, IntersectionsWidthsAndEmptiness) {
  struct Case {
    const char* name;
    ZorviDngRect a, b, want;
  };
  // Coordinates run top, left, bottom, right, with bottom and right exclusive. In the negative
  // case the rows are max(-10, -4) = -4 to min(-2, 0) = -2 and the columns -10 to -5. Rectangles
  // that only touch give all zeros, not an empty strip at the shared edge.
  const Case cases[] = {
      {"disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
      {"overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}},
      {"touching rows", {0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},
      {"touching columns", {0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, 0, 0}},
      {"contained", {-5, -5, 50, 50}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"negative coordinates", {-10, -10, -2, -3}, {-4, -20, 0, -5}, {-4, -10, -2, -5}},
      {"extreme", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 1, 1}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE((c.a & c.b) == c.want);
    EXPECT_TRUE((c.b & c.a) == c.want);
  }
  // Right 2 lies before left 5; the width is 0, not -3 wrapped to a huge unsigned number.
  EXPECT_EQ(ZorviDngRect(0, 5, 10, 2).getWidth(), 0u);
  EXPECT_EQ(ZorviDngRect(7, 0, 3, 4).getHeight(), 0u);
  EXPECT_TRUE(ZorviDngRect(0, 5, 10, 2).isEmpty());
  EXPECT_TRUE(ZorviDngRect(3, 0, 3, 4).isEmpty());
  EXPECT_FALSE(ZorviDngRect(3, 0, 4, 4).isEmpty());
  // Differences that overflow 32 bits are still exact.
  const ZorviDngRect huge(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_EQ(huge.getWidth(), 0xFFFFFFFFu);
  EXPECT_EQ(huge.getHeight(), 0xFFFFFFFFu);
  // In 32 bits INT32_MIN - INT32_MAX wraps to 1, so a height taken from the wrapped difference
  // would make this inverted rectangle look one row high.
  EXPECT_EQ(ZorviDngRect(INT32_MAX, 0, INT32_MIN, 1).getHeight(), 0u);
  EXPECT_FALSE(ZorviDngRect(0, 0, 1, 1) == ZorviDngRect(0, 0, 1, 2));
}

}  // namespace
