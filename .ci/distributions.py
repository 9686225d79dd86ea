"""The source download built and tested the ways distributions build one: as Debian's debhelper
does (cmake with ninja, dh_auto_test), as Fedora's %cmake and %ctest macros do, as Arch's cmake
packages do, and through a plain build's test target. All run in each root of ROOTS, a fresh
minimal Debian root of the newest release: one that holds only what such a build root holds, and
one that also holds what the tests use where they find it, as a packager's own machine does; in a
path with a blank, each as nobody, with a HOME that does not exist, no network (unshare's own
network namespace) and signals ignored and blocked by whatever starts them. .ci/ci.py passes
commands() to release/in-root and judges what comes out with check_ways."""

import os
import re
import shlex

from checks import facts
from checks.common import Refused

ROOTS = {"what a build root holds": ["buildroot"],
         "what a packager's machine holds": ["buildroot", "test"]}
"""Each root that the ways run in, by name, and the purposes of install-packages whose packages it
holds: what a distribution's build root holds (the build's, the toolchain's essentials, debhelper
and GoogleTest: no Python, valgrind, strace, Wine or qemu), and that with everything that
`bash install-packages test` installs, the release's checks and their tools among them."""

OUT = "build/distributions"
"""The folder of the root's /build/source that comes back out: a log, a status and a CTest log a
way, and the Fedora way's install."""

TOP = "/build/with a blank"
"""Where in the root each way unpacks the source download, in a folder of its own."""

COMMAND_SECONDS = 900
"""The longest one command of a way may take: a configure, a build, a test run."""

JOBS = str(len(os.sched_getaffinity(0)))
"""The parallel jobs of each build and test run: one for each core that this process may run on,
which taskset or a container's limit may make fewer than the machine has."""

SIGNALS_LEFT = "PIPE,INT,TERM,HUP,QUIT,USR1,USR2,ALRM"
"""The signals that the tool starting each command leaves ignored and blocked, as coreutils' env
sets them. Not SIGCHLD: CMake's own tools (cmake, ctest) wait for it and hang where it is
blocked, whatever the project does."""

FEDORA_CFLAGS = (
    "-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall"
    " -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS"
    " -fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables"
    " -fstack-clash-protection -fcf-protection -mtls-dialect=gnu2 -fno-omit-frame-pointer"
    " -mno-omit-leaf-frame-pointer")
"""Fedora's %optflags on x86_64, less the options that name its own GCC configuration files
(redhat-hardened-cc1 and the like), which exist only there."""

FEDORA_LDFLAGS = ("-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now"
                  " -flto=auto")
"""Fedora's %build_ldflags."""

FEDORA_STAGED = "fedora-staged"
"""The DESTDIR of the Fedora way's install, under OUT."""

CONTROL = """Source: people-menu
Section: misc
Priority: optional
Maintainer: people-menu CI <ci@people-menu.invalid>
Rules-Requires-Root: no
Build-Depends: debhelper-compat (= 13), cmake, ninja-build, googletest, libgtest-dev
Standards-Version: 4.7.0

Package: people-menu
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Description: text-mode menu over a list of people (CI's trial build)
 A recipe written by CI to build the source download as debhelper does; never shipped.
"""

RULES = "#!/usr/bin/make -f\n%:\n\tdh $@ --buildsystem=cmake+ninja\n"

CHANGELOG = """people-menu ({version}-1) unstable; urgency=medium

  * CI's trial build of the source download.

 -- people-menu CI <ci@people-menu.invalid>  Thu, 01 Jan 2026 00:00:00 +0000
"""


def release():
    """The Debian release that the roots are of: the newest that release/debian-releases names."""
    return facts.debian_releases()[-1]


def packages(root):
    """The packages of the root named root, a key of ROOTS, as install-packages lists them."""
    return sorted({name for purpose in ROOTS[root] for name in facts.packages(purpose)})


def ways():
    """Each way, by name: its commands (argument lists), run in its unpacked source folder. Fedora's
    rpmbuild sets the flags before its build, its check and its install alike
    (%_auto_set_build_flags), so its tests run with them too."""
    fedora = "redhat-linux-build"
    fedora_flags = ["env", f"CFLAGS={FEDORA_CFLAGS}", f"CXXFLAGS={FEDORA_CFLAGS}",
                    f"LDFLAGS={FEDORA_LDFLAGS}"]
    return {
        "debian": [["env", f"DEB_BUILD_OPTIONS=parallel={JOBS}",
                    "dpkg-buildpackage", "-us", "-uc", "-b"]],
        "fedora": [[*fedora_flags, *step] for step in [
            ["cmake", "-S", ".", "-B", fedora, "-DCMAKE_INSTALL_PREFIX:PATH=/usr",
             "-DBUILD_SHARED_LIBS:BOOL=ON", "-DCMAKE_VERBOSE_MAKEFILE:BOOL=ON",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
            ["cmake", "--build", fedora, "-j", JOBS],
            ["ctest", "--test-dir", fedora, "--output-on-failure", "--force-new-ctest-process",
             "-j", JOBS],
            ["env", f"DESTDIR=/build/source/{OUT}/{FEDORA_STAGED}", "cmake", "--install",
             fedora]]],
        "arch": [
            ["cmake", "-B", "build", "-S", ".", "-DCMAKE_BUILD_TYPE=None",
             "-DCMAKE_INSTALL_PREFIX=/usr"],
            ["cmake", "--build", "build", "-j", JOBS],
            ["ctest", "--test-dir", "build", "--output-on-failure"]],
        "plain": [
            ["cmake", "-S", ".", "-B", "plain"],
            ["cmake", "--build", "plain", "-j", JOBS],
            ["cmake", "--build", "plain", "--target", "test"]],
    }


def as_nobody(command):
    """command (a list) as the root's root starts it: in a network namespace of its own, as
    nobody, in an environment of PATH, HOME=/nonexistent, LC_ALL and TZ alone, within
    COMMAND_SECONDS, with SIGNALS_LEFT ignored and blocked."""
    return ["unshare", "--net", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "env", "-i", "PATH=/usr/bin:/bin", "HOME=/nonexistent", "LC_ALL=C.UTF-8", "TZ=UTC",
            "timeout", "-k", "10", str(COMMAND_SECONDS),
            "env", f"--ignore-signal={SIGNALS_LEFT}", f"--block-signal={SIGNALS_LEFT}", *command]


def written(path, text, mode="644"):
    """The shell command that writes text into the file path, with mode."""
    quoted = shlex.quote(path)
    return f"printf '%s' {shlex.quote(text)} >{quoted} && chmod {mode} {quoted}"


def recipe(folder, version):
    """The shell commands that write the minimal debhelper recipe into the source folder folder."""
    debian = f"{folder}/debian"
    return [f"mkdir {shlex.quote(debian)}",
            written(f"{debian}/control", CONTROL),
            written(f"{debian}/rules", RULES, "755"),
            written(f"{debian}/changelog", CHANGELOG.format(version=version))]


def commands():
    """The bash script that release/in-root runs in the root, as its root, in /build/source (the
    commit): it makes the source download as dist does (release/source-archive.cmake), unpacks
    it for each way into a folder of its own under TOP, writes the Debian way's recipe there,
    hands TOP to nobody, and runs each way, its output, its status and the log of its CTest run
    (CTest's LastTest.log, which holds every test's output, of a skipped one too) going to OUT.
    It fails only where it cannot set a way up."""
    version = facts.version()
    name = f"people-menu-{version}"
    download = f"{TOP}/{name}.tar.gz"
    lines = [f"mkdir -p {shlex.quote(TOP)} {OUT}",
             shlex.join(["cmake", f"-DOUT={download}", "-P", "release/source-archive.cmake"])]
    for way in ways():
        lines += [f"mkdir {shlex.quote(f'{TOP}/{way}')}",
                  f"tar -xzf {shlex.quote(download)} -C {shlex.quote(f'{TOP}/{way}')}"]
    lines += recipe(f"{TOP}/debian/{name}", version)
    lines += [f"chown -R nobody:nogroup {shlex.quote(TOP)} {OUT}"]
    for way, steps in ways().items():
        run = " && ".join(shlex.join(as_nobody(step)) for step in steps)
        folder = shlex.quote(f"{TOP}/{way}/{name}")
        lines.append(f"if (cd {folder} && {run}) >{OUT}/{way}.log 2>&1; then echo 0"
                     f" >{OUT}/{way}.status; else echo $? >{OUT}/{way}.status; fi")
        # A way that stopped before its tests has no CTest log: check_ways says so.
        lines.append(f"cp {folder}/*/Testing/Temporary/LastTest.log {OUT}/{way}.ctest.log"
                     " || true")
    return "\n".join(lines) + "\n"


SUMMARY = re.compile(r"^\d+% tests passed, (\d+) tests? failed out of (\d+)$", re.MULTILINE)
SKIPPED = re.compile(r"^\s*\d+ - (\S+) \(Skipped\)$", re.MULTILINE)
OUTPUT = re.compile(r"^\d+/\d+ Test: (.+)\n(?:.*\n)*?Output:\n-+\n((?:.*\n)*?)<end of output>$",
                    re.MULTILINE)
"""A test's output in CTest's LastTest.log: its name and all it wrote."""
GTEST_SKIP = re.compile(r"^.+:\d+: Skipped\n((?:.*\n)*?)\[  SKIPPED \] ", re.MULTILINE)
"""GoogleTest's words on a skipped test: its message, between the line of where it skipped and
its verdict."""
UNITTEST_SKIP = re.compile(r"^(\S+) \((\S+)\) \.\.\. skipped (['\"])(.*)\3$", re.MULTILINE)
"""unittest's verbose line on a skipped case: its name, its class and its reason, quoted."""


def outputs(way, ctest_log):
    """Each test's output in ctest_log, the text of CTest's LastTest.log, by name. Refused, naming
    the way, where it holds none."""
    found = {match[1]: match[2] for match in OUTPUT.finditer(ctest_log)}
    if not found:
        raise Refused(f"{way}: its CTest log holds no test's output")
    return found


def skip_reason(output):
    """Why a test that CTest skipped skipped, from its output: GoogleTest's message, or else the
    last line it wrote (a CMake test's "skipped: ..." line)."""
    match = GTEST_SKIP.search(output)
    said = match[1] if match else output
    lines = [line.strip() for line in said.splitlines() if line.strip()]
    return lines[-1] if lines else "with no word why"


def skipped_cases(output):
    """The cases that unittest skipped in a test's output, each as "CLASS: REASON"."""
    return [f"{match[2]}: {match[4]}" for match in UNITTEST_SKIP.finditer(output)]


def ctest_summary(way, log, ctest_log):
    """The summary of the one CTest run in the text log of the way named way: how many tests ran,
    passed and were skipped, and why each skipped, from its CTest log ctest_log (GoogleTest's
    message, or unittest's reason for each case it skipped inside a test that passed). Refuses,
    naming the way, a log with no summary line or more than one, one that counts a failed test,
    and a CTest log of another number of tests."""
    summaries = list(SUMMARY.finditer(log))
    if len(summaries) != 1:
        raise Refused(f"{way}: {len(summaries)} CTest summaries in its log, not one")
    failed, total = summaries[0].groups()
    if failed != "0":
        listed = log[log.find("The following tests FAILED"):].strip()
        raise Refused(f"{way}: {failed} of {total} tests failed:\n{listed}")
    output = outputs(way, ctest_log)
    if len(output) != int(total):
        raise Refused(f"{way}: its CTest log holds {len(output)} tests, its run {total}")
    skipped = SKIPPED.findall(log)
    cases = sorted(case for text in output.values() for case in skipped_cases(text))
    lines = [f"{way}: {total} tests ran, {int(total) - len(skipped)} passed, {len(skipped)} "
             f"skipped; {len(cases)} cases of unittest skipped inside those that passed"]
    lines += [f"  skipped {name}: {skip_reason(output.get(name, ''))}" for name in skipped]
    lines += [f"  skipped {case}" for case in cases]
    return "\n".join(lines)


def check_way(way, status, log, ctest_log):
    """The way named way ended with status 0 (the text of its status file) and its log, the text
    log, holds one CTest summary without a failure, which ctest_log, the text of its CTest log,
    bears out; returns that summary. Refuses, naming the way and quoting the end of its log, where
    it did not."""
    if status.strip() != "0":
        tail = "".join(log.splitlines(True)[-40:])
        raise Refused(f"{way}: ended with status {status.strip()}:\n{tail}")
    return ctest_summary(way, log, ctest_log)


def check_ways(out):
    """Every way of ways() passed, as the folder out (OUT, copied out of the root) shows; returns
    their summaries. Refuses, with every way's verdict, where one did not."""
    verdicts = []
    refused = False
    for way in ways():
        status = (out / f"{way}.status").read_text()
        log = (out / f"{way}.log").read_text(errors="replace")
        ctest_log = out / f"{way}.ctest.log"
        try:
            if not ctest_log.is_file():
                raise Refused(f"{way}: no CTest log came out of it")
            verdicts.append(check_way(way, status, log, ctest_log.read_text(errors="replace")))
        except Refused as refusal:
            verdicts.append(str(refusal))
            refused = True
    if refused:
        raise Refused("\n".join(verdicts))
    return "\n".join(verdicts)
