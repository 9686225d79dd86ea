"""The one reader of a .deb (release/checks/debs.py): it reads what dpkg-deb packs, in each
compression that the downloads and Debian's packages use, and refuses what is no package."""

import shutil
import unittest

from support import FixtureTest, needs

from checks import debs

CONTROL = """\
Package: people-menu
Version: 1.0.0
Architecture: all
Maintainer: people-menu developers <people-menu@example.org>
Depends: libc6 (>= 2.34), zlib1g:amd64 (>= 1:1.1.4) | libz1
Description: menu of people, as a test fixture
"""

COMPRESSIONS = [
    # dist's packages (CPack's): the control part in gzip, the files in xz.
    "gzip",
    # Debian 13's packages, both parts (musl-dev, mingw-w64-x86-64-dev).
    "xz",
    # Neither uses zstd; python-debian reads it through zstd's unzstd.
    "zstd",
    "none",
]
"""The compressions of dpkg-deb -Z that the reader is tried on."""


@needs("dpkg-deb")
class Reader(FixtureTest):
    """Deb: the control file, the files with their modes and any file's bytes."""

    def deb(self, name, compression="xz"):
        """The package name.deb, packed by dpkg-deb with compression: its control file CONTROL,
        a program (mode 755, bytes 0 to 255 repeated), a data file and a symbolic link."""
        root = self.scratch / name
        (root / "DEBIAN").mkdir(parents=True)
        (root / "DEBIAN/control").write_text(CONTROL)
        (root / "usr/bin").mkdir(parents=True)
        (root / "usr/bin/people-menu").write_bytes(bytes(range(256)) * 64)
        (root / "usr/bin/people-menu").chmod(0o755)
        (root / "usr/share/people-menu").mkdir(parents=True)
        (root / "usr/share/people-menu/people").write_text("Ada\nGrace\n")
        (root / "usr/share/people-menu/people").chmod(0o644)
        (root / "usr/bin/people").symlink_to("people-menu")
        deb = self.scratch / f"{name}.deb"
        self.make("dpkg-deb", "--root-owner-group", f"-Z{compression}", "--build", str(root),
                  str(deb))
        return deb

    def test_the_compressions(self):
        for compression in COMPRESSIONS:
            with self.subTest(compression):
                if compression == "zstd" and shutil.which("unzstd") is None:
                    self.skipTest("needs unzstd, which python-debian runs for zstd")
                deb = debs.Deb(self.deb(compression, compression))
                self.assertEqual("people-menu", deb.control["Package"])
                self.assertEqual(
                    [[("libc6", None, (">=", "2.34"))],
                     [("zlib1g", "amd64", (">=", "1:1.1.4")), ("libz1", None, None)]],
                    [[(relation["name"], relation["archqual"], relation["version"])
                      for relation in alternatives]
                     for alternatives in deb.control.relations["depends"]])
                self.assertEqual(["/usr/bin/people", "/usr/bin/people-menu",
                                  "/usr/share/people-menu/people"], deb.files())
                self.assertEqual(b"Ada\nGrace\n", deb.read("/usr/share/people-menu/people"))

    def test_what_is_no_file(self):
        deb = debs.Deb(self.deb("good"))
        for path in ["/usr/bin/people", "/usr/share/people-menu", "/usr/bin/other", "",
                     "usr/share/people-menu/people"]:
            with self.subTest(path):
                self.assertIsNone(deb.read(path))

    def test_extracts_a_file_with_its_mode(self):
        deb = debs.Deb(self.deb("good"))
        cases = [("/usr/bin/people-menu", bytes(range(256)) * 64, 0o755),
                 ("/usr/share/people-menu/people", b"Ada\nGrace\n", 0o644)]
        for path, data, mode in cases:
            with self.subTest(path):
                into = self.scratch / "out" / path.lstrip("/")
                deb.extract(path, into)
                self.assertEqual(data, into.read_bytes())
                self.assertEqual(mode, into.stat().st_mode & 0o7777)
        self.assert_refused(deb.extract, "/usr/bin/people", self.scratch / "link",
                            saying="good.deb installs no file /usr/bin/people")

    def test_refuses_what_is_no_package(self):
        data = self.deb("good").read_bytes()
        cases = [("cut in its files", data[:-100], "python-debian cannot read bad.deb"),
                 ("cut in its control part", data[:300], "python-debian cannot read bad.deb"),
                 ("its header alone", data[:8], "python-debian cannot read bad.deb"),
                 ("text", b"no package\n", "python-debian cannot read bad.deb")]
        for case, bad, saying in cases:
            with self.subTest(case):
                path = self.scratch / "bad.deb"
                path.write_bytes(bad)
                self.assert_refused(debs.Deb, path, saying=saying)

    @needs("ar")
    def test_refuses_a_package_without_its_control_file(self):
        parts = self.scratch / "parts"
        parts.mkdir()
        self.make("ar", "x", str(self.deb("good", "gzip")), cwd=parts)
        control = self.scratch / "control"
        (control / "DEBIAN").mkdir(parents=True)
        (control / "DEBIAN/md5sums").write_text("")
        self.make("tar", "-czf", str(parts / "control.tar.gz"), "-C", str(control / "DEBIAN"),
                  "./md5sums")
        bad = self.scratch / "bad.deb"
        self.make("ar", "rc", str(bad), "debian-binary", "control.tar.gz", "data.tar.gz",
                  cwd=parts)
        self.assert_refused(debs.Deb, bad, saying="python-debian cannot read bad.deb: File not found")


if __name__ == "__main__":
    unittest.main()
