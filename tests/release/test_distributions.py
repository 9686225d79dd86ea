"""CI's judgement of the distributions' ways of building the source download (.ci/distributions.py):
each way's status and the CTest summary in its log."""

import sys
import unittest

from support import TOP, FixtureTest

sys.path.insert(0, str(TOP / ".ci"))
import distributions  # noqa: E402  pylint: disable=wrong-import-position,wrong-import-order

# A CTest run's end as CTest writes it, with two tests skipped.
PASSED = """Test project /build/with a blank/arch/people-menu-1.3.2/build
1/4 Test #1: Menu.Shows ....................   Passed    0.01 sec
2/4 Test #2: Process.NeedsStrace ...........***Skipped   0.00 sec
3/4 Test #3: end_to_end_transcript .........***Skipped   0.02 sec
4/4 Test #4: release_check_scripts .........   Passed    0.30 sec

100% tests passed, 0 tests failed out of 4

Total Test time (real) =   0.05 sec

The following tests did not run:
\t  2 - Process.NeedsStrace (Skipped)
\t  3 - end_to_end_transcript (Skipped)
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


def ctest_entry(number, name, output, verdict="Test Passed."):
    """One test's entry in CTest's LastTest.log, of a run of 4, as CTest writes it."""
    return (f"{number}/4 Testing: {name}\n{number}/4 Test: {name}\n"
            f'Command: "/build/{name}"\nDirectory: /build\n"{name}" start time: Jan 03 00:00 UTC\n'
            f"Output:\n{'-' * 58}\n{output}<end of output>\nTest time =   0.01 sec\n"
            f"{'-' * 58}\n{verdict}\n\"{name}\" end time: Jan 03 00:00 UTC\n{'-' * 58}\n\n")


# PASSED's CTest log: GoogleTest's skip with its message (its source in a path with a blank, as
# in CI's roots), a CMake test's "skipped:" line, and unittest's verbose lines for two cases
# skipped inside a test that passed (a reason holding a quote is quoted with double quotes).
CTEST_LOG = ("Start testing: Jan 03 00:00 UTC\n" + "-" * 58 + "\n"
             + ctest_entry(1, "Menu.Shows", "[ RUN      ] Menu.Shows\n[       OK ] Menu.Shows\n")
             + ctest_entry(2, "Process.NeedsStrace",
                           "[ RUN      ] Process.NeedsStrace\n/build/with a blank/tests/"
                           "process_test.cpp:40: Skipped\nstrace is not installed\n\n"
                           "[  SKIPPED ] Process.NeedsStrace (0 ms)\n"
                           "[  SKIPPED ] 1 test, listed below:\n",
                           "Test Pass Reason:\nSkip regular expression found in output.")
             + ctest_entry(3, "end_to_end_transcript", "skipped: env has no --default-signal\n",
                           "Test Pass Reason:\nSkip regular expression found in output.")
             + ctest_entry(4, "release_check_scripts",
                           "test_refused (test_scripts.ShellScripts.test_refused) ... skipped "
                           "'needs shellcheck'\ntest_wrappers (test_scripts.ShellScripts."
                           "test_wrappers) ... skipped \"needs the project's git work tree\"\n"
                           "test_what_counts (test_scripts.ShellScripts.test_what_counts) ... ok\n"
                           "\nRan 3 tests in 0.04s\n\nOK (skipped=2)\n")
             + "End testing: Jan 03 00:00 UTC\n")


class WayVerdict(FixtureTest):
    """A way passes with status 0 and one CTest summary that counts no failure."""

    def test_a_passing_way_counts_and_says_why_each_skipped(self):
        summary = distributions.check_way("arch", "0\n", PASSED, CTEST_LOG).splitlines()
        self.assertEqual(["arch: 4 tests ran, 2 passed, 2 skipped; 2 cases of unittest skipped "
                          "inside those that passed",
                          "  skipped Process.NeedsStrace: strace is not installed",
                          "  skipped end_to_end_transcript: skipped: env has no --default-signal",
                          "  skipped test_scripts.ShellScripts.test_refused: needs shellcheck",
                          "  skipped test_scripts.ShellScripts.test_wrappers: needs the project's "
                          "git work tree"], summary)

    def test_a_failing_way(self):
        one_test_less = CTEST_LOG[:CTEST_LOG.index("4/4 Testing")]
        cases = [
            ("a failed test", "0\n", FAILED, CTEST_LOG, "arch: 1 of 3 tests failed"),
            ("the failed test named", "0\n", FAILED, CTEST_LOG,
             "2 - Process.UnderValgrind (Failed)"),
            ("a status not 0", "2\n", PASSED, CTEST_LOG, "arch: ended with status 2"),
            ("a time-out", "124\n", PASSED, CTEST_LOG, "arch: ended with status 124"),
            ("no summary", "0\n", "No tests were found!!!\n", CTEST_LOG, "0 CTest summaries"),
            ("two runs", "0\n", PASSED + PASSED, CTEST_LOG, "2 CTest summaries"),
            ("a CTest log of another run", "0\n", PASSED, one_test_less,
             "its CTest log holds 3 tests, its run 4"),
            ("a CTest log with no test", "0\n", PASSED, "Start testing: Jan 03 00:00 UTC\n",
             "its CTest log holds no test's output"),
        ]
        for case, status, log, ctest_log, saying in cases:
            with self.subTest(case):
                self.assert_verdict(distributions.check_way, "arch", status, log, ctest_log,
                                    saying=saying)


class WaysVerdict(FixtureTest):
    """All the ways of a run, as the folder copied out of the root holds them."""

    def folder(self, failing=None, without_ctest_log=None):
        """A folder with every way's status, log and CTest log: each passing, but for the way
        failing; the way without_ctest_log has none."""
        for way in distributions.ways():
            (self.scratch / f"{way}.status").write_text("0\n")
            (self.scratch / f"{way}.log").write_text(FAILED if way == failing else PASSED)
            ctest_log = self.scratch / f"{way}.ctest.log"
            ctest_log.unlink(missing_ok=True)
            if way != without_ctest_log:
                ctest_log.write_text(CTEST_LOG)
        return self.scratch

    def test_every_way_passed(self):
        summaries = distributions.check_ways(self.folder())
        for way in distributions.ways():
            with self.subTest(way):
                self.assertIn(f"{way}: 4 tests ran, 2 passed, 2 skipped", summaries)

    def test_one_way_failed(self):
        # The refusal shows the failing way's verdict, and the others' summaries too.
        for case, folder, saying in [
                ("the failing way", {"failing": "fedora"}, "fedora: 1 of 3 tests failed"),
                ("a passing way", {"failing": "fedora"}, "plain: 4 tests ran, 2 passed"),
                ("a way without its CTest log", {"without_ctest_log": "debian"},
                 "debian: no CTest log came out of it")]:
            with self.subTest(case):
                self.assert_refused(distributions.check_ways, self.folder(**folder),
                                    saying=saying)


if __name__ == "__main__":
    unittest.main()
