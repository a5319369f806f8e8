# The Linux program: one binary with the X11 + GLX backend and, unless PROJECT1_WAYLAND is off, the
# Wayland + EGL one, over the Win32/WGL subset and the system's OpenGL.
option(PROJECT1_WAYLAND "Build the Wayland backend (needs Wayland, EGL and libdecor's headers)" ON)
add_feature_info(PROJECT1_WAYLAND PROJECT1_WAYLAND "the Wayland backend, and the tests that need it")
find_package(X11 REQUIRED)
if(PROJECT1_WAYLAND)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
  include(cmake/wayland.cmake)
else()
  find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
  message(STATUS "PROJECT1_WAYLAND is OFF: the program is built for X11 only, and the tests that "
                 "need Wayland (the wayland label, the compositor table, the Linux package tests) are left out")
endif()

project1_add_winapi("")
target_sources(project1_base PRIVATE src/base/report_stderr.cpp src/base/standard_descriptors_linux.cpp)

# The X error trap, which the GLX layer and the X11 backend share.
add_library(project1_x11_errors STATIC src/base/x_error_trap.cpp)
target_link_libraries(project1_x11_errors PUBLIC project1_base X11::X11)

# The Win32/WGL subset: GLX for the X11 backend, EGL for the Wayland one. Its own headers
# (wgl_glx.h, wgl_egl.h) are for the backends alone, which link it privately.
add_library(winapi_linux STATIC src/winapi/wgl.cpp src/winapi/wgl_glx.cpp)
target_include_directories(winapi_linux INTERFACE src/winapi)
target_link_libraries(winapi_linux PUBLIC winapi project1_base project1_x11_errors OpenGL::GL OpenGL::GLX X11::X11)

# The class library's Linux backends (X11, Wayland) over the subset. libdecor is not linked: the
# Wayland backend loads it when a compositor needs it.
# NOTE: the process's arguments are a member of their own in this library, so that a program
# with options of its own (the paint benchmark) can define ProgramArguments and take its place.
add_library(platform_linux STATIC
  src/vcl/linux/command_line_linux.cpp src/vcl/linux/command_line_streams_linux.cpp
  src/vcl/linux/process_start_linux.cpp src/vcl/linux/window_system_linux.cpp
  src/vcl/linux/system_colours_linux.cpp src/vcl/linux/forms_x11.cpp)
target_link_libraries(platform_linux PUBLIC vcl_api PRIVATE vcl_portable winapi_linux project1_base project1_x11_errors)
if(PROJECT1_WAYLAND)
  target_sources(winapi_linux PRIVATE src/winapi/wgl_egl.cpp)
  target_link_libraries(winapi_linux PUBLIC OpenGL::EGL PkgConfig::WAYLAND)
  target_sources(platform_linux PRIVATE src/vcl/linux/forms_wayland.cpp src/vcl/linux/forms_wayland_connection.cpp
    src/vcl/linux/forms_wayland_window.cpp src/vcl/linux/forms_wayland_decorations.cpp
    src/vcl/linux/forms_wayland_shm.cpp $<TARGET_OBJECTS:wayland_protocols>)
  target_include_directories(platform_linux PRIVATE ${LIBDECOR_INCLUDE_DIR})
  target_link_libraries(platform_linux PRIVATE wayland_protocols ${CMAKE_DL_LIBS})
else()
  target_sources(platform_linux PRIVATE src/vcl/linux/forms_without_wayland.cpp)
endif()

add_executable(Project1 src/app/Project1.cpp)
target_link_libraries(Project1 PRIVATE project1_app project1_identity platform_linux)

if(BUILD_TESTING AND CMAKE_CROSSCOMPILING)
  include(tests/cross.cmake)
elseif(BUILD_TESTING)
  add_subdirectory(tests)
endif()
