// Native buffers handed to Java as long values (region decodes into native
// buffers, the factory's native-buffer calls): a registry of the live blocks
// with their sizes, so that a value coming back from Java is used or freed
// only when it is one of them.
#ifndef ZORVI_JNI_NATIVE_BUFFERS_H_
#define ZORVI_JNI_NATIVE_BUFFERS_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace zv::jni {

// Registers a ZORVIKIVO_OsMalloc block of `size` bytes; the registry owns it
// from now on. The value for Java, or 0 (the block freed) when the registry
// has no memory left.
jlong register_native_buffer(void* block, size_t size);
// Size of a live buffer, 0 for any other value.
size_t native_buffer_size(jlong value);
// Frees a live buffer: false (nothing done) for any other value.
bool release_native_buffer(jlong value);
// Live buffers, for tests.
size_t native_buffer_count();

}  // namespace zv::jni

#endif  // ZORVI_JNI_NATIVE_BUFFERS_H_
