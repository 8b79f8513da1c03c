# Compile flags shared by every target of the project.
add_library(zv_flags INTERFACE)
target_compile_options(zv_flags INTERFACE -Wall -Wextra)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # NEON kernels compile through SIMDe; 128-bit SSE4.2 is the baseline.
  set(ZV_X86_LEVEL "x86-64-v2" CACHE STRING "x86-64 micro-architecture level (-march)")
  target_compile_options(zv_flags INTERFACE -march=${ZV_X86_LEVEL})
  set(ZV_SIMD_BACKEND "simde")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7|armv7l|armhf)$")
  target_compile_options(zv_flags INTERFACE -march=armv7-a -mfpu=neon -mfloat-abi=hard)
  # GCC notes the GCC 7.1 change of how containers of doubles pass their
  # iterators on ARM; everything here is built with one compiler.
  target_compile_options(zv_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
  set(ZV_SIMD_BACKEND "native")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(ZV_SIMD_BACKEND "native")
else()
  set(ZV_SIMD_BACKEND "simde")
endif()

if(ZV_SANITIZE)
  target_compile_options(zv_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zv_flags INTERFACE -fsanitize=address,undefined)
endif()

option(ZV_FUZZ "Build the libFuzzer targets (clang; with ASan and UBSan)" OFF)
if(ZV_FUZZ)
  # Coverage for libFuzzer in every object; the fuzz programs add the
  # libFuzzer runtime and main.
  target_compile_options(zv_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zv_flags INTERFACE -fsanitize=address,undefined)
endif()

option(ZV_TSAN "Build with ThreadSanitizer" OFF)
if(ZV_TSAN)
  target_compile_options(zv_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  # The runtime comes with the executable; -z undefs lets the shared library
  # leave its hooks unresolved despite --no-undefined.
  target_link_options(zv_flags INTERFACE -fsanitize=thread -Wl,-z,undefs)
endif()

find_package(Threads REQUIRED)
target_link_libraries(zv_flags INTERFACE Threads::Threads m)
