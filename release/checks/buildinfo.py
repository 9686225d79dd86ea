"""The buildinfo: the Debian build record of a release's downloads (deb-buildinfo(5)), read with
Debian's own parser."""

import collections
import re

import debian.deb822

from checks.common import Refused, check_same, digest
from checks.debs import relations


def read(path):
    """The buildinfo at path as Debian's parser reads it; refused unless the parser takes every
    line of it, each checksum with its three words (it drops a line that is no field without a
    word; a checksum short of a word leaves Debian 12's parser unable to write the field again,
    and Debian 13's with an entry that lacks its name)."""
    text = path.read_text()
    record = debian.deb822.BuildInfo(text)
    try:
        whole = record.dump() == text and all(
            entry.get(word) for entry in record.get("Checksums-Sha256", [])
            for word in ("sha256", "size", "name"))
    except KeyError:
        whole = False
    if not whole:
        raise Refused(f"{path.name}: Debian's parser does not read every line of it as a field")
    return record


def field(record, name):
    """The value of the field name of record, one of its fields of a single value (not its
    checksums), or "" where it has none."""
    return record.get(name, "")


def checksums(record):
    """The files that the buildinfo's Checksums-Sha256 give, in its order, as deb822 parses the
    field: for each, its name, its SHA-256 and its size."""
    files = []
    for entry in record.get("Checksums-Sha256", []):
        if not entry["size"].isdigit():
            raise Refused(f"the buildinfo's Checksums-Sha256 give {entry['name']} the size "
                          f"{entry['size']!r}")
        files.append((entry["name"], entry["sha256"], int(entry["size"])))
    return files


def installed(record):
    """The packages that the buildinfo's Installed-Build-Depends names: for each, as dpkg named it
    in the root (qualified with its architecture where that is not the root's), its version,
    from the relations that deb822 parses of the field."""
    versions = {}
    for name, version in relations(record.relations["installed-build-depends"]):
        if not version or version[0] != "=":
            raise Refused(f"the buildinfo's Installed-Build-Depends names {name} at no exact "
                          f"version: {version}")
        versions[name] = version[1]
    return versions


BuildRoot = collections.namedtuple("BuildRoot", ["release", "suite"])
"""The Debian release of a buildinfo's root (13.3, say) and the suite it was made from (trixie)."""


def build_root(record):
    """The Debian release and the suite of the buildinfo's root, as its X-Build-Root names them
    ("Debian 13.3 (trixie), the suite trixie alone, …"); refused where it names none."""
    match = re.match(r"Debian ([0-9][0-9.]*) \(([a-z]+)\),", field(record, "X-Build-Root"))
    if not match:
        raise Refused("the buildinfo's X-Build-Root names no Debian release")
    return BuildRoot(*match.groups())


def architectures(record):
    """The architectures of the buildinfo's root: its own, then the foreign ones."""
    return [field(record, "Build-Architecture"), *field(record, "X-Foreign-Architectures").split()]


def check_fields(path, record, version, commit):
    """The buildinfo is of Format 1.0 and this version, names the commit checked out, and dates
    the state of the mirror that its root came from."""
    for name, want in (("Format", "1.0"), ("Version", version), ("X-Commit", commit)):
        if field(record, name) != want:
            raise Refused(f"{path.name}: its {name} is {field(record, name)!r}, not {want!r}")
    if not re.match(r"[A-Z][a-z][a-z], [0-9]", field(record, "X-Build-Root-Mirror-Date")):
        raise Refused(f"{path.name} gives no date of the mirror's state "
                      "(X-Build-Root-Mirror-Date)")


def check_checksums(path, record, dist, described):
    """The buildinfo's Checksums-Sha256 give each file of described, in dist, with the SHA-256
    and the size that it has, in name order, and nothing else."""
    given = checksums(record)
    check_same(f"{path.name}: its Checksums-Sha256, against the downloads",
               [(name, digest(dist / name), (dist / name).stat().st_size) for name in described],
               given)
    names = [name for name, _, _ in given]
    if names != sorted(names):
        raise Refused(f"{path.name}: its Checksums-Sha256 are not in name order: {names}")


def check_packages(path, record, packages):
    """The buildinfo's Installed-Build-Depends name every package of packages (those that the
    root was made with, as install-packages lists them), a package of the root's own
    architecture without it."""
    root_architecture = field(record, "Build-Architecture")
    versions = installed(record)
    for package in packages:
        name = package.removesuffix(":" + root_architecture)
        if name not in versions:
            raise Refused(f"{path.name} lacks {package} in its Installed-Build-Depends")
