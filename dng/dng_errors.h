// DNG failure reporting. Every failure inside the DNG decoder goes through
// Throw_dng_error: one line to the Android log under "ZORVIDNG_N", then a
// ZorviDngException carrying the negative code. Nothing inside the decoder
// catches it; the exported entry points turn it into their result with
// dng_guarded_call, which also maps any other exception to kDngErrUnknown.
#ifndef ZORVI_DNG_DNG_ERRORS_H_
#define ZORVI_DNG_DNG_ERRORS_H_

#include <cstdint>

namespace zv::dng {

// Error codes, all negative. -9998 and -9997 have no message and are never
// logged.
constexpr int32_t kDngErrUnknown = -10000;
constexpr int32_t kDngErrNotYetImplemented = -9999;
constexpr int32_t kDngErrSilent9998 = -9998;
constexpr int32_t kDngErrSilent9997 = -9997;
constexpr int32_t kDngErrHostInsufficient = -9996;
constexpr int32_t kDngErrMemory = -9995;
constexpr int32_t kDngErrBadFormat = -9994;
constexpr int32_t kDngErrMatrixMath = -9993;
constexpr int32_t kDngErrOpenFile = -9992;
constexpr int32_t kDngErrReadFile = -9991;
constexpr int32_t kDngErrWriteFile = -9990;
constexpr int32_t kDngErrEndOfFile = -9989;
constexpr int32_t kDngErrFileDamaged = -9988;
constexpr int32_t kDngErrTooBigForDng = -9987;
constexpr int32_t kDngErrTooBigForTiff = -9986;
constexpr int32_t kDngErrUnsupportedVersion = -9985;
constexpr int32_t kDngErrOverflow = -9984;
constexpr int32_t kDngErrWarpInRegion = -9983;

// Log tag of the decoder's error and warning lines.
inline constexpr const char kDngLogTag[] = "ZORVIDNG_N";

// The one exception type of the decoder; thrown by value, caught by reference.
class ZorviDngException {
 public:
  explicit ZorviDngException(int32_t code) : errorCode(code) {}
  virtual ~ZorviDngException() {}

  int32_t errorCode;  // a code of the table above (or whatever was passed)
};

// The logged text of a code: null for -9998 and -9997, "Unknown error" for
// codes outside -10000 ... -9983.
const char* dng_error_message(int32_t code);

// Logs (unless silent or the code has no text) and throws ZorviDngException.
// A null message takes the code's own text; a sub-message names the step.
[[noreturn]] void Throw_dng_error(int code, const char* message = nullptr,
                                  const char* subMessage = nullptr, bool silent = false);

// "*** Warning: %s ***" (or with " (%s)") at WARN priority.
void ReportWarning(const char* message, const char* subMessage = nullptr);
// "*** Error: %s ***" (or with " (%s)") at ERROR priority.
void ReportError(const char* message, const char* subMessage = nullptr);

// Runs one entry point's body and returns its result; a ZorviDngException
// becomes its code and any other exception (a failed allocation in practice)
// kDngErrUnknown, without a log line. Objects the body owns through RAII are
// destroyed on every path, so nothing thrown inside the decoder leaves it.
template <typename Body>
int32_t dng_guarded_call(Body&& body) noexcept {
  try {
    return body();
  } catch (const ZorviDngException& e) {
    return e.errorCode;
  } catch (...) {
    return kDngErrUnknown;
  }
}

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_ERRORS_H_
