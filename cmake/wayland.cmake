# The Wayland protocols the Wayland backend speaks, turned into C by wayland-scanner at build time:
# a client header and the interface code for each. Defines the object library wayland_protocols,
# whose users include the headers as "xdg-shell-client-protocol.h" and so on.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-egl)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
# libdecor is loaded at run time; only its header is needed here.
find_path(LIBDECOR_INCLUDE_DIR libdecor.h PATH_SUFFIXES libdecor-0 REQUIRED)

# NOTE: Debian's wayland-protocols predates xdg-toplevel-icon; its XML is kept in the tree.
set(WAYLAND_PROTOCOL_FILES
  ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml
  ${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml
  ${CMAKE_CURRENT_SOURCE_DIR}/src/vcl/linux/protocols/xdg-toplevel-icon-v1.xml)

set(WAYLAND_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
set(WAYLAND_PROTOCOL_SOURCES)
foreach(xml ${WAYLAND_PROTOCOL_FILES})
  get_filename_component(name ${xml} NAME_WE)
  set(header ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h)
  set(code ${WAYLAND_GENERATED_DIR}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

# NOTE: the generated code is C; the project's languages gain C here, for these files only.
enable_language(C)
add_library(wayland_protocols OBJECT ${WAYLAND_PROTOCOL_SOURCES})
target_include_directories(wayland_protocols PUBLIC ${WAYLAND_GENERATED_DIR})
target_link_libraries(wayland_protocols PUBLIC PkgConfig::WAYLAND)
set_target_properties(wayland_protocols PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
