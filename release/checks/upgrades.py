"""The previous release's packages upgraded to this release's, as their users upgrade them: the
Debian package by piuparts' own upgrade test in a clean system of a Debian release, the RPM by
rpm -U in a scratch root; each then removed with nothing of it left behind. The previous release
is the one that the last commit of another version in VERSION's history makes."""

import shutil
import tempfile
from pathlib import Path

from debian import debian_support

from checks import debs, dialogue, rpms
from checks.common import TOP, Refused, refuse_unless, report, run

PASSED = "PASS: Installation, upgrade and purging tests."
"""piuparts' verdict on an upgrade test that passed. piuparts skips that test, and still passes,
where apt knows no older version of the package."""

PHASES = {"install": "the previous version, from apt", "upgrade": "this version, from its file"}
"""The phases of piuparts' upgrade test (its PIUPARTS_PHASE), and what each installs."""

PROGRAM = "usr/bin/people-menu"
"""Where each package installs the program, below its root."""

RPM_DATABASE = "/var/lib/rpm"
"""Where in a scratch root rpm keeps its database (Debian's rpm keeps one in HOME by default)."""


def previous_commit(top=TOP):
    """The newest commit of HEAD's history whose VERSION differs from HEAD's: the last commit of
    the previous release, whose dist makes that release again. Refused where there is none (a
    history of one version, or a shallow clone) or where VERSION is missing before it."""
    git = ["git", "-C", str(top)]
    commits = run([*git, "rev-list", "HEAD"], "listing the commits").split()
    asked = "".join(f"{commit}:VERSION\n" for commit in commits).encode()
    blobs = run([*git, "cat-file", "--batch-check=%(objectname)"], "reading each commit's VERSION",
                stdin=asked).split("\n")
    for commit, blob in zip(commits, blobs):
        refuse_unless(not blob.endswith(" missing"), f"commit {commit} has no VERSION")
        if blob != blobs[0]:
            return commit
    raise Refused(f"no commit of the {len(commits)} of HEAD's history has another VERSION than "
                  "HEAD's: there is no previous release here")


def check_newer(previous, deb):
    """deb's version is newer than previous's (both debs.Deb), as dpkg orders versions: piuparts
    installs the file given even where it is a downgrade, or the same version again."""
    old, new = previous.control["Version"], deb.control["Version"]
    refuse_unless(debian_support.version_compare(old, new) < 0,
                  f"{deb.name}: its version {new} is no upgrade of {previous.name}'s {old}")


def clean_system(release, bases):
    """The tarball of a clean system of Debian release in the folder bases, RELEASE.tar.gz, made
    there by release/debian-root, as a fresh minimal system of that release has it, unless it is
    there already."""
    base = bases / f"{release}.tar.gz"
    if not base.exists():
        run([str(TOP / "release/debian-root"), release, str(base), "--variant=minbase"],
            f"making a clean Debian {release} root")
    return base


def install_script(name, shared):
    """The script that piuparts runs after each install of its upgrade test: it records in
    shared/PHASE the version of the package name installed, and after the upgrade the program's
    answers to the sample dialogue in shared/answers."""
    return f"""#!/bin/sh
set -e
dpkg-query -W -f '${{Version}}' {name} >"{shared}/$PIUPARTS_PHASE"
if [ "$PIUPARTS_PHASE" = upgrade ]; then
  /{PROGRAM} <"{shared}/questions" >"{shared}/answers"
fi
"""


def upgrade_deb(previous, deb, release, base, scratch):
    """piuparts' upgrade test, in the clean system of Debian release that the tarball base holds:
    the package previous installed by apt from a repository of its own, upgraded to the file of
    deb (both debs.Deb), then purged, with nothing left behind. Returns piuparts' verdict
    (refused as read_verdict says), and leaves in scratch/shared what install_script recorded.
    scratch, a folder that piuparts' roots bind, must have no blank in its path."""
    repository, shared, scripts = (scratch / name for name in ("repository", "shared", "scripts"))
    for folder in (repository, shared, scripts):
        folder.mkdir()
    shutil.copy(previous.path, repository)
    index = run(["dpkg-scanpackages", "--multiversion", "."], "indexing the previous package",
                cwd=repository)
    (repository / "Packages").write_text(index)
    (shared / "questions").write_bytes(dialogue.ANSWERS)
    script = scripts / "post_install_upgrade"
    script.write_text(install_script(deb.control["Package"], shared))
    script.chmod(0o755)
    # debconf keeps its working files in /var/cache/debconf/tmp.ci/ from Debian 13 on, whoever is
    # installed: they are not the package's.
    status, said = report(["piuparts", f"--distribution={release}", f"--basetgz={base}",
                           f"--scriptsdir={scripts}", f"--bindmount={repository}",
                           f"--bindmount={shared}",
                           f"--extra-repo=deb [trusted=yes] file://{repository} ./",
                           "--no-install-purge-test", "--ignore=/var/cache/debconf/tmp.ci/",
                           str(deb.path)], f"piuparts on {deb.name}")
    return read_verdict(status, said, f"{previous.name} to {deb.name} on Debian {release}")


def read_verdict(status, log, what):
    """piuparts' verdict on the upgrade what, from its exit status and its log: its PASS line.
    Refused, with its words from its first error on, where it failed; refused too where it passed
    without testing an upgrade."""
    lines = log.splitlines()
    if status == 0:
        passed = [line for line in lines if line.endswith(f"INFO: {PASSED}")]
        skipped = [line for line in lines if "Can't test upgrade" in line]
        refuse_unless(passed, f"piuparts tested no upgrade of {what}: "
                      + ("\n".join(skipped) or f"its log has no \"{PASSED}\""))
        return f"{what}: {passed[0].split('INFO: ')[1]}"
    first = next((i for i, line in enumerate(lines) if " ERROR: " in line), 0)
    said = [line for line in lines[first:]
            if " DEBUG: " not in line and "(Reading database" not in line]
    raise Refused(f"piuparts refused the upgrade of {what}, with status {status}:\n"
                  + "\n".join(said[-40:]))


def check_recorded(shared, previous, deb):
    """What install_script recorded in shared: the previous package's version after piuparts'
    install, deb's after its upgrade, and the program's answers, which must be the sample
    dialogue's."""
    for (phase, installs), package in zip(PHASES.items(), (previous, deb)):
        recorded = shared / phase
        seen = recorded.read_text() if recorded.exists() else None
        wanted = package.control["Version"]
        refuse_unless(seen == wanted, f"piuparts' {phase} phase, which installs {installs}, left "
                      f"version {seen} of the package installed, not {package.name}'s {wanted}")
    answers = shared / "answers"
    refuse_unless(answers.exists(), f"the program of {deb.name} was not run after the upgrade")
    dialogue.check_output(f"{deb.name}, upgraded", answers.read_bytes(), 0)
    return f"{deb.name}, upgraded from {previous.name}: answers the sample dialogue"


def rpm_in(root, *arguments):
    """The rpm command that works on the scratch root root, with its database in it."""
    return ["rpm", "--root", str(root), "--dbpath", RPM_DATABASE, *arguments]


def installed_rpms(root):
    """The name, version, release and architecture of each package that rpm's database in root
    holds installed, as rpm -qa names them."""
    query = ["-qa", "--qf", "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}\\n"]
    return sorted(run(rpm_in(root, *query), "asking rpm what it holds").split())


def upgrade_rpm(previous, rpm, root):
    """The RPM previous installed into the empty folder root, then upgraded to the RPM rpm (both
    rpms.Rpm) with rpm -U, which leaves rpm alone installed. Both with --nodeps: the scratch root
    holds no system whose packages provide what the packages need (their C library), which their
    installs on a system of their own distribution would find."""
    run(rpm_in(root, "-i", "--nodeps", str(previous.path)), f"rpm -i {previous.name}")
    run(rpm_in(root, "-U", "--nodeps", str(rpm.path)),
        f"rpm -U from {previous.name} to {rpm.name}")
    installed = installed_rpms(root)
    refuse_unless(installed == [rpm.nevra],
                  f"after rpm -U to {rpm.name}, rpm lists {installed} installed")


def listed(root, *packages):
    """Every path that the RPMs packages (rpms.Rpm) install, folders among them, below root."""
    return {root / name.lstrip("/") for package in packages for name in package.modes}


def remove_rpm(previous, rpm, root):
    """rpm -e of the upgraded package in root, after which rpm lists nothing installed, and root
    holds none of the paths that either package installs and nothing but folders outside rpm's
    database: the folders that rpm made to hold the packages' files, which no package owns (on a
    system of their own, its filesystem package owns them)."""
    name = rpm.package
    run(rpm_in(root, "-e", name), f"rpm -e {name}")
    installed = installed_rpms(root)
    refuse_unless(not installed, f"after rpm -e {name}, rpm -qa lists {installed}")
    database = root / RPM_DATABASE.lstrip("/")
    installs = listed(root, previous, rpm)
    left = sorted(str(path) for path in root.rglob("*")
                  if path in installs or (database not in path.parents and not path.is_dir()))
    refuse_unless(not left, f"after rpm -e {name}, the scratch root still holds {left}")
    return (f"{previous.name} upgraded to {rpm.name} by rpm -U, then removed by rpm -e: nothing"
            " left")


def one(folder, pattern):
    """The one file of folder whose name matches the glob pattern; refused where there is none,
    or more than one."""
    found = sorted(folder.glob(pattern))
    refuse_unless(len(found) == 1, f"{folder} holds {len(found)} files named {pattern}, not one")
    return found[0]


def check(previous_dist, dist, releases, bases):
    """The Debian package of this machine's architecture in the folder previous_dist upgraded to
    dist's by piuparts on each Debian release of releases, from the clean systems in the folder
    bases (made there where missing), and the RPM of its architecture by rpm -U; each program
    answers the sample dialogue after its upgrade. Prints each verdict."""
    architecture = run(["dpkg", "--print-architecture"], "asking dpkg the architecture").strip()
    # Each read once, by the one reader of a .deb, for every check below.
    previous, deb = (debs.Deb(one(folder, f"*_{architecture}.deb"))
                     for folder in (previous_dist, dist))
    check_newer(previous, deb)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        for release in releases:
            work = scratch / release
            work.mkdir()
            base = clean_system(release, bases)
            print(upgrade_deb(previous, deb, release, base, work), flush=True)
            print(check_recorded(work / "shared", previous, deb), flush=True)
        architecture = run(["rpm", "--eval", "%{_arch}"], "asking rpm the architecture").strip()
        previous, rpm = (rpms.Rpm(one(folder, f"*.{architecture}.rpm"))
                         for folder in (previous_dist, dist))
        root = scratch / "rpm-root"
        root.mkdir()
        upgrade_rpm(previous, rpm, root)
        print(dialogue.check_command(f"{rpm.name}, upgraded", [str(root / PROGRAM)]))
        print(remove_rpm(previous, rpm, root))
