"""The archives: the static programs' tarballs, the Windows zip and the source, what they hold,
and the notices of the parts of others linked into their programs; and the client of a Debian
mirror (Mirror) that fetches the packages those notices come from, which release/verify asks
too."""

import tarfile
import zipfile

from checks.common import Refused, check_same, run


def entries(archive):
    """The names of the entries of the tar or zip archive, folders with their trailing /."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as opened:
            return opened.namelist()
    with tarfile.open(archive) as opened:
        return [member.name + ("/" if member.isdir() else "") for member in opened.getmembers()]


def check_holds(archive, folder, listed):
    """The archive holds the folder named folder alone, with the files of listed (the README's
    list for its kind), no more and no fewer."""
    names = entries(archive)
    outside = [name for name in names if name.rstrip("/") != folder
               and not name.startswith(folder + "/")]
    if outside:
        raise Refused(f"{archive.name} holds files outside {folder}/: {outside}")
    files = [name.removeprefix(folder + "/") for name in names if not name.endswith("/")]
    check_same(f"{archive.name}, against the README's list of its files", listed, files)


def notice(notices, heading):
    """The text under the line "==== HEADING" of the notices file, up to the next heading, less
    the blank line after the heading and the blank lines before the next one."""
    lines = notices.read_text().split("\n")
    try:
        start = lines.index(f"==== {heading}") + 2
    except ValueError:
        return None
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("==== ")), len(lines))
    return "\n".join(lines[start:end]).rstrip("\n") + "\n"


def check_notice(notices, what, part, copyright_text):
    """The notices file of the download what holds, under the heading of part, exactly
    copyright_text: the copyright file of the Debian package that the part was linked from."""
    if notice(notices, part) != copyright_text:
        raise Refused(f"{what} lacks the notice of {part} that the copyright file of its Debian "
                      "package gives, at the buildinfo's version")


class Mirror:
    """The suite of a Debian mirror, read by apt with its lists and cache in the folder scratch,
    leaving the system's own untouched, for this machine's architecture, or for architectures
    where given."""

    def __init__(self, mirror, suite, scratch, architectures=()):
        self.where = f"the suite {suite} of {mirror}"
        self.scratch = scratch
        for folder in ("lists/partial", "cache/archives/partial", "packages"):
            (scratch / folder).mkdir(parents=True, exist_ok=True)
        (scratch / "sources.list").write_text(f"deb {mirror} {suite} main\n")
        self.options = [
            "-o", f"Dir::Etc::SourceList={scratch}/sources.list",
            "-o", f"Dir::Etc::SourceParts={scratch}/none",
            "-o", f"Dir::State::Lists={scratch}/lists",
            "-o", "Dir::State::status=/dev/null",
            "-o", f"Dir::Cache={scratch}/cache",
            "-o", "APT::Sandbox::User=root",
            "-q=2",
        ]
        self.options += [f"-oAPT::Architectures::={name}" for name in architectures]
        # An index that cannot be fetched is an error, not a warning.
        run(["apt-get", *self.options, "update", "--error-on=any"],
            f"apt cannot read {self.where}")

    def lacks(self, wanted):
        """Those of wanted (package: version, the package named as a buildinfo names it) that the
        suite does not serve at that version, as "package (= version)"."""
        said = run(["apt-cache", *self.options, "madison", *sorted(wanted)],
                   f"apt cannot list the versions of {self.where}")
        served = set()
        for line in said.splitlines():
            fields = [field.strip() for field in line.split("|")]
            if len(fields) == 3:
                served.add((fields[0], fields[1]))
        return [f"{name} (= {version})" for name, version in sorted(wanted.items())
                if (name, version) not in served]

    def fetch(self, package, version):
        """The .deb of package at version, fetched from the suite into the scratch folder."""
        folder = self.scratch / "packages"
        run(["apt-get", *self.options, "download", f"{package}={version}"],
            f"apt cannot fetch {package} {version} from {self.where}", cwd=folder)
        # apt names the file with the whole version, the colon of an epoch as %3a.
        found = sorted(folder.glob(f"{package}_{version.replace(':', '%3a')}_*.deb"))
        if not found:
            raise Refused(f"apt fetched no .deb of {package} {version} from {self.where}")
        return found[0]


def copyright_of(deb, package):
    """The copyright file that deb (a debs.Deb), of package, holds, as text."""
    data = deb.read(f"/usr/share/doc/{package}/copyright")
    if data is None:
        raise Refused(f"{deb.name} has no copyright file")
    return data.decode()


def check_source(archive, epoch):
    """The source archive's folder named like it has CMakeLists.txt at its top and the commit's
    time stamp, epoch (seconds, as git gives it), filled into cmake/source-date."""
    top = archive.name.removesuffix(".tar.gz")
    with tarfile.open(archive) as opened:
        names = opened.getnames()
        if f"{top}/CMakeLists.txt" not in names:
            raise Refused(f"{archive.name} has no CMakeLists.txt at its top")
        try:
            date = opened.extractfile(f"{top}/cmake/source-date").read().decode().strip()
        except KeyError:
            raise Refused(f"{archive.name} has no cmake/source-date") from None
    if not date.isdigit():
        raise Refused(f"{archive.name}: its cmake/source-date holds no time stamp: {date!r}")
    if date != epoch:
        raise Refused(f"{archive.name}: its cmake/source-date holds {date}, not the commit's time "
                      f"stamp, {epoch}")


def unpack(archive, into):
    """Unpacks the tar or zip archive into the folder into, with the modes it gives."""
    if archive.suffix == ".zip":
        run(["unzip", "-q", str(archive), "-d", str(into)], f"unzipping {archive.name}")
    else:
        run(["tar", "-xzf", str(archive), "-C", str(into)], f"unpacking {archive.name}")
