"""The checks of the Debian and RPM packages: each accepts a small package made right, packed here
by dpkg-deb or rpmbuild, and refuses the wrong ones it was seen failing on by hand, naming the
fault."""

import gzip
import hashlib
import os
import subprocess
import unittest

import debian.deb822
from support import FIXTURE_SECONDS, TOP, FixtureTest, needs

from checks import debs, packages, rpms
from checks.common import tools_kept_in

LINES = (TOP / "LICENSE").read_text().splitlines()
LICENCE = "\n".join(LINES[[line.startswith("Permission ") for line in LINES].index(True):])
"""The project's licence from its permission on, as the copyright file must hold it (read here
line by line, not by the licence_text under test)."""

MAINTAINER = "people-menu developers <people-menu@example.org>"

CONTROL = f"""\
Package: people-menu
Version: 1.0.0
Architecture: all
Maintainer: {MAINTAINER}
Installed-Size: 12
Section: misc
Priority: optional
Description: menu of people, as a test fixture
 A package made by the tests of the release checks, with a data file
 and the documents that Debian asks of every package.
"""
"""A Debian package's control file that lintian finds nothing in."""

EXPAT = "License: Expat\n" + "\n".join(" " + line if line else " ."
                                        for line in LICENCE.splitlines()) + "\n"
"""The stand-alone licence paragraph of a machine-readable copyright file holding LICENCE."""

COPYRIGHT = f"""\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: people-menu
Upstream-Contact: {MAINTAINER}

Files: *
Copyright: 2026 people-menu developers
License: Expat

{EXPAT}"""
"""The copyright file, machine-readable, as the project's package has it."""

CHANGELOG = f"""\
people-menu (1.0.0) unstable; urgency=medium

  * A release.

 -- {MAINTAINER}  Thu, 01 Jan 2026 00:00:00 +0000
"""

DOC = "usr/share/doc/people-menu"


def changed(text, old, new):
    """text with its one old replaced by new; old must be in it once, so that a fixture change
    cannot silently leave the fixture as it was."""
    if text.count(old) != 1:
        raise AssertionError(f"{old!r} is not once in the fixture")
    return text.replace(old, new)


class HomeInScratch(FixtureTest):
    """A test case whose tools, and the checks' tools, keep their files in the scratch folder, as
    the download check's do (tools_kept_in): rpm keeps a database in HOME and rpmlint's speller
    its word lists, lintian its index of ELF files in TMPDIR."""

    def setUp(self):
        super().setUp()
        self.enterContext(tools_kept_in(self.scratch / "tools"))


@needs("dpkg-deb")
class DebFixture(HomeInScratch):
    """Builds Debian packages from a staging folder made here."""

    def deb(self, name, *, control=CONTROL, copyright=COPYRIGHT, md5sums=True):
        """The package name.deb, with control as its control file, copyright as its copyright
        file (none if None), a changelog, a data file and, if md5sums, their sums."""
        root = self.scratch / name
        (root / "DEBIAN").mkdir(parents=True)
        (root / DOC).mkdir(parents=True)
        (root / "usr/share/people-menu").mkdir(parents=True)
        (root / "DEBIAN/control").write_text(control)
        if copyright is not None:
            (root / DOC / "copyright").write_text(copyright)
        (root / DOC / "changelog.gz").write_bytes(
            gzip.compress(CHANGELOG.encode(), compresslevel=9, mtime=0))
        (root / "usr/share/people-menu/people").write_text("Ada\nGrace\n")
        files = sorted(path for path in root.rglob("*")
                       if path.is_file() and path.parts[len(root.parts)] != "DEBIAN")
        if md5sums:
            (root / "DEBIAN/md5sums").write_text("".join(
                f"{hashlib.md5(path.read_bytes()).hexdigest()}  {path.relative_to(root)}\n"
                for path in files))
        for folder, _, names in os.walk(root):
            os.chmod(folder, 0o755)
            for file in names:
                os.chmod(os.path.join(folder, file), 0o644)
        deb = self.scratch / f"{name}.deb"
        self.make("dpkg-deb", "--build", "--root-owner-group", str(root), str(deb))
        return deb


class DebReadable(DebFixture):
    """check_deb_readable: this machine's dpkg-deb reads the package."""

    def test_a_package_made_right(self):
        packages.check_deb_readable(self.deb("good"))

    @needs("ar")
    def test_a_package_of_format_3(self):
        good = self.deb("good")
        members = self.make("ar", "t", str(good)).decode().split()
        self.assertEqual("debian-binary", members[0])
        parts = self.scratch / "parts"
        parts.mkdir()
        self.make("ar", "x", str(good), cwd=parts)
        (parts / "debian-binary").write_text("3.0\n")
        bad = self.scratch / "format-3.deb"
        self.make("ar", "rc", str(bad), *members, cwd=parts)
        self.assert_refused(packages.check_deb_readable, bad,
                            saying="this machine's dpkg-deb cannot read format-3.deb")
        self.assert_refused(packages.check_deb_readable, bad, saying="format version 3.0")

    def test_packages_cut_short(self):
        data = self.deb("good").read_bytes()
        # The control part comes before the files; dpkg-deb --info reads the control part alone.
        for case, size in [("in the control part", 300), ("in the files", len(data) - 100)]:
            with self.subTest(case):
                bad = self.scratch / "short.deb"
                bad.write_bytes(data[:size])
                self.assert_refused(packages.check_deb_readable, bad,
                                    saying="this machine's dpkg-deb cannot read short.deb")


class DebInstalls(DebFixture):
    """check_installs on a .deb: it installs exactly the files listed, as its reader lists
    them."""

    def test_the_files(self):
        deb = debs.Deb(self.deb("good"))
        made = [f"/{DOC}/changelog.gz", f"/{DOC}/copyright", "/usr/share/people-menu/people"]
        cases = [
            ("the files it installs", made, None),
            ("in another order", made[::-1], None),
            ("a file it lacks", made + ["/usr/bin/people-menu"],
             "missing ['/usr/bin/people-menu'], extra []"),
            ("one file fewer", made[1:], f"missing [], extra ['/{DOC}/changelog.gz']"),
            ("a folder for a file", made[:2] + ["/usr/share/people-menu"],
             "missing ['/usr/share/people-menu'], extra ['/usr/share/people-menu/people']"),
        ]
        for case, listed, saying in cases:
            with self.subTest(case):
                self.assert_verdict(packages.check_installs, deb.name, deb.files(), listed,
                                    saying=saying)


class LicenceText(FixtureTest):
    """licence_text: a LICENSE's text from its permission on, without the blank lines after."""

    def test_the_licence_text(self):
        licence = self.scratch / "LICENSE"
        licence.write_text("MIT License\n\nCopyright (c) 2026 someone\n\nPermission is given.\n\n"
                           "THE SOFTWARE IS PROVIDED \"AS IS\".\n\n\n")
        self.assertEqual("Permission is given.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\".",
                         packages.licence_text(licence))
        self.assertEqual(LICENCE, packages.licence_text(TOP / "LICENSE"))
        self.assertTrue(LICENCE.startswith("Permission is hereby granted, free of charge"))
        self.assertTrue(LICENCE.endswith("DEALINGS IN THE\nSOFTWARE."))


class DebLicence(DebFixture):
    """check_deb_licence: the copyright file's one stand-alone licence paragraph is the licence."""

    def test_copyright_files(self):
        cases = [
            ("made right", COPYRIGHT, None),
            ("a line before the licence",
             changed(COPYRIGHT, "\n\nLicense: Expat\n Permission",
                     "\n\nLicense: Expat\n The MIT licence, in full:\n Permission"),
             "holds more or less than the licence: ['The MIT licence, in full:\\nPermission"),
            ("a letter changed", changed(COPYRIGHT, " Permission is hereby granted",
                                         " Permission is hereby grunted"),
             "holds more or less than the licence: ['Permission is hereby grunted"),
            ("a line dropped", changed(COPYRIGHT, " SOFTWARE.\n", ""),
             "holds more or less than the licence: ['Permission is hereby granted"),
            ("the text in the Files paragraph, none stand-alone",
             changed(COPYRIGHT, "License: Expat\n\n" + EXPAT, EXPAT),
             "holds more or less than the licence: []"),
            ("a second licence paragraph",
             COPYRIGHT + "\nLicense: public-domain\n No rights are reserved.\n",
             "holds more or less than the licence: ['Permission"),
            ("not machine-readable", "people-menu is under the MIT licence.\n\n" + LICENCE,
             "the copyright file of not-machine-readable.deb cannot be read"),
            ("none", None, "the copyright file of none.deb cannot be read"),
        ]
        for case, copyright, saying in cases:
            with self.subTest(case):
                deb = self.deb(case.replace(" ", "-").replace(",", ""), copyright=copyright)
                self.assert_verdict(packages.check_deb_licence, debs.Deb(deb), LICENCE,
                                    saying=saying)


@needs("lintian")
class Lintian(DebFixture):
    """check_lintian: lintian, pedantic, with its informational and experimental tags, says
    nothing of a package made right, and each of its kinds of tag refuses one."""

    def test_packages(self):
        cases = [
            ("made right", {}, None),
            ("an error: no copyright file", {"copyright": None},
             "E: people-menu: no-copyright-file"),
            ("a pedantic tag: a comma with no blank after it",
             {"control": changed(CONTROL, "a data file\n", "a data file,a list\n")},
             "P: people-menu: odd-mark-in-description"),
            ("an informational tag: no sums", {"md5sums": False},
             "I: people-menu: no-md5sums-control-file"),
            ("an experimental tag: no file of its architecture",
             {"control": changed(CONTROL, "Architecture: all", "Architecture: amd64")},
             "X: people-menu: package-contains-no-arch-dependent-files"),
        ]
        for case, change, saying in cases:
            with self.subTest(case):
                deb = self.deb(case.split(":")[0].replace(" ", "-"), **change)
                self.assert_verdict(packages.check_lintian, deb, saying=saying)

    def test_a_file_that_is_no_package(self):
        bad = self.scratch / "text.deb"
        bad.write_text("no package\n")
        self.assert_refused(packages.check_lintian, bad, saying="lintian on text.deb: ")


RECIPE = f"""\
%global _docdir_fmt %%{{NAME}}
Name: people-menu
Version: 1.0.0
Release: 1
Summary: Menu of people, as a test fixture
License: MIT
Packager: {MAINTAINER}
BuildArch: noarch

%description
A package made by the tests of the release checks, with a data file and
two documents.

%prep
cp %{{_sourcedir}}/LICENSE %{{_sourcedir}}/COPYING %{{_sourcedir}}/README .

%install
mkdir -p %{{buildroot}}%{{_datadir}}/people-menu
echo Ada > %{{buildroot}}%{{_datadir}}/people-menu/people

%files
%license LICENSE
%doc README
%{{_datadir}}/people-menu

%changelog
* Thu Jan 01 2026 {MAINTAINER} - 1.0.0-1
- A release.
"""
"""An RPM's recipe that rpmlint, with the project's settings, finds nothing in (its description in
words that rpmlint 2.7's speller knows: no "licence"). It takes LICENSE, COPYING and README from
its sources into its build folder (BUILD, or from rpm 4.20 on a folder of the package's in it)."""

RPMLINT = TOP / "release" / "rpmlint.toml"


class RpmFixture(HomeInScratch):
    """Builds RPMs from recipes written here."""

    def rpm(self, name, recipe=RECIPE):
        """The RPM that rpmbuild makes of recipe, in a folder name with its own top folder."""
        folder = self.scratch / name
        sources = folder / "top" / "SOURCES"
        sources.mkdir(parents=True)
        (sources / "LICENSE").write_text((TOP / "LICENSE").read_text())
        (sources / "COPYING").write_text("See LICENSE.\n")
        (sources / "README").write_text("people-menu, a menu of people.\n")
        (folder / "people-menu.recipe").write_text(recipe)
        self.make("rpmbuild", "-bb", "--define", f"_topdir {folder}/top",
                  "--define", f"_tmppath {folder}/tmp", str(folder / "people-menu.recipe"))
        built = list((folder / "top" / "RPMS").rglob("*.rpm"))
        self.assertEqual(1, len(built), f"rpmbuild made {built}")
        return built[0]


@needs("rpmbuild", "rpm", "rpmlint")
class Rpm(RpmFixture):
    """check_rpm: rpm reads the package, its one licence file is where rpm keeps licences, and
    rpmlint with the project's settings passes it."""

    def test_packages(self):
        cases = [
            ("made right", RECIPE, None),
            ("the licence as a document",
             changed(RECIPE, "%license LICENSE\n%doc README", "%doc LICENSE README"),
             f"has its licence in [], not in {packages.RPM_LICENCE}"),
            ("two licence files", changed(RECIPE, "%license LICENSE", "%license LICENSE COPYING"),
             "has its licence in ['/usr/share/licenses/people-menu/COPYING', "),
            ("the licence kept by version",
             changed(RECIPE, "_docdir_fmt %%{NAME}", "_docdir_fmt %%{NAME}-%%{VERSION}"),
             "has its licence in ['/usr/share/licenses/people-menu-1.0.0/LICENSE']"),
            ("a licence other than MIT",
             changed(RECIPE, "License: MIT", "License: GPL-2.0-or-later"),
             "W: invalid-license GPL-2.0-or-later"),
            ("no changelog", RECIPE[:RECIPE.index("%changelog")], "E: no-changelogname-tag"),
        ]
        for case, recipe, saying in cases:
            with self.subTest(case):
                package = self.rpm(case.replace(" ", "-"), recipe)
                self.assert_verdict(check_rpm, package, RPMLINT, saying=saying)

    def test_packages_cut_short(self):
        good = self.rpm("good")
        data = good.read_bytes()
        # The header comes before the files; rpm's reader reads the header alone. The copy keeps
        # the package's name, which rpmlint would otherwise remark on.
        cases = [("in the header", len(data) // 2,
                  f"rpm's reader cannot read the header of {good.name}"),
                 ("in the files", len(data) - 100,
                  f"the digests of {good.name} are not those of its contents")]
        for case, size, saying in cases:
            with self.subTest(case):
                bad = self.scratch / case.replace(" ", "-") / good.name
                bad.parent.mkdir()
                bad.write_bytes(data[:size])
                self.assert_refused(check_rpm, bad, RPMLINT, saying=saying)

    def test_the_files_it_installs(self):
        package = rpms.Rpm(self.rpm("good"))
        installed = package.files()
        made = ["/usr/share/doc/people-menu/README", "/usr/share/licenses/people-menu/LICENSE",
                "/usr/share/people-menu/people"]
        packages.check_installs(package.name, installed, made)
        self.assert_refused(packages.check_installs, package.name, installed, made[1:],
                            saying="extra ['/usr/share/doc/people-menu/README']")
        self.assert_refused(packages.check_installs, package.name, installed,
                            made + ["/usr/bin/people-menu"],
                            saying="missing ['/usr/bin/people-menu']")

    def test_rpmlint_without_the_projects_settings(self):
        settings = self.scratch / "none.toml"
        settings.write_text("")
        self.assert_refused(check_rpm, self.rpm("good"), settings,
                            saying="W: invalid-license MIT")


def check_rpm(path, settings):
    """packages.check_rpm on the RPM at path, read by the one reader of an RPM's header."""
    packages.check_rpm(rpms.Rpm(path), settings)


class Relations(unittest.TestCase):
    """relations: a Depends field's relations as deb822 parses them, alternatives and all, one
    (name, version) each."""

    def test_fields(self):
        cases = [
            ("libc6 (>= 2.34)", [("libc6", (">=", "2.34"))]),
            ("libc6 (>= 2.34), zlib1g (>= 1:1.1.4)",
             [("libc6", (">=", "2.34")), ("zlib1g", (">=", "1:1.1.4"))]),
            ("libc6", [("libc6", None)]),
            ("libc6 (>= 2.34) | libc6.1 (>> 2.30)",
             [("libc6", (">=", "2.34")), ("libc6.1", (">>", "2.30"))]),
            ("libc6:arm64 (>= 2.17)", [("libc6:arm64", (">=", "2.17"))]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                parsed = debian.deb822.Packages(f"Package: x\nDepends: {text}\n")
                self.assertEqual(expected, debs.relations(parsed.relations["depends"]))
        self.assertEqual([], debs.relations(debian.deb822.Packages("Package: x\n")
                                                .relations["depends"]))


PROGRAMS = {
    "libc": ("#include <stdio.h>\nint main(void) { return puts(\"people\") < 0; }\n", []),
    "zlib": ("#include <stdio.h>\n#include <zlib.h>\n"
             "int main(void) { return puts(zlibVersion()) < 0; }\n", ["-lz"]),
    "static": ("#include <stdio.h>\nint main(void) { return puts(\"people\") < 0; }\n",
               ["-static"]),
}
"""C programs that dpkg-shlibdeps finds needing libc alone, libc and zlib1g (libz.so.1), and no
library at all (static); with what else gcc links them with."""

TRIPLE = "x86_64-linux-gnu"
OLDEST_GLIBC = "2.34"


@needs("dpkg-shlibdeps", "gcc")
class DebDepends(DebFixture):
    """check_deb_depends: a .deb depends on libc6 (>= X) alone, X no newer than the oldest glibc,
    and no older than what dpkg-shlibdeps finds its program needs, nor lacking a package it
    needs. On Debian 12 (glibc 2.36) a program's newest glibc symbol is __libc_start_main of
    2.34."""

    def program(self, name):
        """The program PROGRAMS[name], compiled here by gcc; skips the test if gcc cannot link it
        (no zlib1g-dev, no static libc)."""
        source, flags = PROGRAMS[name]
        (self.scratch / f"{name}.c").write_text(source)
        program = self.scratch / name
        done = subprocess.run(["gcc", "-O2", "-o", str(program), str(self.scratch / f"{name}.c"),
                               *flags], capture_output=True, timeout=FIXTURE_SECONDS, check=False)
        if done.returncode != 0:
            self.skipTest(f"gcc cannot build the {name} program here: "
                          f"{done.stderr.decode(errors='replace')}")
        return program

    def test_depends(self):
        cases = [
            ("libc alone", "libc", "libc6 (>= 2.34)", None),
            ("a program with no library", "static", "libc6 (>= 2.34)", None),
            ("libc newer than the oldest glibc", "libc", "libc6 (>= 2.36)",
             "depends on libc6 (>= 2.36), newer than the oldest glibc promised, 2.34"),
            ("libc older than the program needs", "libc", "libc6 (>= 2.17)",
             "depends on libc6 (>= 2.17), older than its program needs: libc6 (>= "),
            ("zlib1g missing", "zlib", "libc6 (>= 2.34)",
             "the program of zlib1g-missing.deb needs zlib1g"),
            ("zlib1g beside libc6", "zlib", "libc6 (>= 2.34), zlib1g (>= 1:1.1.4)",
             "depends on libc6 (>= 2.34), zlib1g (>= 1:1.1.4), not on libc6 (>= X) alone"),
            ("libc6 at any version", "libc", "libc6",
             "depends on libc6, not on libc6 (>= X) alone"),
            ("libc6 at one version", "libc", "libc6 (= 2.34)",
             "depends on libc6 (= 2.34), not on libc6 (>= X) alone"),
            ("libc6 of one architecture", "libc", "libc6:amd64 (>= 2.34)",
             "depends on libc6:amd64 (>= 2.34), not on libc6 (>= X) alone"),
            ("no Depends", "libc", None, "depends on , not on libc6 (>= X) alone"),
        ]
        for case, program, depends, saying in cases:
            with self.subTest(case):
                name = case.replace(" ", "-")
                control = CONTROL if depends is None else changed(
                    CONTROL, "Maintainer:", f"Depends: {depends}\nMaintainer:")
                deb = self.deb(name, control=control)
                arguments = (debs.Deb(deb), self.program(program), TRIPLE, OLDEST_GLIBC,
                             self.scratch / f"shlibdeps-{name}")
                self.assert_verdict(packages.check_deb_depends, *arguments, saying=saying)

    def test_what_dpkg_shlibdeps_finds(self):
        cases = [("libc", [("libc6", (">=", "2.34"))]),
                 ("zlib", [("libc6", (">=", "2.34")), ("zlib1g", (">=", "1:1.1.4"))]),
                 ("static", [])]
        for program, expected in cases:
            with self.subTest(program):
                found = packages.shlibs_depends(self.program(program), TRIPLE,
                                                self.scratch / f"shlibdeps-{program}")
                self.assertEqual(expected, debs.relations(found))


if __name__ == "__main__":
    unittest.main()
