"""The hardening flags that release/hardening promises, held against the commands that a build of
the program was made with (as builds.py reads them), each flag read as the compiler reads it (a
later word undoes an earlier one)."""

import re

from checks import builds, facts
from checks.common import Refused, refuse_unless

KINDS = ("packaged", "static", "windows")
"""The kinds of program that release/hardening's `where` names: the Linux ones linked against
glibc (the packages'), the static ones on musl, and the Windows one."""

COLUMNS = ["name", "flag", "stage", "where", "lacks"]
"""The columns of release/hardening that say which program is promised which flag."""


def promised(target, kind):
    """The rows of release/hardening promised to the program of kind (one of KINDS) for target, a
    name of release/targets (the Windows program's is x86_64), in the table's order. Refused,
    naming those there are, for a kind or a target that is none."""
    if kind not in KINDS:
        raise Refused(f"no kind of program \"{kind}\": release/hardening knows {', '.join(KINDS)}")
    targets = [row["name"] for row in facts.table("targets", ["name"])]
    if target not in targets:
        raise Refused(f"no target \"{target}\" in release/targets: {', '.join(targets)}")
    rows = []
    for row in facts.table("hardening", COLUMNS):
        where = row["where"].split(",")
        fits = "all" in where or kind in where or (
            kind != "windows" and ("linux" in where or target in where))
        lacking = kind == "static" and target in row["lacks"].split(",")
        if fits and not lacking:
            rows.append(row)
    return rows


def xlinker_joined(words):
    """The command words with each `-Xlinker X` (clang's form) written -Wl,X, as the flags that
    release/hardening promises are written."""
    joined = []
    for word in words:
        if joined and joined[-1] == "-Xlinker":
            joined[-1] = "-Wl," + word
        else:
            joined.append(word)
    return joined


# A -z keyword of the linker: the setting it is part of, and its value there.
Z_KEYWORDS = {"relro": ("relro", "on"), "norelro": ("relro", "off"), "now": ("now", "on"),
              "lazy": ("now", "off"), "execstack": ("execstack", "on"),
              "noexecstack": ("execstack", "off")}


def linker_joined(words):
    """The command words with each -Wl, word that ends on -z joined to the -Wl, word after it,
    which gives the linker the keyword: `-Wl,-z -Wl,now` (clang's `-Xlinker -z -Xlinker now`,
    once xlinker_joined has written it) is -Wl,-z,now to the linker."""
    joined = []
    for word in words:
        if joined and re.fullmatch(r"-Wl,(.*,)?-z", joined[-1]) and word.startswith("-Wl,"):
            joined[-1] += word.removeprefix("-Wl")
        else:
            joined.append(word)
    return joined


def linker_arguments(word):
    """The arguments that the -Wl, word passes the linker, each -zKEYWORD (which the linker
    takes for -z KEYWORD) as the two."""
    arguments = []
    for part in word.split(",")[1:]:
        arguments += ["-z", part[2:]] if part.startswith("-z") and part != "-z" else [part]
    return arguments


def settings(word):
    """What the command word sets, as (setting, value) pairs, so that a later word of the same
    setting is seen to undo an earlier one: a macro's -D and -U; a -f, -m or -W option, with or
    without no- or error=, and its value after =; the stack protector's and PIE's variants; and
    each -z keyword (-z,now or -znow) and long option that a -Wl, word passes the linker."""
    if word.startswith("-Wl,"):
        found, parts = [], linker_arguments(word)
        for i, part in enumerate(parts):
            if part == "-z" and i + 1 < len(parts):
                name, value = Z_KEYWORDS.get(parts[i + 1], (parts[i + 1], "on"))
                found.append((("-z", name), value))
            elif part.startswith("--"):
                name = part[2:].removeprefix("no-")
                found.append((("--", name), "off" if part.startswith("--no-") else "on"))
        return found
    if word in ("-pie", "-no-pie", "-static-pie", "-static"):
        return [(("pie",), {"-pie": "pie", "-static-pie": "static-pie"}.get(word, "off"))]
    match = re.fullmatch(r"-([DU])(\w+)(?:=(.*))?", word)
    if match:
        return [(("-D", match[2]), None if match[1] == "U" else match[3] or "1")]
    match = re.fullmatch(r"-([fmW])(no-)?(error=)?([\w+-]+?)(?:=(.*))?", word)
    if not match:
        return []
    kind, off, error, name, value = match.groups()
    if kind == "f" and name.lower() in ("pie", "pic"):
        name = "pic"
    if kind == "f" and name.startswith("stack-protector"):
        name, value = "stack-protector", name.removeprefix("stack-protector") or "plain"
    value = "off" if off and not error else value or ("error" if error and not off else "on")
    return [((kind, name), value)]


def as_read(words):
    """The command words in the order in which the compiler reads what they set: a -D or -U
    given as two words (`-U NAME`) as one, and each option that a -Wp, word passes the
    preprocessor after every other word, as GCC and clang pass those after the command's own -D
    and -U."""
    read, passed = [], []
    for word in words:
        if read and read[-1] in ("-D", "-U"):
            read[-1] += word
        elif word.startswith("-Wp,"):
            passed += word.split(",")[1:]
        else:
            read.append(word)
    return read + passed


def undone(flag, words):
    """The settings of flag that the command words, read as the compiler reads them to the last,
    leave otherwise: "on" is left so by any value of its setting but "off" (-Wformat=2 keeps
    -Wformat)."""
    last = {}
    for word in as_read(linker_joined(words)):
        for setting, value in settings(word):
            last[setting] = value
    return [setting for setting, value in settings(flag)
            if last.get(setting, "missing") != value
            and not (value == "on" and last.get(setting, "off") not in ("off", "missing"))]


def check_flags(build, target, kind):
    """The program of the build folder build, of kind (packaged, static or windows) for target (a
    name of release/targets; x86_64 for Windows), was made with every flag that release/hardening
    promises it: each compile flag in the compile command of src/main.cpp, each link flag in the
    command that links the program, and no later word there undoing it (the environment's flags
    come after the project's). A flag that the compiler refused and the build dropped is missing
    there, and refused, named with the target and the build."""
    rows = promised(target, kind)
    refuse_unless(rows, f"release/hardening promises the {kind} program for {target} nothing")
    commands = {"compile": builds.compile_command(build, "src/main.cpp"),
                "link": xlinker_joined(builds.link_command(build))}
    for row in rows:
        refuse_unless(row["stage"] in commands,
                      f"release/hardening's row {row['name']} is of no stage: {row['stage']}")
        if row["flag"] not in commands[row["stage"]] or undone(row["flag"],
                                                                commands[row["stage"]]):
            raise Refused(f"{build}: the {kind} program for {target} was built without "
                          f"{row['flag']}, which release/hardening promises it "
                          f"(not in its {row['stage']} command)")
    return (f"{build}: the {kind} program for {target} has the {len(rows)} flags that "
            f"release/hardening promises it")
