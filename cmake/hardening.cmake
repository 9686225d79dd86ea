# Hardening for every build that users or the packages get: at least what Debian 13 and Fedora
# give their own packages on each architecture, and what the OpenSSF's Compiler Options Hardening
# Guide recommends beyond that, wherever the compiler and the target take it (CONTRIBUTING says
# which recommendations are left out, and why). The flags of the environment (CPPFLAGS, CXXFLAGS,
# LDFLAGS, as dpkg-buildflags sets them) come after these, so they have the last word.
option(PEOPLE_MENU_HARDENING "Build with the hardening flags" ON)

# CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure, but not CPPFLAGS.
set(PEOPLE_MENU_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
  "Preprocessor flags, taken from CPPFLAGS at the first configure")
set(CMAKE_CXX_FLAGS "${PEOPLE_MENU_CPPFLAGS} ${CMAKE_CXX_FLAGS}")

if(NOT PEOPLE_MENU_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Puts before `variable`, CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS, each of the flags that the
# compiler, or its linker, takes for this target.
function(people_menu_harden variable)
  foreach(flag IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "people_menu_${variable}${flag}" known)
    if(variable STREQUAL "CMAKE_CXX_FLAGS")
      check_cxx_compiler_flag("${flag}" ${known})
    else()
      check_linker_flag(CXX "${flag}" ${known})
    endif()
    if(${known})
      set(${variable} "${flag} ${${variable}}")
    endif()
  endforeach()
  set(${variable} "${${variable}}" PARENT_SCOPE)
endfunction()

# Fortified calls need optimisation, so they come with the optimised build types. Level 3 also
# checks sizes known only at run time. A level the environment sets is kept; with the build type
# None, as Debian's tools configure, the environment's flags alone decide.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=3>")
endif()

# Windows programs get the stack protector, whose support library (libssp) MinGW-w64 links in with
# the fortified calls; Windows itself gives them ASLR and DEP, which the linker's defaults ask for.
if(WIN32)
  people_menu_harden(CMAKE_CXX_FLAGS -fstack-protector-strong)
  return()
endif()
if(APPLE)
  return()
endif()

# Position-independent code throughout; executables are linked as PIEs, or, static, with
# -static-pie (CMakeLists.txt), which a -pie after it would undo.
if(NOT PEOPLE_MENU_STATIC)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
people_menu_harden(CMAKE_CXX_FLAGS -fstack-protector-strong)
# Relocations read-only once bound, all bound at start; no executable stack; libraries named by
# the program alone, never through another.
people_menu_harden(CMAKE_EXE_LINKER_FLAGS -Wl,-z,relro,-z,now -Wl,-z,noexecstack
  -Wl,--no-copy-dt-needed-entries)

# With the build type None, as Debian's tools configure, the environment's flags alone decide
# the rest, as they decide the optimisation.
if(CMAKE_BUILD_TYPE STREQUAL "None")
  return()
endif()
# Probes of a large stack frame page by page, so that it cannot jump over the guard page; the
# landing pads of indirect branches and the return addresses' protection where the processor
# checks them: IBT and shadow stacks on x86-64, BTI and pointer authentication on 64-bit ARM.
people_menu_harden(CMAKE_CXX_FLAGS -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  people_menu_harden(CMAKE_CXX_FLAGS -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  people_menu_harden(CMAKE_CXX_FLAGS -mbranch-protection=standard)
endif()
# Bounds checks in the C++ library's containers (libstdc++, then libc++ 18 and later), a trailing
# array of a struct taken for a flexible one only when written [], and local variables that
# start as zeros where the code gives them no value.
people_menu_harden(CMAKE_CXX_FLAGS -D_GLIBCXX_ASSERTIONS
  -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST -fstrict-flex-arrays=3
  -ftrivial-auto-var-init=zero)
# As Debian's format feature: a format that is no literal, with no arguments, stops the build.
people_menu_harden(CMAKE_CXX_FLAGS -Wformat -Werror=format-security)
# No check removed on the grounds that a fault before it would have been undefined: a null
# pointer's test, a signed overflow's, a store through a pointer of another type.
people_menu_harden(CMAKE_CXX_FLAGS -fno-delete-null-pointer-checks -fno-strict-overflow
  -fno-strict-aliasing)
