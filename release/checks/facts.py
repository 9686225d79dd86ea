"""The project's facts as the files that hold them say them, each read in one place: the version,
the README's and CONTRIBUTING's marked blocks, the README's table of downloads, the tables of
release/ (through cmake/tables.cmake, their one reader) and install-packages' lists; and the
names of a release's files, and the bill of materials' serial number and time stamp, made from
them."""

import datetime
import hashlib
import json
import re
import typing
import uuid

from checks.common import TOP, Refused, run


def version(top=TOP):
    """The version of the tree at top (this one by default), from the first line of its VERSION, the
    one place the version is written."""
    return (top / "VERSION").read_text().splitlines()[0]


def block(document, name):
    """The lines of the fenced block that follows the line "<!-- NAME -->" in the Markdown file
    document, or an empty list where there is none."""
    lines = iter(document.read_text().splitlines())
    for line in lines:
        if line == f"<!-- {name} -->":
            break
    else:
        return []
    for line in lines:
        if line.startswith("```"):
            break
    else:
        return []
    found = []
    for line in lines:
        if line.startswith("```"):
            return found
        found.append(line)
    return found


def section(document, heading):
    """The lines of the Markdown section "## HEADING" of document, up to the next such heading."""
    lines = document.read_text().splitlines()
    try:
        start = lines.index(f"## {heading}") + 1
    except ValueError:
        raise Refused(f"{document.name} has no section \"{heading}\"") from None
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def downloads(readme, version_text):
    """The file names in the first column of the README's table of downloads, with <v> the
    version, in the table's order."""
    names = []
    for line in section(readme, "Downloads"):
        match = re.match(r"\| `([^`]*)`", line)
        if match:
            names.append(match.group(1).replace("<v>", version_text))
    return names


def table(name, columns):
    """The columns of every row of release/NAME, one dict a row, as cmake/tables.cmake reads them
    (a list, such as ships' deb,rpm, as its text)."""
    text = run(["cmake", f"-DTABLE={name}", f"-DCOLUMNS={' '.join(columns)}",
                "-P", str(TOP / "cmake" / "tables.cmake")], f"reading release/{name}")
    rows = []
    for line in text.splitlines():
        fields = line.split(" ")
        rows.append(dict(zip(columns, fields)))
    return rows


def debian_releases():
    """The codenames of the Debian releases that the project supports, oldest first, as
    release/debian-releases names them: the last is the newest, whose root makes the downloads."""
    return [row["codename"] for row in table("debian-releases", ["codename"])]


def oldest_glibc():
    """The oldest glibc that the packages' programs are promised to run on."""
    return table("oldest-glibc", ["version"])[0]["version"]


def packages(purpose):
    """The Debian packages that install-packages lists for purpose."""
    return run(["bash", str(TOP / "install-packages"), "--list", purpose],
               f"listing the packages for {purpose}").split()


def bill_of_materials(version_text):
    """The file name of the release's bill of materials."""
    return f"people-menu-{version_text}.cdx.json"


TARGET_COLUMNS = ["name", "debian", "rpm", "ships"]
"""The columns of release/targets that say which files a release holds for each row."""

RECORDS = ("buildinfo", "bill", "sums")
"""The kinds of file of a release that say what its downloads are and are none of them: the
buildinfo, the bill of materials and SHA256SUMS."""


class ReleaseFile(typing.NamedTuple):
    """A file of a release: its name; its kind (deb, rpm, static, zip, source, or one of
    RECORDS); and the name of the row of release/targets that it is made for, or None."""
    name: str
    kind: str
    target: typing.Optional[str] = None


def release_files(version_text, targets=()):
    """Every file of a release of version_text, once, as ReleaseFile: for each row of targets
    (rows of release/targets with TARGET_COLUMNS), what its ships column says dist makes, then
    the files of every release: the Windows zip, the source, the buildinfo, the bill of materials
    and SHA256SUMS. A version of * gives the names as glob patterns of any version's."""
    files = []
    for target in targets:
        ships, name = target["ships"].split(","), target["name"]
        if "deb" in ships:
            files.append(ReleaseFile(f"people-menu_{version_text}_{target['debian']}.deb", "deb",
                                     name))
        if "rpm" in ships:
            files.append(ReleaseFile(f"people-menu-{version_text}-1.{target['rpm']}.rpm", "rpm",
                                     name))
        if "static" in ships:
            files.append(ReleaseFile(f"people-menu-{version_text}-{name}-linux.tar.gz", "static",
                                     name))
    return files + [ReleaseFile(f"people-menu-{version_text}-win64.zip", "zip"),
                    ReleaseFile(f"people-menu-{version_text}.tar.gz", "source"),
                    ReleaseFile(f"people-menu-{version_text}.buildinfo", "buildinfo"),
                    ReleaseFile(bill_of_materials(version_text), "bill"),
                    ReleaseFile("SHA256SUMS", "sums")]


def serial_number(bom):
    """The serial number of the bill of materials bom (a dict, as JSON reads it): a name-based
    UUID of the SHA-256 of the document without its serial number, so that whoever makes the same
    document makes the same number, and two different documents never share one."""
    content = {key: value for key, value in bom.items() if key != "serialNumber"}
    text = json.dumps(content, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    digest = hashlib.sha256(text.encode()).hexdigest()
    return f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'people-menu:bill:sha256:{digest}')}"


def timestamp(epoch):
    """The time stamp of the bill of materials of a release whose commit is dated epoch (seconds
    since 1970), in UTC, to the second."""
    moment = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")
