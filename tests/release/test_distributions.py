"""CI's judgement of the distributions' ways of building the source download (.ci/distributions.py):
each way's status and the CTest summary in its log; the release whose roots they run in; and the
script that sets each way up and runs it, run here on a clone of this commit with stand-ins for
the commands that the root's root starts as nobody."""

import json
import os
import subprocess
import sys
import unittest
from unittest import mock

from support import FIXTURE_SECONDS, TOP, FixtureTest, needs

from checks import facts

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


class Release(unittest.TestCase):
    """release: the roots are of the newest release that release/debian-releases names, the one
    that the downloads are made in, whatever this machine runs."""

    def test_the_newest_supported(self):
        # (the supported releases, oldest first, the release of the roots).
        cases = [(["bookworm", "trixie"], "trixie"),
                 (["bookworm", "trixie", "forky"], "forky"),
                 (["trixie"], "trixie")]
        for releases, newest in cases:
            with self.subTest(releases):
                with mock.patch.object(facts, "debian_releases", return_value=releases):
                    self.assertEqual(newest, distributions.release())


# What the root's root starts as nobody, stood in for: it keeps each call's folder and words in
# the file CALLS, then fails as the way FAILING fails, or leaves a CTest log as a test run does.
UNSHARE = """#!/usr/bin/python3
import json, os, pathlib, sys
command = [os.path.basename(sys.argv[0]), *sys.argv[1:]]
with open({calls!r}, "a") as calls:
    calls.write(json.dumps([os.getcwd(), command]) + "\\n")
way = pathlib.Path.cwd().parent.name
if way == {failing!r}:
    print(way, "cannot be built")
    sys.exit(7)
log = pathlib.Path("build/Testing/Temporary/LastTest.log")
log.parent.mkdir(parents=True, exist_ok=True)
log.write_text(f"the CTest log of {{way}}\\n")
"""

# The root's chown, stood in for, so that the test needs no root: it keeps its words in CALLS.
CHOWN = """#!/usr/bin/python3
import json, sys
with open({calls!r}, "a") as calls:
    calls.write(json.dumps(sys.argv[1:]) + "\\n")
"""


@needs("git", "cmake", "tar", "gzip", "bash")
@unittest.skipUnless((TOP / ".git").exists(), "needs the project's git work tree")
class Commands(FixtureTest):
    """commands: the script that makes the source download, unpacks it for each way under TOP
    (here a folder with a blank of the scratch folder), writes the Debian way's recipe, hands
    them to nobody and runs each way's steps in its source folder, as nobody, keeping each way's
    status, output and CTest log in OUT; a way that fails stops at its failing step, and the
    others run on."""

    FAILING = "fedora"

    def run_script(self):
        """The finished run of commands() in a clone of this commit, with the stand-ins on the
        PATH; returns it, the clone and the calls of each stand-in."""
        clone = self.scratch / "source"
        self.make("git", "clone", "-q", str(TOP), str(clone))
        stand_ins = self.scratch / "stand-ins"
        stand_ins.mkdir()
        calls = {name: self.scratch / f"{name}.calls" for name in ("unshare", "chown")}
        for name, text in (("unshare", UNSHARE.format(calls=str(calls["unshare"]),
                                                      failing=self.FAILING)),
                           ("chown", CHOWN.format(calls=str(calls["chown"])))):
            (stand_ins / name).write_text(text)
            (stand_ins / name).chmod(0o755)
        with mock.patch.object(distributions, "TOP", str(self.scratch / "with a blank")):
            script = distributions.commands()
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=clone,
                              capture_output=True, text=True, timeout=FIXTURE_SECONDS,
                              env={**os.environ, "PATH": f"{stand_ins}:{os.environ['PATH']}"},
                              check=False)
        made = {name: [json.loads(line) for line in path.read_text().splitlines()]
                if path.exists() else [] for name, path in calls.items()}
        return done, clone, made

    def test_every_way_set_up_and_run_as_nobody(self):
        done, clone, calls = self.run_script()
        self.assertEqual(0, done.returncode, done.stderr)
        top = self.scratch / "with a blank"
        name = f"people-menu-{facts.version()}"
        out = clone / distributions.OUT
        self.assertEqual([["-R", "nobody:nogroup", str(top), distributions.OUT]], calls["chown"])
        ran = []
        for way, steps in distributions.ways().items():
            with self.subTest(way):
                folder = top / way / name
                failed = way == self.FAILING
                ran += [[str(folder), distributions.as_nobody(step)]
                        for step in (steps[:1] if failed else steps)]
                self.assertEqual((TOP / "VERSION").read_text(),
                                 (folder / "VERSION").read_text())
                self.assertEqual("7\n" if failed else "0\n",
                                 (out / f"{way}.status").read_text())
                self.assertEqual(f"{way} cannot be built\n" if failed else "",
                                 (out / f"{way}.log").read_text())
                ctest_log = out / f"{way}.ctest.log"
                self.assertEqual(None if failed else f"the CTest log of {way}\n",
                                 ctest_log.read_text() if ctest_log.exists() else None)
        self.assertEqual(ran, calls["unshare"])
        recipe = top / "debian" / name / "debian"
        self.assertEqual(distributions.CONTROL, (recipe / "control").read_text())
        self.assertEqual(0o755, (recipe / "rules").stat().st_mode & 0o777)
        self.assertIn(f"people-menu ({facts.version()}-1) unstable",
                      (recipe / "changelog").read_text())


if __name__ == "__main__":
    unittest.main()
