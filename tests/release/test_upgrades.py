"""The upgrade from the previous release: its commit found in git's history, piuparts' verdict and
what its upgrade test recorded, the RPM's upgrade and removal in a scratch root, on fixture
packages that dpkg-deb and rpmbuild make here; and piuparts' upgrade test itself on a fixture pair,
in a clean system given as a tarball (CI gives one)."""

import os
import pathlib
import unittest

from support import FixtureTest, needs

from checks import debs, dialogue, facts, rpms, upgrades

CONTROL = """\
Package: people-menu
Version: {version}
Architecture: all
Maintainer: people-menu developers <people-menu@example.org>
Description: menu of people, as a test fixture
 A package made by the tests of the upgrade.
"""

PROGRAM = "#!/bin/sh\ncat >/dev/null\n"
"""The fixture packages' program: it reads the dialogue's answers and says nothing."""

LEAVES_A_FILE = "echo left >/var/lib/people-menu-state"
"""A maintainer script's line that leaves a file that no package owns."""


class Debs(FixtureTest):
    """Debian packages packed by dpkg-deb from staging folders made here."""

    def deb(self, name, version, postinst=None):
        """The package name.deb of people-menu at version, with its program and, where postinst
        is given, a postinst script of those lines, as the one reader of a .deb reads it."""
        root = self.scratch / name
        (root / "DEBIAN").mkdir(parents=True)
        (root / "usr/bin").mkdir(parents=True)
        (root / "DEBIAN/control").write_text(CONTROL.format(version=version))
        (root / upgrades.PROGRAM).write_text(PROGRAM)
        (root / upgrades.PROGRAM).chmod(0o755)
        if postinst is not None:
            (root / "DEBIAN/postinst").write_text(f"#!/bin/sh\nset -e\n{postinst}\n")
            (root / "DEBIAN/postinst").chmod(0o755)
        deb = self.scratch / f"{name}.deb"
        self.make("dpkg-deb", "--build", "--root-owner-group", str(root), str(deb))
        return debs.Deb(deb)


@needs("git")
class PreviousCommit(FixtureTest):
    """previous_commit: the newest commit whose VERSION differs from HEAD's."""

    def history(self, name, versions):
        """A repository name with a commit for each of versions (None: no VERSION), oldest
        first; returns it and its commits."""
        repository = self.scratch / name
        repository.mkdir()
        git = ["git", "-C", str(repository), "-c", "user.name=Nobody",
               "-c", "user.email=nobody@example.org"]
        self.make(*git, "init", "-q")
        commits = []
        for number, version in enumerate(versions):
            (repository / "file").write_text(f"{number}\n")
            if version is not None:
                (repository / "VERSION").write_text(f"{version}\n")
            self.make(*git, "add", ".")
            self.make(*git, "commit", "-q", "-m", f"commit {number}")
            commits.append(self.make(*git, "rev-parse", "HEAD").decode().strip())
        return repository, commits

    def test_histories(self):
        cases = [
            ("two releases", ["1.0.0", "1.0.0", "1.1.0", "1.1.0"], 1, None),
            ("three releases", ["1.0.0", "1.1.0", "1.1.1", "1.2.0"], 2, None),
            ("one version", ["1.0.0", "1.0.0"], None, "there is no previous release here"),
            ("no VERSION before", [None, "1.0.0"], None, "has no VERSION"),
        ]
        for case, versions, previous, saying in cases:
            with self.subTest(case):
                repository, commits = self.history(case.replace(" ", "-"), versions)
                if saying is None:
                    self.assertEqual(commits[previous], upgrades.previous_commit(repository))
                else:
                    self.assert_refused(upgrades.previous_commit, repository, saying=saying)


class Verdict(unittest.TestCase):
    """read_verdict: piuparts' words, as it wrote them in runs here."""

    def test_logs(self):
        passed = ("0m7.7s INFO: PASS: Installation, upgrade and purging tests.\n"
                  "0m8.5s INFO: PASS: All tests.\n")
        unknown = ("0m4.0s INFO: apt-cache does not know about any of the requested packages\n"
                   "0m4.0s INFO: Can't test upgrade: packages not known by apt-get.\n"
                   "0m4.6s INFO: PASS: All tests.\n")
        left = ("0m7.7s ERROR: FAIL: Package purging left files on system:\n"
                "  /var/lib/people-menu-state\t not owned\n\n"
                "0m7.7s ERROR: FAIL: Installation, upgrade and purging tests.\n"
                "0m8.2s DEBUG: Starting command: ['umount', '/tmp/tmpnv12gb6k/proc']\n"
                "0m8.5s ERROR: piuparts run ends.\n")
        cases = [
            ("passed", 0, passed, None),
            ("no upgrade tested", 0, unknown,
             "piuparts tested no upgrade of a to b: 0m4.0s INFO: Can't test upgrade"),
            ("no verdict", 0, "", f"its log has no \"{upgrades.PASSED}\""),
            ("a file left", 1, left, "  /var/lib/people-menu-state\t not owned\n\n0m7.7s ERROR"),
        ]
        for case, status, log, saying in cases:
            with self.subTest(case):
                if saying is None:
                    self.assertEqual(f"a to b: {upgrades.PASSED}",
                                     upgrades.read_verdict(status, log, "a to b"))
                else:
                    with self.assertRaises(upgrades.Refused) as refused:
                        upgrades.read_verdict(status, log, "a to b")
                    self.assertIn(saying, str(refused.exception))
                    self.assertNotIn("umount", str(refused.exception))


@needs("dpkg-deb")
class Recorded(Debs):
    """check_newer and check_recorded: an upgrade to a newer version, from the previous package's
    version to this one's, after which the program answers the dialogue."""

    def test_versions(self):
        previous, deb = self.deb("previous", "1.3.2"), self.deb("this", "1.4.0")
        self.assert_verdict(upgrades.check_newer, previous, deb, saying=None)
        for case, version in (("the same version", "1.3.2"), ("a downgrade", "1.3.1~rc1")):
            with self.subTest(case):
                other = self.deb(case.replace(" ", "-"), version)
                self.assert_refused(upgrades.check_newer, previous, other,
                                    saying=f"its version {version} is no upgrade of "
                                    "previous.deb's 1.3.2")

    def test_what_the_script_recorded(self):
        previous, deb = self.deb("previous", "1.3.2"), self.deb("this", "1.4.0")
        menu = dialogue.expected()
        cases = [
            ("upgraded", "1.3.2", "1.4.0", menu, None),
            ("this version installed first", "1.4.0", "1.4.0", menu,
             "install phase, which installs the previous version, from apt, left version 1.4.0 "
             "of the package installed, not previous.deb's 1.3.2"),
            ("no upgrade", "1.3.2", None, menu, "upgrade phase, which installs this version, "
             "from its file, left version None"),
            ("not run after the upgrade", "1.3.2", "1.4.0", None, "was not run after the upgrade"),
            ("a wrong dialogue", "1.3.2", "1.4.0", menu[:-1], "upgraded: wrong dialogue"),
        ]
        for case, installed, upgraded, answers, saying in cases:
            with self.subTest(case):
                shared = self.scratch / case.replace(" ", "-")
                shared.mkdir()
                for name, text in (("install", installed), ("upgrade", upgraded)):
                    if text is not None:
                        (shared / name).write_text(text)
                if answers is not None:
                    (shared / "answers").write_bytes(answers)
                self.assert_verdict(upgrades.check_recorded, shared, previous, deb, saying=saying)


RECIPE = """\
Name: {name}
Version: {version}
Release: 1
Summary: Menu of people, as a test fixture
License: MIT
BuildArch: noarch

%description
A package made by the tests of the upgrade.

%install
mkdir -p %{{buildroot}}/usr/share/{name}
echo {version} > %{{buildroot}}/usr/share/{name}/version

%files
/usr/share/{name}
{scripts}"""
"""An RPM's recipe; its scripts, where any, in rpm's own Lua, which runs with no shell in the
scratch root."""


@needs("rpmbuild", "rpm")
@unittest.skipUnless(os.geteuid() == 0, "rpm --root changes into the scratch root (Debian 13's "
                     "rpm does, to run the packages' scripts there), which needs root")
class RpmUpgrade(FixtureTest):
    """upgrade_rpm and remove_rpm: rpm -U from the previous RPM, then rpm -e, with nothing left."""

    def rpm(self, name, version, scripts="", package="people-menu"):
        """The RPM that rpmbuild makes of the recipe of package at version with scripts, with
        the database that it opens in its folder (by default in HOME), as rpms.Rpm reads it."""
        folder = self.scratch / name
        folder.mkdir()
        recipe = folder / "people-menu.recipe"
        recipe.write_text(RECIPE.format(name=package, version=version, scripts=scripts))
        self.make("rpmbuild", "-bb", "--define", f"_topdir {folder}/top",
                  "--define", f"_tmppath {folder}/tmp", "--define", f"_dbpath {folder}/rpmdb",
                  str(recipe))
        built = list((folder / "top" / "RPMS").rglob("*.rpm"))
        self.assertEqual(1, len(built), f"rpmbuild made {built}")
        return rpms.Rpm(built[0])

    def test_upgrades(self):
        previous = self.rpm("previous", "1.3.2")
        cases = [
            ("upgraded", "1.4.0", "", None, None),
            ("renamed", "1.4.0", "", "rpm lists ['people-menu-1.3.2-1.noarch', "
             "'people-menu-next-1.4.0-1.noarch'] installed", None),
            ("a script that fails", "1.4.0", '%pre -p <lua>\nerror("cannot upgrade")\n',
             "rpm -U from people-menu-1.3.2-1.noarch.rpm to people-menu-1.4.0-1.noarch.rpm",
             None),
            ("the same version", "1.3.2", "", "is already installed", None),
            ("a file left", "1.4.0",
             '%post -p <lua>\nio.open("/usr/share/people-menu-state", "w"):write("left")\n', None,
             "the scratch root still holds ['{root}/usr/share/people-menu-state']"),
        ]
        for case, version, scripts, upgrade_saying, remove_saying in cases:
            with self.subTest(case):
                rpm = self.rpm(case.replace(" ", "-"), version, scripts,
                               "people-menu-next" if case == "renamed" else "people-menu")
                root = self.scratch / f"root-{case.replace(' ', '-')}"
                root.mkdir()
                self.assert_verdict(upgrades.upgrade_rpm, previous, rpm, root,
                                    saying=upgrade_saying)
                if upgrade_saying is None:
                    self.assert_verdict(upgrades.remove_rpm, previous, rpm, root,
                                        saying=remove_saying and remove_saying.format(root=root))


def clean_system():
    """The release and tarball of a clean system in the folder that PEOPLE_MENU_CLEAN_SYSTEMS
    names (release/check upgrade's --bases, which CI gives), of the oldest supported release
    there; None where there is none."""
    folder = os.environ.get("PEOPLE_MENU_CLEAN_SYSTEMS")
    if not folder:
        return None
    for codename in facts.debian_releases():
        base = pathlib.Path(folder) / f"{codename}.tar.gz"
        if base.exists():
            return codename, base
    return None


@needs("piuparts", "dpkg-deb", "dpkg-scanpackages")
@unittest.skipUnless(os.geteuid() == 0, "piuparts needs root")
@unittest.skipUnless(clean_system(), "needs a clean system's tarball in the folder that "
                     "PEOPLE_MENU_CLEAN_SYSTEMS names (CI's upgrade step gives one)")
class Piuparts(Debs):
    """upgrade_deb: piuparts' upgrade test, about 10 seconds a package on a clean system given."""

    def test_upgrades(self):
        release, base = clean_system()
        previous = self.deb("previous", "1.3.2")
        cases = [
            ("upgraded", None, None),
            ("a file left", LEAVES_A_FILE, "FAIL: Package purging left files on system:\n"
             "  /var/lib/people-menu-state\t not owned"),
            ("a script that fails", "exit 1", "installed people-menu package post-installation "
             "script subprocess returned error exit status 1"),
        ]
        for case, postinst, saying in cases:
            with self.subTest(case):
                deb = self.deb(case.replace(" ", "-"), "1.4.0", postinst)
                work = self.scratch / f"work-{case.replace(' ', '-')}"
                work.mkdir()
                self.assert_verdict(upgrades.upgrade_deb, previous, deb, release, base, work,
                                    saying=saying)
                if saying is None:
                    self.assertEqual("1.3.2", (work / "shared" / "install").read_text())
                    self.assertEqual("1.4.0", (work / "shared" / "upgrade").read_text())


if __name__ == "__main__":
    unittest.main()
