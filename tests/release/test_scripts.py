"""The shell scripts' own check: short, and ShellCheck-clean."""

import subprocess
import unittest

from support import TOP, FixtureTest, needs

from checks import scripts


def is_git_top(folder):
    """Whether folder is the top of a git work tree: its own repository, not one that merely holds
    it (a packager's repository with the source download unpacked in it, whose git tracks none of
    its files), as cmake/source_date.cmake tells it."""
    done = subprocess.run(["git", "rev-parse", "--show-prefix"], cwd=folder, capture_output=True,
                          text=True, timeout=60, check=False)
    return done.returncode == 0 and done.stdout == "\n"


class ShellScripts(FixtureTest):
    """Which files are shell scripts, and what is refused of one."""

    def test_what_counts_as_a_script(self):
        subprocess.run(["git", "init", "-q", str(self.scratch)], check=True, timeout=60)
        files = {"a.sh": "echo\n", "b": "#!/bin/sh\necho\n", "c": "#!/usr/bin/env bash\n",
                 "d": "#!/usr/bin/python3\n", "e.txt": "sh\n", "untracked.sh": ""}
        for name, text in files.items():
            (self.scratch / name).write_text(text)
        subprocess.run(["git", "-C", str(self.scratch), "add", "a.sh", "b", "c", "d", "e.txt"],
                       check=True, timeout=60)
        found = [path.name for path in scripts.shell_scripts(self.scratch)]
        self.assertEqual(["a.sh", "b", "c"], found)

    @unittest.skipUnless(is_git_top(TOP), "needs the project's own git work tree, readable by "
                         "this user (a source download has none)")
    def test_the_project_has_its_wrappers_among_them(self):
        found = {str(path.relative_to(TOP)) for path in scripts.shell_scripts(TOP)}
        self.assertTrue({".ci/run", "install-packages", "release/debian-root"} <= found)

    @needs("shellcheck")
    def test_refused(self):
        script = self.scratch / "script"
        cases = [
            ("clean", "#!/bin/sh\necho \"$1\"\n", None),
            ("a word split", "#!/bin/sh\nfor f in $(ls); do echo \"$f\"; done\n", "SC2045"),
            ("an unquoted substitution", "#!/bin/bash\nrm $(cat list)\n", "SC2046"),
            ("101 lines", "#!/bin/sh\n" + ":\n" * 100, "script of 101 lines, over 100"),
            ("100 lines", "#!/bin/sh\n" + ":\n" * 99, None),
        ]
        for case, text, saying in cases:
            with self.subTest(case):
                script.write_text(text)
                self.assert_verdict(scripts.check_shell_scripts, [script], saying=saying)


if __name__ == "__main__":
    unittest.main()
