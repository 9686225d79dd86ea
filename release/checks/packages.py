"""The Debian and RPM packages, judged by the distributions' own tools: dpkg-deb, lintian and
dpkg-shlibdeps; rpm and rpmlint."""

import io
import tarfile

import debian.copyright
import debian.deb822
from debian.debian_support import Version

from checks.common import Refused, report, run
from checks.listing import check_files

RPM_LICENCE = "/usr/share/licenses/people-menu/LICENSE"


def licence_text(licence_file):
    """The text of the licence in licence_file (LICENSE) from its permission on."""
    text = licence_file.read_text()
    return text[text.index("Permission "):].rstrip("\n")


def check_deb_readable(deb):
    """This machine's dpkg-deb reads the package deb: its control part and its files."""
    for part in ("--info", "--contents"):
        run(["dpkg-deb", part, str(deb)], f"this machine's dpkg-deb cannot read {deb.name}")


def check_deb_licence(deb, unpacked, licence):
    """The copyright file of deb, unpacked in the folder unpacked, is a machine-readable one whose
    stand-alone licence paragraph holds the text licence and nothing else."""
    path = unpacked / "usr/share/doc/people-menu/copyright"
    try:
        parsed = debian.copyright.Copyright(path.read_text().splitlines(keepends=True))
    except (OSError, ValueError, debian.copyright.Error) as error:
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
    """This machine's rpm reads the package, finds its digests those of its contents, lists its
    one licence file where rpm keeps licences, and rpmlint, with the project's settings, finds no
    error and no warning."""
    run(["rpm", "-qp", "--info", str(package)], f"this machine's rpm cannot read {package.name}")
    run(["rpm", "--checksig", "--nosignature", str(package)],
        f"the digests of {package.name} are not those of its contents")
    licences = run(["rpm", "-qp", "--licensefiles", str(package)],
                   f"this machine's rpm cannot list the licence files of {package.name}").split()
    if licences != [RPM_LICENCE]:
        raise Refused(f"{package.name} has its licence in {licences}, not in {RPM_LICENCE}")
    _, said = report(["rpmlint", "-c", str(settings), str(package)], f"rpmlint on {package.name}")
    if " 0 errors, 0 warnings" not in said:
        raise Refused(f"rpmlint on {package.name}: {said}")


def deb_files(deb):
    """The files that the .deb at deb installs, as a tar archive opened from what dpkg-deb reads
    of them."""
    tar = run(["dpkg-deb", "--fsys-tarfile", str(deb)], f"reading the files of {deb.name}",
              binary=True)
    return tarfile.open(fileobj=io.BytesIO(tar))


def installed_files(package):
    """The files (not the folders) that the .deb or .rpm package installs, by absolute path,
    sorted: as dpkg-deb reads a .deb's files, and as rpm lists an RPM's with their modes."""
    if package.suffix == ".deb":
        with deb_files(package) as opened:
            return sorted("/" + member.name.removeprefix("./") for member in opened.getmembers()
                          if not member.isdir())
    listing = run(["rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILENAMES}\\n]", str(package)],
                  f"reading the files of {package.name}")
    return sorted(line.split(" ", 1)[1] for line in listing.splitlines()
                  if not line.startswith("d"))


def check_installs(package, listed):
    """The package installs exactly the files of listed (the README's list for its kind), no
    more and no fewer."""
    check_files(installed_files(package), listed,
                f"{package.name} installs other files than the README lists")


def relations(text):
    """The relations of a Depends-like field text, one (name, version or None) each, the name
    qualified with its architecture where it is; none where text is blank."""
    found = []
    if not text.strip():
        return found
    for alternatives in debian.deb822.PkgRelation.parse_relations(text):
        for relation in alternatives:
            name = relation["name"] + (":" + relation["archqual"] if relation["archqual"] else "")
            found.append((name, relation["version"]))
    return found


def check_deb_depends(deb, program, triple, oldest_glibc, scratch):
    """deb depends on libc6 (>= X) alone, X no newer than oldest_glibc, and names each package that
    dpkg-shlibdeps finds its program needs (from the libraries it names and what ships them here,
    the cross toolchain's for triple), at a version no older where that is a package of this
    machine's own architecture whose symbols file gives one."""
    depends = run(["dpkg-deb", "-f", str(deb), "Depends"], f"reading the Depends of {deb.name}")
    given = relations(depends)
    if (len(given) != 1 or given[0][0] != "libc6" or not given[0][1]
            or given[0][1][0] != ">="):
        raise Refused(f"{deb.name} depends on {depends.strip()}, not on libc6 (>= X) alone")
    if Version(given[0][1][1]) > Version(oldest_glibc):
        raise Refused(f"{deb.name} depends on {depends.strip()}, newer than the oldest glibc "
                      f"promised, {oldest_glibc}")
    (scratch / "debian").mkdir(parents=True, exist_ok=True)
    (scratch / "debian" / "control").touch()
    needs = run(["dpkg-shlibdeps", "-O", f"-l/usr/{triple}/lib", str(program)],
                f"dpkg-shlibdeps on the program of {deb.name}", cwd=scratch)
    line = next((line for line in needs.splitlines() if line.startswith("shlibs:Depends=")), "")
    versions = dict(given)
    for name, wanted in relations(line.removeprefix("shlibs:Depends=")):
        bare = name.split(":")[0]
        if bare not in versions:
            raise Refused(f"the program of {deb.name} needs {bare} ({name} {wanted}); its "
                          f"Depends: {depends.strip()}")
        if ":" not in name and wanted and Version(versions[bare][1]) < Version(wanted[1]):
            raise Refused(f"{deb.name} depends on {bare} (>= {versions[bare][1]}), older than its "
                          f"program needs: {name} ({wanted[0]} {wanted[1]})")
