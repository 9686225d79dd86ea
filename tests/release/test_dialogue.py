"""Tests of the check of the README's sample dialogue (release/checks/dialogue.py), on what made-up
programs write: cat of a file, or sh printing bytes."""

import unittest
from unittest import mock

from support import TOP, FixtureTest, needs

from checks import dialogue

TEXTS = TOP / "tests" / "texts"
# The dialogue, an invalid 9 then 6, put together here from the tests' texts: the menu, the
# message, the menu again.
MENU = (TEXTS / "menu").read_bytes()
DIALOGUE = MENU + (TEXTS / "invalid-choice").read_bytes() + MENU
WINDOWS = DIALOGUE.replace(b"\n", b"\r\n")
BUILD = b"-- Configuring done\n[2/2] Linking CXX executable people-menu\n"
WRONG = DIALOGUE.replace(b"Menu Choices", b"Menu Choicez", 1)

# The longest that a made-up program may take here, in place of the check's own bound.
SECONDS = 30


class Output(FixtureTest):
    """What a program wrote and its status."""

    def test_expected(self):
        self.assertIn(b"Menu Choices:", DIALOGUE)
        self.assertEqual(dialogue.expected(), DIALOGUE)
        self.assertEqual(dialogue.expected(crlf=True), WINDOWS)

    def test_the_output(self):
        # (case, what was written, its status, crlf, after_build, what the refusal says, or None
        # where it is good).
        cases = [
            ("the dialogue", DIALOGUE, 0, False, False, None),
            ("wrong bytes", WRONG, 0, False, False, "x: wrong dialogue"),
            ("the last byte missing", DIALOGUE[:-1], 0, False, False, "x: wrong dialogue"),
            ("a byte more", DIALOGUE + b"\n", 0, False, False, "x: wrong dialogue"),
            ("nothing", b"", 0, False, False, "x: wrong dialogue"),
            ("status 3", DIALOGUE, 3, False, False, "x: ended with status 3"),
            ("a signal", DIALOGUE, -9, False, False, "x: ended with status -9"),
            ("Windows line ends", WINDOWS, 0, True, False, None),
            ("Unix line ends for Windows", DIALOGUE, 0, True, False, "x: wrong dialogue"),
            ("Windows line ends for Unix", WINDOWS, 0, False, False, "x: wrong dialogue"),
            ("one line end of Unix for Windows", WINDOWS.replace(b"\r\n", b"\n", 1), 0, True,
             False, "x: wrong dialogue"),
            ("a build's messages before it", BUILD + DIALOGUE, 0, False, True, None),
            ("no build's messages", DIALOGUE, 0, False, True, None),
            ("the last byte missing after a build", BUILD + DIALOGUE[:-1], 0, False, True,
             "x: wrong dialogue"),
            ("wrong bytes after a build", BUILD + WRONG, 0, False, True, "x: wrong dialogue"),
            ("a build's messages without after_build", BUILD + DIALOGUE, 0, False, False,
             "x: wrong dialogue"),
            ("a build's failure", BUILD + DIALOGUE, 1, False, True, "x: ended with status 1"),
        ]
        for case, output, status, crlf, after_build, saying in cases:
            with self.subTest(case):
                self.assert_verdict(dialogue.check_output, "x", output, status, crlf,
                                    after_build, saying=saying)


@needs("sh", "cat")
class Command(FixtureTest):
    """A command given the dialogue's answers."""

    def setUp(self):
        super().setUp()
        bound = mock.patch.object(dialogue, "TOOL_SECONDS", SECONDS)
        bound.start()
        self.addCleanup(bound.stop)

    def holding(self, name, data):
        """A file self.scratch/name holding data."""
        path = self.scratch / name
        path.write_bytes(data)
        return str(path)

    def test_the_command(self):
        answers = self.holding("answers", dialogue.ANSWERS)
        # (case, the command, crlf, after_build, what the refusal says, or None where it is
        # good).
        cases = [
            ("cat of the dialogue", ["cat", self.holding("good", DIALOGUE)], False, False, None),
            ("printf of the dialogue", ["sh", "-c", 'printf "%s" "$0"', DIALOGUE.decode()], False,
             False, None),
            ("wrong bytes", ["cat", self.holding("wrong", WRONG)], False, False,
             "a program: wrong dialogue"),
            ("status 3", ["sh", "-c", 'cat "$0"; exit 3', self.holding("three", DIALOGUE)],
             False, False, "a program: ended with status 3"),
            ("Unix line ends for Windows", ["cat", self.holding("unix", DIALOGUE)], True, False,
             "a program: wrong dialogue"),
            ("Windows line ends", ["cat", self.holding("windows", WINDOWS)], True, False, None),
            ("a build's messages before it", ["cat", self.holding("built", BUILD + DIALOGUE)],
             False, True, None),
            ("the last byte missing after a build",
             ["cat", self.holding("short", BUILD + DIALOGUE[:-1])], False, True,
             "a program: wrong dialogue"),
            # Its words on standard error are no part of the dialogue.
            ("words on standard error",
             ["sh", "-c", 'cat "$0"; echo "(words on standard error)" >&2',
              self.holding("error", DIALOGUE)], False, False, None),
            # The answers come on standard input: a program that echoes them is wrong.
            ("the answers echoed", ["sh", "-c", 'cat "$0" -', self.holding("echo", DIALOGUE)],
             False, False, "a program: wrong dialogue"),
            ("the answers, as they came", ["cat"], False, True, "a program: wrong dialogue"),
        ]
        self.assertEqual(self.make("cat", answers), b"9\n6\n")
        for case, command, crlf, after_build, saying in cases:
            with self.subTest(case):
                if saying is None:
                    self.assertEqual(dialogue.check_command("a program", command, crlf,
                                                            after_build),
                                     "a program: answers the sample dialogue")
                else:
                    self.assert_refused(dialogue.check_command, "a program", command, crlf,
                                        after_build, saying=saying)

    def test_the_answers_given(self):
        # A program that writes the dialogue only when given 9 and 6, one line each.
        script = self.holding("answering", b'read first; read second; [ "$first$second" = 96 ] '
                              b'&& cat "$1"\n')
        dialogue.check_command("answering", ["sh", script, self.holding("good", DIALOGUE)])

    def test_runs_in_the_folder_given(self):
        self.holding("here", DIALOGUE)
        dialogue.check_command("in a folder", ["cat", "here"], cwd=self.scratch)
        self.assert_refused(dialogue.check_command, "elsewhere", ["cat", "here"],
                            cwd=self.scratch / "none", saying="elsewhere: [Errno 2]")

    def test_refuses_a_command_that_does_not_exist(self):
        missing = self.scratch / "no-such-program"
        self.assert_refused(dialogue.check_command, "a program", [str(missing)],
                            saying=f"a program: [Errno 2] No such file or directory: '{missing}'")
        # Looked for on the PATH, where a folder that cannot be read may say so instead.
        self.assert_refused(dialogue.check_command, "a program", ["no-such-program-here"],
                            saying="'no-such-program-here'")

    @needs("sleep")
    def test_refuses_a_command_that_outlasts_its_bound(self):
        with mock.patch.object(dialogue, "TOOL_SECONDS", 0.2):
            self.assert_refused(dialogue.check_command, "slow", ["sleep", "60"],
                                saying="slow: Command '['sleep', '60']' timed out after 0.2")


if __name__ == "__main__":
    unittest.main()
