"""Tests of what every check stands on (release/checks/common.py): the one hash of a file and the
one comparison of two lists."""

import hashlib
import unittest

from support import FixtureTest, needs

from checks import common


class Digest(FixtureTest):
    """The hash of a file, against coreutils' own tools."""

    @needs("sha256sum", "sha512sum")
    def test_as_coreutils_hashes(self):
        # (case, the file's bytes): more than one piece of hashlib's reading, and none.
        cases = [("a few bytes", b"an archive\n"), ("every byte value", bytes(range(256)) * 4),
                 ("megabytes", bytes(range(256)) * 12289), ("empty", b"")]
        for case, data in cases:
            path = self.scratch / "file"
            path.write_bytes(data)
            for algorithm in ("sha256", "sha512"):
                with self.subTest(case, algorithm=algorithm):
                    said = self.make(f"{algorithm}sum", str(path)).decode().split()[0]
                    self.assertEqual(common.digest(path, algorithm), said)

    def test_sha256_unless_told(self):
        path = self.scratch / "file"
        path.write_bytes(b"an archive\n")
        self.assertEqual(common.digest(path), hashlib.sha256(b"an archive\n").hexdigest())


class IndexOnce(FixtureTest):
    """index_once: a file's index made once a run, and made again where the file has changed."""

    def test_made_once_while_the_file_stays(self):
        made = []

        def make(path):
            made.append(path)
            return [path.read_text()]

        first, second = self.scratch / "first", self.scratch / "second"
        first.write_text("one")
        second.write_text("one")
        index = common.index_once(first, make)
        self.assertIs(index, common.index_once(first, make))
        self.assertEqual([first], made)
        # Another file of the same bytes is another file.
        self.assertEqual(["one"], common.index_once(second, make))
        self.assertEqual([first, second], made)
        # Written again, or replaced by another file at its path, it is read again.
        first.write_text("two, longer")
        self.assertEqual(["two, longer"], common.index_once(first, make))
        replaced = self.scratch / "replaced"
        replaced.write_text("six")
        replaced.replace(first)
        self.assertEqual(["six"], common.index_once(first, make))
        self.assertEqual(4, len(made))

    def test_a_missing_file(self):
        with self.assertRaises(OSError):
            common.index_once(self.scratch / "none", lambda path: self.fail("made"))


class Same(FixtureTest):
    """Two lists that must hold the same items."""

    def test_lists(self):
        # (case, the wanted list, the found list, the refusal's words, or None where it is good).
        cases = [
            ("the same", ["a", "b"], ["a", "b"], None),
            ("in another order", ["b", "a"], ["a", "b"], None),
            ("both empty", [], [], None),
            ("one missing", ["a", "b", "c"], ["c", "a"], "the list: missing ['b'], extra []"),
            ("one extra", ["a"], ["z", "a"], "the list: missing [], extra ['z']"),
            ("one twice", ["a", "b"], ["b", "a", "b"], "the list: missing [], extra ['b']"),
            ("one once of two", ["a", "a"], ["a"], "the list: missing ['a'], extra []"),
            ("one for another, each sorted", ["c", "b", "a"], ["e", "d", "a"],
             "the list: missing ['b', 'c'], extra ['d', 'e']"),
            ("tuples", [("a", 1)], [("a", 2)], "the list: missing [('a', 1)], extra [('a', 2)]"),
        ]
        for case, wanted, found, saying in cases:
            with self.subTest(case):
                self.assert_verdict(common.check_same, "the list", wanted, found, saying=saying)


if __name__ == "__main__":
    unittest.main()
