# Debian's hardening for the Linux build (what dpkg-buildflags gives with hardening=+all): stack
# protector, fortified C library calls, format checks, full RELRO with immediate binding, and
# position-independent executables; control-flow protection by the architecture's own means:
# Intel CET's -fcf-protection on x86, pointer authentication and branch targets
# (-mbranch-protection=standard) on aarch64.
option(PROJECT1_HARDENING "Build with Debian's hardening flags" ON)
if(PROJECT1_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong;-fstack-clash-protection;-Wformat;-Werror=format-security>")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fcf-protection>")
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-mbranch-protection=standard>")
  endif()
  # NOTE: _FORTIFY_SOURCE needs an optimizing build; in a Debug build GCC would warn and do nothing.
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
