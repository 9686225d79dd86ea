# Makes every download of this source into build/dist/, each the same bytes wherever, whenever
# and by whomever it is made:
#   cmake -P cmake/dist.cmake
# With <v> the version in CMakeLists.txt:
#   people-menu_<v>_amd64.deb, people-menu_<v>_arm64.deb            Debian packages
#   people-menu-<v>-1.x86_64.rpm, people-menu-<v>-1.aarch64.rpm      RPM packages
#   people-menu-<v>-x86_64-linux.tar.gz, ...-aarch64-linux.tar.gz    static executables
#   people-menu-<v>-win64.zip                                        Windows
#   people-menu-<v>.tar.gz                                           the source
#   SHA256SUMS
# Every time stamp is the source's (cmake/source_date.cmake). The environment's compiler flags are
# not used, and every file is made under umask 022.
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(dist "${source_dir}/build/dist")
# The builds are made in a folder of their own whose path has no blank, which rpmbuild cannot take.
string(SHA256 source_tag "${source_dir}")
string(SUBSTRING "${source_tag}" 0 16 source_tag)
set(temporary "$ENV{TMPDIR}")
if(temporary STREQUAL "" OR temporary MATCHES " ")
  set(temporary /tmp)
endif()
set(work "${temporary}/people-menu-dist-${source_tag}")

file(STRINGS "${source_dir}/CMakeLists.txt" version_line REGEX "^  VERSION [0-9]+\\.[0-9]+\\.[0-9]+$")
string(REGEX REPLACE "^  VERSION " "" version "${version_line}")
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no version found in ${source_dir}/CMakeLists.txt")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/source_date.cmake")
people_menu_source_date("${source_dir}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
foreach(flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  unset(ENV{${flags}})
endforeach()

# Each tool that the downloads need, and the Debian package that has it.
include("${CMAKE_CURRENT_LIST_DIR}/packaging_tools.cmake")
people_menu_require_tools("make the downloads"
  ninja:ninja-build g++:g++ aarch64-linux-gnu-g++:g++-aarch64-linux-gnu
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix dpkg-shlibdeps:dpkg-dev file:file
  rpmbuild:rpm tar:tar gzip:gzip zip:zip objcopy:binutils)
# dpkg-shlibdeps finds the ARM program's dependencies through Debian's multiarch C library.
if(NOT EXISTS /usr/lib/aarch64-linux-gnu/libc.so.6)
  message(FATAL_ERROR "the ARM C library is needed to find the arm64 package's dependencies "
    "but is not installed (as root: dpkg --add-architecture arm64 && apt-get update && "
    "apt-get install libc6:arm64)")
endif()

# Runs a command under umask 022, in `work`, and stops at its failure.
function(run)
  execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh ${ARGN}
    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${work}" "${dist}")
file(MAKE_DIRECTORY "${work}" "${dist}")

# Configures and builds the program alone in work/<name>.
function(build name)
  run("${CMAKE_COMMAND}" -S "${source_dir}" -B "${work}/${name}" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${ARGN})
  run("${CMAKE_COMMAND}" --build "${work}/${name}")
endfunction()

# Packs folder work/stage/<top> as `archive` in build/dist: entries in name order, owned by root,
# with the source's time stamp and the usual modes.
function(pack_tar top archive)
  run(tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch} --mode=go-w,a+rX
    --format=gnu -cf "${work}/${top}.tar" -C "${work}/stage" "${top}")
  run(gzip -9 -n "${work}/${top}.tar")
  file(RENAME "${work}/${top}.tar.gz" "${dist}/${archive}")
endfunction()

# Fills work/stage/<top> with the program installed from work/<name>, and the documents.
function(stage_program name top program)
  set(prefix "${work}/stage/${name}-install")
  run("${CMAKE_COMMAND}" --install "${work}/${name}" --prefix "${prefix}" --strip
    --component program)
  file(MAKE_DIRECTORY "${work}/stage/${top}")
  file(COPY "${prefix}/${program}" DESTINATION "${work}/stage/${top}")
  file(COPY "${source_dir}/LICENSE" "${source_dir}/README.md" "${source_dir}/CHANGELOG.md"
    DESTINATION "${work}/stage/${top}")
endfunction()

set(toolchains "${source_dir}/cmake/toolchains")

# Debian and RPM packages, for x86-64 and 64-bit ARM.
foreach(arch x86_64 aarch64)
  set(toolchain "")
  if(arch STREQUAL "aarch64")
    set(toolchain "--toolchain=${toolchains}/aarch64-linux-gnu.cmake")
  endif()
  build(packages-${arch} ${toolchain})
  foreach(generator DEB RPM)
    run(cpack -G ${generator} -B "${work}/packages-${arch}/out"
      --config "${work}/packages-${arch}/CPackConfig.cmake")
  endforeach()
  file(GLOB packages "${work}/packages-${arch}/out/*.deb" "${work}/packages-${arch}/out/*.rpm")
  file(COPY ${packages} DESTINATION "${dist}")

  # The static executable, with its manual page and documents.
  build(static-${arch} ${toolchain} -DPEOPLE_MENU_STATIC=ON)
  # Stripped and static, the executable keeps no sign of its stack protector: check how it was
  # compiled instead.
  file(READ "${work}/static-${arch}/compile_commands.json" commands)
  if(NOT commands MATCHES "-fstack-protector-strong" OR NOT commands MATCHES "-D_FORTIFY_SOURCE=")
    message(FATAL_ERROR "the static ${arch} program was built without the stack protector or "
      "fortified calls")
  endif()
  set(top "people-menu-${version}-${arch}-linux")
  stage_program(static-${arch} "${top}" bin/people-menu)
  file(COPY "${work}/static-${arch}/docs/people-menu.1" DESTINATION "${work}/stage/${top}")
  pack_tar("${top}" "${top}.tar.gz")
endforeach()

# Windows: the program and its documents in a zip, whose times are local: here UTC.
build(windows "--toolchain=${toolchains}/mingw-w64-x86_64.cmake")
set(top "people-menu-${version}-win64")
stage_program(windows "${top}" people-menu.exe)
people_menu_normalise_files("${work}/stage/${top}" "${epoch}")
file(GLOB entries RELATIVE "${work}/stage" "${work}/stage/${top}/*")
list(SORT entries)
execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh
  "${CMAKE_COMMAND}" -E env TZ=UTC zip -X -q "${dist}/${top}.zip" "${top}/" ${entries}
  WORKING_DIRECTORY "${work}/stage" COMMAND_ERROR_IS_FATAL ANY)

# The source: the commit's files as `git archive` gives them (cmake/source-date filled in), or,
# with no repository, the files of this unpacked source archive.
set(top "people-menu-${version}")
file(MAKE_DIRECTORY "${work}/stage/${top}")
people_menu_is_git_top("${source_dir}" is_git_top)
if(is_git_top)
  run(sh -c "git -C \"$0\" archive --format=tar HEAD | tar -xf - -C \"$1\""
    "${source_dir}" "${work}/stage/${top}")
else()
  file(GLOB sources RELATIVE "${source_dir}" "${source_dir}/*" "${source_dir}/.[!.]*")
  list(REMOVE_ITEM sources build .git)
  foreach(entry IN LISTS sources)
    file(COPY "${source_dir}/${entry}" DESTINATION "${work}/stage/${top}")
  endforeach()
endif()
pack_tar("${top}" "${top}.tar.gz")

# The checksums, one line a file, by bare name, for `sha256sum -c SHA256SUMS` in build/dist.
file(GLOB downloads RELATIVE "${dist}" "${dist}/*")
list(SORT downloads)
set(sums "")
foreach(download IN LISTS downloads)
  file(SHA256 "${dist}/${download}" sum)
  string(APPEND sums "${sum}  ${download}\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")
file(REMOVE_RECURSE "${work}")
list(LENGTH downloads count)
message(STATUS "${count} downloads and SHA256SUMS in ${dist}")
