# The Windows program: the application, the class library's Win32 backend and the resources
# (MAINICON and the manifest), linked statically so that Project1.exe needs no MinGW DLLs.

# NOTE: the resources are compiled by a rule of our own rather than as an RC source: the
# directory's compile options (-Wall, -ffp-contract=off) would otherwise reach windres too.
find_program(WINDRES NAMES ${CMAKE_RC_COMPILER} x86_64-w64-mingw32-windres windres REQUIRED)
set(PROJECT1_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/Project1.res.o)
add_custom_command(
  OUTPUT ${PROJECT1_RESOURCES}
  COMMAND ${WINDRES} --input-format=rc --output-format=coff -I ${CMAKE_CURRENT_SOURCE_DIR}/res
          -i ${CMAKE_CURRENT_SOURCE_DIR}/res/Project1.rc -o ${PROJECT1_RESOURCES}
  DEPENDS res/Project1.rc res/MAINICON.ico res/Project1.manifest
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/res
  COMMENT "Compiling res/Project1.rc"
  VERBATIM)

# WIN32: the GUI subsystem. The entry stays int main(): MinGW's start-up code calls it either way.
add_executable(Project1 WIN32 ${APP_SOURCES} ${VCL_SOURCES} src/vcl/forms_win32.cpp ${PROJECT1_RESOURCES})
target_include_directories(Project1 PRIVATE src)
target_compile_definitions(Project1 PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(Project1 PRIVATE opengl32 gdi32 user32)
target_link_options(Project1 PRIVATE -static -static-libgcc -static-libstdc++)
