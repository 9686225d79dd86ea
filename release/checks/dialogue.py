"""The sample dialogue that every program must answer, as the README shows it: its answers (an
invalid 9, then 6) and the bytes that a program must write back, made from the tests' one copy of
the dialogue's texts (tests/texts/); and the check of what a program, or a command, answered."""

import subprocess

from checks.common import TOP, TOOL_SECONDS, Refused

ANSWERS = b"9\n6\n"

TEXTS = TOP / "tests" / "texts"
"""The tests' one copy of the dialogue's texts, one file a text."""


def expected(crlf=False):
    """The bytes that the dialogue writes, from the tests' one copy of its texts, with Windows
    line ends where crlf says so."""
    menu = (TEXTS / "menu").read_bytes()
    text = menu + (TEXTS / "invalid-choice").read_bytes() + menu
    return text.replace(b"\n", b"\r\n") if crlf else text


def check_output(name, output, status, crlf=False, after_build=False):
    """The program called name ended with status 0 and wrote exactly the dialogue's bytes; with
    after_build, anything else (a build's messages) may come before them."""
    if status != 0:
        raise Refused(f"{name}: ended with status {status}")
    want = expected(crlf)
    if after_build:
        output = output[-len(want):]
    if output != want:
        raise Refused(f"{name}: wrong dialogue")


def check_command(name, command, crlf=False, after_build=False, cwd=None):
    """The command (a list), given the dialogue's answers on standard input, writes exactly the
    dialogue's bytes and ends with status 0, as check_output says; it runs in the folder cwd."""
    try:
        done = subprocess.run(command, input=ANSWERS, stdout=subprocess.PIPE, cwd=cwd,
                              timeout=TOOL_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Refused(f"{name}: {error}") from error
    check_output(name, done.stdout, done.returncode, crlf, after_build)
    return f"{name}: answers the sample dialogue"
