"""What the tests of the release's checks share: the checks themselves, importable, a scratch
folder for each test's fixtures, and a caller's TMPDIR and HOME of its own for each test, which
must be empty when it ends."""

import contextlib
import importlib.machinery
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

TOP = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "release"))
sys.dont_write_bytecode = True

from checks.common import Refused  # noqa: E402,F401  pylint: disable=wrong-import-position

FIXTURE_SECONDS = 120
"""The longest a command that builds a fixture may take."""


def script(name):
    """The Python script release/NAME (a command without .py), as a module."""
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"),
                                                  str(TOP / "release" / name))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


@contextlib.contextmanager
def own_caller(test, folder):
    """Runs the block as a caller whose TMPDIR and HOME are new, empty folders in folder, with
    XDG's folders left to their defaults in that HOME, and Python's own temporary files in that
    TMPDIR; yields the two. test fails, naming what is there, unless both are empty after, whether
    the block passed or raised: whatever the tools that it ran kept there is left behind."""
    tmp, home = folder / "caller-tmp", folder / "caller-home"
    tmp.mkdir(parents=True)
    home.mkdir()
    kept = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
    try:
        with (mock.patch.dict(os.environ, {**kept, "TMPDIR": str(tmp), "HOME": str(home)},
                              clear=True),
              mock.patch.object(tempfile, "tempdir", str(tmp))):
            yield tmp, home
    finally:
        for name, caller in (("TMPDIR", tmp), ("HOME", home)):
            test.assertEqual([], sorted(str(path) for path in caller.rglob("*")),
                             f"left in the caller's {name}")


class FixtureTest(unittest.TestCase):
    """A test case with a scratch folder of its own, self.scratch, removed when it ends, that runs
    as a caller whose TMPDIR and HOME (own_caller's, self.caller_tmp and self.caller_home) must be
    empty when it ends."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with
        self.addCleanup(folder.cleanup)
        self.scratch = pathlib.Path(folder.name)
        self.caller_tmp, self.caller_home = self.enterContext(
            own_caller(self, self.scratch / "caller"))

    def make(self, *command, cwd=None, stdin=None):
        """Runs a command that builds a fixture; fails the test, with its words, if it fails."""
        done = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True,
                              timeout=FIXTURE_SECONDS, check=False)
        if done.returncode != 0:
            self.fail(f"{command}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def assert_refused(self, check, *arguments, saying, **keywords):
        """check(*arguments, **keywords) refuses, with a message that holds saying."""
        with self.assertRaises(Refused) as refused:
            check(*arguments, **keywords)
        self.assertIn(saying, str(refused.exception))

    def assert_verdict(self, check, *arguments, saying, **keywords):
        """check(*arguments, **keywords) accepts where saying is None, and otherwise refuses with a
        message that holds saying: a table's good and wrong fixtures, through one call."""
        if saying is None:
            check(*arguments, **keywords)
        else:
            self.assert_refused(check, *arguments, saying=saying, **keywords)


def needs(*tools):
    """Skips the test, saying which, unless every tool is on the PATH (a build root without
    Debian's tools, say; the README's test command installs them all)."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    return unittest.skipIf(missing, f"needs {', '.join(missing)}")
