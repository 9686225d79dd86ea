"""The Debian and RPM packages, judged by the distributions' own tools: dpkg-deb, lintian and
dpkg-shlibdeps; rpm and rpmlint. What a .deb holds is read by python-debian, through the one
reader of debs.py; what an RPM's header says, by rpm's own Python module, through rpms.py."""

import debian.copyright
import debian.deb822
import debian.substvars
from debian.debian_support import Version

from checks import debs
from checks.common import Refused, check_same, report, run

RPM_LICENCE = "/usr/share/licenses/people-menu/LICENSE"


def licence_text(licence_file):
    """The text of the licence in licence_file (LICENSE) from its permission on."""
    text = licence_file.read_text()
    return text[text.index("Permission "):].rstrip("\n")


def check_deb_readable(deb):
    """This machine's dpkg-deb reads the package deb: its control part and its files."""
    for part in ("--info", "--contents"):
        run(["dpkg-deb", part, str(deb)], f"this machine's dpkg-deb cannot read {deb.name}")


def check_deb_licence(deb, licence):
    """The copyright file of deb (a debs.Deb) is a machine-readable one whose stand-alone licence
    paragraph holds the text licence and nothing else."""
    data = deb.read("/usr/share/doc/people-menu/copyright")
    if data is None:
        raise Refused(f"the copyright file of {deb.name} cannot be read: it installs none")
    try:
        parsed = debian.copyright.Copyright(data.decode().splitlines(keepends=True))
    except (ValueError, debian.copyright.Error) as error:
        raise Refused(f"the copyright file of {deb.name} cannot be read: {error}") from error
    texts = [paragraph.license.text for paragraph in parsed.all_license_paragraphs()]
    if texts != [licence]:
        raise Refused(f"the copyright file of {deb.name} holds more or less than the licence: "
                      f"{texts}")


def check_lintian(deb):
    """lintian, pedantic, with its informational and experimental tags, has nothing to say of
    deb (its own remark on running as root is no remark on the package)."""
    _, said = report(["lintian", "--pedantic", "--display-info", "--display-experimental",
                      str(deb)], f"lintian on {deb.name}")
    tags = [line for line in said.splitlines()
            if "running with root privileges is not recommended" not in line]
    if tags:
        raise Refused(f"lintian on {deb.name}: " + "\n".join(tags))


def check_rpm(package, settings):
    """This machine's rpm reads the package (an rpms.Rpm) and finds its digests those of its
    contents, its header marks one licence file, where rpm keeps licences, and rpmlint, with the
    project's settings, finds no error and no warning."""
    path = str(package.path)
    run(["rpm", "-qp", "--info", path], f"this machine's rpm cannot read {package.name}")
    run(["rpm", "--checksig", "--nosignature", path],
        f"the digests of {package.name} are not those of its contents")
    if package.licences != [RPM_LICENCE]:
        raise Refused(f"{package.name} has its licence in {package.licences}, not in "
                      f"{RPM_LICENCE}")
    _, said = report(["rpmlint", "-c", str(settings), path], f"rpmlint on {package.name}")
    if " 0 errors, 0 warnings" not in said:
        raise Refused(f"rpmlint on {package.name}: {said}")


def check_installs(name, installed, listed):
    """The package named name, installing the files installed (a Deb's or an Rpm's files()),
    installs exactly the files of listed (the README's list for its kind), no more and no
    fewer."""
    check_same(f"what {name} installs, against the README's list", listed, installed)


def shlibs_depends(program, triple, scratch):
    """The relations that dpkg-shlibdeps finds program needs (from the libraries it names and what
    ships them here, the cross toolchain's for triple), as deb822 parses them from the substvars
    file it writes in the folder scratch; none for a program that needs no library."""
    (scratch / "debian").mkdir(parents=True, exist_ok=True)
    (scratch / "debian" / "control").touch()
    substvars = scratch / "debian" / "substvars"
    run(["dpkg-shlibdeps", f"-T{substvars}", f"-l/usr/{triple}/lib", str(program)],
        f"dpkg-shlibdeps on {program}", cwd=scratch)
    found = debian.substvars.Substvars.load_from_path(str(substvars), missing_ok=True)
    text = found.get("shlibs:Depends", "")
    return debian.deb822.PkgRelation.parse_relations(text) if text.strip() else []


def check_deb_depends(deb, program, triple, oldest_glibc, scratch):
    """deb (a debs.Deb) depends on libc6 (>= X) alone, X no newer than oldest_glibc, and names each
    package that dpkg-shlibdeps finds its program needs (shlibs_depends, in the folder scratch), at
    a version no older where that is a package of this machine's own architecture whose symbols
    file gives one."""
    depends = deb.control.get("Depends", "")
    given = debs.relations(deb.control.relations["depends"])
    if (len(given) != 1 or given[0][0] != "libc6" or not given[0][1]
            or given[0][1][0] != ">="):
        raise Refused(f"{deb.name} depends on {depends.strip()}, not on libc6 (>= X) alone")
    if Version(given[0][1][1]) > Version(oldest_glibc):
        raise Refused(f"{deb.name} depends on {depends.strip()}, newer than the oldest glibc "
                      f"promised, {oldest_glibc}")
    versions = dict(given)
    for name, wanted in debs.relations(shlibs_depends(program, triple, scratch)):
        bare = name.split(":")[0]
        if bare not in versions:
            raise Refused(f"the program of {deb.name} needs {bare} ({name} {wanted}); its "
                          f"Depends: {depends.strip()}")
        if ":" not in name and wanted and Version(versions[bare][1]) < Version(wanted[1]):
            raise Refused(f"{deb.name} depends on {bare} (>= {versions[bare][1]}), older than its "
                          f"program needs: {name} ({wanted[0]} {wanted[1]})")
