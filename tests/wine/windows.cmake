# The probes the Wine tests run next to the Windows program, built for Windows with MinGW: the
# window class, and a move to another dpi.
add_executable(class_style_probe ${CMAKE_CURRENT_LIST_DIR}/class_style_probe.cpp)
target_compile_definitions(class_style_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(class_style_probe PRIVATE user32)
target_link_options(class_style_probe PRIVATE -static -static-libgcc -static-libstdc++)
add_executable(dpi_change_probe ${CMAKE_CURRENT_LIST_DIR}/dpi_change_probe.cpp)
target_compile_definitions(dpi_change_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(dpi_change_probe PRIVATE user32)
target_link_options(dpi_change_probe PRIVATE -static -static-libgcc -static-libstdc++)
