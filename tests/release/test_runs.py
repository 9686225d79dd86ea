"""The comparison of two runs of dist."""

import contextlib
import io
import os
import unittest

from support import FixtureTest, needs

from checks import runs


class SameRuns(FixtureTest):
    """Two folders of downloads, made alike, then one changed in one way."""

    def folders(self, case="same"):
        """Two folders with the same files, bytes and modes, in a folder named case."""
        made = []
        for name in ("first", "second"):
            folder = self.scratch / case / name
            folder.mkdir(parents=True)
            os.chmod(folder, 0o755)
            for download, text in (("a.txt", "one\ntwo\n"), ("SHA256SUMS", "sums\n")):
                (folder / download).write_text(text)
                os.chmod(folder / download, 0o644)
            made.append(folder)
        return made

    def test_the_same(self):
        first, second = self.folders()
        self.assertIn("same bytes and modes: 2 files", runs.check_same(first, second))

    def test_a_difference(self):
        cases = [
            ("a mode", lambda folder: os.chmod(folder / "a.txt", 0o600), "different modes"),
            ("the folder's mode", lambda folder: os.chmod(folder, 0o700), "['.']"),
            ("a stray file", lambda folder: (folder / "b.txt").write_text(""), "['b.txt']"),
            ("a file missing", lambda folder: (folder / "a.txt").unlink(), "['a.txt']"),
            ("a byte", lambda folder: (folder / "a.txt").write_text("one\ntwO\n"),
             "different bytes: ['a.txt']"),
        ]
        for case, change, saying in cases:
            with self.subTest(case):
                first, second = self.folders(case)
                change(second)
                self.assert_refused(runs.check_same, first, second, saying=saying)

    @needs("diffoscope")
    def test_each_files_verdict_is_printed(self):
        first, second = self.folders()
        (second / "a.txt").write_text("one\ntwO\n")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            self.assertEqual(["a.txt"],
                             runs.compare_bytes(first, second, ["SHA256SUMS", "a.txt"]))
        said = printed.getvalue()
        self.assertIn("SHA256SUMS: the same bytes", said)
        self.assertIn("a.txt: DIFFERS", said)
        self.assertIn("+twO", said)

    @needs("diffoscope")
    def test_diffoscope_says_where(self):
        first, second = self.folders()
        (second / "a.txt").write_text("one\ntwO\n")
        report = runs.differences(first / "a.txt", second / "a.txt")
        self.assertIn("-two", report)
        self.assertIn("+twO", report)


if __name__ == "__main__":
    unittest.main()
