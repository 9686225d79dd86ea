"""The shell scripts' own check: short, and ShellCheck-clean."""

import subprocess
import unittest

from support import TOP, FixtureTest, needs

from checks import scripts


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

    @unittest.skipUnless(subprocess.run(["git", "-C", str(TOP), "rev-parse"], capture_output=True,
                                        timeout=60, check=False).returncode == 0,
                         "needs the project's git work tree, readable by this user")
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
