# The program's portable pieces, each source named once, here: the application's form and tree
# (project1_app), the class library's shared part (vcl_portable) and the reporter's shared part
# (project1_base, to which each platform adds where its lines go). Every platform target, the unit
# tests and the benchmarks link them, each piece directly (the objects of an object library reach
# only the targets that link it themselves).
#
# What each piece lets its users include:
#   project1_app   Unit1.h and Unit1.form.h (src/app), for the tests and benchmarks that drive the form;
#   vcl_api        vcl/Forms.h (src/vcl/include), the one header of the class library the
#                  application uses, and through it Extended.h (src/base/include), the
#                  platform's extended precision;
#   vcl_contract   the backend contract (src/vcl: WindowSystem.h, CommandLine.h, ProcessStart.h), for
#                  the backends, vcl_portable, and the fake platforms of the tests and benchmarks;
#   project1_base  the reporter (src/base).
#
# NOTE: the Windows build makes the pieces twice: over the system's headers for Project1.exe, and
# over the Win32 subset's (suffix _subset) for the unit tests, whose fake platform defines the very
# calls that MinGW's headers declare as imported.
function(project1_add_portable suffix)
  set(src ${PROJECT_SOURCE_DIR}/src)
  add_library(project1_base${suffix} STATIC ${src}/base/report.cpp)
  target_include_directories(project1_base${suffix} PUBLIC ${src}/base)

  # The platform's extended precision (src/base/include: Extended.h alone), which the class
  # library's header gives the application, as C++Builder's System unit gives it Extended.
  # NOTE: its emulation's exact sums and products of doubles (TwoSum, Dekker's product) hold only
  # without contraction into fused operations, for every file that includes it.
  add_library(project1_extended${suffix} INTERFACE)
  target_include_directories(project1_extended${suffix} INTERFACE ${src}/base/include)
  target_compile_options(project1_extended${suffix} INTERFACE -ffp-contract=off)

  add_library(vcl_api${suffix} INTERFACE)
  target_include_directories(vcl_api${suffix} INTERFACE ${src}/vcl/include)
  target_link_libraries(vcl_api${suffix} INTERFACE project1_extended${suffix})

  add_library(vcl_contract${suffix} INTERFACE)
  target_include_directories(vcl_contract${suffix} INTERFACE ${src}/vcl)
  target_link_libraries(vcl_contract${suffix} INTERFACE vcl_api${suffix})

  add_library(vcl_portable${suffix} OBJECT ${src}/vcl/forms.cpp ${src}/vcl/command_line.cpp)
  target_link_libraries(vcl_portable${suffix} PUBLIC vcl_contract${suffix} project1_base${suffix})

  # NOTE: the tree's arithmetic is x87 extended precision where it says so and IEEE elsewhere: no
  # contraction into fused operations.
  add_library(project1_app${suffix} OBJECT ${src}/app/Unit1.cpp)
  target_include_directories(project1_app${suffix} INTERFACE ${src}/app)
  target_compile_options(project1_app${suffix} PRIVATE -ffp-contract=off)
  target_link_libraries(project1_app${suffix} PUBLIC vcl_api${suffix})
endfunction()

# The Win32 subset's own headers (src/winapi/include: windows.h) and the little of kernel32 the
# application and the class library use, for every build but the Windows one.
function(project1_add_winapi suffix)
  add_library(winapi${suffix} STATIC ${PROJECT_SOURCE_DIR}/src/winapi/kernel32.cpp)
  target_include_directories(winapi${suffix} PUBLIC ${PROJECT_SOURCE_DIR}/src/winapi/include)
  target_link_libraries(vcl_api${suffix} INTERFACE winapi${suffix})
endfunction()
