# Static Linux executables on musl (Debian's musl-dev, and musl-dev:<arch> through multiarch) for
# the target PEOPLE_MENU_TARGET of cmake/targets, set with -D at the first configure:
#   cmake -DPEOPLE_MENU_TARGET=aarch64 --toolchain cmake/toolchains/linux-musl-static.cmake ...
# One clang drives every architecture. Debian's g++ cannot build against musl (its C++ headers are
# made for glibc), but the program uses only header parts of the C++ library, so libc++'s headers
# do; and musl-gcc is for C only. The link is made by hand, as musl-gcc would make it: musl's start
# files for a static PIE, the objects, musl's libc and the compiler's support library.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEOPLE_MENU_TARGET)
include("${CMAKE_CURRENT_LIST_DIR}/../targets.cmake")
people_menu_target("${PEOPLE_MENU_TARGET}" target)
if(target_musl STREQUAL "-")
  message(FATAL_ERROR "Debian has no musl for ${PEOPLE_MENU_TARGET} (cmake/targets)")
endif()
string(REGEX REPLACE "-.*" "" arch "${target_triple}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${arch}")
set(CMAKE_CXX_COMPILER clang++-14)
list(POP_FRONT target_clang clang_target)
set(CMAKE_CXX_COMPILER_TARGET "${clang_target}")
set(musl_lib "/usr/lib/${target_musl}")
set(clang_headers /usr/lib/llvm-14/lib/clang/14.0.6/include)
if(target_qemu STREQUAL "-")
  set(libgcc "/usr/lib/gcc/${target_triple}/12/libgcc.a")
else()
  set(libgcc "/usr/lib/gcc-cross/${target_triple}/12/libgcc.a")
endif()
foreach(needed "${musl_lib}/libc.a" "${clang_headers}" /usr/lib/llvm-14/include/c++/v1 "${libgcc}")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "${needed} is missing: the musl build needs clang-14, lld-14, "
      "libc++-14-dev, musl-dev:${target_debian} and the GCC of the architecture")
  endif()
endforeach()
# musl has no fortified functions: no _FORTIFY_SOURCE level is asked for, since none would act.
list(JOIN target_clang " " baseline)
set(CMAKE_CXX_FLAGS_INIT "${baseline} -nostdinc -nostdinc++ -isystem /usr/lib/llvm-14/include/c++/v1 \
-isystem ${clang_headers} -isystem /usr/include/${target_musl} -D_LIBCPP_HAS_MUSL_LIBC \
-U_FORTIFY_SOURCE")
# The compiler's flags reach the link too, where the header flags do nothing.
if(target_linker STREQUAL "bfd")
  set(linker "-fuse-ld=bfd --ld-path=/usr/bin/${target_triple}-ld")
else()
  set(linker -fuse-ld=lld)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${linker} -nostdlib -Wno-unused-command-line-argument")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
${musl_lib}/rcrt1.o ${musl_lib}/crti.o <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
${musl_lib}/libc.a ${libgcc} ${musl_lib}/crtn.o")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
if(NOT target_qemu STREQUAL "-")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${target_qemu}")
endif()
