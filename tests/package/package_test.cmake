# CTest check of the installed package: installs this build into a folder of
# the build tree and builds callers against it, one through find_package
# (shared and static targets) and one through pkg-config, which decode a JPEG
# made by cjpeg; their output must equal djpeg's (islow, no fancy
# upsampling); a third adds the source tree with add_subdirectory(). Plain
# native builds only: sanitizer and cross builds would need the callers built
# their way too.
if(NOT ZV_SANITIZE AND NOT ZV_TSAN AND NOT ZV_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME Package.InstalledLibraryServesCallers
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_LIST_DIR}/consume_installed.cmake)
  set_tests_properties(Package.InstalledLibraryServesCallers PROPERTIES
    ENVIRONMENT "ZORVI_LOG=quiet" TIMEOUT 300)
endif()
