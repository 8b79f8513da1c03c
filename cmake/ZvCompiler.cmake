# Included before project(): with no compiler named (no CMAKE_<LANG>_COMPILER,
# no CC or CXX in the environment, no toolchain file) the build takes clang 14
# when it is installed. The NEON kernels compile through SIMDe on x86, and
# clang 14 turns them into much faster code than g++ 12 does.
if(NOT CMAKE_TOOLCHAIN_FILE
   AND NOT DEFINED CMAKE_C_COMPILER AND NOT DEFINED CMAKE_CXX_COMPILER
   AND NOT DEFINED ENV{CC} AND NOT DEFINED ENV{CXX})
  find_program(ZV_CLANG_C clang-14)
  find_program(ZV_CLANG_CXX clang++-14)
  if(ZV_CLANG_C AND ZV_CLANG_CXX)
    set(CMAKE_C_COMPILER ${ZV_CLANG_C} CACHE FILEPATH "C compiler")
    set(CMAKE_CXX_COMPILER ${ZV_CLANG_CXX} CACHE FILEPATH "C++ compiler")
    message(STATUS "zorvicodec: no compiler named, using clang 14 (${ZV_CLANG_CXX})")
  endif()
endif()
