# Makes every download of this source into build/dist/, each the same bytes wherever, whenever
# and by whomever it is made:
#   cmake -P cmake/dist.cmake
# With <v> the version in VERSION, and for each Linux target of cmake/targets what it ships:
#   people-menu_<v>_<debian architecture>.deb                       Debian packages
#   people-menu-<v>-1.<rpm architecture>.rpm                         RPM packages
#   people-menu-<v>-<name>-linux.tar.gz                              static executables (musl)
# and:
#   people-menu-<v>-win64.zip                                        Windows
#   people-menu-<v>.tar.gz                                           the source (from git)
#   people-menu-<v>.buildinfo                                        what they were made from
#   SHA256SUMS
# Every tool runs in an environment built here from nothing, not the caller's: the system's own
# tools first and only (PATH), a HOME of its own, UTC, the C locale, umask 022 and the source's time
# stamp (cmake/source_date.cmake), so that no variable of the caller's, known or not, reaches the
# bytes. A caller's SOURCE_DATE_EPOCH is ignored: every download carries the source's time, and the
# buildinfo records it. Every file is given fixed modes too.
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(dist "${source_dir}/build/dist")
# The builds are made in a folder of their own whose path has no blank, which rpmbuild cannot take.
string(SHA256 source_tag "${source_dir}")
string(SUBSTRING "${source_tag}" 0 16 source_tag)
set(work "/tmp/people-menu-dist-${source_tag}")
file(STRINGS "${source_dir}/VERSION" version LIMIT_COUNT 1)

set(system_path /usr/bin:/bin:/usr/sbin:/sbin)
set(environment PATH=${system_path} HOME=${work}/home TZ=UTC LC_ALL=C)
if(NOT PEOPLE_MENU_DIST_ENVIRONMENT STREQUAL "built")
  # This script again, run by the system's own cmake in the environment built above.
  if(NOT EXISTS /usr/bin/cmake)
    message(FATAL_ERROR "dist runs the system's cmake, /usr/bin/cmake: install the package cmake")
  endif()
  execute_process(COMMAND /bin/sh -c "umask 022 && exec \"$@\"" sh
    /usr/bin/env -i ${environment} /usr/bin/cmake -DPEOPLE_MENU_DIST_ENVIRONMENT=built
    -P "${CMAKE_CURRENT_LIST_FILE}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "making the downloads failed")
  endif()
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/source_date.cmake")
people_menu_source_date("${source_dir}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

# Every package that building, packaging and checking the downloads needs (the list in
# cmake/install-packages) must be there.
execute_process(COMMAND bash "${source_dir}/cmake/install-packages" --missing release
  OUTPUT_VARIABLE missing COMMAND_ERROR_IS_FATAL ANY)
if(missing)
  string(REPLACE "\n" " " missing "${missing}")
  message(FATAL_ERROR "making the downloads needs these packages, which are not installed: "
    "${missing}(bash cmake/install-packages release installs them)")
endif()

# The Linux targets and what each ships.
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")
people_menu_target_names(names)
set(targets "")
foreach(name IN LISTS names)
  people_menu_target(${name} ${name})
  if(NOT ${name}_ships STREQUAL "-")
    list(APPEND targets ${name})
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/packaging_tools.cmake")

# Runs a command in `work`, and stops at its failure.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${work}" "${dist}")
file(MAKE_DIRECTORY "${work}/home" "${dist}")

set(toolchains "${source_dir}/cmake/toolchains")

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

# Fills work/stage/<top> with the program installed from work/<name>, the documents and the
# notices of the parts linked into the program, each under a heading: `ARGN` is a list of pairs,
# a part's name and the Debian copyright file that holds its notice.
function(stage_program name top program)
  set(prefix "${work}/stage/${name}-install")
  run("${CMAKE_COMMAND}" --install "${work}/${name}" --prefix "${prefix}" --strip
    --component program)
  file(MAKE_DIRECTORY "${work}/stage/${top}")
  file(COPY "${prefix}/${program}" DESTINATION "${work}/stage/${top}")
  file(COPY "${source_dir}/LICENSE" "${source_dir}/README.md" "${source_dir}/CHANGELOG.md"
    DESTINATION "${work}/stage/${top}")
  string(CONCAT notices
    "The program in this folder is people-menu, under the MIT licence in LICENSE. It\n"
    "has these parts of others linked into it; their notices follow, as their Debian packages\n"
    "give them. Code of the compilers' own support libraries is in it too (libgcc, and\n"
    "libstdc++ or libc++'s headers), whose licences ask no notice of a program built with\n"
    "them: the GCC Runtime Library Exception and the LLVM Exception.\n")
  while(ARGN)
    list(POP_FRONT ARGN part copyright)
    file(READ "${copyright}" text)
    string(APPEND notices "\n\n==== ${part}\n\n${text}")
  endwhile()
  file(WRITE "${work}/stage/${top}/THIRD-PARTY-NOTICES" "${notices}")
endfunction()

# For each Linux target, what it ships: Debian and RPM packages, whose program names its kind of
# package in its note, and the static executable on musl.
foreach(arch IN LISTS targets)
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
    build(${type}-${arch} ${toolchain} -DPEOPLE_MENU_PACKAGE_TYPE=${type})
    run(cpack -G ${generator} -B "${work}/${type}-${arch}/out"
      --config "${work}/${type}-${arch}/CPackConfig.cmake")
    file(GLOB packages "${work}/${type}-${arch}/out/*.${type}")
    file(COPY ${packages} DESTINATION "${dist}")
  endforeach()
  if(NOT "static" IN_LIST ${arch}_ships)
    continue()
  endif()

  # The static executable on musl, with its manual page, documents and musl's notice.
  # The preset `static`, for this target.
  run("${CMAKE_COMMAND}" -S "${source_dir}" --preset static -B "${work}/static-${arch}"
    -DPEOPLE_MENU_TARGET=${arch})
  run("${CMAKE_COMMAND}" --build "${work}/static-${arch}")
  # Stripped and static, the executable keeps no sign of its stack protector: check how it was
  # compiled instead.
  file(READ "${work}/static-${arch}/compile_commands.json" commands)
  if(NOT commands MATCHES "-fstack-protector-strong")
    message(FATAL_ERROR "the static ${arch} program was built without the stack protector")
  endif()
  set(top "people-menu-${version}-${arch}-linux")
  stage_program(static-${arch} "${top}" bin/people-menu musl /usr/share/doc/musl-dev/copyright)
  file(COPY "${work}/static-${arch}/docs/people-menu.1" DESTINATION "${work}/stage/${top}")
  pack_tar("${top}" "${top}.tar.gz")
endforeach()

# Windows: the program and its documents in a zip, whose times are local: here UTC. MinGW-w64's
# runtime and its winpthreads library are linked into the program.
build(windows "--toolchain=${toolchains}/mingw-w64-x86_64.cmake")
set(top "people-menu-${version}-win64")
stage_program(windows "${top}" people-menu.exe "MinGW-w64 runtime and winpthreads"
  /usr/share/doc/mingw-w64-x86-64-dev/copyright)
people_menu_normalise_files("${work}/stage/${top}" "${epoch}")
file(GLOB entries RELATIVE "${work}/stage" "${work}/stage/${top}/*")
list(SORT entries)
execute_process(COMMAND zip -X -q "${dist}/${top}.zip" "${top}/" ${entries}
  WORKING_DIRECTORY "${work}/stage" COMMAND_ERROR_IS_FATAL ANY)

# The source: the commit's files as `git archive` gives them, with cmake/source-date filled in
# (export-subst), modes 0644 and 0755. Made from an unpacked source archive, dist cannot remake
# that archive, and says so.
set(top "people-menu-${version}")
people_menu_is_git_top("${source_dir}" is_git_top)
if(is_git_top)
  run(sh -c "git -C \"$0\" -c tar.umask=022 archive --format=tar --prefix=\"$1/\" HEAD |
    gzip -9 -n >\"$2\"" "${source_dir}" "${top}" "${dist}/${top}.tar.gz")
  execute_process(COMMAND git -C "${source_dir}" rev-parse HEAD OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
else()
  message(WARNING "not a git work tree: the source archive is not remade")
  set(commit "unknown (made from a source archive)")
endif()

# The checksums, one line a file, by bare name, for `sha256sum -c SHA256SUMS` in build/dist: of
# every download but the buildinfo, which follows, and which describes the machine that made them,
# so that SHA256SUMS is the same wherever they are made.
file(GLOB downloads RELATIVE "${dist}" "${dist}/*")
list(SORT downloads)
execute_process(COMMAND sha256sum -- ${downloads} WORKING_DIRECTORY "${dist}"
  OUTPUT_FILE "${dist}/SHA256SUMS" COMMAND_ERROR_IS_FATAL ANY)

# What anyone needs to make the same bytes, in the manner of Debian's own .buildinfo: the source's
# commit and time stamp, the command, the environment it ran every tool in, and every package
# installed on this machine, with its architecture and exact version.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-query -W
  -f "\${db:Status-Status} \${Package}:\${Architecture} (= \${Version})\n"
  OUTPUT_VARIABLE packages COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "installed [^\n]+" packages "${packages}")
list(TRANSFORM packages REPLACE "^installed " " ")
list(SORT packages)
list(JOIN packages ",\n" packages)
# HOME is recorded as what it is rather than where: its path follows the source's.
list(TRANSFORM environment REPLACE "^HOME=.*" "HOME=(an empty folder of its own)"
  OUTPUT_VARIABLE environment_lines)
list(JOIN environment_lines "\n " environment_lines)
string(CONCAT buildinfo "Source: people-menu\nVersion: ${version}\nCommit: ${commit}\n"
  "Source-Date-Epoch: ${epoch}\nBuild-Command: cmake -P cmake/dist.cmake\n"
  "Build-Architecture: ${architecture}\n"
  "Environment:\n ${environment_lines}\n SOURCE_DATE_EPOCH=${epoch}\n umask 022\n"
  "Installed-Build-Depends:\n${packages}\n")
file(WRITE "${dist}/people-menu-${version}.buildinfo" "${buildinfo}")

# The same modes whatever the caller's umask.
execute_process(COMMAND chmod -R u=rwX,go=rX "${dist}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
list(LENGTH downloads count)
message(STATUS "${count} downloads, SHA256SUMS and the buildinfo in ${dist}")
