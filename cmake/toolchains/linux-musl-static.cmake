# Static Linux executables on musl (Debian's musl-dev, and musl-dev:<arch> through multiarch) for
# the target PEOPLE_MENU_TARGET of release/targets, set with -D at the first configure:
#   cmake -DPEOPLE_MENU_TARGET=aarch64 --toolchain cmake/toolchains/linux-musl-static.cmake ...
# One clang drives every architecture. Debian's g++ cannot build against musl (its C++ headers are
# made for glibc), but the program uses only header parts of the C++ library, so libc++'s headers
# do; and musl-gcc is for C only. The link is made by hand, as musl-gcc would make it: musl's start
# files for a static PIE, the objects, musl's libc and the compiler's support library.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEOPLE_MENU_TARGET)
include("${CMAKE_CURRENT_LIST_DIR}/../tables.cmake")
people_menu_row(targets "${PEOPLE_MENU_TARGET}" target)
string(REGEX REPLACE "-.*" "" arch "${target_triple}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${arch}")
# The release's own clang (Debian's package clang), whichever LLVM that is.
set(CMAKE_CXX_COMPILER clang++)
list(POP_FRONT target_clang clang_target)
set(CMAKE_CXX_COMPILER_TARGET "${clang_target}")
set(musl_lib "/usr/lib/${target_musl}")
# Where the compilers keep their own parts, as they say themselves: clang's headers, with libc++'s
# in the LLVM tree above them, and the target's GCC support library.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-resource-dir
  OUTPUT_VARIABLE clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
set(clang_headers "${clang_resources}/include")
get_filename_component(libcxx_headers "${clang_resources}/../../../include/c++/v1" ABSOLUTE)
execute_process(COMMAND "${target_triple}-gcc" -print-libgcc-file-name
  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(needed "${musl_lib}/libc.a" "${clang_headers}" "${libcxx_headers}" "${libgcc}")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "${needed} is missing: the musl build needs what "
      "bash install-packages --list root names (musl-dev:${target_debian} among them)")
  endif()
endforeach()
# musl has no fortified functions: -U_FORTIFY_SOURCE keeps cmake/hardening.cmake from asking for
# a level that nothing would act on (the bytes are the same either way; the compile commands and
# the README then agree that these calls are not fortified).
list(JOIN target_clang " " baseline)
set(CMAKE_CXX_FLAGS_INIT "${baseline} -nostdinc -nostdinc++ -isystem ${libcxx_headers} \
-isystem ${clang_headers} -isystem /usr/include/${target_musl} -D_LIBCPP_HAS_MUSL_LIBC \
-U_FORTIFY_SOURCE")
# The compiler's flags reach the link too, where the header flags do nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wno-unused-command-line-argument")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
${musl_lib}/rcrt1.o ${musl_lib}/crti.o <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
${musl_lib}/libc.a ${libgcc} ${musl_lib}/crtn.o")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
if(NOT target_qemu STREQUAL "-")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${target_qemu}")
endif()
