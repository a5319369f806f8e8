# The web page: the application and the class library's browser backend built with emscripten to
# WebAssembly, drawing with WebGL through the WGL subset and the OpenGL 1.1 layer of our own, in a
# page of our own (build/web/index.html beside Project1.js and Project1.wasm). The unit tests are
# built here too and run under node; the page's tests in Chromium belong to the Linux build.
# NOTE: Debian's emcc needs NODE_PATH=/usr/share/nodejs and EMSDK_PYTHON=/usr/bin/python3 (the
# preset sets both); its cache is frozen, so nothing may need a port (SDL2 and the like).

# The layers as on Linux, each seeing only the headers of those below it: the reporter (its lines
# on stderr, which emscripten gives to the browser's console); the WGL subset and the OpenGL 1.1
# calls over WebGL; the class library with its browser backend.
project1_add_winapi("")
target_sources(project1_base PRIVATE src/base/report_stderr.cpp)

add_library(winapi_web STATIC src/winapi/wgl.cpp src/winapi/wgl_webgl.cpp src/winapi/gl_webgl.cpp)
target_include_directories(winapi_web INTERFACE src/winapi)
target_link_libraries(winapi_web PUBLIC winapi project1_base)

add_library(platform_web STATIC src/vcl/web/command_line_web.cpp src/vcl/web/process_start_web.cpp
                                src/vcl/web/forms_web.cpp)
target_link_libraries(platform_web PUBLIC vcl_api PRIVATE vcl_portable winapi_web project1_base)

add_executable(Project1 src/app/Project1.cpp)
target_link_libraries(Project1 PRIVATE project1_app project1_identity platform_web)
# NOTE: EXIT_RUNTIME so that closing the page ends the program as exit(0) does elsewhere (the
# message loop leaves the runtime alive until then); no legacy GL emulation, no ports; the
# memory the frame's vertices need grows the heap.
target_link_options(Project1 PRIVATE -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
                    -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sINCOMING_MODULE_JS_API=[onExit,print,printErr]
                    -sEXPORTED_RUNTIME_METHODS=[] --closure=0)
set_target_properties(Project1 PROPERTIES SUFFIX ".js")
configure_file(${PROJECT_SOURCE_DIR}/src/vcl/web/index.html ${CMAKE_CURRENT_BINARY_DIR}/index.html COPYONLY)
# The page's icon before the program sets its own from the same pixels.
configure_file(${PROJECT_SOURCE_DIR}/res/MAINICON.ico ${CMAKE_CURRENT_BINARY_DIR}/MAINICON.ico COPYONLY)

# The zip users unpack and serve: the page, its icon, its script and its module.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/index.html ${CMAKE_CURRENT_BINARY_DIR}/MAINICON.ico $<TARGET_FILE:Project1>
              $<TARGET_FILE_DIR:Project1>/Project1.wasm
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-web")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The unit tests (the application against the recording seam and the fake platform), run under
# node with the vertex stream pinned for wasm's arithmetic.
if(BUILD_TESTING)
  set(PROJECT1_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the unit tests under node")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${PROJECT1_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  # NOTE: emscripten 3.1.6's libc++ has no std::bit_cast; the tests take the compiler's.
  target_compile_options(gtest PUBLIC -include ${PROJECT_SOURCE_DIR}/tests/web/bit_cast.h)
  include(tests/unit/unit_test.cmake)
  project1_add_unit_test("")
  target_link_libraries(unit_test PRIVATE gtest_main)
  target_link_options(unit_test PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
                     --pre-js ${PROJECT_SOURCE_DIR}/tests/web/node_without_fetch.js)
  set_property(TARGET unit_test APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tests/web/node_without_fetch.js)
  set_target_properties(unit_test PROPERTIES SUFFIX ".js")
  add_test(NAME unit_test_under_node COMMAND node $<TARGET_FILE:unit_test>)
  set_tests_properties(unit_test_under_node PROPERTIES LABELS "web;unit" TIMEOUT 300)
endif()
