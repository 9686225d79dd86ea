"""Tests of the checks of the archives (release/checks/archives.py): what the static programs'
tarballs and the Windows zip hold, the notices in them, the copyright file of a Debian package, a
package fetched from a mirror (one on this machine, made in the test) and the source archive, each
on fixtures made in the test as release/dist.cmake makes the real ones."""

import hashlib
import io
import os
import tarfile
import unittest
import zipfile

from support import FixtureTest, needs

from checks import archives, debs, facts, mirrors

# What each kind of archive holds, as the README lists it.
STATIC = ["people-menu", "people-menu.1", "LICENSE", "README.md", "CHANGELOG.md",
          "THIRD-PARTY-NOTICES"]
ZIP = ["people-menu.exe", "LICENSE", "README.md", "CHANGELOG.md", "THIRD-PARTY-NOTICES"]

# The folders of the static archive and the zip of a release of 1.0.0 for x86_64, as its files
# are named.
NAMES = {file.kind: file.name for file in facts.release_files(
    "1.0.0", [{"name": "x86_64", "debian": "amd64", "rpm": "x86_64", "ships": "static"}])}
STATIC_TOP = NAMES["static"].removesuffix(".tar.gz")
ZIP_TOP = NAMES["zip"].removesuffix(".zip")

# The start of the notices file, as release/stage.cmake writes it.
INTRO = ("The program in this folder is people-menu, under the MIT licence in LICENSE. It\n"
         "has these parts of others linked into it; their notices follow, as their Debian "
         "packages\ngive them.\n")

# A copyright file of the form of a Debian package's, with blank lines and indented lines in it.
COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: musl
Source: https://musl.libc.org/releases/

Files: *
Copyright: 2005-2020 Rich Felker <dalias@aerifal.cx>
           2005-2020 Many other contributors
License: MIT

Files: debian/*
Copyright: 2013-2015 Kevin Bortis <pkgs@bortis.ch>
License: MIT

License: MIT
 Permission is hereby granted, free of charge, to any person obtaining
 a copy of this software and associated documentation files (the
 "Software"), to deal in the Software without restriction.
 .
 The above copyright notice and this permission notice shall be
 included in all copies or substantial portions of the Software.
"""

OTHER = "Files: *\nCopyright: 2024 Someone Else\nLicense: BSD-2-clause\n"


class Holds(FixtureTest):
    """What an archive holds, against the README's list for its kind."""

    def stage(self, case, top, files, outside=()):
        """A folder self.scratch/case/stage holding the folder top with files, and the files
        outside beside it, each holding its name; returns the stage folder and the names of its
        entries, top's files in name order."""
        stage = self.scratch / case / "stage"
        (stage / top).mkdir(parents=True)
        for name in files:
            (stage / top / name).write_text(f"{name}\n")
        for name in outside:
            (stage / name).write_text(f"{name}\n")
        return stage, [f"{top}/{name}" for name in sorted(files)] + list(outside)

    def tarball(self, case, top, files, outside=()):
        """A tar.gz of top with files (and the files outside beside it), made as dist.cmake makes
        the static programs' archives."""
        stage, entries = self.stage(case, top, files, outside)
        tar = stage.parent / f"{top}.tar"
        self.make("tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                  "--mtime=@1797707697", "--mode=go-w,a+rX", "--format=gnu", "-cf", str(tar),
                  "-C", str(stage), top, *outside)
        self.make("gzip", "-9", "-n", str(tar))
        return stage.parent / f"{top}.tar.gz"

    def zipped(self, case, top, files, outside=()):
        """A zip of top with files (and the files outside beside it), with the entries that
        dist.cmake's zip -X gives the Windows program's: the folder, then its files."""
        stage, entries = self.stage(case, top, files, outside)
        archive = stage.parent / f"{top}.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as opened:
            opened.write(stage / top, f"{top}/")
            for name in entries:
                opened.write(stage / name, name)
        return archive

    @needs("tar", "gzip")
    def test_entries(self):
        top = ZIP_TOP
        archive = self.zipped("zip", top, ZIP)
        self.assertEqual(archives.entries(archive),
                         [f"{top}/"] + [f"{top}/{name}" for name in sorted(ZIP)])
        top = STATIC_TOP
        archive = self.tarball("tar", top, STATIC)
        self.assertEqual(archives.entries(archive),
                         [f"{top}/"] + [f"{top}/{name}" for name in sorted(STATIC)])

    @needs("tar", "gzip")
    def test_the_archives_of_each_kind(self):
        # (case, the folder's files from the README's list, files beside the folder, what the
        # folder's name adds to the archive's, what the refusal says, or None where it is good).
        cases = [
            ("good", list, (), "", None),
            ("no LICENSE", lambda listed: [name for name in listed if name != "LICENSE"], (), "",
             "against the README's list of its files: missing ['LICENSE'], extra []"),
            ("a stray file", lambda listed: [*listed, "notes.txt"], (), "",
             "missing [], extra ['notes.txt']"),
            ("a file outside the folder", list, ("stray.txt",), "",
             "outside {top}/: ['stray.txt']"),
            ("the folder named otherwise", list, (), "-old",
             "outside {top}/: ['{top}-old/'"),
        ]
        for top, listed, pack in ((STATIC_TOP, STATIC, self.tarball),
                                  (ZIP_TOP, ZIP, self.zipped)):
            for number, (case, files, outside, renamed, saying) in enumerate(cases):
                with self.subTest(top=top, case=case):
                    archive = pack(f"{top}-{number}", top + renamed, files(listed), outside)
                    archive = archive.rename(archive.parent / archive.name.replace(renamed, ""))
                    if saying is None:
                        archives.check_holds(archive, top, listed)
                    else:
                        self.assert_refused(archives.check_holds, archive, top, listed,
                                            saying=saying.format(top=top))

    def test_an_archive_without_folder_entries(self):
        # A tarball that names its files alone, as tarfile writes it: the folder is implied.
        top = STATIC_TOP
        archive = self.scratch / f"{top}.tar.gz"
        with tarfile.open(archive, "w:gz") as opened:
            for name in STATIC:
                data = f"{name}\n".encode()
                member = tarfile.TarInfo(f"{top}/{name}")
                member.size = len(data)
                opened.addfile(member, io.BytesIO(data))
        archives.check_holds(archive, top, STATIC)
        self.assert_refused(archives.check_holds, archive, top, [*STATIC, "people-menu.exe"],
                            saying="missing ['people-menu.exe'], extra []")

    @needs("tar", "gzip", "unzip")
    def test_unpack(self):
        for pack, listed, top in ((self.tarball, STATIC, STATIC_TOP),
                                  (self.zipped, ZIP, ZIP_TOP)):
            with self.subTest(top):
                archive = pack(top, top, listed)
                into = self.scratch / top / "unpacked"
                into.mkdir()
                archives.unpack(archive, into)
                self.assertEqual(sorted(os.listdir(into / top)), sorted(listed))
                self.assertEqual((into / top / "LICENSE").read_text(), "LICENSE\n")
        self.assert_refused(archives.unpack, self.scratch / "none.zip", self.scratch,
                            saying="unzipping none.zip: unzip ended with status")


class Notices(FixtureTest):
    """The notice of a part in a notices file, against the copyright file of its package."""

    def notices(self, text):
        """A notices file holding text."""
        path = self.scratch / "THIRD-PARTY-NOTICES"
        path.write_text(text)
        return path

    def test_the_notice(self):
        # (case, the notices, the notice under musl's heading).
        cases = [
            ("the last section", f"{INTRO}\n\n==== musl\n\n{COPYRIGHT}", COPYRIGHT),
            ("another after it", f"{INTRO}\n\n==== musl\n\n{COPYRIGHT}\n\n==== other\n\n{OTHER}",
             COPYRIGHT),
            ("another before it", f"{INTRO}\n\n==== other\n\n{OTHER}\n\n==== musl\n\n{COPYRIGHT}",
             COPYRIGHT),
            ("the heading alone", f"{INTRO}\n\n==== musl\n\n", "\n"),
            ("no heading of it", f"{INTRO}\n\n==== other\n\n{OTHER}", None),
        ]
        for case, text, notice in cases:
            with self.subTest(case):
                self.assertEqual(archives.notice(self.notices(text), "musl"), notice)

    def test_accepts_the_exact_notice(self):
        for case, text in (("the last section", f"{INTRO}\n\n==== musl\n\n{COPYRIGHT}"),
                           ("another after it",
                            f"{INTRO}\n\n==== musl\n\n{COPYRIGHT}\n\n==== other\n\n{OTHER}")):
            with self.subTest(case):
                archives.check_notice(self.notices(text), "the archive", "musl", COPYRIGHT)

    def test_refuses_a_notice_not_the_copyright_file(self):
        lines = COPYRIGHT.splitlines(keepends=True)
        cases = [
            ("cut short at a line", "".join(lines[:-2])),
            ("cut short at a paragraph", COPYRIGHT[:COPYRIGHT.index("\n\nLicense: MIT\n ")]),
            ("cut short in a line", COPYRIGHT[:len(COPYRIGHT) // 2]),
            ("the heading alone", ""),
            ("one letter changed", COPYRIGHT.replace("Rich Felker", "Rich Felkar")),
            ("the next part's notice run on", COPYRIGHT + OTHER),
        ]
        for case, notice in cases:
            with self.subTest(case):
                self.assertNotEqual(notice, COPYRIGHT, "the fixture's notice is the right one")
                path = self.notices(f"{INTRO}\n\n==== musl\n\n{notice}")
                self.assert_refused(archives.check_notice, path, "x.tar.gz", "musl", COPYRIGHT,
                                    saying="x.tar.gz lacks the notice of musl")
        path = self.notices(f"{INTRO}\n\n==== MinGW-w64 runtime and winpthreads\n\n{COPYRIGHT}")
        self.assert_refused(archives.check_notice, path, "x.tar.gz", "musl", COPYRIGHT,
                            saying="lacks the notice of musl")


def deb(test, folder, package, version, files):
    """A .deb of package at version, of this machine's architecture, packed into folder with
    dpkg-deb from a staging folder of test's scratch folder with files (path: text); returns its
    path."""
    architecture = test.make("dpkg", "--print-architecture").decode().strip()
    staging = test.scratch / "staging" / f"{package}_{version}"
    (staging / "DEBIAN").mkdir(parents=True, exist_ok=True)
    (staging / "DEBIAN/control").write_text(
        f"Package: {package}\nVersion: {version}\nArchitecture: {architecture}\n"
        "Maintainer: Nobody <nobody@example.org>\nDescription: a fixture\n")
    for path, text in files.items():
        (staging / path).parent.mkdir(parents=True, exist_ok=True)
        (staging / path).write_text(text)
    out = folder / f"{package}_{version.split(':')[-1]}_{architecture}.deb"
    test.make("dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(staging), str(out))
    return out


def copyright_of(path, package):
    """The copyright file of package that the .deb at path holds, as the download check reads it:
    through the package's one reader."""
    return archives.copyright_of(debs.Deb(path), package)


@needs("dpkg-deb", "dpkg")
class Copyright(FixtureTest):
    """The copyright file of a .deb."""

    def test_the_copyright_file(self):
        made = deb(self, self.scratch, "musl-dev", "1.2.5-3.1~deb13u1",
                   {"usr/share/doc/musl-dev/copyright": COPYRIGHT,
                    "usr/share/doc/musl-dev/changelog.Debian": "changes\n"})
        self.assertEqual(copyright_of(made, "musl-dev"), COPYRIGHT)
        self.assert_refused(copyright_of, made, "musl", saying=f"{made.name} has no "
                            "copyright file")

    def test_refuses_a_deb_without_one_or_no_deb(self):
        made = deb(self, self.scratch, "musl-dev", "1.2.5-3.1~deb13u1",
                   {"usr/share/doc/musl/copyright": COPYRIGHT})
        self.assert_refused(copyright_of, made, "musl-dev",
                            saying=f"{made.name} has no copyright file")
        broken = self.scratch / "broken.deb"
        broken.write_bytes(made.read_bytes()[:200])
        self.assert_refused(copyright_of, broken, "musl-dev",
                            saying="python-debian cannot read broken.deb")


def local_mirror(test, top, packages):
    """A mirror in the new folder top with the suite trixie, whose component main holds packages
    ((package, version, copyright text)), made with test's scratch folder; returns its address.
    It has no signature: its sources line says that it is trusted, as the mirror's address may."""
    pool = top / "pool/main"
    pool.mkdir(parents=True)
    for package, version, text in packages:
        deb(test, pool, package, version, {f"usr/share/doc/{package}/copyright": text})
    architecture = test.make("dpkg", "--print-architecture").decode().strip()
    suite = top / "dists/trixie"
    index = f"main/binary-{architecture}/Packages"
    (suite / index).parent.mkdir(parents=True)
    # Every version of a package, as a snapshot of the archive over time holds them.
    (suite / index).write_bytes(test.make("dpkg-scanpackages", "--multiversion", "pool/main",
                                          "/dev/null", cwd=top))
    data = (suite / index).read_bytes()
    (suite / "Release").write_text(
        f"Suite: trixie\nCodename: trixie\nComponents: main\nArchitectures: {architecture}\n"
        "Date: Sat, 21 Nov 2026 09:15:44 UTC\n"
        f"SHA256:\n {hashlib.sha256(data).hexdigest()} {len(data)} {index}\n")
    return f"[trusted=yes] file:{top}"


@needs("dpkg-deb", "dpkg", "dpkg-scanpackages", "apt-get")
class LocalMirror(FixtureTest):
    """Mirror, reading a suite of a mirror made in the test in a folder of this machine. Nothing
    is fetched from the network."""

    def mirror(self, packages):
        """A mirror in self.scratch/mirror of packages, as local_mirror makes it."""
        return local_mirror(self, self.scratch / "mirror", packages)

    def test_fetches_a_package_at_a_version(self):
        address = self.mirror([("musl-dev", "1.2.5-3.1~deb13u1", COPYRIGHT),
                               ("musl-dev", "1.2.4-2", "an older one\n"),
                               ("zlib1g-dev", "1:1.3.dfsg-3", OTHER)])
        apt = mirrors.Mirror(address, "trixie", self.scratch / "apt")
        self.assertIn("the suite trixie of", apt.where)
        for package, version, text in (("musl-dev", "1.2.5-3.1~deb13u1", COPYRIGHT),
                                       ("musl-dev", "1.2.4-2", "an older one\n"),
                                       ("zlib1g-dev", "1:1.3.dfsg-3", OTHER)):
            with self.subTest(package=package, version=version):
                fetched = apt.fetch(package, version)
                self.assertEqual(copyright_of(fetched, package), text)
        self.assert_refused(apt.fetch, "musl-dev", "1.2.6-1",
                            saying="apt cannot fetch musl-dev 1.2.6-1 from the suite trixie")

    def test_refuses_a_suite_that_the_mirror_lacks(self):
        address = self.mirror([("musl-dev", "1.2.5-3.1~deb13u1", COPYRIGHT)])
        self.assert_refused(mirrors.Mirror, address, "bookworm", self.scratch / "apt",
                            saying="apt cannot read the suite bookworm of")


class Source(FixtureTest):
    """The source archive."""

    def source(self, case, files, top="people-menu-1.0.0"):
        """A source archive self.scratch/case/people-menu-1.0.0.tar.gz whose folder top holds
        files (path: text)."""
        (self.scratch / case).mkdir()
        archive = self.scratch / case / "people-menu-1.0.0.tar.gz"
        with tarfile.open(archive, "w:gz") as opened:
            for path, text in files.items():
                data = text.encode()
                member = tarfile.TarInfo(f"{top}/{path}")
                member.size = len(data)
                opened.addfile(member, io.BytesIO(data))
        return archive

    def test_the_source_archive(self):
        good = {"CMakeLists.txt": "project(people-menu)\n", "cmake/source-date": "1797707697\n",
                "src/main.cpp": "int main() {}\n"}
        # (case, the folder's files, its name, what the refusal says, or None where it is good).
        cases = [
            ("good", good, "people-menu-1.0.0", None),
            ("no CMakeLists.txt at its top",
             {**{name: text for name, text in good.items() if name != "CMakeLists.txt"},
              "src/CMakeLists.txt": "add_executable(people-menu main.cpp)\n"},
             "people-menu-1.0.0", "people-menu-1.0.0.tar.gz has no CMakeLists.txt at its top"),
            ("the folder named otherwise", good, "people-menu-0.9.0",
             "has no CMakeLists.txt at its top"),
            ("the source date not filled in", {**good, "cmake/source-date": "$Format:%ct$\n"},
             "people-menu-1.0.0", "its cmake/source-date holds no time stamp: '$Format:%ct$'"),
            ("an empty source date", {**good, "cmake/source-date": ""}, "people-menu-1.0.0",
             "holds no time stamp: ''"),
            ("another commit's time stamp", {**good, "cmake/source-date": "1797707696\n"},
             "people-menu-1.0.0",
             "holds 1797707696, not the commit's time stamp, 1797707697"),
            ("no source date", {name: text for name, text in good.items()
                                if name != "cmake/source-date"},
             "people-menu-1.0.0", "people-menu-1.0.0.tar.gz has no cmake/source-date"),
        ]
        for case, files, top, saying in cases:
            with self.subTest(case):
                archive = self.source(case, files, top)
                self.assert_verdict(archives.check_source, archive, "1797707697",
                                    saying=saying)

    @needs("git", "gzip")
    def test_an_archive_that_git_made(self):
        # git archive fills in cmake/source-date where .gitattributes says export-subst, and
        # leaves it as it is committed where it does not.
        repository = self.scratch / "repository"
        (repository / "cmake").mkdir(parents=True)
        (repository / "CMakeLists.txt").write_text("project(people-menu)\n")
        (repository / "cmake/source-date").write_text("$Format:%ct$\n")
        git = ["git", "-C", str(repository), "-c", "user.name=Nobody",
               "-c", "user.email=nobody@example.org"]
        self.make(*git, "init", "-q")
        self.make(*git, "add", ".")
        self.make(*git, "commit", "-q", "-m", "The source")
        for case, attributes, saying in (
                ("filled in", "cmake/source-date export-subst\n", None),
                ("not filled in", "", "holds no time stamp: '$Format:%ct$'")):
            with self.subTest(case):
                (repository / ".gitattributes").write_text(attributes)
                self.make(*git, "add", ".")
                self.make(*git, "commit", "-q", "--allow-empty", "-m", case)
                (self.scratch / case).mkdir()
                archive = self.scratch / case / "people-menu-1.0.0.tar.gz"
                tar = self.make(*git, "-c", "tar.umask=022", "archive", "--format=tar",
                                "--prefix=people-menu-1.0.0/", "HEAD")
                archive.write_bytes(self.make("gzip", "-9", "-n", stdin=tar))
                epoch = self.make(*git, "show", "-s", "--format=%ct", "HEAD").decode().strip()
                self.assert_verdict(archives.check_source, archive, epoch, saying=saying)


if __name__ == "__main__":
    unittest.main()
