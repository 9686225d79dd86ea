"""CI's judgement of the distributions' ways of building the source download (.ci/distributions.py):
each way's status and the CTest summary in its log."""

import sys
import unittest

from support import TOP, FixtureTest

sys.path.insert(0, str(TOP / ".ci"))
import distributions  # noqa: E402  pylint: disable=wrong-import-position,wrong-import-order

# A CTest run's end as CTest writes it, with one test skipped.
PASSED = """Test project /build/with a blank/arch/people-menu-1.3.2/build
1/3 Test #1: Menu.Shows ....................   Passed    0.01 sec
2/3 Test #2: Process.NeedsStrace ...........***Skipped   0.00 sec
3/3 Test #3: end_to_end_transcript .........   Passed    0.02 sec

100% tests passed, 0 tests failed out of 3

Total Test time (real) =   0.05 sec

The following tests did not run:
\t  2 - Process.NeedsStrace (Skipped)
"""

# The same run with a test that needs valgrind and does not skip without it.
FAILED = """Test project /build/with a blank/arch/people-menu-1.3.2/build
1/3 Test #1: Menu.Shows ....................   Passed    0.01 sec
2/3 Test #2: Process.UnderValgrind .........***Failed    0.00 sec
3/3 Test #3: end_to_end_transcript .........   Passed    0.02 sec

67% tests passed, 1 tests failed out of 3

Total Test time (real) =   0.05 sec

The following tests FAILED:
\t  2 - Process.UnderValgrind (Failed)
Errors while running CTest
"""


class WayVerdict(FixtureTest):
    """A way passes with status 0 and one CTest summary that counts no failure."""

    def test_a_passing_way_names_what_it_skipped(self):
        summary = distributions.check_way("arch", "0\n", PASSED)
        self.assertIn("arch: 100% tests passed, 0 tests failed out of 3", summary)
        self.assertIn("skipped 1: Process.NeedsStrace", summary)

    def test_a_failing_way(self):
        cases = [
            ("a failed test", "0\n", FAILED, "arch: 1 of 3 tests failed"),
            ("the failed test named", "0\n", FAILED, "2 - Process.UnderValgrind (Failed)"),
            ("a status not 0", "2\n", PASSED, "arch: ended with status 2"),
            ("a time-out", "124\n", PASSED, "arch: ended with status 124"),
            ("no summary", "0\n", "No tests were found!!!\n", "0 CTest summaries"),
            ("two runs", "0\n", PASSED + PASSED, "2 CTest summaries"),
        ]
        for case, status, log, saying in cases:
            with self.subTest(case):
                self.assert_verdict(distributions.check_way, "arch", status, log, saying=saying)


class WaysVerdict(FixtureTest):
    """All the ways of a run, as the folder copied out of the root holds them."""

    def folder(self, failing=None):
        """A folder with every way's status and log: each passing, but for the way failing."""
        for way in distributions.ways():
            (self.scratch / f"{way}.status").write_text("0\n")
            (self.scratch / f"{way}.log").write_text(FAILED if way == failing else PASSED)
        return self.scratch

    def test_every_way_passed(self):
        summaries = distributions.check_ways(self.folder())
        self.assertEqual(len(distributions.ways()), summaries.count("100% tests passed"))

    def test_one_way_failed(self):
        # The refusal shows the failing way's verdict, and the others' summaries too.
        for case, saying in [("the failing way", "fedora: 1 of 3 tests failed"),
                             ("a passing way", "plain: 100% tests passed")]:
            with self.subTest(case):
                self.assert_refused(distributions.check_ways, self.folder("fedora"),
                                    saying=saying)


if __name__ == "__main__":
    unittest.main()
