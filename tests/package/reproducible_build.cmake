# One build of the reproducibility tests, run by CTest as a fixture: copies the source tree
# (without build directories and version control) into ROOT/VARIANT/<directory>, then configures,
# builds and packages there the Linux program (unless LINUX=OFF) and, with WINDOWS=ON, the Windows
# one, with SOURCE_DATE_EPOCH fixed (unless EPOCH=OFF, which leaves it unset) and the variant's
# umask, time zone and locale.
#   cmake -DSOURCE=... -DROOT=... -DVARIANT=name -DDIRECTORY=... -DUMASK=022 -DTZ=UTC -DLOCALE=C.UTF-8
#         -DLINUX=ON -DWINDOWS=ON -DEPOCH=ON -P reproducible_build.cmake
# NOTE: ROOT is taken under the TMPDIR of the test run: `TMPDIR:<name>`.
if(ROOT MATCHES "^TMPDIR:(.*)$")
  set(temporary "$ENV{TMPDIR}")
  if(temporary STREQUAL "")
    set(temporary /tmp)
  endif()
  set(ROOT "${temporary}/${CMAKE_MATCH_1}")
endif()
set(sources "${ROOT}/${VARIANT}/${DIRECTORY}")
file(REMOVE_RECURSE "${ROOT}/${VARIANT}")
file(MAKE_DIRECTORY "${sources}")
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*" "${SOURCE}/.*")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build|\\.git|\\.|\\.\\.)$")
    file(COPY "${SOURCE}/${entry}" DESTINATION "${sources}")
  endif()
endforeach()

# Each step in a shell with the variant's umask, time zone and locale.
function(run_step)
  string(JOIN " " command ${ARGN})
  set(epoch SOURCE_DATE_EPOCH=1797940800)
  if(DEFINED EPOCH AND NOT EPOCH)
    set(epoch -u SOURCE_DATE_EPOCH)
  endif()
  execute_process(COMMAND env ${epoch} TZ=${TZ} LC_ALL=${LOCALE} LANG=${LOCALE}
                          sh -c "umask ${UMASK} && ${command}"
                  WORKING_DIRECTORY "${sources}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${VARIANT}: `${command}` failed (${status}):\n${out}")
  endif()
endfunction()

if(NOT DEFINED LINUX OR LINUX)
  run_step(cmake -S . -B linux -DBUILD_TESTING=OFF -DPROJECT1_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  run_step(cmake --build linux -j4)
  run_step(cmake --build linux --target package)
endif()
if(WINDOWS)
  run_step(cmake -S . -B windows -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
           --toolchain cmake/mingw-w64-x86_64.cmake)
  run_step(cmake --build windows -j4)
  run_step(cmake --build windows --target package)
endif()
