"""A small release made in seconds, as the download check reads one: one target, this machine's
own (x86-64), with its Debian package, its RPM and its static archive, the Windows zip and the
source archive, each holding a stand-in program built here that answers the sample dialogue,
with their buildinfo, bill of materials and SHA256SUMS, the README that lists them, the git work
tree that they are made of and a mirror of the packages whose copyright files their notices
give. Every piece can be made wrong on its own (Pieces), so that each check of the whole has a
release that only it refuses."""

import dataclasses
import gzip
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import zipfile

from support import FIXTURE_SECONDS, TOP, script
from test_archives import local_mirror
from test_buildinfo import buildinfo_text
from test_materials import SYSTEM, part
from test_packages import CHANGELOG, CONTROL, COPYRIGHT, RECIPE, changed
from test_programs import package_note, version_resource

from checks import dialogue, downloads, facts

VERSION = "1.0.0"
EPOCH = "1797707697"
TARGET = {"name": "x86_64", "debian": "amd64", "rpm": "x86_64", "ships": "deb,rpm,static",
          "triple": "x86_64-linux-gnu", "qemu": "-"}
TOOLS = ("gcc", "g++", "strip", "x86_64-linux-gnu-objdump", "hardening-check", "dpkg-deb",
         "dpkg-scanpackages", "dpkg-shlibdeps", "apt-get", "lintian", "rpmbuild", "rpm", "rpmlint",
         "rpm2cpio", "cpio", "unzip", "git", "x86_64-w64-mingw32-gcc-posix",
         "x86_64-w64-mingw32-windres", "/usr/lib/wine/wine64")
"""What making and checking the release needs."""

# The copyright files of the packages of others' parts, as the mirror serves them.
MUSL_COPYRIGHT = "musl, as a fixture\n\nCopyright 2005-2020 Rich Felker, et al.\n"
MINGW_COPYRIGHT = "MinGW-w64, as a fixture\n\nCopyright (c) 2009, 2010 by the mingw-w64 project\n"
MUSL_VERSION = "1.2.5-3.1~deb13u1"
MINGW_VERSION = "12.0.0-5"

# The dialogue, written once standard input has ended, through a buffer on the stack so that the
# stack protector guards main.
PROGRAM = """
#include <stdio.h>

static const char dialogue[] = {DIALOGUE};

int main(void) {
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
  }
  fwrite(dialogue, 1, sizeof dialogue - 1, stdout);
  return 0;
}
"""

# The same with no C library, for the static archive: its start code hands main to a C library's
# side with init and fini beside it, as musl's does; main reads and writes through system calls.
STATIC_START = """
typedef int main_function(void);
int main(void);
void init(void);
void fini(void);
__attribute__((noreturn)) void start_main(main_function *run, long argc, char **argv,
                                          void (*first)(void), void (*last)(void));

void _start(void) { start_main(main, 0, 0, init, fini); }
"""

STATIC_LIBRARY = """
typedef int main_function(void);

long system_call(long number, long first, long second, long third) {
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second), "d"(third)
                   : "rcx", "r11", "memory");
  return result;
}

void init(void) {}
void fini(void) {}

__attribute__((noreturn, force_align_arg_pointer)) void start_main(
    main_function *run, long argc, char **argv, void (*first)(void), void (*last)(void)) {
  (void)argc;
  (void)argv;
  first();
  int status = run();
  last();
  for (;;) system_call(60, status, 0, 0);
}
"""

STATIC_MAIN = """
long system_call(long number, long first, long second, long third);

static const char dialogue[] = {DIALOGUE};

int main(void) {
  char buffer[256];
  while (system_call(0, 0, (long)buffer, sizeof buffer) > 0) {
  }
  return system_call(1, 1, (long)dialogue, sizeof dialogue - 1) == sizeof dialogue - 1 ? 0 : 1;
}
"""

PACKAGED = ["-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-fcf-protection=full",
            "-Wl,-z,relro,-z,now", "-Wl,--as-needed"]
STATIC = ["-O2", "-fPIE", "-static-pie", "-nostdlib", "-fcf-protection=full",
          "-Wl,-z,relro,-z,now", "-Wl,--build-id=none"]
WINDOWS = ["-O2", "-static", "-fstack-protector-strong"]

MANUAL = """\
.TH PEOPLE-MENU 1 2026-01-01 "people-menu 1.0.0"
.SH NAME
people-menu \\- a menu of people
.SH SYNOPSIS
.B people-menu
.SH DESCRIPTION
A stand-in for the program, made by the tests of the release checks.
"""

README_TOP = """\
# people-menu

A stand-in for the project's README, made by the tests of the release checks.

## Downloads

| file | for |
|---|---|
"""


def answering(source, output):
    """The C source (PROGRAM, STATIC_MAIN or one like them) with its {DIALOGUE} filled in by the
    bytes output, as the items of an array, each byte in octal, and a NUL."""
    return source.replace("{DIALOGUE}",
                          "{" + ", ".join(f"'\\{byte:03o}'" for byte in output) + ", 0}")


@dataclasses.dataclass
class Pieces:  # pylint: disable=too-many-instance-attributes
    """What a fixture release is made of, each piece right unless a case changes it: the flags
    and texts of each program, what each download holds beside it, and its records."""
    packaged_flags: list = dataclasses.field(default_factory=lambda: list(PACKAGED))
    packaged_source: str = PROGRAM
    deb_note: str = "deb"
    rpm_note: str = "rpm"
    static_flags: list = dataclasses.field(default_factory=lambda: list(STATIC))
    static_main: str = STATIC_MAIN
    static_note: str = "archive"
    windows_flags: list = dataclasses.field(default_factory=lambda: list(WINDOWS))
    windows_source: str = PROGRAM
    windows_version: str = VERSION
    packaged_dialogue: bytes = dataclasses.field(default_factory=dialogue.expected)
    """What the packages' programs write; static_dialogue and windows_dialogue, the others'."""
    static_dialogue: bytes = dataclasses.field(default_factory=dialogue.expected)
    windows_dialogue: bytes = dataclasses.field(default_factory=dialogue.expected)
    control: str = changed(changed(changed(CONTROL, "Architecture: all", "Architecture: amd64"),
                                   "Section: misc", "Section: utils"),
                           "Installed-Size: 12", "Installed-Size: 40\nDepends: libc6 (>= 2.34)")
    copyright: str = COPYRIGHT
    deb_extra: dict = dataclasses.field(default_factory=dict)
    rpm_licence: str = "%license LICENSE"
    rpm_extra: str = ""
    static_extra: dict = dataclasses.field(default_factory=dict)
    zip_extra: dict = dataclasses.field(default_factory=dict)
    musl_notice: str = MUSL_COPYRIGHT
    mingw_notice: str = MINGW_COPYRIGHT
    source_date: str = EPOCH
    readme_rows: int = 0
    """How many of the table's rows the README leaves out, from its end."""
    stray: bool = False
    bill_version: str = VERSION
    c_library_parts: tuple = ("deb", "rpm", "static", "zip")
    commit: str = ""
    """The commit that the buildinfo names, the work tree's where empty."""
    root_packages: int = 0
    """How many of the root's packages the buildinfo leaves out, from its end."""
    changes: dict = dataclasses.field(default_factory=dict)
    """Downloads (name: a function of their bytes, that gives the bytes written in their place)
    changed before the buildinfo and the bill were made."""
    after_records: dict = dataclasses.field(default_factory=dict)
    """Downloads (name: bytes) written over after the buildinfo and the bill were made."""
    after_sums: dict = dataclasses.field(default_factory=dict)
    """Downloads written over after SHA256SUMS was made."""


class Maker:
    """Makes fixture releases in the folder scratch with the tools here, each command within
    FIXTURE_SECONDS."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.made = 0
        self.tree = self.work_tree()
        self.commit = self.run("git", "-C", str(self.tree), "rev-parse", "HEAD").decode().strip()
        self.mirror = local_mirror(self, scratch / "mirror", [
            ("musl-dev", MUSL_VERSION, MUSL_COPYRIGHT),
            ("mingw-w64-x86-64-dev", MINGW_VERSION, MINGW_COPYRIGHT)])
        self.builds = {}

    def run(self, *command, cwd=None, env=None):
        """Runs command; raises, with its words, where it fails. Returns its output."""
        done = subprocess.run(command, cwd=cwd, env=env, capture_output=True,
                              timeout=FIXTURE_SECONDS, check=False)
        if done.returncode != 0:
            raise AssertionError(f"{command}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    # local_mirror makes its packages through a test's make() and scratch folder.
    make = run

    def work_tree(self):
        """A git work tree of one commit, made at EPOCH, whose commit the release is made of."""
        tree = self.scratch / "tree"
        tree.mkdir()
        (tree / "VERSION").write_text(f"{VERSION}\n")
        date = f"@{EPOCH} +0000"
        env = {**os.environ, "GIT_AUTHOR_DATE": date, "GIT_COMMITTER_DATE": date,
               "GIT_AUTHOR_NAME": "Fixture", "GIT_AUTHOR_EMAIL": "fixture@example.org",
               "GIT_COMMITTER_NAME": "Fixture", "GIT_COMMITTER_EMAIL": "fixture@example.org",
               "GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": "/dev/null"}
        self.run("git", "init", "-q", str(tree), env=env)
        self.run("git", "-C", str(tree), "add", "VERSION", env=env)
        self.run("git", "-C", str(tree), "commit", "-q", "-m", "a release", env=env)
        return tree

    def project(self, pieces):
        """The project that a release of pieces is judged against, with its README."""
        folder = self.new_folder("project")
        readme = folder / "README.md"
        names = [file.name for file in facts.release_files(VERSION, [TARGET])]
        rows = names[:len(names) - pieces.readme_rows]
        blocks = "".join(
            f"\n<!-- files: {kind} -->\n```text\n"
            + "".join(f"{line}\n" for line in facts.block(TOP / "README.md", f"files: {kind}"))
            + "```\n" for kind in ("deb", "rpm", "static", "zip"))
        readme.write_text(README_TOP + "".join(f"| `{name}` | a fixture |\n" for name in rows)
                          + blocks)
        return downloads.Project(VERSION, [TARGET], readme, self.tree, TOP / "LICENSE",
                                 facts.oldest_glibc(), facts.packages("root"),
                                 TOP / "release" / "rpmlint.toml")

    def new_folder(self, name):
        """A new folder in the scratch folder, named after name and a count."""
        self.made += 1
        folder = self.scratch / f"{name}-{self.made}"
        folder.mkdir()
        return folder

    def build(self, compiler, sources, flags, suffix=""):
        """The program that compiler builds of sources (file name: text) with flags, stripped;
        the same sources and flags are built once."""
        key = (compiler, tuple(sorted(sources.items())), tuple(flags))
        if key not in self.builds:
            folder = self.new_folder("build")
            for name, text in sources.items():
                (folder / name).write_text(text)
            objects = []
            for name in sources:
                if name.endswith(".cpp"):
                    cxx = compiler.replace("gcc", "g++")
                    self.run(cxx, "-std=c++20", "-O2", "-fPIE", "-c", name, "-o", f"{name}.o",
                             cwd=folder)
                    objects.append(f"{name}.o")
                elif name.endswith(".rc"):
                    self.run("x86_64-w64-mingw32-windres", name, "-O", "coff", "-o", f"{name}.o",
                             cwd=folder)
                    objects.append(f"{name}.o")
            c_files = [name for name in sources if name.endswith(".c")]
            program = folder / f"people-menu{suffix}"
            self.run(compiler, *c_files, *objects, *flags, "-o", program.name, cwd=folder)
            strip = "x86_64-w64-mingw32-strip" if suffix else "strip"
            self.run(strip, "--strip-unneeded", "--remove-section=.comment", program.name,
                     cwd=folder)
            self.builds[key] = program
        return self.builds[key]

    def packaged(self, pieces, kind):
        """The program of the package of kind (deb or rpm)."""
        note = pieces.deb_note if kind == "deb" else pieces.rpm_note
        source = answering(pieces.packaged_source, pieces.packaged_dialogue)
        return self.build("gcc", {"dialogue.c": source, "note.cpp": package_note(note, VERSION)},
                          pieces.packaged_flags)

    def static(self, pieces):
        """The program of the static archive."""
        return self.build("gcc", {
            "start.c": STATIC_START, "library.c": STATIC_LIBRARY,
            "main.c": answering(pieces.static_main, pieces.static_dialogue),
            "note.cpp": package_note(pieces.static_note, VERSION)}, pieces.static_flags)

    def windows(self, pieces):
        """The program of the zip, with its version resource."""
        resource = version_resource(pieces.windows_version)
        source = answering(pieces.windows_source, pieces.windows_dialogue)
        return self.build("x86_64-w64-mingw32-gcc-posix",
                          {"dialogue.c": source, "version.rc": resource}, pieces.windows_flags,
                          suffix=".exe")

    def deb(self, pieces, dist):
        """The Debian package, as lintian finds nothing in it."""
        root = self.new_folder("deb")
        files = {
            "usr/bin/people-menu": self.packaged(pieces, "deb").read_bytes(),
            "usr/share/man/man1/people-menu.1.gz": gzip.compress(MANUAL.encode(), 9, mtime=0),
            "usr/share/doc/people-menu/copyright": pieces.copyright.encode(),
            "usr/share/doc/people-menu/changelog.gz": gzip.compress(CHANGELOG.encode(), 9,
                                                                    mtime=0),
            "usr/share/lintian/overrides/people-menu":
                (TOP / "cmake/package/lintian-overrides").read_bytes(),
            **pieces.deb_extra,
        }
        for path, data in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_bytes(data)
            (root / path).chmod(0o755 if path.startswith("usr/bin/") else 0o644)
        (root / "DEBIAN").mkdir()
        (root / "DEBIAN/control").write_text(pieces.control)
        (root / "DEBIAN/md5sums").write_text("".join(
            f"{hashlib.md5(data).hexdigest()}  {path}\n" for path, data in sorted(files.items())))
        for folder, _, _ in os.walk(root):
            os.chmod(folder, 0o755)
        out = dist / f"people-menu_{VERSION}_amd64.deb"
        self.run("dpkg-deb", "--build", "--root-owner-group", "-Zxz", str(root), str(out))

    def rpm(self, pieces, dist):
        """The RPM, as rpmlint with the project's settings finds nothing in it."""
        folder = self.new_folder("rpm")
        sources = folder / "top/SOURCES"
        sources.mkdir(parents=True)
        shutil.copy(TOP / "LICENSE", sources / "LICENSE")
        shutil.copy(self.packaged(pieces, "rpm"), sources / "people-menu")
        (sources / "people-menu.1.gz").write_bytes(gzip.compress(MANUAL.encode(), 9, mtime=0))
        (sources / "README.md").write_text("people-menu, a menu of people.\n")
        (sources / "CHANGELOG.md").write_text("# Changes\n\n## 1.0.0\n\nA release.\n")
        recipe = changed(changed(changed(changed(changed(
            RECIPE, "BuildArch: noarch\n", ""),
            "cp %{_sourcedir}/LICENSE %{_sourcedir}/COPYING %{_sourcedir}/README .",
            "cp %{_sourcedir}/LICENSE %{_sourcedir}/README.md %{_sourcedir}/CHANGELOG.md ."),
            "mkdir -p %{buildroot}%{_datadir}/people-menu\n"
            "echo Ada > %{buildroot}%{_datadir}/people-menu/people\n",
            "install -D -m 755 %{_sourcedir}/people-menu %{buildroot}%{_bindir}/people-menu\n"
            "install -D -m 644 %{_sourcedir}/people-menu.1.gz"
            " %{buildroot}%{_mandir}/man1/people-menu.1.gz\n" + pieces.rpm_extra),
            "%license LICENSE\n%doc README\n%{_datadir}/people-menu\n",
            f"{pieces.rpm_licence}\n%doc README.md CHANGELOG.md\n%{{_bindir}}/people-menu\n"
            "%{_mandir}/man1/people-menu.1.gz\n" + ("/usr/share/people-menu\n"
                                                    if pieces.rpm_extra else "")),
            "Summary:", "%global debug_package %{nil}\n%define __os_install_post %{nil}\n"
                        "%define _build_id_links none\n"
                        "Summary:")
        (folder / "people-menu.recipe").write_text(recipe)
        self.run("rpmbuild", "-bb", "--target", "x86_64", "--define", f"_topdir {folder}/top",
                 "--define", f"_tmppath {folder}/tmp", str(folder / "people-menu.recipe"),
                 env={**os.environ, "HOME": str(folder)})
        (built,) = (folder / "top/RPMS").rglob("*.rpm")
        shutil.copy(built, dist / f"people-menu-{VERSION}-1.x86_64.rpm")

    def notices(self, part, text):
        """A THIRD-PARTY-NOTICES file of part's notice text, as the stager writes it."""
        return (f"people-menu includes the work of others, whose notices follow.\n\n==== {part}"
                f"\n\n{text}").encode()

    def static_archive(self, pieces, dist):
        """The static archive: one folder named like it with what the README lists."""
        top = f"people-menu-{VERSION}-x86_64-linux"
        files = {"people-menu": self.static(pieces).read_bytes(), "people-menu.1": MANUAL.encode(),
                 "LICENSE": (TOP / "LICENSE").read_bytes(), "README.md": b"people-menu\n",
                 "CHANGELOG.md": b"# Changes\n",
                 "THIRD-PARTY-NOTICES": self.notices(downloads.MUSL[0], pieces.musl_notice),
                 **pieces.static_extra}
        with tarfile.open(dist / f"{top}.tar.gz", "w:gz") as archive:
            folder = tarfile.TarInfo(top)
            folder.type, folder.mode = tarfile.DIRTYPE, 0o755
            archive.addfile(folder)
            for name, data in files.items():
                member = tarfile.TarInfo(f"{top}/{name}")
                member.size, member.mode = len(data), 0o755 if name == "people-menu" else 0o644
                archive.addfile(member, io.BytesIO(data))

    def zip(self, pieces, dist):
        """The Windows zip: one folder named like it with what the README lists."""
        top = f"people-menu-{VERSION}-win64"
        files = {"people-menu.exe": self.windows(pieces).read_bytes(),
                 "LICENSE": (TOP / "LICENSE").read_bytes(), "README.md": b"people-menu\n",
                 "CHANGELOG.md": b"# Changes\n",
                 "THIRD-PARTY-NOTICES": self.notices(downloads.MINGW[0], pieces.mingw_notice),
                 **pieces.zip_extra}
        with zipfile.ZipFile(dist / f"{top}.zip", "w") as archive:
            archive.writestr(f"{top}/", b"")
            for name, data in files.items():
                archive.writestr(f"{top}/{name}", data)

    def source(self, pieces, dist):
        """The source archive, with the commit's time stamp in cmake/source-date."""
        top = f"people-menu-{VERSION}"
        with tarfile.open(dist / f"{top}.tar.gz", "w:gz") as archive:
            for name, text in (("CMakeLists.txt", "project(people-menu)\n"),
                               ("cmake/source-date", f"{pieces.source_date}\n")):
                member = tarfile.TarInfo(f"{top}/{name}")
                member.size = len(text.encode())
                archive.addfile(member, io.BytesIO(text.encode()))

    def records(self, pieces, dist):
        """The buildinfo, as dist writes it, of a root that holds every package the root is made
        with, and the bill of the downloads' parts."""
        versions = {"libc6-dev": "2.41-12", "musl-dev": MUSL_VERSION,
                    "mingw-w64-x86-64-dev": MINGW_VERSION}
        names = [name.removesuffix(":amd64") for name in facts.packages("root")]
        names = [*names[:len(names) - pieces.root_packages], *versions]
        installed = sorted({f"{name} (= {versions.get(name.split(':')[0], '1.0')})"
                            for name in names})
        (dist / f"people-menu-{VERSION}.buildinfo").write_text(
            buildinfo_text(dist, pieces.commit or self.commit, installed, foreign=()))
        glibc = part("glibc", "libc6-dev", "amd64", "2.41-12", "LGPL-2.1-or-later", "glibc",
                     {"Scrt1.o": None})
        musl = part("musl", "musl-dev", "amd64", MUSL_VERSION, "MIT", "musl",
                    {"libc.a": ["exit.lo"]})
        mingw = part("MinGW-w64 runtime", "mingw-w64-x86-64-dev", "all", MINGW_VERSION,
                     "ZPL-2.1", "mingw-w64", {"crt2.o": None})
        names = {file.kind: file.name for file in facts.release_files(VERSION, [TARGET])}
        libraries = {"deb": glibc, "rpm": glibc, "static": musl, "zip": mingw}
        parts = {names[kind]: [libraries[kind]] for kind in pieces.c_library_parts}
        bill = script("bill-of-materials").document(dist, parts, pieces.bill_version,
                                                    self.commit, int(EPOCH), SYSTEM)
        (dist / facts.bill_of_materials(VERSION)).write_text(bill)

    def release(self, pieces=None):
        """A release folder made of pieces (right ones unless given), and its project."""
        pieces = pieces or Pieces()
        dist = self.new_folder("dist")
        self.deb(pieces, dist)
        self.rpm(pieces, dist)
        self.static_archive(pieces, dist)
        self.zip(pieces, dist)
        self.source(pieces, dist)
        for name, change in pieces.changes.items():
            (dist / name).write_bytes(change((dist / name).read_bytes()))
        self.records(pieces, dist)
        for name, data in pieces.after_records.items():
            (dist / name).write_bytes(data)
        (dist / "SHA256SUMS").write_text("".join(
            f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n"
            for path in sorted(dist.iterdir())))
        for name, data in pieces.after_sums.items():
            (dist / name).write_bytes(data)
        if pieces.stray:
            (dist / "notes.txt").write_text("a file of no release\n")
        return dist, self.project(pieces)
