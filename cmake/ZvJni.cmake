# JNI headers for the Android bindings (jni/ and the host stand-ins of
# platform/): the NDK's on Android, a JDK's elsewhere. Optional: without
# them the library is built without the bindings. Only the headers are used;
# the bindings reach the JVM through the JNIEnv they are given, so nothing
# links against a JVM, and a cross build may use the build machine's JDK
# headers (jni_md.h picks the integer widths from the target's data model).
if(NOT DEFINED JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME} AND NOT ANDROID)
  # FindJNI guesses the JDK from a fixed list of folders; take the one whose
  # javac is on the path instead.
  find_program(ZV_JAVAC javac)
  if(ZV_JAVAC)
    get_filename_component(zv_javac_real "${ZV_JAVAC}" REALPATH)
    get_filename_component(zv_java_bin "${zv_javac_real}" DIRECTORY)
    get_filename_component(JAVA_HOME "${zv_java_bin}" DIRECTORY)
  endif()
endif()
find_package(JNI QUIET)
set(ZV_JNI_INCLUDE_DIRS)
if(JAVA_INCLUDE_PATH AND JAVA_INCLUDE_PATH2)
  set(ZV_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
endif()
if(ZV_JNI_INCLUDE_DIRS)
  set(ZV_WITH_JNI ON)
  target_include_directories(zv_deps SYSTEM INTERFACE ${ZV_JNI_INCLUDE_DIRS})
  target_compile_definitions(zv_deps INTERFACE ZV_WITH_JNI=1)
else()
  set(ZV_WITH_JNI OFF)
  if(PROJECT_IS_TOP_LEVEL)
    message(STATUS "zorvicodec: JNI headers not found, building without the Android bindings "
                   "(scripts/install-deps tests installs a JDK)")
  endif()
endif()
