# The unit tests: the application's form and tree and the class library's shared part against the
# recording OpenGL seam and a fake platform, with no display, no libGL and no X11. The Linux build
# (CMakeLists.txt here), the Windows one (windows.cmake here) and the web page's (cmake/web.cmake)
# each make them with this, from the portable pieces of their own build (the suffix names them),
# and link GoogleTest as that build has it.
function(project1_add_unit_test suffix)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_executable(unit_test ${here}/gl_recording.cpp ${here}/fake_platform.cpp ${here}/form_test.cpp
                           ${here}/paint_test.cpp ${here}/vertex_test.cpp ${here}/muldiv_test.cpp
                           ${here}/extended_test.cpp)
  target_include_directories(unit_test PRIVATE ${here})
  target_link_libraries(unit_test PRIVATE project1_app${suffix} vcl_portable${suffix} project1_base${suffix}
                                          project1_identity tree_reference)
endfunction()
