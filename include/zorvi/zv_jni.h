/* <jni.h> where the compiler finds it: the headers of the Java bindings
 * declare their JNI functions only when ZORVI_HAVE_JNI_H is set here (or a
 * caller included <jni.h> first). */
#ifndef ZORVI_ZV_JNI_H_
#define ZORVI_ZV_JNI_H_

#if defined(__has_include)
#if __has_include(<jni.h>)
#include <jni.h>
#define ZORVI_HAVE_JNI_H 1
#endif
#endif

#endif /* ZORVI_ZV_JNI_H_ */
