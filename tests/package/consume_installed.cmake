# Run by the Package.InstalledLibraryServesCallers test (cmake -P).
# -DBUILD_DIR -DSOURCE_DIR -DC_COMPILER -DCXX_COMPILER -DGENERATOR
set(work ${BUILD_DIR}/package-test)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

foreach(tool python3 cjpeg djpeg pkg-config)
  find_program(have_${tool} ${tool})
  if(NOT have_${tool})
    message(FATAL_ERROR "${tool} is missing (scripts/install-deps tests installs it)")
  endif()
endforeach()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Fixture: a 4:2:0 JPEG of odd size with gradients and noise; the oracle is
# libjpeg-turbo's own decode of it.
set(ppm ${work}/source.ppm)
run(python3 -c "
import random
random.seed(5)
w, h = 251, 173
px = bytearray()
for y in range(h):
    for x in range(w):
        n = random.randint(-20, 20)
        px += bytes((max(0, min(255, x + n)), max(0, min(255, y + n)), (x * y + n) & 255))
open('${ppm}', 'wb').write(b'P6\\n%d %d\\n255\\n' % (w, h) + px)
")
set(jpeg ${work}/input.jpg)
run(cjpeg -quality 90 -sample 2x2 -outfile ${jpeg} ${ppm})
run(djpeg -dct int -nosmooth -ppm -outfile ${work}/expected.ppm ${jpeg})

function(expect_same_ppm actual what)
  execute_process(COMMAND python3 -c "
import sys
def pixels(p):
    d = open(p, 'rb').read()
    f = d.split(maxsplit=4)
    return int(f[1]), int(f[2]), f[4]
wa, ha, a = pixels(sys.argv[1])
wb, hb, b = pixels(sys.argv[2])
if (wa, ha) != (wb, hb):
    sys.exit('size %dx%d, expected %dx%d' % (wa, ha, wb, hb))
for i in range(0, len(b), 3):
    if a[i:i + 3] != b[i:i + 3]:
        p = i // 3
        sys.exit('first difference at x %d y %d: %s, expected %s'
                 % (p % wa, p // wa, tuple(a[i:i + 3]), tuple(b[i:i + 3])))
" ${actual} ${work}/expected.ppm RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: output differs from djpeg: ${err}")
  endif()
endfunction()

# A project using find_package(zorvicodec CONFIG).
file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/zorvi/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers installed under ${prefix}/include/zorvi")
endif()
set(all_headers_c ${work}/all_headers.c)
file(WRITE ${all_headers_c} "")
foreach(h IN LISTS headers)
  file(APPEND ${all_headers_c} "#include <${h}>\n")
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/find_package -B ${work}/find_package
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE=${SOURCE_DIR}/examples/decode_jpeg.c
    -DALL_HEADERS_C=${all_headers_c})
run(${CMAKE_COMMAND} --build ${work}/find_package)
foreach(exe decode_shared decode_static)
  run(${work}/find_package/${exe} ${jpeg} ${work}/${exe}.ppm)
  expect_same_ppm(${work}/${exe}.ppm "find_package ${exe}")
endforeach()
# The static caller carries no runtime dependency on the shared library.
file(READ ${work}/find_package/decode_static static_bytes LIMIT 1000000000 HEX)
string(HEX "libzorvicodec.so" soname_hex)
string(FIND "${static_bytes}" "${soname_hex}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "decode_static still needs libzorvicodec.so")
endif()

# A plain compile line with pkg-config.
file(GLOB_RECURSE pc_files ${prefix}/*/zorvicodec.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one zorvicodec.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs zorvicodec)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --variable=libdir zorvicodec)
string(STRIP "${run_output}" libdir)
get_filename_component(libdir ${libdir} REALPATH)
if(NOT EXISTS ${libdir}/libzorvicodec.so.1)
  message(FATAL_ERROR "pkg-config libdir ${libdir} holds no libzorvicodec.so.1")
endif()
run(${C_COMPILER} ${SOURCE_DIR}/examples/decode_jpeg.c ${pc_flags} -Wl,-rpath,${libdir}
    -o ${work}/decode_pc)
run(${work}/decode_pc ${jpeg} ${work}/decode_pc.ppm)
expect_same_ppm(${work}/decode_pc.ppm "pkg-config caller")
# A project that adds the source tree with add_subdirectory() configures
# (building it would compile the library once more).
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/add_subdirectory -B ${work}/add_subdirectory
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DZV_SOURCE_DIR=${SOURCE_DIR})
message(STATUS "installed package served find_package and pkg-config callers")
