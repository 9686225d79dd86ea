"""CI's steps, each under a heading of its own, in order; the first that fails stops the run with
its words and a non-zero status. .ci/run installs what they need, then runs them:
  /usr/bin/python3 .ci/ci.py"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOP / "release"))
sys.dont_write_bytecode = True

# pylint: disable=wrong-import-position
from checks import builds, dialogue, facts, runs, scripts  # noqa: E402
from checks import upgrades  # noqa: E402
from checks.common import Refused, run  # noqa: E402

import distributions  # noqa: E402

README = TOP / "README.md"
CONTRIBUTING = TOP / "CONTRIBUTING.md"
# The README's blocks run as root here: sudo, where the README needs it, is left out.
AS_ROOT = 'sudo() { "$@"; }\n'


def heading(text):
    """Prints the heading of a step, flushed so that it comes before anything its tools write."""
    print(f"== {text}", flush=True)


STEP_SECONDS = 3600
"""The longest one step's commands may take, a whole test run or a dist among them."""


def sh(command, cwd=TOP, env=None, log=None):
    """Runs the shell commands command with bash, errexit and pipefail on, and no input; their
    output goes to CI's own, or to the file log, whose end is shown when they fail. Stops CI when
    they fail or outlast STEP_SECONDS."""
    bash = ["bash", "-euo", "pipefail", "-c", command]
    with open(log or os.devnull, "wb") as sink:
        try:
            status = subprocess.run(bash, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                    stdout=sink if log else None,
                                    stderr=subprocess.STDOUT if log else None,
                                    timeout=STEP_SECONDS, check=False).returncode
        except subprocess.TimeoutExpired:
            status = f"none: stopped after {STEP_SECONDS} s"
    if status != 0:
        if log is not None:
            print("".join(Path(log).read_text(errors="replace").splitlines(True)[-60:]))
        raise Refused(f"failed with status {status}: {command}")


def block(document, name):
    """The commands of the block marked <!-- NAME --> of document, each line joined to the next
    by &&, so that a command that fails stops them: bash's errexit ignores a failure inside an
    && list (`a && b` where a fails) and would go on to the next line. Stops CI where there is
    none."""
    lines = facts.block(document, name)
    if not lines:
        raise Refused(f"{document.name} has no block {name}")
    return " &&\n".join(lines)


def tests():
    heading("build and test: the README's command")
    command = block(README, "ci: test")
    print(command, flush=True)
    sh(command)


def libcxx():
    """The program, built by clang++ against libc++ with warnings as errors, answers the sample
    dialogue: the program is not GCC's and libstdc++'s alone."""
    heading("the program with clang++ and libc++, warnings as errors")
    sh("CXX=clang++ cmake -S . -B build/libc++ -G Ninja -DBUILD_TESTING=OFF"
       " -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_CXX_FLAGS=-stdlib=libc++"
       " -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ && cmake --build build/libc++")
    print(dialogue.check_command("the clang++ and libc++ build",
                                 [str(TOP / "build/libc++/people-menu")]))


def benchmark():
    heading("benchmark, short: the program and the floor must write the same bytes")
    sh("/usr/bin/python3 bench/run --quick")


def manual_page():
    """groff, with every warning on, has nothing to say of the manual page that the README's test
    command built (in build/release, so this step follows tests)."""
    heading("manual page")
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", "build/release/docs/people-menu.1"],
                              cwd=TOP, capture_output=True, text=True, check=False)
    if warnings.returncode != 0 or warnings.stdout or warnings.stderr:
        raise Refused(f"groff: {warnings.stdout}{warnings.stderr}")


def readme_commands(scratch):
    """On a fresh clone, the README's commands as written there: its quick start answers the
    sample dialogue, its install puts there what the README lists, its package commands make one
    .deb. Returns the clone, whose package build build_flags looks at."""
    heading("the README's commands, as written there, on a fresh clone")
    clone = scratch / "readme"
    sh(f"git clone -q . {shlex.quote(str(clone))}")
    start = ["bash", "-euo", "pipefail", "-c", AS_ROOT + block(README, "ci: start")]
    print(dialogue.check_command("the README's build and start", start, after_build=True,
                                 cwd=clone))
    environment = dict(os.environ, DESTDIR=str(scratch / "staged"))
    sh(AS_ROOT + block(README, "ci: install"), cwd=clone, env=environment,
       log=scratch / "install.log")
    print(builds.check_installed(scratch / "staged"))
    sh(AS_ROOT + block(README, "ci: package"), cwd=clone, log=scratch / "package.log")
    debs = sorted((clone / "build" / "package").glob("people-menu_*.deb"))
    if len(debs) != 1:
        raise Refused(f"the package workflow made no .deb, or more than one: {debs}")
    print(f"package: {debs[0].name}")
    return clone


SUMMARY = re.compile(r"^Test project |^-- Linux on |tests passed", re.MULTILINE)
FAILURES = re.compile(
    r"tests failed|\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)\)")


def fresh_roots(scratch):
    """The README's quick start, whose program must answer the dialogue, then its test command,
    in a fresh minimal root of each other supported release, as a newcomer has it."""
    this = run([str(TOP / "release/debian-root"), "--release"], "asking for this release").strip()
    start = shlex.quote(block(README, "ci: start"))
    commands = (f"mkdir -p build/answers\nprintf '9\\n6\\n' | bash -euo pipefail -c {start}"
                f" >build/answers/quick-start\n{block(README, 'ci: test')}")
    for release in facts.debian_releases():
        if release == this:
            continue
        heading(f"the README's quick start, then its test command, in a fresh Debian {release}"
                " root")
        log = scratch / f"fresh-{release}.log"
        answers = scratch / f"answers-{release}"
        answers.mkdir()
        started = time.monotonic()
        try:
            sh(shlex.join(["release/in-root", "--out", "build/answers", str(answers), commands,
                           release, "--variant=minbase"]), log=log)
        finally:
            text = log.read_text(errors="replace")
            print("".join(line + "\n" for line in text.splitlines()
                          if SUMMARY.search(line) or FAILURES.search(line)), end="")
        dialogue.check_output("the README's quick start", (answers / "quick-start").read_bytes(),
                              0, after_build=True)
        print(f"Debian {release}: the quick start answers the sample dialogue, and the README's "
              f"commands passed in {time.monotonic() - started:.0f} s")


def distribution_builds(scratch):
    """The source download built and tested as Debian's debhelper, Fedora's %cmake and %ctest and
    Arch's cmake packages build one, and through a plain build's test target, in a fresh minimal
    root of what such a build root holds, then in one that also holds what the tests use, as a
    packager's machine does: as nobody, with no HOME, no network, in a path with a blank, with
    signals ignored and blocked (.ci/distributions.py); then the Fedora way's install, a
    shared-library build, against the README's list."""
    release = distributions.release()
    for number, root in enumerate(distributions.ROOTS, 1):
        heading(f"the source download built and tested as distributions do, in a fresh minimal"
                f" Debian {release} root of {root}")
        out = scratch / f"distributions-{number}"
        out.mkdir()
        started = time.monotonic()
        sh(shlex.join(["release/in-root", "--out", distributions.OUT, str(out),
                       distributions.commands(), release, "--variant=minbase",
                       f"--include={','.join(distributions.packages(root))}"]),
           log=scratch / f"distributions-{number}.log")
        print(distributions.check_ways(out))
        print(builds.check_installed(out / distributions.FEDORA_STAGED, prefix="usr"))
        print(f"in the root of {root}, every way passed in {time.monotonic() - started:.0f} s")


# The second run's environment: another compiler, rpm macros, gzip, zip and tar options, a
# DESTDIR, a run path for the linker, options for clang, a time stamp of its own, and umask 077
# (set by its command): none of them may change a byte or a mode.
def hostile(home):
    """The environment of the second run, with home as its HOME."""
    return dict(os.environ, HOME=str(home), CXX="clang++", CC="clang", GZIP="--rsyncable",
                ZIPOPT="-1", DESTDIR="/nonexistent", TAR_OPTIONS="--owner=nobody --group=nogroup",
                LD_RUN_PATH="/opt/evil", CCC_OVERRIDE_OPTIONS="+-Os", SOURCE_DATE_EPOCH="1")


# What release/verify says of the release and of each file, among dist's own words.
VERDICTS = re.compile(r"^(\S+: the release of commit|\S+: the same bytes|\S+: DIFFERS|"
                      r"\S+: NOT MADE|every file of|making the downloads again|release/verify:)|"
                      r"serves|the archive snapshot")


def downloads(scratch):
    """Every download, made twice, each in a root of its own: with CONTRIBUTING's command for
    releasing, which checks them too, then again by CONTRIBUTING's command that verifies a
    release, in a hostile environment, from a clone in a path with a blank, which must find every
    file the same bytes; the two runs' files must have the same modes too. Returns the first
    run's folder."""
    heading("every download, twice, each in a root of its own: a plain run, then the release")
    print("   verified in a hostile environment, in a path with a blank", flush=True)
    first, second = scratch / "first", scratch / "second with a blank"
    sh(f"git clone -q . {shlex.quote(str(first))}")
    sh(f"umask 077 && git clone -q . {shlex.quote(str(second))}")
    command = block(CONTRIBUTING, "ci: release")
    print(command, flush=True)
    started = time.monotonic()
    sh(command, cwd=first, log=scratch / "dist-first.log")
    print(f"made and checked in {time.monotonic() - started:.0f} s:")
    text = (scratch / "dist-first.log").read_text(errors="replace")
    print(text[max(text.find("== the downloads"), 0):], end="")
    dist = first / "build" / "dist"
    # The second clone's build/dist is the first's release, which the command verifies.
    (second / "build").mkdir()
    (second / "build" / "dist").symlink_to(dist)
    command = block(CONTRIBUTING, "ci: verify")
    print(command, flush=True)
    started = time.monotonic()
    home = scratch / "home"
    home.mkdir()
    (home / ".rpmmacros").write_text("%distribution Other\n")
    log = scratch / "verify.log"
    try:
        sh(f"umask 077 && {command}", cwd=second, env=hostile(home), log=log)
    finally:
        print("".join(line + "\n" for line in log.read_text(errors="replace").splitlines()
                      if VERDICTS.search(line)), end="")
    print(f"made again and verified in {time.monotonic() - started:.0f} s")
    print(runs.check_same(dist, second / "build" / "verify" / "source" / "build" / "dist"))
    return dist


def bill_schema(scratch):
    """The bill of materials' tests in a fresh root of the newest release, with the Python
    packages that dist's root has, CycloneDX's library among them: there its tests against the
    schema run, where this machine's release may have no package of it."""
    release = distributions.release()
    heading(f"the bill of materials' tests against CycloneDX's schema, in a fresh Debian {release}"
            " root")
    python = [name for name in facts.packages("root") if name.startswith("python3")]
    log = scratch / "bill-schema.log"
    sh(shlex.join(["release/in-root", "cd tests/release && python3 -m unittest -v test_materials",
                   release, "--variant=minbase", f"--include={','.join(python)}"]), log=log)
    ran = [line for line in log.read_text(errors="replace").splitlines()
           if line.startswith("test_valid_and_refused")]
    if ran != ["test_valid_and_refused (test_materials.Schema.test_valid_and_refused) ... ok"]:
        raise Refused(f"the tests against the schema did not run and pass there: {ran}")
    print(f"{ran[0]}, with {', '.join(python)}")


LOCAL_AUTHORITIES = Path("/usr/local/share/ca-certificates")
"""The certificate authorities that this machine's administrator added to Debian's, as Debian's
ca-certificates takes them, through which this machine may reach npm's registry."""


def local_authorities():
    """The mmdebstrap options that give a root this machine's LOCAL_AUTHORITIES before its
    packages are installed, so that its ca-certificates folds them into its bundle as here; none
    where there are none."""
    if not any(LOCAL_AUTHORITIES.glob("*.crt")):
        return []
    return [f'--setup-hook=mkdir -p "$1{LOCAL_AUTHORITIES}"',
            f"--setup-hook=sync-in {LOCAL_AUTHORITIES} {LOCAL_AUTHORITIES}"]


def bill_scanners(dist, scratch):
    """The release's bill of materials as others' tools read it (.ci/scanners.py): trivy,
    CycloneDX's JavaScript library and cdxgen's cdx-validate, from npm at their pinned versions,
    with Debian's Node.js and npm, in a fresh root of the newest release (Debian 12's nodejs is
    older than the tools' engines allow), which trusts the certificate authorities added here,
    given the release in dist."""
    release = distributions.release()
    heading(f"the bill of materials as trivy, CycloneDX's JavaScript library and cdx-validate read"
            f" it, in a fresh Debian {release} root")
    started = time.monotonic()
    log = scratch / "scanners.log"
    sh(shlex.join(["release/in-root", "--in", str(dist), "build/dist",
                   "python3 .ci/scanners.py build/dist", release, "--variant=minbase",
                   f"--include={','.join(facts.packages('scanners'))}",
                   *local_authorities()]), log=log)
    # What the tools showed, without mmdebstrap's own lines.
    print("".join(line for line in log.read_text(errors="replace").splitlines(True)
                  if not line.startswith("I: ")), end="")
    print(f"made the root, installed and ran them in {time.monotonic() - started:.0f} s")


def piuparts(dist):
    heading("every package installed, used, removed and purged in a clean system of each release")
    releases = facts.debian_releases()
    sh(shlex.join(["release/piuparts-downloads", str(dist), *releases]))


def upgrade(scratch, dist):
    """The previous release, made again by the dist of its own commit (the last of another
    VERSION) in a clone of it, upgraded to this commit's downloads, dist: its Debian package by
    piuparts' upgrade test in a clean system of each supported release, its RPM by rpm -U in a
    scratch root, each then removed with nothing left behind and its program run on the sample
    dialogue after the upgrade; then piuparts' upgrade test on the fixture pairs of
    tests/release/test_upgrades.py, in a clean system made for the first, which it must pass and
    refuse as the test says."""
    # A clone made with --depth holds no earlier release: its history is fetched first.
    if run(["git", "-C", str(TOP), "rev-parse", "--is-shallow-repository"],
           "asking git whether this clone is shallow").strip() == "true":
        sh("git fetch -q --unshallow")
    commit = upgrades.previous_commit()
    clone = scratch / "previous"
    sh(f"git clone -q . {shlex.quote(str(clone))} && git -C {shlex.quote(str(clone))}"
       f" checkout -q {commit}")
    version = facts.version(clone)
    heading(f"the previous release, {version}, made again from commit {commit[:12]}, upgraded to"
            " this commit's packages, then removed")
    started = time.monotonic()
    sh("cmake -P release/dist.cmake", cwd=clone, log=scratch / "dist-previous.log")
    print(f"{version} made again by its own dist in {time.monotonic() - started:.0f} s")
    started = time.monotonic()
    releases = facts.debian_releases()
    bases = scratch / "clean-systems"
    sh(shlex.join(["release/check", "upgrade", "--bases", str(bases), str(clone / "build/dist"),
                   str(dist), *releases]))
    log = scratch / "upgrade-fixtures.log"
    sh("cd tests/release && /usr/bin/python3 -m unittest -v test_upgrades.Piuparts",
       env=dict(os.environ, PEOPLE_MENU_CLEAN_SYSTEMS=str(bases)), log=log)
    ran = [line for line in log.read_text(errors="replace").splitlines()
           if line.startswith("test_upgrades ")]
    if ran != ["test_upgrades (test_upgrades.Piuparts.test_upgrades) ... ok"]:
        raise Refused(f"piuparts' upgrade test of the fixture pairs did not run and pass: {ran}")
    print(ran[0])
    print(f"upgraded, tried and removed in {time.monotonic() - started:.0f} s")


def build_flags(readme_clone):
    """The README's package build asked for fortified calls at level 3; with the build type None,
    dpkg-buildflags' flags decide all but the stack protector and PIE."""
    heading("the README's package build asked for fortified calls")
    # Whether a call is fortified is the compiler's choice (here none is: see
    # cmake/package/lintian-overrides): check that it was asked to.
    print(builds.check_fortified(readme_clone / "build" / "program"))
    heading("Debian's build flags decide, with the build type None")
    sh('eval "$(dpkg-buildflags --export=sh)"'
       " && cmake -S . -B build/debian-flags -G Ninja -DCMAKE_BUILD_TYPE=None"
       " -DBUILD_TESTING=OFF >/dev/null && cmake --build build/debian-flags >/dev/null")
    print(builds.check_build_type_none(TOP / "build" / "debian-flags"))


def sanitizers():
    heading("tests under AddressSanitizer and UndefinedBehaviorSanitizer")
    sh("cmake --workflow --preset sanitize")


def fuzzing(scratch):
    """Each fuzz target for FUZZ_SECONDS (60 by default), on inputs longer than two input
    buffers, so that numbers cross a buffer's end; new inputs go to the build folder, the
    committed seeds are only read."""
    heading("fuzzing")
    seconds = os.environ.get("FUZZ_SECONDS", "60")
    sh("cmake --preset fuzz && cmake --build --preset fuzz")
    for target in ("choice_input", "dialogue"):
        corpus = TOP / "build" / "fuzz" / "corpus" / target
        corpus.mkdir(parents=True, exist_ok=True)
        log = scratch / f"fuzz-{target}.log"
        sh(shlex.join([f"build/fuzz/fuzz/{target}_fuzz", f"-max_total_time={seconds}",
                       "-timeout=10", "-max_len=200000", "-rss_limit_mb=2048",
                       "-print_final_stats=1", f"-artifact_prefix=build/fuzz/{target}-",
                       str(corpus), f"fuzz/corpus/{target}"]), log=log)
        done = [line for line in log.read_text().splitlines() if line.startswith("Done")]
        print(f"{target}: {done[-1] if done else 'no summary'}")


def static_analysis():
    """clang-tidy, cppcheck, clang-format; ShellCheck on every shell script, each at most 100
    lines. The Windows file is checked by the compiler alone: clang-tidy here has no Windows
    headers. The compile commands are GCC's: clang 14 knows no -Wtrampolines, and takes zeroed
    locals only when asked with its own flag."""
    heading("static analysis")
    sources = sorted(str(path.relative_to(TOP)) for path in (TOP / "src").glob("*.cpp")
                     if "_windows" not in path.name)
    sh(shlex.join(["clang-tidy", "--quiet", "-p", "build/release",
                   "--extra-arg=-Wno-unknown-warning-option",
                   "--extra-arg=-enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-"
                   "from-clang", *sources]))
    sh("cppcheck --enable=warning,style,performance,portability --std=c++20 --error-exitcode=1"
       " --suppress=missingIncludeSystem -q -I src src")
    sh("clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h fuzz/*.cpp"
       " fuzz/*.h")
    print(scripts.check_shell_scripts(scripts.shell_scripts(TOP)))


def every_step(scratch):
    """CI's steps, in order, each given what the steps before it made, with scratch their
    scratch folder; the first that refuses stops them."""
    tests()
    libcxx()
    benchmark()
    manual_page()
    readme_clone = readme_commands(scratch)
    fresh_roots(scratch)
    distribution_builds(scratch)
    dist = downloads(scratch)
    piuparts(dist)
    upgrade(scratch, dist)
    bill_schema(scratch)
    bill_scanners(dist, scratch)
    build_flags(readme_clone)
    sanitizers()
    fuzzing(scratch)
    static_analysis()


def main(steps=every_step):
    """Runs steps (every_step unless given) with a scratch folder, removed after, whatever
    happens; returns CI's exit status: 0 where they all passed, and 1, with the refusal's words
    printed, where one refused."""
    with tempfile.TemporaryDirectory() as scratch:
        try:
            steps(Path(scratch))
        except Refused as refusal:
            print(refusal, flush=True)
            return 1
    print("== all checks passed", flush=True)
    return 0


if __name__ == "__main__":
    # A line at a time, so that what the steps print and what the tools they run print stay in
    # order.
    sys.stdout.reconfigure(line_buffering=True)
    sys.exit(main())
