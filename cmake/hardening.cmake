# Hardening for every build that users or the packages get: at least what Debian 13 and Fedora
# give their own packages on each architecture, and what the OpenSSF's Compiler Options Hardening
# Guide recommends beyond that, wherever the compiler and the target take it (CONTRIBUTING says
# which recommendations are left out, and why). The flags are the rows of the table
# release/hardening that fit the build. The flags of the environment (CPPFLAGS, CXXFLAGS, LDFLAGS,
# as dpkg-buildflags sets them) come after these, so they have the last word.
option(PEOPLE_MENU_HARDENING "Build with the hardening flags" ON)
# A build of your own uses a flag where the compiler takes it; the downloads' builds (dist) stop
# instead, naming it, where the compiler or its linker refuses a flag that the table promises.
option(PEOPLE_MENU_HARDENING_REQUIRED
  "Stop the configure where the compiler refuses a flag that release/hardening promises" OFF)
# The table of the flags: release/hardening, or a file of its form by its full path (the tests').
if(NOT PEOPLE_MENU_HARDENING_TABLE)
  set(PEOPLE_MENU_HARDENING_TABLE hardening)
endif()

# CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure, but not CPPFLAGS.
set(PEOPLE_MENU_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
  "Preprocessor flags, taken from CPPFLAGS at the first configure")
set(CMAKE_CXX_FLAGS "${PEOPLE_MENU_CPPFLAGS} ${CMAKE_CXX_FLAGS}")

if(NOT PEOPLE_MENU_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(PEOPLE_MENU_HARDENING_REQUIRED)
    message(FATAL_ERROR "PEOPLE_MENU_HARDENING_REQUIRED needs PEOPLE_MENU_HARDENING and GCC or "
      "clang, whose flags release/hardening promises")
  endif()
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include("${CMAKE_CURRENT_LIST_DIR}/tables.cmake")

# Puts `flag` before `variable`, CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS, if the compiler, or
# its linker, takes it for this target. If not, and the flag is `promised` to this build, a build
# with PEOPLE_MENU_HARDENING_REQUIRED stops, naming the flag and the target, `shown`.
function(people_menu_harden variable flag promised shown)
  string(MAKE_C_IDENTIFIER "people_menu_${variable}${flag}" known)
  if(variable STREQUAL "CMAKE_CXX_FLAGS")
    check_cxx_compiler_flag("${flag}" ${known})
    set(tool compiler)
  else()
    check_linker_flag(CXX "${flag}" ${known})
    set(tool linker)
  endif()
  if(${known})
    set(${variable} "${flag} ${${variable}}" PARENT_SCOPE)
  elseif(promised AND PEOPLE_MENU_HARDENING_REQUIRED)
    people_menu_table_file("${PEOPLE_MENU_HARDENING_TABLE}" file table)
    message(FATAL_ERROR "the ${tool} for ${shown} refuses ${flag}, which ${table} promises "
      "its programs")
  endif()
endfunction()

# Puts in CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS the rows of the table that
# cmake/hardening.cmake tries and that fit this build, in the table's order. A row fits by the
# build's kind (windows, static or packaged) and target (release/targets' PEOPLE_MENU_TARGET, or
# else the processor, x86_64 and aarch64 by any of their names); with the build type None, as
# Debian's tools configure, only the rows that the table gives it fit (dpkg-buildflags' flags
# decide the rest, as they decide the optimisation). Each row that fits is promised, but where the
# table says that the target's static program lacks it.
function(people_menu_harden_all)
  if(WIN32)
    set(kind windows)
  elseif(PEOPLE_MENU_STATIC)
    set(kind static)
  else()
    set(kind packaged)
  endif()
  if(PEOPLE_MENU_TARGET)
    set(target "${PEOPLE_MENU_TARGET}")
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(target x86_64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(target aarch64)
  else()
    set(target "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(shown "${target}")
  if(WIN32)
    set(shown "Windows ${target}")
  elseif(PEOPLE_MENU_STATIC)
    set(shown "the static ${target} program")
  endif()
  people_menu_rows("${PEOPLE_MENU_HARDENING_TABLE}" names)
  foreach(name IN LISTS names)
    people_menu_row("${PEOPLE_MENU_HARDENING_TABLE}" ${name} row)
    # The table's lists are CMake lists here: a flag's commas come back.
    string(REPLACE ";" "," flag "${row_flag}")
    set(fits FALSE)
    if("all" IN_LIST row_where OR kind IN_LIST row_where)
      set(fits TRUE)
    elseif(NOT WIN32 AND ("linux" IN_LIST row_where OR target IN_LIST row_where))
      set(fits TRUE)
    endif()
    if(NOT row_how STREQUAL "tried" OR NOT fits
        OR (CMAKE_BUILD_TYPE STREQUAL "None" AND NOT row_none STREQUAL "yes"))
      continue()
    endif()
    set(promised TRUE)
    if(PEOPLE_MENU_STATIC AND target IN_LIST row_lacks)
      set(promised FALSE)
    endif()
    if(row_stage STREQUAL "compile")
      people_menu_harden(CMAKE_CXX_FLAGS "${flag}" ${promised} "${shown}")
    else()
      people_menu_harden(CMAKE_EXE_LINKER_FLAGS "${flag}" ${promised} "${shown}")
    endif()
  endforeach()
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}" PARENT_SCOPE)
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS}" PARENT_SCOPE)
endfunction()

# Fortified calls need optimisation, so they come with the optimised build types. Level 3 also
# checks sizes known only at run time. A level the environment sets is kept; with the build type
# None, as Debian's tools configure, the environment's flags alone decide.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=3>")
endif()
if(APPLE)
  return()
endif()

# Position-independent code throughout on Linux; executables are linked as PIEs, or, static, with
# -static-pie (CMakeLists.txt), which a -pie after it would undo. Windows itself gives its
# programs ASLR and DEP, which the linker's defaults ask for; of the table's rows they get the
# stack protector, whose support library (libssp) MinGW-w64 links in with the fortified calls.
if(NOT WIN32)
  if(NOT PEOPLE_MENU_STATIC)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
people_menu_harden_all()
