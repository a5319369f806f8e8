# What the tests need built in a cross build for another Linux architecture (the linux-arm64
# preset's tree): the unit tests, which CTest runs there through the emulator (qemu-user). The
# window tests run the cross-built program from the machine's own tree, as rows of their own.
# Included by cmake/linux.cmake.
find_package(GTest REQUIRED)
include(GoogleTest)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/unit ${CMAKE_BINARY_DIR}/tests/unit)
