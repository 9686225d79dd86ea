# Linux on the target PEOPLE_MENU_TARGET of release/targets (set with -D at the first configure),
# cross-built with Debian's cross compiler for its triple and run under its qemu-user program with
# the cross toolchain's libraries.
#   cmake -DPEOPLE_MENU_TARGET=armv7 --toolchain cmake/toolchains/linux-gnu.cmake ...
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEOPLE_MENU_TARGET)
include("${CMAKE_CURRENT_LIST_DIR}/../tables.cmake")
people_menu_row(targets "${PEOPLE_MENU_TARGET}" target)
string(REGEX REPLACE "-.*" "" processor "${target_triple}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${processor}")
set(CMAKE_C_COMPILER "${target_triple}-gcc")
set(CMAKE_CXX_COMPILER "${target_triple}-g++")
set(CMAKE_FIND_ROOT_PATH "/usr/${target_triple}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT target_qemu STREQUAL "-")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/qemu-run" "${target_qemu}" "${target_triple}")
endif()
