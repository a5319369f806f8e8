# Cross-compiling for arm64 Linux (Raspberry Pi OS, Debian on ARM laptops) with Debian's aarch64
# cross compiler (g++-aarch64-linux-gnu), against the arm64 instances of the libraries installed
# beside the machine's own (multiarch: dpkg --add-architecture arm64; scripts/deps arm64). The
# programs it builds run here under qemu-user (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AARCH64_TRIPLET}-g++)

# NOTE: there is no sysroot: Debian's multiarch layout keeps the arm64 libraries in
# /usr/lib/aarch64-linux-gnu and shares /usr/include, which the cross compiler searches itself.
# The library architecture makes CMake's searches take libraries and package files from there
# only, never the machine's own from /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${AARCH64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the arm64 .pc files and the architecture-independent ones, not the machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${AARCH64_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The tests (GoogleTest's discovery among them) and the benchmarks run the arm64 programs through
# qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
