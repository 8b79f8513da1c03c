// libjpeg-turbo's compressor for the encode benchmarks, loaded at run time
// from libturbojpeg.so.0: tjCompress2 from packed pixels and
// tjCompressFromYUVPlanes from planar YUV.
#ifndef ZORVI_BENCH_TURBO_COMPRESS_H_
#define ZORVI_BENCH_TURBO_COMPRESS_H_

#include <dlfcn.h>
#include <turbojpeg.h>

namespace zv::bench {

// Binds five TurboJPEG compressor functions at run time, so a program using them needs no link
// against the library. load() must return true before the pointers or handle are used; the caller
// then passes handle to the compress calls and finally to destroy, as the struct has no
// destructor.
struct TurboCompress {
  tjhandle (*init)() = nullptr;
  int (*compress)(tjhandle, const unsigned char*, int, int, int, int, unsigned char**,
                  unsigned long*, int, int, int) = nullptr;
  int (*compress_yuv)(tjhandle, const unsigned char**, int, const int*, int, int, unsigned char**,
                      unsigned long*, int, int) = nullptr;
  unsigned long (*buf_size)(int, int, int) = nullptr;
  int (*destroy)(tjhandle) = nullptr;
  tjhandle handle = nullptr;
  bool load() {
    void* lib = dlopen("libturbojpeg.so.0", RTLD_NOW);
    if (lib == nullptr) return false;
    // dlsym returns an untyped address, so a signature that differs from the library's goes
    // unnoticed; decltype only keeps the cast matched to the member.
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "tjInitCompress"));
    compress = reinterpret_cast<decltype(compress)>(dlsym(lib, "tjCompress2"));
    compress_yuv = reinterpret_cast<decltype(compress_yuv)>(dlsym(lib, "tjCompressFromYUVPlanes"));
    buf_size = reinterpret_cast<decltype(buf_size)>(dlsym(lib, "tjBufSize"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "tjDestroy"));
    // One missing symbol fails the whole load before init runs, leaving handle null though other
    // pointers may be set.
    if (init == nullptr || compress == nullptr || compress_yuv == nullptr || buf_size == nullptr ||
        destroy == nullptr) {
      return false;
    }
    handle = init();
    return handle != nullptr;
  }
};

}  // namespace zv::bench

#endif  // ZORVI_BENCH_TURBO_COMPRESS_H_
