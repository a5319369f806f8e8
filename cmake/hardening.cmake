# Debian's hardening for the Linux build (what dpkg-buildflags gives with hardening=+all on
# amd64): stack protector, fortified C library calls, format checks, full RELRO with immediate
# binding, and position-independent executables.
option(PROJECT1_HARDENING "Build with Debian's hardening flags" ON)
if(PROJECT1_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong;-fstack-clash-protection;-fcf-protection;-Wformat;-Werror=format-security>")
  # NOTE: _FORTIFY_SOURCE needs an optimizing build; in a Debug build GCC would warn and do nothing.
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
