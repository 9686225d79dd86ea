"""Facts that two places of the project must agree on, held against each other, so that drift
shows in the tests, long before a release is made."""

import re
import tempfile
from pathlib import Path

from checks import facts
from checks.common import TOP, Refused, check_same, run


def check_downloads_table(readme, targets, version):
    """The README's table of downloads names exactly the files of a release that release/targets
    gives (facts.release_files), each once."""
    check_same("the README's table of downloads, against release/targets",
               [file.name for file in facts.release_files(version, targets)],
               facts.downloads(readme, version))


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


# A name that dist.cmake gives a file of build/dist: "${dist}/" and the name, of letters, dots,
# dashes and variables.
DIST_NAME = re.compile(r"\$\{dist\}/((?:[\w.-]|\$\{\w+\})+)")


def dist_names(dist_cmake, targets, version):
    """The names that dist_cmake (release/dist.cmake) gives the files it writes into build/dist
    itself, with ${top} as its last set(top "...") says, ${version} the version and ${arch} each
    row of targets that ships a static archive; names of any other variable (a download of a
    loop, a package named by CPack) are left out."""
    static = [target["name"] for target in targets if "static" in target["ships"].split(",")]
    names, top = set(), ""
    for line in dist_cmake.read_text().splitlines():
        match = re.search(r'set\(top "([^"]*)"\)', line)
        top = match.group(1) if match else top
        for name in DIST_NAME.findall(line):
            name = name.replace("${top}", top).replace("${version}", version)
            if re.search(r"\$\{(?!arch\})", name):
                continue
            names |= {name.replace("${arch}", arch) for arch in static}
    return names


def check_dist_names(dist_cmake, targets, version):
    """The files that release/dist.cmake names in build/dist are the release's files that it
    makes itself, as facts.release_files names them: all but the packages, which CPack names."""
    check_same("the files that release/dist.cmake names, against a release's",
               [file.name for file in facts.release_files(version, targets)
                if file.kind not in ("deb", "rpm")],
               dist_names(dist_cmake, targets, version))


def dialogue_texts(texts=TOP / "tests" / "texts"):
    """The menu and the invalid-choice message, as the tests' one copy of them gives them."""
    return (texts / "menu").read_text(), (texts / "invalid-choice").read_text()


def sample_dialogue(menu, invalid):
    """The README's sample dialogue as a terminal shows it, made from the texts: the menu, the
    answer 9 and its line end, the message, the menu again cut to its first and last lines, the
    answer 6, and the shell's prompt."""
    head = menu[:menu.index(":\n") + 2]
    prompt = menu[menu.rindex("\n") + 1:]
    return f"$ build/program/people-menu\n{menu}9\n{invalid}{head}...\n{prompt}6\n$"


def check_readme_dialogue(readme, menu, invalid):
    """The README's sample dialogue (its block "sample dialogue") is what the program writes, with
    the answers 9 and 6 typed at a terminal."""
    shown = "\n".join(facts.block(readme, "sample dialogue"))
    if shown != sample_dialogue(menu, invalid):
        raise Refused(f"the README's sample dialogue is not the dialogue of the texts in "
                      f"tests/texts: {shown!r}")


def manual_examples(manual):
    """The example blocks (.EX to .EE) of the manual page's source, with the escapes that the page
    writes the dialogue's texts with turned back into what they stand for."""
    found = re.findall(r"^\.EX\n(.*?)^\.EE$", manual.read_text(), re.MULTILINE | re.DOTALL)
    return [example.replace("\\~", " ") for example in found]


def check_manual_texts(manual, menu, invalid):
    """The manual page shows the menu whole and the message's one line, and says of the message
    that it has two line ends before and after that line, as the texts do."""
    examples = manual_examples(manual)
    if menu + "\n" not in examples:
        raise Refused(f"{manual.name} shows no example that is the menu of tests/texts")
    line = invalid.strip("\n")
    if invalid != f"\n\n{line}\n\n" or line + "\n" not in examples:
        raise Refused(f"{manual.name} shows no example of the message of tests/texts, or the "
                      "message has not the two line ends before and after it that it says")


def c_string(source, name):
    """The text of the C string constant name in source, its pieces joined and its escapes
    read."""
    found = re.search(rf"\b{name}\[\] =((?:\s*\"(?:[^\"\\\n]|\\.)*\")+);", source)
    if not found:
        raise Refused(f"no string constant {name} in the source")
    pieces = re.findall(r'"((?:[^"\\\n]|\\.)*)"', found[1])
    return "".join(piece.encode().decode("unicode_escape") for piece in pieces)


def check_floor_texts(floor, menu, invalid):
    """The floor (bench/floor.c) writes the program's texts: its MENU and INVALID are those of
    tests/texts."""
    source = floor.read_text()
    for name, text in (("MENU", menu), ("INVALID", invalid)):
        if c_string(source, name) != text:
            raise Refused(f"{floor.name}'s {name} is not the text of tests/texts")
