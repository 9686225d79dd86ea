"""Every check of a release folder, in the order that tells most at the first failure: what it
holds, its sums and buildinfo; the bill of materials against them; the packages as their
distributions judge them, with what each installs and its licence; then every download's program
(its hardening, its version, the C library it asks for; what each archive holds and its notices),
run on the sample dialogue natively, under qemu-user and under Wine; last the source archive.
With them, what they are judged against (Project), what they share of a release (Release) and
the scratch folder that keeps every tool's files."""

import contextlib
import functools
import shutil
import tempfile
import typing
from pathlib import Path

from checks import (agreement, archives, buildinfo, debs, dialogue, facts, listing, materials,
                    mirrors, packages, programs, rpms)
from checks.common import TOP, Refused, report, run, tools_kept_in

TARGET_COLUMNS = [*facts.TARGET_COLUMNS, "triple", "qemu"]
"""The columns of release/targets that the checks read."""

# The parts of others linked into each kind of archive's program: the heading of its notice, and
# the Debian package whose copyright file gives that notice.
MUSL = ("musl", "musl-dev")
MINGW = ("MinGW-w64 runtime and winpthreads", "mingw-w64-x86-64-dev")


class Project(typing.NamedTuple):
    """What a release is judged against: the version that it must be of, the rows of
    release/targets that it is made for, the README that lists its downloads and what each
    holds, the git work tree whose commit it must be made of, the licence whose text its packages
    hold, the oldest glibc that its packages' programs are promised to run on, the packages that
    its root must hold, and rpmlint's settings for its RPMs."""
    version: str
    targets: list
    readme: Path
    tree: Path
    licence: Path
    oldest_glibc: str
    root_packages: list
    rpmlint: Path

    @classmethod
    def this(cls):
        """This project, as its own files say it."""
        return cls(facts.version(), facts.table("targets", TARGET_COLUMNS), TOP / "README.md", TOP,
                   TOP / "LICENSE", facts.oldest_glibc(), facts.packages("root"),
                   TOP / "release" / "rpmlint.toml")


class Release:
    """A release folder, the project it is judged against and what its checks need to know of
    it, with a scratch folder of their own."""

    def __init__(self, dist, mirror, scratch, project):
        self.dist = dist
        self.scratch = scratch
        self.debs = {}
        self.copyrights = {}
        self.project = project
        self.version = project.version
        self.targets = project.targets
        self.files = facts.release_files(self.version, self.targets)
        self.listed = facts.downloads(project.readme, self.version)
        self.licence = packages.licence_text(project.licence)
        self.oldest_glibc = project.oldest_glibc
        self.mirror = mirror
        self.apt = None
        self.record = None

    def name(self, kind, target=None):
        """The name of the file of the release of kind for target (a row of release/targets;
        None for a file of every release)."""
        return next(file.name for file in self.files
                    if file.kind == kind and file.target == (target and target["name"]))

    def path(self, kind, target=None):
        """The path of the file of kind for target in the release folder, as name() names it."""
        return self.dist / self.name(kind, target)

    @functools.cached_property
    def commit(self):
        """The commit checked out, which the downloads are judged against; asked of git only by
        the checks that judge it, so that a source download, which is no git work tree, runs the
        rest."""
        return run(["git", "-C", str(self.project.tree), "rev-parse", "HEAD"],
                   "asking git for the commit").strip()

    @functools.cached_property
    def epoch(self):
        """The commit's time, in seconds, as git gives it; asked as the commit is."""
        return run(["git", "-C", str(self.project.tree), "show", "-s", "--format=%ct", "HEAD"],
                   "asking git for the commit's time").strip()

    def files_of(self, kind):
        """What a download of kind (deb, rpm, static, zip) holds, as the README lists it."""
        return facts.block(self.project.readme, f"files: {kind}")

    def folder(self, name):
        """A new folder name in the scratch folder."""
        path = self.scratch / name
        path.mkdir()
        return path

    def deb(self, path):
        """The .deb at path (a download, or a package fetched from the mirror), read the first
        time that a check asks for it, and the same Deb on every later call: each .deb is read
        once per run."""
        if path not in self.debs:
            self.debs[path] = debs.Deb(path)
        return self.debs[path]

    def copyright(self, package):
        """The copyright file of package at the version that the buildinfo names, fetched from
        the suite that the root was made from, once a run: every static archive asks for musl's."""
        if package in self.copyrights:
            return self.copyrights[package]
        if self.apt is None:
            self.apt = mirrors.Mirror(self.mirror, buildinfo.build_root(self.record).suite,
                                       self.folder("apt"))
        versions = {version for name, version in buildinfo.installed(self.record).items()
                    if name.split(":")[0] == package}
        if len(versions) != 1:
            raise Refused(f"the buildinfo names {package} at {len(versions)} versions, not one")
        deb = self.deb(self.apt.fetch(package, versions.pop()))
        self.copyrights[package] = archives.copyright_of(deb, package)
        return self.copyrights[package]


def check_listing(release):
    """The downloads, their sums and their buildinfo."""
    print("== the downloads")
    agreement.check_downloads_table(release.project.readme, release.targets, release.version)
    listing.check_listed(release.dist, release.listed)
    listing.check_sums(release.dist, release.listed)
    for name in release.listed:
        print(f"{(release.dist / name).stat().st_size:8}  {name}")
    path = release.path("buildinfo")
    release.record = buildinfo.read(path)
    buildinfo.check_fields(path, release.record, release.version, release.commit)
    described = [file.name for file in release.files if file.kind not in facts.RECORDS]
    buildinfo.check_checksums(path, release.record, release.dist, described)
    buildinfo.check_packages(path, release.record, release.project.root_packages)


def c_libraries(release):
    """Each download's program, and the package of the buildinfo's root that holds its C
    library: musl's of its architecture in a static archive, glibc's in a package (a cross one
    where the target is not the root's), MinGW-w64's in the zip."""
    native = buildinfo.field(release.record, "Build-Architecture")
    wanted = {release.name("zip"): "mingw-w64-x86-64-dev"}
    for target in release.targets:
        debian = target["debian"]
        glibc = "libc6-dev" if debian == native else f"libc6-dev-{debian}-cross"
        musl = "musl-dev" if debian == native else f"musl-dev:{debian}"
        for file in release.files:
            if file.target == target["name"]:
                wanted[file.name] = musl if file.kind == "static" else glibc
    return wanted


def check_bill(release):
    """The bill of materials, against the buildinfo and SHA256SUMS."""
    print("== the bill of materials")
    path = release.path("bill")
    bom = materials.read(path)
    materials.check_document(path, bom, release.version, release.epoch)
    materials.check(path, bom, release.dist, release.record, c_libraries(release))
    print(f"{path.name} describes every download that the buildinfo lists, with their sums, the "
          "Debian release of its root, and each program's C library and the other parts linked "
          "into it, once each, at the buildinfo's versions in that release")


def check_packages(release):
    """Every package, as dpkg-deb, lintian, rpm and rpmlint see it, what it installs and its
    licence."""
    print("== this machine's dpkg-deb and rpm read every package, and lintian and rpmlint pass it")
    for path in sorted(release.dist.glob("*.deb")):
        packages.check_deb_readable(path)
        deb = release.deb(path)
        packages.check_deb_licence(deb, release.licence)
        packages.check_installs(deb.name, deb.files(), release.files_of("deb"))
        packages.check_lintian(path)
    for path in sorted(release.dist.glob("*.rpm")):
        package = rpms.Rpm(path)
        packages.check_rpm(package, release.project.rpmlint)
        packages.check_installs(package.name, package.files(), release.files_of("rpm"))
    print("lintian and rpmlint have nothing to say")


def check_packaged(release, target, package, kind):
    """The program of the Debian or RPM package (of kind deb or rpm) of target, a row of
    release/targets."""
    unpacked = release.folder(f"{kind}-{target['name']}")
    program = unpacked / "usr/bin/people-menu"
    if kind == "deb":
        release.deb(package).extract("/usr/bin/people-menu", program)
    else:
        cpio = run(["rpm2cpio", str(package)], f"unpacking {package.name}", binary=True)
        run(["cpio", "-id", "--quiet"], f"unpacking {package.name}", stdin=cpio, cwd=unpacked)
    what = package.name
    programs.check_hardened(program, what)
    programs.check_control_flow(program, what, target["debian"], "glibc", target["triple"])
    programs.check_version_note(program, what, kind, release.version)
    programs.check_glibc_floor(program, what, release.oldest_glibc)
    programs.check_libc_alone(program, what)
    if kind == "deb":
        scratch = release.folder(f"shlibdeps-{target['name']}")
        packages.check_deb_depends(release.deb(package), program, target["triple"],
                                   release.oldest_glibc, scratch)
    print(dialogue.check_command(what, [*emulator(target), str(program)]))


def emulator(target):
    """The command that runs a program of target here, as the cross tests run it: nothing for
    this machine's own, its qemu-user program with the cross libraries for the others."""
    if target["qemu"] == "-":
        return []
    return [str(TOP / "cmake/toolchains/qemu-run"), target["qemu"], target["triple"]]


def check_static(release, target):
    """The static archive of target: what it holds, musl's notice, and its program, which stands
    alone."""
    name = release.name("static", target)
    archive = release.dist / name
    top = name.removesuffix(".tar.gz")
    archives.check_holds(archive, top, release.files_of("static"))
    unpacked = release.folder(f"static-{target['name']}")
    archives.unpack(archive, unpacked)
    archives.check_notice(unpacked / top / "THIRD-PARTY-NOTICES", name, MUSL[0],
                          release.copyright(MUSL[1]))
    program = unpacked / top / "people-menu"
    programs.check_static(program, name)
    # The stack protector leaves no symbol in a stripped static executable: dist checks that it
    # was compiled with one.
    programs.check_hardened(program, name, stack_protector=False)
    programs.check_control_flow(program, name, target["debian"], "musl", target["triple"])
    programs.check_version_note(program, name, "archive", release.version)
    empty = release.folder(f"empty-{target['name']}")
    shutil.copy2(program, empty / "people-menu")
    if target["qemu"] == "-":
        command = ["chroot", str(empty), "/people-menu"]
        said = f"{target['name']} static, in an empty root"
    else:
        # No binfmt here to start another architecture's program in a chroot: qemu runs it,
        # with an empty root for its libraries, where a dynamic program would find none.
        command = [target["qemu"], "-L", str(empty), str(empty / "people-menu")]
        said = f"{target['name']} static, with no libraries"
    print(dialogue.check_command(said, command))


def check_windows(release):
    """The zip: what it holds, MinGW-w64's notices, and its program under Wine."""
    name = release.name("zip")
    archive = release.dist / name
    top = name.removesuffix(".zip")
    archives.check_holds(archive, top, release.files_of("zip"))
    unpacked = release.folder("windows")
    archives.unpack(archive, unpacked)
    program = unpacked / top / "people-menu.exe"
    programs.check_windows_header(program, name)
    programs.check_windows_imports(program, name)
    programs.check_windows_version(program, name, release.version)
    archives.check_notice(unpacked / top / "THIRD-PARTY-NOTICES", name, MINGW[0],
                          release.copyright(MINGW[1]))
    print(check_under_wine(program, release.scratch))


def check_under_wine(program, scratch):
    """The Windows program answers the sample dialogue under Wine, in a prefix of its own in the
    folder scratch; Wine's server is stopped after, whatever happens, so that nothing of Wine's
    outlives the check."""
    wine = [str(TOP / "cmake/toolchains/wine-run"), str(scratch / "wine")]
    try:
        return dialogue.check_command("win64 .exe, under Wine", [*wine, str(program)], crlf=True)
    finally:
        # wine-run --stop fails only where the server has stopped by itself, which is as good.
        report([*wine, "--stop"], "stopping Wine")


@contextlib.contextmanager
def scratch_folder():
    """A scratch folder for the checks, removed when they end, whatever happens, with the files
    of every tool that they run in it (tools_kept_in): they leave nothing in the caller's TMPDIR
    or HOME."""
    with tempfile.TemporaryDirectory() as scratch, tools_kept_in(Path(scratch) / "tools"):
        yield Path(scratch)


def check(dist, mirror, project=None):
    """Every check of the release folder dist, against project (this one unless given); the
    notices' packages are fetched from mirror."""
    with scratch_folder() as scratch:
        release = Release(Path(dist).resolve(), mirror, scratch, project or Project.this())
        check_listing(release)
        check_bill(release)
        check_packages(release)
        print("== every download's program")
        for target in release.targets:
            for file in release.files:
                if file.target != target["name"]:
                    continue
                if file.kind == "static":
                    check_static(release, target)
                else:
                    check_packaged(release, target, release.dist / file.name, file.kind)
        check_windows(release)
        print("== the source archive")
        archives.check_source(release.path("source"), release.epoch)
    print("all downloads check")
