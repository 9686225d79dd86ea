# Hardening for every build that users or the package get: a stack protector, fortified calls,
# a position-independent executable and read-only relocations bound at start. The flags of the
# environment (CPPFLAGS, CXXFLAGS, LDFLAGS, as dpkg-buildflags sets them) come after these, so
# they have the last word.
option(PEOPLE_MENU_HARDENING "Build with the hardening flags" ON)

# CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure, but not CPPFLAGS.
set(PEOPLE_MENU_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
  "Preprocessor flags, taken from CPPFLAGS at the first configure")
set(CMAKE_CXX_FLAGS "${PEOPLE_MENU_CPPFLAGS} ${CMAKE_CXX_FLAGS}")

if(NOT PEOPLE_MENU_HARDENING)
  return()
endif()

# Windows and macOS have their own defaults (ASLR, DEP, stack checks); these are for ELF systems.
if(WIN32 OR APPLE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
# Position-independent code throughout; executables are linked as PIEs, or, static, with
# -static-pie (CMakeLists.txt), which a -pie after it would undo.
if(NOT PEOPLE_MENU_STATIC)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_FLAGS "-fstack-protector-strong ${CMAKE_CXX_FLAGS}")
# Fortified calls need optimisation, so they come with the optimised build types. Level 3 also
# checks sizes known only at run time. A level the environment sets is kept; and with the build
# type None, as Debian's tools configure, the environment's flags alone decide.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=3>")
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,relro,-z,now" linker_has_relro_now)
if(linker_has_relro_now)
  set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
endif()
