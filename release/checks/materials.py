"""The bill of materials (release/bill-of-materials), read as JSON and held against the buildinfo
and SHA256SUMS: the downloads it describes and their checksums; the Debian release of the root that
made them; each Debian package of which a program took in parts, once, at the version that the
buildinfo's root had, under a package URL that names that release, with its hashes, licences and
copyright; and the graph that ties the release to its downloads, the downloads to those packages and
the packages to the Debian release."""

import json
import re
import urllib.parse

from checks import buildinfo, facts, listing
from checks.common import Refused, digest

PURL = re.compile(r"pkg:deb/debian/(?P<name>[^@?]+)@(?P<version>[^?]+)\?arch=(?P<arch>[a-z0-9]+)"
                  r"&distro=debian-(?P<release>[0-9.]+)(&upstream=(?P<source>[^&]+))?")
SHA256 = re.compile(r"[0-9a-f]{64}")
TOOL = "release/bill-of-materials"


def read(path):
    """The bill of materials at path, as JSON reads it."""
    try:
        return json.loads(path.read_text())
    except ValueError as error:
        raise Refused(f"{path.name} is not JSON: {error}") from error


def check_document(path, bom, version, epoch):
    """The document is CycloneDX 1.6 of people-menu at version, made by this project's generator
    at that version; its time stamp is that of the commit's time stamp epoch, and its serial
    number is the one its content gives."""
    metadata = bom.get("metadata", {})
    tools = metadata.get("tools", {}).get("components", [])
    given = {"format": bom.get("bomFormat"), "CycloneDX version": bom.get("specVersion"),
             "serial number": bom.get("serialNumber"), "time stamp": metadata.get("timestamp"),
             "name": metadata.get("component", {}).get("name"),
             "version": metadata.get("component", {}).get("version"),
             "maker": [(tool.get("name"), tool.get("version")) for tool in tools]}
    wanted = {"format": "CycloneDX", "CycloneDX version": "1.6",
              "serial number": facts.serial_number(bom), "time stamp": facts.timestamp(epoch),
              "name": "people-menu", "version": version, "maker": [(TOOL, version)]}
    for what, want in wanted.items():
        if given[what] != want:
            raise Refused(f"{path.name}: its {what} is {given[what]!r}, not {want!r}")


def of_type(bom, kind):
    """The document's top-level components of the CycloneDX type kind."""
    return [entry for entry in bom.get("components", []) if entry.get("type") == kind]


def hashes(entry):
    """The hashes of the bill's entry, by algorithm."""
    return {digest.get("alg"): digest.get("content") for digest in entry.get("hashes", [])}


def check_files(path, bom, dist, record, sums):
    """The bill's files are exactly the downloads that the buildinfo lists, each once, in name
    order, with the SHA-256 that SHA256SUMS gives it (sums, by name) and the SHA-512 that it has
    in dist."""
    names = [entry.get("name") for entry in of_type(bom, "file")]
    listed = [name for name, _, _ in buildinfo.checksums(record)]
    if names != listed:
        raise Refused(f"{path.name} describes {names}, where the buildinfo lists {listed}")
    for entry in of_type(bom, "file"):
        name = entry["name"]
        given = hashes(entry)
        if given.get("SHA-256") != sums.get(name):
            raise Refused(f"{path.name} gives {name} a SHA-256 that is not SHA256SUMS'")
        if given.get("SHA-512") != digest(dist / name, "sha512"):
            raise Refused(f"{path.name} gives {name} a SHA-512 that is not its own")


def check_system(path, bom, record):
    """The bill names one operating system: the Debian release of the buildinfo's root. Returns
    its component."""
    systems = of_type(bom, "operating-system")
    named = [(entry.get("name"), entry.get("version")) for entry in systems]
    wanted = [("debian", buildinfo.build_root(record).release)]
    if named != wanted:
        raise Refused(f"{path.name} names the operating systems {named}, where the buildinfo's "
                      f"root was {wanted}")
    return systems[0]


def package_of(part, root_architecture, release):
    """The Debian package of the bill's part, as the buildinfo names it (qualified with its
    architecture where that is neither the root's nor all), and its version, from its package
    URL, which must name the Debian release and agree with the part's version and its source
    package as trivy's property gives it."""
    match = PURL.fullmatch(part.get("purl", ""))
    if not match:
        raise Refused(f"the part {part.get('name')!r} has no Debian package URL with its "
                      f"architecture and release: {part.get('purl')!r}")
    name, version = (urllib.parse.unquote(match[key]) for key in ("name", "version"))
    if match["release"] != release:
        raise Refused(f"the part {name} names the release debian-{match['release']}, where the "
                      f"root was debian-{release}")
    if part.get("version") != version:
        raise Refused(f"the part {name} is of version {part.get('version')!r}, its package URL "
                      f"of {version!r}")
    source = urllib.parse.unquote(match["source"] or match["name"])
    said = {entry.get("name"): entry.get("value") for entry in part.get("properties", [])}
    if said.get("aquasecurity:trivy:SrcName") != source:
        raise Refused(f"the part {name} is of the source {source} in its package URL, of "
                      f"{said.get('aquasecurity:trivy:SrcName')!r} in its properties")
    if match["arch"] not in (root_architecture, "all"):
        name = f"{name}:{match['arch']}"
    return name, version


def check_described(name, part):
    """The part of the Debian package name has the SHA-256 of its archive and of each file that a
    link read from it, a licence and copyright statements."""
    if not SHA256.fullmatch(hashes(part).get("SHA-256") or ""):
        raise Refused(f"the part {name} has no SHA-256 of its archive")
    files = part.get("components", [])
    if not files or not all(SHA256.fullmatch(hashes(file).get("SHA-256") or "")
                            for file in files):
        raise Refused(f"the part {name} has a file that a link read with no SHA-256, or none")
    if not part.get("licenses"):
        raise Refused(f"the part {name} has no licence")
    if not part.get("copyright", "").strip():
        raise Refused(f"the part {name} has no copyright statement")


def check_parts(path, bom, record):
    """Each part of others is of a package that the buildinfo names, at the version that it
    names, in the root's Debian release, under a package URL of its own, described (as
    check_described has it). Returns each part's package as the buildinfo names it, by its
    bom-ref."""
    installed = buildinfo.installed(record)
    root_architecture = buildinfo.field(record, "Build-Architecture")
    release = buildinfo.build_root(record).release
    packages = {}
    for part in of_type(bom, "library"):
        name, version = package_of(part, root_architecture, release)
        if installed.get(name) != version:
            raise Refused(f"{path.name} has {name} at {version}, where the buildinfo has it at "
                          f"{installed.get(name)}")
        check_described(name, part)
        if part["purl"] in packages or part.get("bom-ref") != part["purl"]:
            raise Refused(f"{path.name} has {name} twice, or under a reference that is not its "
                          f"package URL: {part.get('bom-ref')}")
        packages[part["purl"]] = name
    return packages


def graph(path, bom):
    """What each entry of the document depends on, by reference; refused where an entry is given
    twice or a reference names no entry of the document."""
    known = {entry.get("bom-ref") for entry in bom.get("components", [])}
    known.add(bom.get("metadata", {}).get("component", {}).get("bom-ref"))
    edges = {}
    for entry in bom.get("dependencies", []):
        ref, needs = entry.get("ref"), entry.get("dependsOn", [])
        if ref in edges or not {ref, *needs} <= known:
            raise Refused(f"{path.name}: the dependencies of {ref} are given twice, or name what "
                          "the document does not hold")
        edges[ref] = needs
    return edges


def check_graph(path, bom, packages, c_libraries):
    """The release depends on every download; each download on the packages of the parts that it
    holds, each package held by one at least, and each download of c_libraries (a download, and
    the package that holds its program's C library, as the buildinfo names it) on that one; the
    Debian release provides every package."""
    edges = graph(path, bom)
    root = bom["metadata"]["component"]["bom-ref"]
    downloads = [entry["bom-ref"] for entry in of_type(bom, "file")]
    if edges.get(root) != downloads:
        raise Refused(f"{path.name}: {root} depends on {edges.get(root)}, not on every download")
    held = set()
    for download in downloads:
        needs = edges.get(download, [])
        if not set(needs) <= set(packages):
            raise Refused(f"{path.name}: {download} depends on what is no package: {needs}")
        held.update(needs)
        wanted = c_libraries.get(download)
        if wanted is not None and wanted not in {packages[need] for need in needs}:
            raise Refused(f"{path.name}: {download} has no part of {wanted}, which holds its C "
                          f"library, among {sorted(packages[need] for need in needs)}")
    if held != set(packages):
        raise Refused(f"{path.name}: no download holds {sorted(set(packages) - held)}")
    system = of_type(bom, "operating-system")[0]["bom-ref"]
    if sorted(edges.get(system, [])) != sorted(packages):
        raise Refused(f"{path.name}: the Debian release does not provide every package, and "
                      f"only those: {edges.get(system)}")


def check(path, bom, dist, record, c_libraries):
    """The bill at path, read as bom, holds against the release in dist and its buildinfo record:
    its files, its Debian release, its parts and its graph; refused at the first that does not."""
    check_files(path, bom, dist, record, dict(listing.sums(dist / "SHA256SUMS")))
    check_system(path, bom, record)
    packages = check_parts(path, bom, record)
    check_graph(path, bom, packages, c_libraries)
