"""release/check as a command: its exit status and words on a wrong call, on a file that is
missing, and on a dialogue."""

import os
import subprocess
import unittest

from support import TOP, FixtureTest

CHECK = TOP / "release" / "check"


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
        ]
        for arguments, saying in cases:
            with self.subTest(arguments[0]):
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


if __name__ == "__main__":
    unittest.main()
