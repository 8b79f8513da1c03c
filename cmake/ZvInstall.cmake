# cmake --install: the shared library (with its soname links), the static
# archive, the public headers, a CMake package (find_package(zorvicodec
# CONFIG): zorvicodec::zorvicodec and zorvicodec::zorvicodec_static) and a
# pkg-config file. Both package files are relocatable: the prefix may be
# chosen at install time (cmake --install build --prefix DIR).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorvicodec)
install(TARGETS zorvicodec zorvicodec_static EXPORT zorvicodecTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zorvi
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT zorvicodecTargets NAMESPACE zorvicodec:: DESTINATION ${ZV_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zorvicodecConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zorvicodecConfig.cmake INSTALL_DESTINATION ${ZV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorvicodecConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorvicodecConfig.cmake
  ${PROJECT_BINARY_DIR}/zorvicodecConfigVersion.cmake DESTINATION ${ZV_CMAKE_DIR})

# The .pc file finds its prefix from its own folder.
set(ZV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZV_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(ZV_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(ZV_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH up /root/${ZV_PC_DIR} /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZV_PC_PREFIX "\${pcfiledir}/${up}")
  set(ZV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(ZV_PC_REQUIRES_LINE "")
if(ZV_PC_REQUIRES)
  list(JOIN ZV_PC_REQUIRES " " text)
  set(ZV_PC_REQUIRES_LINE "Requires.private: ${text}\n")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zorvicodec.pc.in ${PROJECT_BINARY_DIR}/zorvicodec.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvicodec.pc DESTINATION ${ZV_PC_DIR})
