/*
 * Turns decoder error codes into text, log lines and exceptions. Throw_dng_error takes the text
 * from dng_error_message when its caller gave none, passes it to report and then throws the code;
 * ReportWarning and ReportError share report but return to their caller. No state is kept between
 * calls.
 */
#include "dng/dng_errors.h"

#include "platform/android_log.h"

namespace zv::dng {

const char* dng_error_message(int32_t code) {
  switch (code) {
    case kDngErrUnknown: return "Unknown error";
    case kDngErrNotYetImplemented: return "Not yet implemented";
    // Null rather than an empty string tells Throw_dng_error to skip the log line, so other
    // callers must test the result before printing it.
    case kDngErrSilent9998:
    case kDngErrSilent9997: return nullptr;
    case kDngErrHostInsufficient: return "Host insufficient";
    case kDngErrMemory: return "Unable to allocate memory";
    case kDngErrBadFormat: return "File format is invalid";
    case kDngErrMatrixMath: return "Matrix math error";
    case kDngErrOpenFile: return "Unable to open file";
    case kDngErrReadFile: return "File read error";
    case kDngErrWriteFile: return "File write error";
    case kDngErrEndOfFile: return "Unexpected end-of-file";
    case kDngErrFileDamaged: return "File is damaged";
    case kDngErrTooBigForDng: return "Image is too big to save as DNG";
    case kDngErrTooBigForTiff: return "Image is too big to save as TIFF";
    case kDngErrUnsupportedVersion: return "DNG version is unsupported";
    case kDngErrOverflow: return "Arithmetic overflow/underflow";
    case kDngErrWarpInRegion: return "DNG file has opcode for Warping, when Region Decoding";
    default: return "Unknown error";
  }
}

namespace {

void report(int priority, const char* kind, const char* message, const char* subMessage) {
  // Choosing the format here keeps a null sub-message from reaching %s, where it would be
  // undefined.
  if (subMessage == nullptr) {
    __android_log_print(priority, kDngLogTag, "*** %s: %s ***\n", kind, message);
  } else {
    __android_log_print(priority, kDngLogTag, "*** %s: %s (%s) ***\n", kind, message, subMessage);
  }
}

}  // namespace

void Throw_dng_error(int code, const char* message, const char* subMessage, bool silent) {
  if (message == nullptr) message = dng_error_message(code);
  // Silence affects the log alone: the throw below is reached in every case.
  if (message != nullptr && !silent) report(ANDROID_LOG_ERROR, "Error", message, subMessage);
  throw ZorviDngException(code);
}

void ReportWarning(const char* message, const char* subMessage) {
  // A null message becomes an empty string because report hands it straight to %s.
  report(ANDROID_LOG_WARN, "Warning", message != nullptr ? message : "", subMessage);
}

void ReportError(const char* message, const char* subMessage) {
  report(ANDROID_LOG_ERROR, "Error", message != nullptr ? message : "", subMessage);
}

}  // namespace zv::dng
