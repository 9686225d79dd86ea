"""The project's shell scripts: short wrappers and the bootstrap, each ShellCheck-clean."""

import re

from checks.common import Refused, report, run

LONGEST = 100
"""The most lines a shell script may have; past that, it belongs in Python."""


def shell_scripts(top):
    """The files that git tracks under top that are shell scripts: named *.sh, or beginning
    with a #! line that runs sh or bash."""
    found = []
    for name in run(["git", "-C", str(top), "ls-files"], "listing the tracked files").split("\n"):
        path = top / name
        if not name or not path.is_file():
            continue
        with path.open("rb") as file:
            first = file.readline().decode(errors="replace")
        if name.endswith(".sh") or re.match(r"#!.*[/ ](ba)?sh( |$)", first):
            found.append(path)
    return found


def check_shell_scripts(paths):
    """Every script of paths has at most LONGEST lines and ShellCheck, at warning level, finds
    nothing in it."""
    for path in paths:
        lines = len(path.read_text().splitlines())
        if lines > LONGEST:
            raise Refused(f"{path.name} is a shell script of {lines} lines, over {LONGEST}")
    status, said = report(["shellcheck", "-S", "warning", *map(str, paths)], "shellcheck")
    if status != 0:
        raise Refused(f"ShellCheck: {said}")
    return f"ShellCheck finds nothing in the {len(paths)} shell scripts, none over {LONGEST} lines"
