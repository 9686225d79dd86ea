"""What a release folder holds, and its SHA256SUMS."""

import hashlib

from checks.common import Refused, run


def names(folder):
    """The names of the files in folder, sorted."""
    return sorted(path.name for path in folder.iterdir())


def check_listed(dist, listed):
    """dist holds the files named in listed (the README's table of downloads), no more, no
    fewer."""
    present = names(dist)
    missing = sorted(set(listed) - set(present))
    stray = sorted(set(present) - set(listed))
    if missing or stray:
        raise Refused(f"the downloads are not what the README lists: {dist} lacks {missing}, and "
                      f"holds {stray} that the README does not list")


def check_files(found, listed, saying):
    """The file names found are those of listed (the README's list), no more and no fewer;
    refused with saying, then the names that the list lacks and those that it has in vain."""
    if sorted(found) != sorted(listed):
        raise Refused(f"{saying}: {sorted(set(found) - set(listed))} not listed, "
                      f"{sorted(set(listed) - set(found))} missing")


def sha256(path):
    """The SHA-256 of the file at path, in hexadecimal."""
    digest = hashlib.sha256()
    with path.open("rb") as file:
        for chunk in iter(lambda: file.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def check_sums(dist, listed):
    """sha256sum -c SHA256SUMS passes in dist, and SHA256SUMS lists every download of listed but
    itself, once."""
    run(["sha256sum", "--quiet", "--strict", "-c", "SHA256SUMS"], "sha256sum -c SHA256SUMS",
        cwd=dist)
    summed = sorted(line.split(maxsplit=1)[-1].lstrip("*")
                    for line in (dist / "SHA256SUMS").read_text().splitlines() if line.strip())
    wanted = sorted(name for name in listed if name != "SHA256SUMS")
    if summed != wanted:
        raise Refused(f"SHA256SUMS does not list every download once: it lists {summed}")
