"""What a release folder holds, and its SHA256SUMS."""

import re

from checks.common import Refused, check_same, run

SUM_LINE = re.compile(r"(?P<digest>[0-9a-f]{64}) [ *](?P<name>.+)")
"""A line as sha256sum writes it: the digest, a blank, then a blank (text mode) or * (binary
mode) before the file's name."""


def names(folder):
    """The names of the files in folder, sorted."""
    return sorted(path.name for path in folder.iterdir())


def check_listed(dist, listed):
    """dist holds the files named in listed (the README's table of downloads), no more, no
    fewer."""
    check_same(f"the downloads in {dist}, against the README's table", listed, names(dist))


def sums(path):
    """What the SHA256SUMS at path gives, line by line: each file's name and its SHA-256.
    Refused at a line of neither form that sha256sum writes, though sha256sum -c would take it
    (one blank alone, a tab, upper-case digits, a blank line), and at a name that sha256sum
    escapes, with a backslash before the line, which no download has."""
    given = []
    for number, line in enumerate(path.read_text().splitlines(), start=1):
        match = SUM_LINE.fullmatch(line)
        if not match:
            raise Refused(f"{path.name}: line {number} is no line of sha256sum's: {line!r}")
        given.append((match["name"], match["digest"]))
    return given


def check_sums(dist, listed):
    """sha256sum -c SHA256SUMS passes in dist, and SHA256SUMS lists every download of listed but
    itself, once."""
    run(["sha256sum", "--quiet", "--strict", "-c", "SHA256SUMS"], "sha256sum -c SHA256SUMS",
        cwd=dist)
    check_same("the downloads that SHA256SUMS lists",
               [name for name in listed if name != "SHA256SUMS"],
               [name for name, _ in sums(dist / "SHA256SUMS")])
