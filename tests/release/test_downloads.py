"""The download check (release/checks/downloads.py): the whole of it on a small fixture release,
which it passes, and on one broken copy for each check it runs, which it refuses; and its own
parts: its scratch folder, which keeps every file of the tools it runs (lintian, rpmlint, Wine),
the Windows program's dialogue under Wine, and the one reading of each .deb that every check of it
shares."""

import contextlib
import dataclasses
import io
import os
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import release_fixture
from release_fixture import PACKAGED, STATIC, VERSION, Pieces
from support import Refused, needs, own_caller
from test_packages import COPYRIGHT, RPMLINT, DebFixture, RpmFixture, changed

from checks import debs, dialogue, downloads, facts, packages, rpms

MINGW = "x86_64-w64-mingw32-gcc-posix"
WINE = "/usr/lib/wine/wine64"


class NothingLeft(DebFixture, RpmFixture):
    """The tools that the download check runs leave nothing in the caller's TMPDIR or HOME: each
    case runs them, through the check's own functions, with a TMPDIR and a HOME of their own,
    which must be empty after."""

    def assert_restored(self, folders, scratch):
        """The scratch folder is gone and TMPDIR and HOME name the caller's folders again (which
        own_caller sees empty)."""
        self.assertFalse(scratch.exists())
        self.assertEqual([str(folder) for folder in folders],
                         [os.environ["TMPDIR"], os.environ["HOME"]])

    @needs("lintian")
    def test_lintian_passing_a_package_and_refusing_one(self):
        # lintian keeps its index of the package's ELF files in TMPDIR, and leaves it there.
        for case, copyright in (("passed", COPYRIGHT), ("refused", None)):
            with self.subTest(case):
                deb = self.deb(case, copyright=copyright)
                failure = self.assertRaises(Refused) if copyright is None else (
                    contextlib.nullcontext())
                with own_caller(self, self.scratch / case) as folders:
                    with failure, downloads.scratch_folder() as scratch:
                        packages.check_lintian(deb)
                    self.assert_restored(folders, scratch)

    @needs("rpmbuild", "rpm", "rpmlint")
    def test_rpmlint(self):
        # rpmlint's speller keeps its word lists in XDG_CONFIG_HOME, by default in HOME.
        rpm = self.rpm("people-menu")
        with own_caller(self, self.scratch / "rpmlint") as folders:
            with downloads.scratch_folder() as scratch:
                packages.check_rpm(rpms.Rpm(rpm), RPMLINT)
            self.assert_restored(folders, scratch)

    @needs(MINGW, WINE)
    def test_the_dialogue_under_wine(self):
        # Wine makes its server's socket in TMPDIR, and its prefix wherever it is told.
        source = self.scratch / "dialogue.c"
        source.write_text(release_fixture.answering(release_fixture.PROGRAM, dialogue.expected()))
        program = self.scratch / "people-menu.exe"
        self.make(MINGW, "-O2", str(source), "-o", str(program))
        with own_caller(self, self.scratch / "wine") as folders:
            with downloads.scratch_folder() as scratch:
                self.assertEqual("win64 .exe, under Wine: answers the sample dialogue",
                                 downloads.check_under_wine(program, scratch))
                # Wine runs without TMPDIR (Debian 13's aborts with it): its server's folder, in
                # /tmp, named after the prefix, is gone with the server.
                prefix = (scratch / "wine").stat()
                server = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
                self.assertEqual([], [*Path("/tmp").glob(f"wine-*/{server}"),
                                      *Path("/tmp").glob(f".wine-{os.getuid()}/{server}")])
            self.assert_restored(folders, scratch)


class ReadOnce(DebFixture):
    """Release.deb: every check of a run asks the release for a .deb's reader, and gets the one
    made when the first asked."""

    def test_each_deb_is_read_once(self):
        dist = self.scratch / "dist"
        dist.mkdir()
        paths = [self.deb(name) for name in ("first", "second")]
        release = downloads.Release(dist, "file:/nowhere", self.scratch / "checks",
                                    downloads.Project.this())
        with mock.patch.object(debs, "Deb", wraps=debs.Deb) as reader:
            read = [release.deb(path) for path in (*paths, *paths, paths[0])]
        self.assertEqual([mock.call(path) for path in paths], reader.call_args_list)
        self.assertEqual([path.name for path in (*paths, *paths, paths[0])],
                         [deb.name for deb in read])
        self.assertIs(read[0], read[2])
        self.assertIs(read[0], read[4])


NAMES = {file.kind: file.name for file in facts.release_files(VERSION, [release_fixture.TARGET])}

# A Windows program that imports from a DLL of its own: Winsock's.
WINSOCK = changed(release_fixture.PROGRAM, "int main(void) {", """\
__declspec(dllimport) int __stdcall WSAGetLastError(void);

int main(int argc, char **argv) {
  (void)argv;
  if (argc > 9) return WSAGetLastError();""")

# A program that asks glibc for arc4random, of glibc 2.36.
NEWER_GLIBC = changed(changed(release_fixture.PROGRAM, "#include <stdio.h>",
                              "#include <stdio.h>\n#include <stdlib.h>"),
                      "  fwrite(", "  if (arc4random() == 0) line[0] = 0;\n  fwrite(")


def without(flags, flag, *others):
    """flags with flag replaced by others."""
    index = flags.index(flag)
    return [*flags[:index], *others, *flags[index + 1:]]


CASES = [
    # (case, what the pieces change, what the check's refusal says)
    ("the README's table lacking a download", {"readme_rows": 1},
     "the README's table of downloads, against release/targets: missing ['SHA256SUMS'], "
     "extra []"),
    ("a file of no release in the folder", {"stray": True},
     "against the README's table: missing [], extra ['notes.txt']"),
    ("a download changed after its sum", {"after_sums": {NAMES["source"]: b"other\n"}},
     "sha256sum -c SHA256SUMS: sha256sum ended with status 1"),
    ("the buildinfo of another commit", {"commit": "0" * 40},
     f"its X-Commit is '{'0' * 40}', not '"),
    ("a download changed after the buildinfo", {"after_records": {NAMES["source"]: b"other\n"}},
     "its Checksums-Sha256, against the downloads: missing [('people-menu-1.0.0.tar.gz', "),
    ("the buildinfo lacking a package of the root", {"root_packages": 1},
     "in its Installed-Build-Depends"),
    ("a bill of another version", {"bill_version": "0.9.9"},
     "its version is '0.9.9', not '1.0.0'"),
    ("a bill without the static program's C library",
     {"c_library_parts": ("deb", "rpm", "zip")}, "has no part of musl-dev"),
    ("a .deb cut short", {"changes": {NAMES["deb"]: lambda data: data[:len(data) // 2]}},
     f"this machine's dpkg-deb cannot read {NAMES['deb']}"),
    ("a copyright file without the licence", {"copyright": changed(
        COPYRIGHT, "Permission is hereby granted", "Permission is granted")},
     f"the copyright file of {NAMES['deb']} holds more or less than the licence"),
    ("a .deb installing a file more",
     {"deb_extra": {"usr/share/people-menu/people": b"Ada\n"}},
     f"what {NAMES['deb']} installs, against the README's list"),
    ("a .deb that lintian finds fault with", {"control": changed(
        Pieces().control, "Priority: optional", "Priority: extra")},
     "people-menu: priority-extra-is-replaced-by-priority-optional"),
    ("an RPM with its licence as a document", {"rpm_licence": "%doc LICENSE"},
     f"{NAMES['rpm']} has its licence in"),
    ("an RPM installing a file more", {"rpm_extra": (
        "mkdir -p %{buildroot}%{_datadir}/people-menu\n"
        "echo Ada > %{buildroot}%{_datadir}/people-menu/people\n")},
     f"what {NAMES['rpm']} installs, against the README's list"),
    ("the packaged program without a stack protector",
     {"packaged_flags": without(PACKAGED, "-fstack-protector-strong", "-fno-stack-protector")},
     f"the program of {NAMES['deb']} is not hardened"),
    ("the packaged program without landing pads",
     {"packaged_flags": without(PACKAGED, "-fcf-protection=full", "-fcf-protection=none")},
     f"main of the program of {NAMES['deb']} is no landing pad"),
    ("the .deb's program noted as an RPM's", {"deb_note": "rpm"},
     f"the program of {NAMES['deb']} has no package note of type deb for 1.0.0"),
    ("the RPM's program noted as a .deb's", {"rpm_note": "deb"},
     f"the program of {NAMES['rpm']} has no package note of type rpm for 1.0.0"),
    ("the packaged program asking for a newer glibc", {"packaged_source": NEWER_GLIBC},
     f"the program of {NAMES['deb']} asks for glibc 2.36, newer than the oldest promised"),
    ("the .deb depending on an older libc6", {"control": changed(
        Pieces().control, "libc6 (>= 2.34)", "libc6 (>= 2.17)")},
     f"{NAMES['deb']} depends on libc6 (>= 2.17), older than its program needs"),
    ("the packaged program's dialogue wrong", {"packaged_dialogue": b"People\n"},
     f"{NAMES['deb']}: wrong dialogue"),
    ("the static archive holding a file more", {"static_extra": {"NOTES": b"notes\n"}},
     f"{NAMES['static']}, against the README's list of its files: missing [], extra ['NOTES']"),
    ("the static archive without musl's notice", {"musl_notice": "musl\n"},
     f"{NAMES['static']} lacks the notice of musl"),
    ("the static program dynamic",
     {"static_flags": without(STATIC, "-static-pie", "-pie")},
     f"the program of {NAMES['static']} needs a program interpreter or a shared library"),
    ("the static program at a fixed address",
     {"static_flags": without(without(STATIC, "-static-pie", "-static", "-no-pie"), "-fPIE",
                              "-fno-PIE")},
     f"the program of {NAMES['static']} is not hardened"),
    ("the static program without landing pads",
     {"static_flags": without(STATIC, "-fcf-protection=full", "-fcf-protection=none")},
     f"main of the program of {NAMES['static']} is no landing pad"),
    ("the static program noted as a .deb's", {"static_note": "deb"},
     f"the program of {NAMES['static']} has no package note of type archive for 1.0.0"),
    ("the static program's dialogue wrong", {"static_dialogue": b"People\n"},
     "x86_64 static, in an empty root: wrong dialogue"),
    ("the zip holding a file more", {"zip_extra": {"NOTES": b"notes\n"}},
     f"{NAMES['zip']}, against the README's list of its files: missing [], extra ['NOTES']"),
    ("the Windows program without a stack protector", {"windows_flags": ["-O2", "-static"]},
     f"the program of {NAMES['zip']} has no stack protector"),
    ("the Windows program needing a DLL of its own",
     {"windows_source": WINSOCK, "windows_flags": [*release_fixture.WINDOWS, "-lws2_32"]},
     f"the program of {NAMES['zip']} imports from DLLs of its own: ['"),
    ("the Windows program of another version", {"windows_version": "1.0.1"},
     f"the program of {NAMES['zip']} has no FileVersion 1.0.0"),
    ("the zip without MinGW-w64's notice", {"mingw_notice": "MinGW-w64\n"},
     f"{NAMES['zip']} lacks the notice of MinGW-w64 runtime and winpthreads"),
    ("the Windows program's dialogue wrong", {"windows_dialogue": b"People\n"},
     "win64 .exe, under Wine: wrong dialogue"),
    ("the source archive of another time", {"source_date": "1797707696"},
     f"{NAMES['source']}: its cmake/source-date holds 1797707696, not the commit's time stamp"),
]


@unittest.skipIf(os.geteuid() != 0, "needs root: the static program runs in an empty root")
@needs(*release_fixture.TOOLS)
class WholeCheck(unittest.TestCase):
    """downloads.check, the whole download check, on a fixture release made here in seconds
    (release_fixture), which it passes, then on one copy of it for each check that it runs, made
    with one piece wrong, which it refuses, saying why: a check left out of the whole fails its
    case."""

    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with
        cls.addClassCleanup(folder.cleanup)
        cls.maker = release_fixture.Maker(Path(folder.name))

    def check(self, pieces):
        """The download check of a release of pieces, its words kept from the test's output, run
        with a TMPDIR and a HOME of its own (and XDG's folders left to their defaults there), as a
        caller's, which must be empty after, whether the check passes or refuses; returns its
        words."""
        dist, project = self.maker.release(pieces)
        said = io.StringIO()
        with (own_caller(self, self.maker.new_folder("caller")),
              contextlib.redirect_stdout(said)):
            downloads.check(dist, self.maker.mirror, project)
        return said.getvalue()

    def test_passes_the_release(self):
        said = self.check(Pieces())
        for line in ("people-menu_1.0.0_amd64.deb: answers the sample dialogue",
                     "people-menu-1.0.0-1.x86_64.rpm: answers the sample dialogue",
                     "x86_64 static, in an empty root: answers the sample dialogue",
                     "win64 .exe, under Wine: answers the sample dialogue",
                     "all downloads check"):
            self.assertIn(line, said.splitlines())

    def test_refuses_each_broken_copy(self):
        for case, changes, saying in CASES:
            with self.subTest(case):
                with self.assertRaises(Refused) as refused:
                    self.check(dataclasses.replace(Pieces(), **changes))
                self.assertIn(saying, str(refused.exception))


if __name__ == "__main__":
    unittest.main()
