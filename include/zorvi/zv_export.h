// Export macro for the public C ABI. Everything else in the library is hidden.
#ifndef ZORVI_ZV_EXPORT_H_
#define ZORVI_ZV_EXPORT_H_

#if defined(_WIN32)
#define ZV_API __declspec(dllexport)
#else
#define ZV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZV_EXTERN_C_BEGIN extern "C" {
#define ZV_EXTERN_C_END }
#else
#define ZV_EXTERN_C_BEGIN
#define ZV_EXTERN_C_END
#endif

#endif  // ZORVI_ZV_EXPORT_H_
