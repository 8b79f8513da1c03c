# Library dependencies. Test and benchmark dependencies live in tests/ and bench/.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)

if(ZV_SIMD_BACKEND STREQUAL "simde")
  find_path(SIMDE_INCLUDE_DIR simde/arm/neon.h REQUIRED)
endif()

add_library(zv_deps INTERFACE)
target_link_libraries(zv_deps INTERFACE ZLIB::ZLIB PNG::PNG PkgConfig::LCMS2)
if(SIMDE_INCLUDE_DIR)
  target_include_directories(zv_deps SYSTEM INTERFACE ${SIMDE_INCLUDE_DIR})
endif()
