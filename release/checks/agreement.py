"""Facts that two places of the project must agree on, held against each other, so that drift
shows in the tests, long before a release is made."""

import re
import tempfile
from pathlib import Path

from checks import facts
from checks.common import TOP, Refused, check_same, run


def expected_downloads(targets, version):
    """The downloads that dist makes of the rows of release/targets (name, debian, rpm and ships
    read), and of the rows that every release has: the Windows zip, the source, the buildinfo, the
    bill of materials and SHA256SUMS."""
    names = []
    for target in targets:
        ships = target["ships"].split(",")
        if "deb" in ships:
            names.append(f"people-menu_{version}_{target['debian']}.deb")
        if "rpm" in ships:
            names.append(f"people-menu-{version}-1.{target['rpm']}.rpm")
        if "static" in ships:
            names.append(f"people-menu-{version}-{target['name']}-linux.tar.gz")
    return names + [f"people-menu-{version}-win64.zip", f"people-menu-{version}.tar.gz",
                    f"people-menu-{version}.buildinfo", facts.bill_of_materials(version),
                    "SHA256SUMS"]


def check_downloads_table(readme, targets, version):
    """The README's table of downloads names exactly the downloads that release/targets and the
    fixed rows give, each once."""
    check_same("the README's table of downloads, against release/targets",
               expected_downloads(targets, version), facts.downloads(readme, version))


def check_glibc_promise(readme, oldest):
    """Every "glibc X or newer" that the README says names oldest, the floor that the download
    checks hold the packages to, and it says one."""
    said = set(re.findall(r"glibc ([0-9][0-9.]*) or newer", readme.read_text()))
    if said != {oldest}:
        raise Refused(f"the README promises glibc {sorted(said)} or newer, where "
                      f"release/oldest-glibc says {oldest}")


def check_archive_lists(readme, stage=TOP / "release" / "stage.cmake"):
    """What stage (release/stage.cmake) puts in a static archive's folder and in the zip's is
    exactly what the README lists for each, stand-in files given for the program, its manual page
    and the copyright file of its part."""
    kinds = {"static": ("people-menu", True), "zip": ("people-menu.exe", False)}
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        (scratch / "docs" / "part").mkdir(parents=True)
        (scratch / "docs" / "part" / "copyright").write_text("a notice\n")
        for kind, (program, manual) in kinds.items():
            (scratch / program).write_text("a program\n")
            (scratch / "people-menu.1").write_text("a manual page\n")
            out = scratch / kind
            run(["cmake", f"-DPROGRAM={scratch / program}",
                 f"-DMANUAL={scratch / 'people-menu.1' if manual else ''}", "-DPART=part",
                 "-DPACKAGE=part", f"-DDOCS={scratch / 'docs'}", f"-DOUT={out}", "-P",
                 str(stage)], f"staging the {kind} archive's folder")
            check_same(f"what dist stages, against the README's list \"files: {kind}\"",
                       facts.block(readme, f"files: {kind}"), [path.name for path in out.iterdir()])
