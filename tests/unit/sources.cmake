# The unit tests' sources, the same for the Linux build (CMakeLists.txt here) and the Windows one
# (windows.cmake here): the application and the platform-independent class library, linked
# against the recording OpenGL seam and the fake platform.
set(PROJECT1_UNIT_TEST_SOURCES
  ${PROJECT_SOURCE_DIR}/src/Unit1.cpp
  ${PROJECT_SOURCE_DIR}/src/vcl/forms.cpp
  ${PROJECT_SOURCE_DIR}/src/vcl/command_line.cpp
  ${PROJECT_SOURCE_DIR}/src/base/report.cpp
  ${PROJECT_SOURCE_DIR}/src/base/report_stderr.cpp
  ${PROJECT_SOURCE_DIR}/src/winapi/kernel32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paint_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vertex_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/muldiv_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extended_test.cpp)
set(PROJECT1_UNIT_TEST_INCLUDES ${PROJECT_SOURCE_DIR}/src/winapi ${PROJECT_SOURCE_DIR}/src/base ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_LIST_DIR})
