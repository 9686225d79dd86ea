"""What every check stands on: the refusal that a check raises, how it runs a tool, where the
tools it runs keep their files, the one hash of a file and the one comparison of two lists."""

import collections
import contextlib
import hashlib
import os
import pathlib
import subprocess

TOP = pathlib.Path(__file__).resolve().parents[2]
"""The top of the source tree."""

TOOL_SECONDS = 600
"""The longest any tool that a check runs may take: a tool that hangs fails the check."""


class Refused(Exception):
    """A promise not kept: the message names the download (or the file) and the fault."""


def run(command, what, *, stdin=None, cwd=None, env=None, binary=False):
    """Runs command (a list), with stdin as its input (bytes), and returns what it wrote to
    standard output, as text unless binary. Raises Refused, naming what was being done and quoting
    the tool's standard error, when it fails, cannot be started or outlasts TOOL_SECONDS."""
    try:
        done = subprocess.run(command, input=b"" if stdin is None else stdin, cwd=cwd, env=env,
                              capture_output=True, timeout=TOOL_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Refused(f"{what}: {error}") from error
    if done.returncode != 0:
        said = (done.stderr or done.stdout).decode(errors="replace").strip()
        raise Refused(f"{what}: {command[0]} ended with status {done.returncode}: {said}")
    return done.stdout if binary else done.stdout.decode()


def report(command, what, *, cwd=None):
    """Runs command (a list) with no input and returns its status and all it wrote, standard
    output and error together, as text: for a tool whose verdict is in its words. Raises Refused,
    naming what was being done, when it cannot be started or outlasts TOOL_SECONDS."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, cwd=cwd, timeout=TOOL_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Refused(f"{what}: {error}") from error
    return done.returncode, done.stdout.decode(errors="replace")


def refuse_unless(condition, message):
    """A check's refusal, with message, where condition does not hold: the one way a check says
    no, which release/check and CI report as its words."""
    if not condition:
        raise Refused(message)


def digest(path, algorithm="sha256"):
    """The digest of the file at path by hashlib's algorithm, in hexadecimal, read a piece at a
    time rather than whole."""
    with path.open("rb") as file:
        return hashlib.file_digest(file, algorithm).hexdigest()


INDEXES = {}
"""Every index that index_once has made this run, by the file it was made of and its state."""


def index_once(path, make):
    """make(path), the index of the file at path that a reader makes, made the first time that a
    check asks for it and the same object for every later check while the file stays as it was
    (its device, inode, size and time of change): each program is parsed once a run, however
    many checks ask about it, as lintian keeps one index of each ELF file for all its checks.
    OSError where the file cannot be looked at."""
    status = pathlib.Path(path).stat()
    key = (make, status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns,
           status.st_ctime_ns)
    if key not in INDEXES:
        INDEXES[key] = make(path)
    return INDEXES[key]


def check_same(what, wanted, found):
    """found holds each item of wanted as many times as wanted does, and nothing else, in any
    order; refused, naming what (the found list) and then what it lacks and what it holds beyond
    wanted, each sorted, otherwise."""
    missing = sorted((collections.Counter(wanted) - collections.Counter(found)).elements())
    extra = sorted((collections.Counter(found) - collections.Counter(wanted)).elements())
    if missing or extra:
        raise Refused(f"{what}: missing {missing}, extra {extra}")


TOOL_FOLDERS = {"TMPDIR": "tmp", "HOME": "home", "XDG_CONFIG_HOME": "home/.config",
                "XDG_CACHE_HOME": "home/.cache", "XDG_DATA_HOME": "home/.local/share",
                "XDG_STATE_HOME": "home/.local/state"}
"""The variables that name where a tool may keep its files, and the folder of each in the scratch
folder that tools_kept_in gives them."""


@contextlib.contextmanager
def tools_kept_in(scratch):
    """Runs the block with every tool it starts keeping its files in new folders of scratch
    (lintian its index of ELF files in TMPDIR, Wine its server's socket there, rpmlint's speller
    its word lists in HOME), so that they go when scratch goes and the caller's TMPDIR and HOME get
    nothing. The caller's environment is as it was after, whatever happens."""
    saved = {name: os.environ.get(name) for name in TOOL_FOLDERS}
    try:
        for name, folder in TOOL_FOLDERS.items():
            (scratch / folder).mkdir(parents=True, exist_ok=True)
            os.environ[name] = str(scratch / folder)
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
