# Library dependencies. A source folder's packages are looked up (REQUIRED)
# only once the folder has sources, so each arrives with the code that uses
# it. Test and benchmark dependencies live in tests/ and bench/.

# Packages each library folder links (names known to zv_use_dependency).
set(ZV_FOLDER_DEPS_codecs PNG ZLIB)
set(ZV_FOLDER_DEPS_color LCMS2)
set(ZV_FOLDER_DEPS_dng ZLIB)

# Collected while the folders are added: the imported targets the library
# links, the pkg-config modules its .pc file requires, and the lines the
# package configuration runs to find them again.
set(ZV_LINK_DEPS)
set(ZV_PC_REQUIRES)
set(ZV_CONFIG_DEPS)

# Finds one dependency (once) and sets ZV_DEP_TARGET_<name> in the caller.
macro(zv_use_dependency name)
  if(NOT DEFINED ZV_DEP_TARGET_${name})
    if("${name}" STREQUAL "ZLIB")
      find_package(ZLIB REQUIRED)
      set(ZV_DEP_TARGET_${name} ZLIB::ZLIB)
      list(APPEND ZV_PC_REQUIRES zlib)
      string(APPEND ZV_CONFIG_DEPS "find_dependency(ZLIB)\n")
    elseif("${name}" STREQUAL "PNG")
      find_package(PNG REQUIRED)
      set(ZV_DEP_TARGET_${name} PNG::PNG)
      list(APPEND ZV_PC_REQUIRES libpng)
      string(APPEND ZV_CONFIG_DEPS "find_dependency(PNG)\n")
    elseif("${name}" STREQUAL "LCMS2")
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET GLOBAL lcms2)
      set(ZV_DEP_TARGET_${name} PkgConfig::LCMS2)
      list(APPEND ZV_PC_REQUIRES lcms2)
      string(APPEND ZV_CONFIG_DEPS
        "find_dependency(PkgConfig)\npkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)\n")
    else()
      message(FATAL_ERROR "zv_use_dependency: unknown dependency ${name}")
    endif()
    list(APPEND ZV_LINK_DEPS ${ZV_DEP_TARGET_${name}})
  endif()
endmacro()

if(ZV_SIMD_BACKEND STREQUAL "simde")
  find_path(SIMDE_INCLUDE_DIR simde/arm/neon.h REQUIRED)
endif()

# Include path of the NEON shim's SIMDe headers (x86), for every object.
add_library(zv_deps INTERFACE)
if(SIMDE_INCLUDE_DIR)
  target_include_directories(zv_deps SYSTEM INTERFACE ${SIMDE_INCLUDE_DIR})
endif()
