"""The download check's own parts (release/checks/downloads.py): its scratch folder, which keeps
every file of the tools it runs (lintian, rpmlint, Wine), the Windows program's dialogue under
Wine, and the one reading of each .deb that every check of it shares."""

import contextlib
import os
import unittest
from pathlib import Path
from unittest import mock

from support import Refused, needs
from test_packages import COPYRIGHT, RPMLINT, DebFixture, RpmFixture

from checks import debs, dialogue, downloads, packages

MINGW = "x86_64-w64-mingw32-gcc-posix"
WINE = "/usr/lib/wine/wine64"


def c_string(data):
    """The bytes data as a C string literal, each byte in octal."""
    return '"' + "".join(f"\\{byte:03o}" for byte in data) + '"'


# A Windows program that reads its input to the end and writes the sample dialogue, its line ends
# made CRLF by the C library's text mode, as the program's are.
DIALOGUE = f"""
#include <stdio.h>

int main(void) {{
  char line[64];
  while (fgets(line, sizeof line, stdin)) {{
  }}
  fputs({c_string(dialogue.expected())}, stdout);
  return 0;
}}
"""


class NothingLeft(DebFixture, RpmFixture):
    """The tools that the download check runs leave nothing in the caller's TMPDIR or HOME: each
    case runs them, through the check's own functions, with a TMPDIR and a HOME of their own,
    which must be empty after."""

    def caller(self, case):
        """Patches the environment for the rest of the test with a new, empty TMPDIR and HOME,
        and XDG's folders left to their defaults in HOME, as a caller's might be; returns the
        two folders."""
        folders = [self.scratch / f"{case}-caller-{name}" for name in ("tmp", "home")]
        for folder in folders:
            folder.mkdir()
        kept = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
        patched = mock.patch.dict(os.environ, {**kept, "TMPDIR": str(folders[0]),
                                               "HOME": str(folders[1])}, clear=True)
        patched.start()
        self.addCleanup(patched.stop)
        return folders

    def assert_nothing_left(self, folders, scratch):
        """The folders are empty, the scratch folder is gone and TMPDIR and HOME name the
        caller's folders again."""
        for folder in folders:
            self.assertEqual([], sorted(str(path) for path in folder.rglob("*")))
        self.assertFalse(scratch.exists())
        self.assertEqual([str(folder) for folder in folders],
                         [os.environ["TMPDIR"], os.environ["HOME"]])

    @needs("lintian")
    def test_lintian_passing_a_package_and_refusing_one(self):
        # lintian keeps its index of the package's ELF files in TMPDIR, and leaves it there.
        for case, copyright in (("passed", COPYRIGHT), ("refused", None)):
            with self.subTest(case):
                deb = self.deb(case, copyright=copyright)
                folders = self.caller(case)
                failure = self.assertRaises(Refused) if copyright is None else (
                    contextlib.nullcontext())
                with failure, downloads.scratch_folder() as scratch:
                    packages.check_lintian(deb)
                self.assert_nothing_left(folders, scratch)

    @needs("rpmbuild", "rpm", "rpmlint")
    def test_rpmlint(self):
        # rpmlint's speller keeps its word lists in XDG_CONFIG_HOME, by default in HOME.
        rpm = self.rpm("people-menu")
        folders = self.caller("rpmlint")
        with downloads.scratch_folder() as scratch:
            packages.check_rpm(rpm, RPMLINT)
        self.assert_nothing_left(folders, scratch)

    @needs(MINGW, WINE)
    def test_the_dialogue_under_wine(self):
        # Wine makes its server's socket in TMPDIR, and its prefix wherever it is told.
        source = self.scratch / "dialogue.c"
        source.write_text(DIALOGUE)
        program = self.scratch / "people-menu.exe"
        self.make(MINGW, "-O2", str(source), "-o", str(program))
        folders = self.caller("wine")
        with downloads.scratch_folder() as scratch:
            self.assertEqual("win64 .exe, under Wine: answers the sample dialogue",
                             downloads.check_under_wine(program, scratch))
            # Wine runs without TMPDIR (Debian 13's aborts with it): its server's folder, in
            # /tmp, named after the prefix, is gone with the server.
            prefix = (scratch / "wine").stat()
            server = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
            self.assertEqual([], [*Path("/tmp").glob(f"wine-*/{server}"),
                                  *Path("/tmp").glob(f".wine-{os.getuid()}/{server}")])
        self.assert_nothing_left(folders, scratch)


class ReadOnce(DebFixture):
    """Release.deb: every check of a run asks the release for a .deb's reader, and gets the one
    made when the first asked."""

    def test_each_deb_is_read_once(self):
        dist = self.scratch / "dist"
        dist.mkdir()
        paths = [self.deb(name) for name in ("first", "second")]
        release = downloads.Release(dist, "file:/nowhere", self.scratch / "checks")
        with mock.patch.object(debs, "Deb", wraps=debs.Deb) as reader:
            read = [release.deb(path) for path in (*paths, *paths, paths[0])]
        self.assertEqual([mock.call(path) for path in paths], reader.call_args_list)
        self.assertEqual([path.name for path in (*paths, *paths, paths[0])],
                         [deb.name for deb in read])
        self.assertIs(read[0], read[2])
        self.assertIs(read[0], read[4])


if __name__ == "__main__":
    unittest.main()
