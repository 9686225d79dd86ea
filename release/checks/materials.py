"""The bill of materials (release/bill-of-materials), held against the buildinfo and SHA256SUMS:
the downloads it describes, their checksums, and the parts of others in each program, at the
versions that the buildinfo's root had."""

import hashlib
import json
import re
import urllib.parse

from checks import buildinfo, facts
from checks.common import Refused

PURL = re.compile(r"pkg:deb/debian/(?P<name>[^@?]+)@(?P<version>[^?]+)\?arch=(?P<arch>[a-z0-9]+)")


def read(path):
    """The bill of materials at path, as JSON reads it."""
    try:
        return json.loads(path.read_text())
    except ValueError as error:
        raise Refused(f"{path.name} is not JSON: {error}") from error


def check_document(path, bom, version, commit, epoch):
    """The document is CycloneDX 1.6 of people-menu at version, and its serial number and time
    stamp are those of the commit and its time stamp epoch, as whoever makes it makes them."""
    metadata = bom.get("metadata", {})
    given = {"format": bom.get("bomFormat"), "CycloneDX version": bom.get("specVersion"),
             "serial number": bom.get("serialNumber"), "time stamp": metadata.get("timestamp"),
             "name": metadata.get("component", {}).get("name"),
             "version": metadata.get("component", {}).get("version")}
    wanted = {"format": "CycloneDX", "CycloneDX version": "1.6",
              "serial number": facts.serial_number(commit), "time stamp": facts.timestamp(epoch),
              "name": "people-menu", "version": version}
    for what, want in wanted.items():
        if given[what] != want:
            raise Refused(f"{path.name}: its {what} is {given[what]!r}, not {want!r}")


def sums_of(path):
    """What the SHA256SUMS at path gives each file it names: its SHA-256."""
    sums = {}
    for line in path.read_text().splitlines():
        digest, _, name = line.partition("  ")
        sums[name] = digest
    return sums


def hashes(entry):
    """The hashes of the bill's entry, by algorithm."""
    return {digest.get("alg"): digest.get("content") for digest in entry.get("hashes", [])}


def check_files(path, bom, dist, record, sums):
    """The bill describes exactly the downloads that the buildinfo lists, each once, in name
    order, with the SHA-256 that SHA256SUMS gives it and the SHA-512 that it has in dist."""
    names = [entry.get("name") for entry in bom.get("components", [])]
    listed = [line.split()[-1] for line in
              buildinfo.field(record, "Checksums-Sha256").strip().splitlines()]
    if names != listed:
        raise Refused(f"{path.name} describes {names}, where the buildinfo lists {listed}")
    for entry in bom["components"]:
        name = entry["name"]
        data = (dist / name).read_bytes()
        given = hashes(entry)
        if given.get("SHA-256") != sums.get(name):
            raise Refused(f"{path.name} gives {name} a SHA-256 that is not SHA256SUMS'")
        if given.get("SHA-512") != hashlib.sha512(data).hexdigest():
            raise Refused(f"{path.name} gives {name} a SHA-512 that is not its own")


def part_package(part, root_architecture):
    """The Debian package of the bill's part, as the buildinfo names it (qualified with its
    architecture where that is neither the root's nor all), and its version, from its package
    URL, which must agree with the part's version."""
    match = PURL.fullmatch(part.get("purl", ""))
    if not match:
        raise Refused(f"the part {part.get('name')!r} has no Debian package URL: "
                      f"{part.get('purl')!r}")
    name, version = (urllib.parse.unquote(match[key]) for key in ("name", "version"))
    if part.get("version") != version:
        raise Refused(f"the part {part.get('name')!r} is of version {part.get('version')!r}, "
                      f"its package URL of {version!r}")
    if match["arch"] not in (root_architecture, "all"):
        name = f"{name}:{match['arch']}"
    return name, version


def check_parts(path, bom, record, c_libraries):
    """Each part of others in a program is of a package that the buildinfo names, at the version
    that it names, with a licence; and each download of c_libraries (a download's name, and the
    package that holds its program's C library, as the buildinfo names it) has that part."""
    installed = buildinfo.installed(record)
    root_architecture = buildinfo.field(record, "Build-Architecture")
    for entry in bom.get("components", []):
        packages = set()
        for part in entry.get("components", []):
            name, version = part_package(part, root_architecture)
            if installed.get(name) != version:
                raise Refused(f"{path.name}: {entry['name']} has {name} at {version}, where the "
                              f"buildinfo has it at {installed.get(name)}")
            if not part.get("licenses"):
                raise Refused(f"{path.name}: {entry['name']}'s {part.get('name')} has no licence")
            packages.add(name)
        wanted = c_libraries.get(entry["name"])
        if wanted is not None and wanted not in packages:
            raise Refused(f"{path.name}: {entry['name']} has no part of {wanted}, which holds its "
                          f"C library, among {sorted(packages)}")
