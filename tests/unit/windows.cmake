# The unit tests built for Windows with MinGW, from the same sources as on Linux, to run under
# Wine (the Linux tree's unit_test_under_wine). Included by tests/windows.cmake; GoogleTest is
# built here from Debian's sources (the googletest package), as there is no MinGW build of it.
set(PROJECT1_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows unit tests")
if(EXISTS ${PROJECT1_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(googletest_sources_found ON)
endif()
project1_optional(PROJECT1_WINDOWS_UNIT_TESTS "the unit tests built for Windows"
                  "${googletest_sources_found}" "GoogleTest's sources (googletest)")
if(NOT PROJECT1_WINDOWS_UNIT_TESTS)
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PROJECT1_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
# NOTE: MinGW's win32 thread model has no std::mutex, which GoogleTest's Notification is built on;
# a Notification of our own is put ahead of every file, and GoogleTest told it is there.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/mingw_notification.h)

# NOTE: the unit tests' pieces are built over the Linux subset's <windows.h>, not MinGW's, so that
# the fake platform defines the calls it declares; MinGW's <GL/gl.h> then needs its two macros,
# which mark the recording seam's OpenGL calls as imported from opengl32 unless they are defined
# (empty: __stdcall means nothing on x64).
project1_add_portable(_subset)
project1_add_winapi(_subset)
target_sources(project1_base_subset PRIVATE ${PROJECT_SOURCE_DIR}/src/base/report_stderr.cpp)
target_compile_definitions(vcl_api_subset INTERFACE WINGDIAPI= APIENTRY=)
include(${CMAKE_CURRENT_LIST_DIR}/unit_test.cmake)
project1_add_unit_test(_subset)
target_link_libraries(unit_test PRIVATE gtest_main)
target_link_options(unit_test PRIVATE -static -static-libgcc -static-libstdc++)
