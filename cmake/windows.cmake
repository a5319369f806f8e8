# The Windows program: the application, the class library's Win32 backend and the resources
# (MAINICON, the manifest and the version), linked statically so that Project1.exe needs no
# MinGW DLLs.
enable_language(RC)

# The resources, with the version and the names from the project.
set(PROJECT1_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(PROJECT1_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
# The manifest's processor architecture, in Windows' names, from the processor the build is for.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(x86_64|amd64)$")
  set(PROJECT1_MANIFEST_ARCHITECTURE amd64)
elseif(processor MATCHES "^(aarch64|arm64)$")
  set(PROJECT1_MANIFEST_ARCHITECTURE arm64)
elseif(processor MATCHES "^(i[3-6]86|x86)$")
  set(PROJECT1_MANIFEST_ARCHITECTURE x86)
else()
  message(FATAL_ERROR "no Windows manifest architecture for the processor \"${CMAKE_SYSTEM_PROCESSOR}\"")
endif()
configure_file(res/Project1.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/Project1.manifest @ONLY)
configure_file(res/Project1.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc @ONLY)

# The reporter's lines go to a console or a message box.
target_sources(project1_base PRIVATE src/base/report_win32.cpp)
target_link_libraries(project1_base PUBLIC user32)
# The system's headers as every part of the program includes them.
target_compile_definitions(project1_base PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_compile_definitions(vcl_api INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The class library on Win32, with its command line, over the reporter.
add_library(platform_win32 STATIC src/vcl/win32/forms_win32.cpp src/vcl/win32/command_line_win32.cpp
                                  src/vcl/win32/process_start_win32.cpp src/vcl/win32/wgl_calls_win32.cpp)
# NOTE: the application's OpenGL set-up calls go through wgl_calls_win32.cpp, which tells a failure
# at the call: the linker sends the references to their import slots there.
target_link_options(platform_win32 INTERFACE
  LINKER:--wrap=__imp_ChoosePixelFormat,--wrap=__imp_SetPixelFormat,--wrap=__imp_wglCreateContext,--wrap=__imp_wglMakeCurrent)
target_link_libraries(platform_win32 PUBLIC vcl_api PRIVATE vcl_portable project1_base
                      PUBLIC opengl32 gdi32 user32 shell32)
# No time stamp in the PE header: the same sources give the same file. --tsaware: the program keeps
# no per-user files in the Windows folder, so a terminal server need not redirect them.
target_link_options(platform_win32 INTERFACE -static -static-libgcc -static-libstdc++ LINKER:--no-insert-timestamp
                    LINKER:--tsaware)

# WIN32: the GUI subsystem. The entry stays int main(): MinGW's start-up code calls it either way.
add_executable(Project1 WIN32 src/app/Project1.cpp ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/Project1.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/res/MAINICON.ico ${CMAKE_CURRENT_BINARY_DIR}/Project1.manifest)
target_link_libraries(Project1 PRIVATE project1_app project1_identity platform_win32)
# Stripped when linked (no symbols, no debug sections) in every build but Debug: the file the tests
# run is the file the zip and the installer ship.
target_link_options(Project1 PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)

# A probe for the package tests: the program's own form and class library with window creation
# refused, so that the fatal-error report runs as a user would meet it; and the reporter itself,
# for a fatal line after a first box.
if(BUILD_TESTING)
  add_executable(fatal_error_probe WIN32 tests/package/fatal_error_probe.cpp)
  target_link_libraries(fatal_error_probe PRIVATE project1_app project1_identity platform_win32 project1_base)
endif()
include(tests/windows.cmake)  # what the tests need built for Windows: the unit tests, the Wine probe
