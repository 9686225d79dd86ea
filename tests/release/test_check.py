"""release/check as a command: its exit status and words on a wrong call, on a file that is
missing, and for each of its commands on a small fixture that it accepts and one that it
refuses."""

import os
import subprocess
import unittest

from support import TOP, FixtureTest, needs
from test_hardening import COMMANDS, ninja_build

from checks import facts

CHECK = TOP / "release" / "check"
MINGW = "x86_64-w64-mingw32-gcc-posix"

# A Windows program that shows a message box, which USER32.dll gives: a DLL that the program may
# not import from, for a Windows that runs it on a console has no need of it.
MESSAGE = r"""
#include <windows.h>

int main(void) { return MessageBoxA(NULL, "people", "menu", MB_OK) == 0; }
"""


class Command(FixtureTest):
    """The command line of release/check."""

    def check(self, *arguments):
        """release/check's exit status and standard output and error, run with arguments where no
        git repository is in reach, as in an unpacked source download: none of these commands
        judges a commit."""
        no_repository = self.scratch / "no-repository"
        no_repository.mkdir(exist_ok=True)
        done = subprocess.run(["/usr/bin/python3", str(CHECK), *arguments], capture_output=True,
                              text=True, timeout=120, check=False,
                              env={**os.environ, "GIT_DIR": str(no_repository)})
        return done.returncode, done.stdout + done.stderr

    def test_a_wrong_call(self):
        for case, arguments in (("no command", []), ("an unknown command", ["everything"]),
                                ("a dialogue with no program", ["dialogue", "a program"]),
                                ("an upgrade on no release", ["upgrade", ".", "."]),
                                ("flags of an unknown kind", ["flags", ".", "x86_64", "any"])):
            with self.subTest(case):
                status, said = self.check(*arguments)
                self.assertEqual(2, status, said)
                self.assertIn("usage: release/check", said)

    def test_a_file_that_is_missing(self):
        missing = self.scratch / "missing"
        cases = [
            (["downloads", str(missing)], f"release/check downloads: [Errno 2] No such file or "
                                          f"directory: '{missing}'"),
            (["dialogue", "--output", str(missing), "a program"], str(missing)),
            (["block", str(missing), "ci: test"], str(missing)),
            (["installed", str(missing)], "'usr/local/bin/people-menu', "),
            (["upgrade", str(missing), str(missing), "bookworm"], f"{missing} holds 0 files named"),
            (["upgrade", "--bases", str(self.scratch / "bases"), str(missing), str(missing),
              "bookworm"], f"{missing} holds 0 files named"),
        ]
        for arguments, saying in cases:
            with self.subTest(arguments[:2]):
                status, said = self.check(*arguments)
                self.assertEqual(1, status, said)
                self.assertIn(saying, said)
                self.assertNotIn("Traceback", said)

    def test_a_dialogue_answered(self):
        answers = self.scratch / "answers"
        menu = (TOP / "tests/texts/menu").read_bytes()
        answers.write_bytes(menu + (TOP / "tests/texts/invalid-choice").read_bytes() + menu)
        self.assertEqual((0, "a program: answers the sample dialogue\n"),
                         self.check("dialogue", "--output", str(answers), "a program"))
        answers.write_bytes(menu)
        self.assertEqual((1, "a program: wrong dialogue\n"),
                         self.check("dialogue", "--output", str(answers), "a program"))

    def test_a_dialogue_command(self):
        answers = self.scratch / "answers"
        menu = (TOP / "tests/texts/menu").read_bytes()
        answers.write_bytes(menu + (TOP / "tests/texts/invalid-choice").read_bytes() + menu)
        self.assertEqual((0, "a program: answers the sample dialogue\n"),
                         self.check("dialogue", "a program", "cat", str(answers)))
        self.assertEqual((1, "a program: ended with status 1\n"),
                         self.check("dialogue", "a program", "false"))

    def test_a_block(self):
        document = self.scratch / "document.md"
        document.write_text("Build it:\n\n<!-- ci: build -->\n```sh\ncmake -B build\n"
                            "cmake --build build\n```\n")
        self.assertEqual((0, "cmake -B build\ncmake --build build\n"),
                         self.check("block", str(document), "ci: build"))
        self.assertEqual((1, f"{document} has no block <!-- ci: test -->\n"),
                         self.check("block", str(document), "ci: test"))

    def test_an_install(self):
        staged = self.scratch / "staged"
        listed = facts.block(TOP / "README.md", "files: install")
        for name in listed:
            (staged / "usr/local" / name).parent.mkdir(parents=True, exist_ok=True)
            (staged / "usr/local" / name).write_text("installed\n")
        self.assertEqual((0, f"install: {len(listed)} files, as the README lists\n"),
                         self.check("installed", str(staged)))
        (staged / "usr/local/bin/people-menu.old").write_text("left by an install before\n")
        status, said = self.check("installed", str(staged))
        self.assertEqual(1, status, said)
        self.assertIn("the install under the DESTDIR, against the README's list: missing [], "
                      "extra ['usr/local/bin/people-menu.old']", said)

    @needs(MINGW)
    def test_windows_imports(self):
        # (the program, its source, the libraries it is linked with, what release/check says
        # and its status).
        cases = [("alone", "int main(void) { return 0; }\n", [],
                  "alone.exe imports from no DLL of its own", 0),
                 ("message", MESSAGE, ["-luser32"],
                  "the program of message.exe imports from DLLs of its own: ['USER32.dll']", 1)]
        for name, text, libraries, saying, status in cases:
            with self.subTest(name):
                source, program = self.scratch / f"{name}.c", self.scratch / f"{name}.exe"
                source.write_text(text)
                self.make(MINGW, "-O2", "-static", str(source), *libraries, "-o", str(program))
                self.assertEqual((status, saying + "\n"),
                                 self.check("windows-imports", str(program)))

    @needs("ninja", "cmake")
    def test_flags(self):
        compile_command, link_command = COMMANDS[("x86_64", "packaged")]
        good = ninja_build(self.scratch / "good", compile_command, link_command)
        status, said = self.check("flags", str(good), "x86_64", "packaged")
        self.assertEqual(0, status, said)
        self.assertIn(f"{good}: the packaged program for x86_64 has the ", said)
        lacking = ninja_build(self.scratch / "lacking", compile_command,
                              link_command.replace(" -pie ", " "))
        self.assertEqual((1, f"{lacking}: the packaged program for x86_64 was built without "
                             "-pie, which release/hardening promises it (not in its link "
                             "command)\n"),
                         self.check("flags", str(lacking), "x86_64", "packaged"))

    @needs("git")
    def test_downloads_not_those_listed(self):
        dist = self.scratch / "dist"
        dist.mkdir()
        (dist / "notes.txt").write_text("not a download\n")
        status, said = self.check("downloads", str(dist), "file:/nowhere")
        self.assertEqual(1, status, said)
        self.assertIn(f"the downloads in {dist}, against the README's table: missing ['", said)
        self.assertIn("], extra ['notes.txt']", said)


if __name__ == "__main__":
    unittest.main()
