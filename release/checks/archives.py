"""The archives: the static programs' tarballs, the Windows zip and the source, what they hold,
and the notices of the parts of others linked into their programs, from the copyright files of
the packages that mirror.py fetches."""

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
