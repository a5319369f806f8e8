# What the tests need built for Windows, in the windows preset's tree: the unit tests and the Wine
# tests' probe. Included by cmake/windows.cmake.
if(BUILD_TESTING)
  include(${CMAKE_CURRENT_LIST_DIR}/unit/windows.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/wine/windows.cmake)
endif()
