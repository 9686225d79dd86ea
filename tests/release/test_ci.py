"""CI's runner (.ci/ci.py): its exit status and words where its steps pass, where one refuses and
where one's commands fail, on small steps made up here that run in a second; and the commands of a
document's block, which stop at the first that fails."""

import contextlib
import io
import sys
import unittest
from unittest import mock

from support import TOP, FixtureTest

sys.path.insert(0, str(TOP / ".ci"))
import ci  # noqa: E402  pylint: disable=wrong-import-position,wrong-import-order


def passing(name):
    """A step that passes, saying so."""
    return lambda scratch: print(f"{name} passed")


def refusing(words):
    """A step that refuses with words, as a check does."""
    def step(scratch):
        raise ci.Refused(words)
    return step


def commands(text):
    """A step that runs the shell commands text through CI's sh, their output in a log of the
    scratch folder."""
    return lambda scratch: ci.sh(text, log=scratch / "step.log")


class Runner(FixtureTest):
    """main: the steps in order, until the first that refuses, and CI's exit status."""

    def run_steps(self, steps):
        """What main returns and prints for steps, each called in turn with the scratch folder,
        and the indexes of those that returned, and that folder."""
        returned, folders = [], []

        def every_step(scratch):
            folders.append(scratch)
            for number, step in enumerate(steps):
                step(scratch)
                returned.append(number)

        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = ci.main(every_step)
        return status, printed.getvalue(), returned, folders[0]

    def test_exit_status(self):
        # (case, the steps, the exit status, what CI says, the steps that passed).
        cases = [
            ("every step passes", [passing("first"), passing("second")], 0,
             "first passed\nsecond passed\n== all checks passed\n", [0, 1]),
            ("a step refuses", [passing("first"), refusing("groff: a warning"),
                                passing("third")], 1, "first passed\ngroff: a warning\n", [0]),
            ("a command fails", [commands("echo building; exit 3"), passing("second")], 1,
             "building\n\nfailed with status 3: echo building; exit 3", []),
            ("a pipe's first command fails", [commands("false | cat")], 1,
             "failed with status 1: false | cat", []),
            ("an unset variable", [commands("echo \"$NO_SUCH_VARIABLE\"")], 1,
             "NO_SUCH_VARIABLE: unbound variable", []),
        ]
        for case, steps, status, saying, passed in cases:
            with self.subTest(case):
                ended, said, returned, scratch = self.run_steps(steps)
                self.assertEqual(status, ended, said)
                self.assertIn(saying, said)
                self.assertEqual(status == 0, "all checks passed" in said, said)
                self.assertEqual(passed, returned)
                self.assertFalse(scratch.exists())

    def test_a_command_that_outlasts_its_time(self):
        with mock.patch.object(ci, "STEP_SECONDS", 1):
            ended, said, returned, _ = self.run_steps([commands("exec sleep 600")])
        self.assertEqual((1, []), (ended, returned))
        self.assertIn("failed with status none: stopped after 1 s: exec sleep 600", said)


class Block(FixtureTest):
    """block: a document's block as commands that stop at the first that fails."""

    def test_a_failure_on_any_line_stops_the_block(self):
        document = self.scratch / "document.md"
        # (case, the block's lines, whether its commands pass).
        cases = [
            ("every line passes", ["true && true", "true"], True),
            ("the first line's first command fails", ["false && true", "true"], False),
            ("the last line fails", ["true", "false"], False),
        ]
        for case, lines, passes in cases:
            with self.subTest(case):
                document.write_text("Run:\n\n<!-- ci: trial -->\n```sh\n" + "\n".join(lines)
                                    + "\n```\n")
                command = ci.block(document, "ci: trial")
                with contextlib.redirect_stdout(io.StringIO()):
                    self.assert_verdict(ci.sh, command, log=self.scratch / "block.log",
                                        saying=None if passes else "failed with status 1")

    def test_a_document_without_the_block(self):
        document = self.scratch / "document.md"
        document.write_text("Nothing to run.\n")
        self.assert_refused(ci.block, document, "ci: trial",
                            saying="document.md has no block ci: trial")


if __name__ == "__main__":
    unittest.main()
