# Makes every download that the README lists into build/dist/, from the commit checked out, in a
# Debian root of its own (CONTRIBUTING says how, and how to rebuild a release from a snapshot of
# the archive that PEOPLE_MENU_MIRROR names); it needs what release/debian-root needs:
#   cmake [-DPEOPLE_MENU_MIRROR=URL] -P release/dist.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(STRINGS "${source_dir}/VERSION" version LIMIT_COUNT 1)
file(RELATIVE_PATH script "${source_dir}" "${CMAKE_CURRENT_LIST_FILE}")
include("${source_dir}/cmake/tables.cmake")
include("${source_dir}/cmake/source_date.cmake")
people_menu_rows(targets names)

if(NOT PEOPLE_MENU_DIST_STAGE STREQUAL "root")
  # On this machine: the root, made with this source in it, which runs this script again in an
  # environment built from nothing, then gives back its downloads.
  set(dist "${source_dir}/build/dist")
  people_menu_is_git_top("${source_dir}" is_git_top)
  if(NOT is_git_top)
    message(FATAL_ERROR "dist makes the downloads of a commit: ${source_dir} is not the top of a "
      "git work tree, or git is not installed (bash install-packages release installs it)")
  endif()
  execute_process(COMMAND git status --porcelain --untracked-files=no
    WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
  if(changes)
    message(WARNING "the work tree has uncommitted changes, which the downloads leave out: "
      "they are made from the commit checked out")
  endif()
  people_menu_rows(debian-releases releases)
  list(GET releases -1 release)

  # What the root holds, and its architectures: the one this machine runs, which builds, then
  # those of the packages of other architectures.
  foreach(name IN LISTS names)
    people_menu_row(targets ${name} target)
    if(target_qemu STREQUAL "-")
      set(build_architecture ${target_debian})
    endif()
  endforeach()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT native STREQUAL build_architecture)
    message(FATAL_ERROR "dist makes its root of ${build_architecture}, the architecture that "
      "release/targets runs here, but dpkg --print-architecture says \"${native}\"")
  endif()
  execute_process(COMMAND bash "${source_dir}/install-packages" --list root
    OUTPUT_VARIABLE packages COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" packages "${packages}")
  string(REGEX MATCHALL ":[a-z0-9]+" architectures "${packages}")
  list(TRANSFORM architectures REPLACE "^:" "")
  list(PREPEND architectures ${build_architecture})
  list(REMOVE_DUPLICATES architectures)
  list(JOIN architectures "," architectures)
  list(JOIN packages "," packages)

  # This script again, in the root, which gives back its downloads.
  file(REMOVE_RECURSE "${dist}")
  file(MAKE_DIRECTORY "${dist}")
  message(STATUS "making the downloads in a Debian ${release} root")
  execute_process(COMMAND "${source_dir}/release/in-root" --out build/dist "${dist}"
    "/usr/bin/cmake -DPEOPLE_MENU_DIST_STAGE=root -P ${script}" --suite "${PEOPLE_MENU_MIRROR}"
    ${release} --variant=apt --architectures=${architectures} --include=${packages}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "making the downloads failed")
  endif()
  # The same modes whatever the caller's umask.
  execute_process(COMMAND chmod -R u=rwX,go=rX "${dist}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB made RELATIVE "${dist}" "${dist}/*")
  list(LENGTH made count)
  message(STATUS "${count} files in ${dist}: the downloads, their buildinfo and SHA256SUMS")
  return()
endif()

# In the root, in the environment that release/in-root built.
set(dist "${source_dir}/build/dist")
# The work folder is the one that holds the HOME that release/in-root gives.
get_filename_component(work "$ENV{HOME}" DIRECTORY)
people_menu_source_date("${source_dir}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

# Runs a command in `work`, and stops at its failure.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${work}" "${dist}")
file(MAKE_DIRECTORY "${work}/home" "${work}/parts" "${dist}")

set(toolchains "${source_dir}/cmake/toolchains")

# Holds the build in work/<name>, of the program of `kind` (packaged, static or windows) for
# `target`, to the flags that release/hardening promises it (`release/check flags`): each build of
# a download is configured with PEOPLE_MENU_HARDENING_REQUIRED, so that its compiler may drop
# none of them, and is checked before its program is packed.
function(check_flags name target kind)
  run("${source_dir}/release/check" flags "${work}/${name}" ${target} ${kind})
endfunction()

# Configures and builds the program alone in work/<name>, of `kind` for `target`, and checks its
# flags.
function(build name target kind)
  run("${CMAKE_COMMAND}" -S "${source_dir}" -B "${work}/${name}" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPEOPLE_MENU_HARDENING_REQUIRED=ON ${ARGN})
  run("${CMAKE_COMMAND}" --build "${work}/${name}")
  check_flags(${name} ${target} ${kind})
endfunction()

# Records in work/parts/<download>.json the parts of others that the link of the program in
# work/<name> took in, for the bill of materials.
function(record_parts name download)
  run("${source_dir}/release/bill-of-materials" linked "${work}/${name}"
    "${work}/parts/${download}.json")
endfunction()

# Fills work/stage/<top> with the program installed from work/<name>, its manual page where ARGN
# names one, the documents and the notice of the part of others linked into the program (its name,
# and the Debian package whose copyright file holds its notice), as release/stage.cmake does it.
function(stage_program name top program part package)
  set(prefix "${work}/stage/${name}-install")
  run("${CMAKE_COMMAND}" --install "${work}/${name}" --prefix "${prefix}" --strip
    --component program)
  run("${CMAKE_COMMAND}" "-DPROGRAM=${prefix}/${program}" "-DMANUAL=${ARGN}" "-DPART=${part}"
    -DPACKAGE=${package} "-DOUT=${work}/stage/${top}" -P "${source_dir}/release/stage.cmake")
endfunction()

# For each Linux target, what it ships: Debian and RPM packages, whose program names its kind of
# package in its note, and the static executable on musl.
foreach(arch IN LISTS names)
  people_menu_row(targets ${arch} ${arch})
  if(${arch}_qemu STREQUAL "-")
    set(toolchain -DCMAKE_CXX_COMPILER=g++)
  else()
    set(toolchain "--toolchain=${toolchains}/linux-gnu.cmake" -DPEOPLE_MENU_TARGET=${arch})
  endif()
  foreach(type deb rpm)
    if(NOT type IN_LIST ${arch}_ships)
      continue()
    endif()
    string(TOUPPER ${type} generator)
    build(${type}-${arch} ${arch} packaged ${toolchain} -DPEOPLE_MENU_PACKAGE_TYPE=${type})
    run(cpack -G ${generator} -B "${work}/${type}-${arch}/out"
      --config "${work}/${type}-${arch}/CPackConfig.cmake")
    file(GLOB packages "${work}/${type}-${arch}/out/*.${type}")
    file(COPY ${packages} DESTINATION "${dist}")
    get_filename_component(package "${packages}" NAME)
    record_parts(${type}-${arch} "${package}")
  endforeach()
  if(NOT "static" IN_LIST ${arch}_ships)
    continue()
  endif()

  # The static executable on musl, with its manual page, documents and musl's notice.
  # The preset `static`, for this target.
  run("${CMAKE_COMMAND}" -S "${source_dir}" --preset static -B "${work}/static-${arch}"
    -DPEOPLE_MENU_TARGET=${arch} -DPEOPLE_MENU_HARDENING_REQUIRED=ON)
  run("${CMAKE_COMMAND}" --build "${work}/static-${arch}")
  # Stripped and static, the executable keeps no sign of its stack protector, among others: its
  # commands are checked instead.
  check_flags(static-${arch} ${arch} static)
  set(top "people-menu-${version}-${arch}-linux")
  stage_program(static-${arch} "${top}" bin/people-menu musl musl-dev
    "${work}/static-${arch}/docs/people-menu.1")
  # Entries in name order, owned by root, with the source's time stamp and the usual modes.
  run(tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch} --mode=go-w,a+rX
    --format=gnu -cf "${work}/${top}.tar" -C "${work}/stage" "${top}")
  run(gzip -9 -n "${work}/${top}.tar")
  file(RENAME "${work}/${top}.tar.gz" "${dist}/${top}.tar.gz")
  record_parts(static-${arch} "${top}.tar.gz")
endforeach()

# Windows: the program and its documents in a zip, whose times are local: here UTC. MinGW-w64's
# runtime and its winpthreads library are linked into the program.
build(windows x86_64 windows "--toolchain=${toolchains}/mingw-w64-x86_64.cmake")
set(top "people-menu-${version}-win64")
stage_program(windows "${top}" people-menu.exe "MinGW-w64 runtime and winpthreads"
  mingw-w64-x86-64-dev)
run("${CMAKE_COMMAND}" -DCPACK_TEMPORARY_INSTALL_DIRECTORY=${work}/stage/${top}
  -P "${source_dir}/cmake/package/cpack_pre_build.cmake")
file(GLOB entries RELATIVE "${work}/stage" "${work}/stage/${top}/*")
list(SORT entries)
execute_process(COMMAND zip -X -q "${dist}/${top}.zip" "${top}/" ${entries}
  WORKING_DIRECTORY "${work}/stage" COMMAND_ERROR_IS_FATAL ANY)
record_parts(windows "${top}.zip")

# The source, as release/source-archive.cmake makes it.
run("${CMAKE_COMMAND}" "-DOUT=${dist}/people-menu-${version}.tar.gz"
  -P "${source_dir}/release/source-archive.cmake")
execute_process(COMMAND git -C "${source_dir}" rev-parse HEAD OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# What anyone needs to make the same bytes, in the form of Debian's build records
# (deb-buildinfo(5)): every other download with its checksums and size, the root's architecture,
# every package in it with its exact version (those of another architecture qualified with it) and
# the environment that every tool ran in; and in fields of this project's own (X-), the commit and
# its time stamp, the command, and the root: its release and the state of the mirror it came from,
# as its Release file dates it. Nothing in it names the machine or the mirror, so the same source
# and the same state of the archive give the same file.
file(READ /etc/debian_version debian_version)
string(STRIP "${debian_version}" debian_version)
execute_process(COMMAND "${source_dir}/release/debian-root" --release OUTPUT_VARIABLE codename
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(GLOB release_files "/var/lib/apt/lists/*_dists_${codename}_InRelease")
if(NOT release_files)
  message(FATAL_ERROR "the root keeps no Release file of ${codename} in /var/lib/apt/lists")
endif()
file(STRINGS "${release_files}" mirror_date REGEX "^Date: " LIMIT_COUNT 1)
string(REPLACE "Date: " "" mirror_date "${mirror_date}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" " " foreign "${foreign}")
execute_process(COMMAND dpkg-query -W
  -f "\${db:Status-Status} \${Package}:\${Architecture} (= \${Version})\n"
  OUTPUT_VARIABLE packages COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "installed [^\n]+" packages "${packages}")
list(TRANSFORM packages REPLACE "^installed " " ")
list(TRANSFORM packages REPLACE ":(${architecture}|all) " " ")
list(SORT packages)
list(JOIN packages ",\n" packages)
set(built_architectures "")
foreach(name IN LISTS names)
  list(APPEND built_architectures ${${name}_debian})
endforeach()
list(APPEND built_architectures source)
list(JOIN built_architectures " " built_architectures)
file(GLOB downloads RELATIVE "${dist}" "${dist}/*")
list(SORT downloads)
set(checksums "")
foreach(field Md5 Sha1 Sha256)
  string(TOUPPER "${field}" algorithm)
  string(APPEND checksums "Checksums-${field}:\n")
  foreach(download IN LISTS downloads)
    file(${algorithm} "${dist}/${download}" sum)
    file(SIZE "${dist}/${download}" size)
    string(APPEND checksums " ${sum} ${size} ${download}\n")
  endforeach()
endforeach()
set(environment "")
foreach(variable PATH HOME TZ LC_ALL SOURCE_DATE_EPOCH)
  string(APPEND environment " ${variable}=\"$ENV{${variable}}\"\n")
endforeach()
string(CONCAT buildinfo "Format: 1.0\nSource: people-menu\nBinary: people-menu\n"
  "Architecture: ${built_architectures}\nVersion: ${version}\n${checksums}"
  "Build-Origin: Debian\nBuild-Architecture: ${architecture}\nBuild-Path: ${source_dir}\n"
  "Installed-Build-Depends:\n${packages}\nEnvironment:\n${environment}"
  "X-Commit: ${commit}\nX-Build-Command: cmake -P ${script}\nX-Umask: 022\n"
  "X-Build-Root: Debian ${debian_version} (${codename}), the suite ${codename} alone, component "
  "main, made afresh by mmdebstrap --variant=apt\n"
  "X-Build-Root-Mirror-Date: ${mirror_date}\nX-Foreign-Architectures: ${foreign}\n")
file(WRITE "${dist}/people-menu-${version}.buildinfo" "${buildinfo}")

# The bill of materials of the downloads that the buildinfo lists, validated against CycloneDX's
# schema by CycloneDX's own library.
run("${source_dir}/release/bill-of-materials" write "${dist}" "${work}/parts" ${commit} ${epoch})
run("${source_dir}/release/bill-of-materials" validate "${dist}/people-menu-${version}.cdx.json")

# The checksums of every download, the buildinfo among them, one line a file, by bare name, for
# `sha256sum -c SHA256SUMS` in build/dist.
file(GLOB downloads RELATIVE "${dist}" "${dist}/*")
list(SORT downloads)
execute_process(COMMAND sha256sum -- ${downloads} WORKING_DIRECTORY "${dist}"
  OUTPUT_FILE "${dist}/SHA256SUMS" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
