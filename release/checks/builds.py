"""What a build of the program, made as the README or Debian's tools make it, installs and is
compiled with; and the readers of a build folder's compile and link commands, which the hardening
check and the bill of materials take the build's words from."""

import json
import shlex

from checks import facts
from checks.common import TOP, Refused, check_same, run


def check_installed(staged, prefix="usr/local"):
    """An install into the DESTDIR staged put there, under prefix, the files of the README's list
    and nothing else."""
    found = [str(path.relative_to(staged)) for path in staged.rglob("*") if not path.is_dir()]
    listed = [f"{prefix}/{name}" for name in facts.block(TOP / "README.md", "files: install")]
    check_same("the install under the DESTDIR, against the README's list", listed, found)
    return f"install: {len(found)} files, as the README lists"


def compile_command(build, source):
    """The words of the compile command of the file source (such as src/main.cpp) in the
    compile_commands.json of the build folder build. Refused where it holds none."""
    for entry in json.loads((build / "compile_commands.json").read_text()):
        if entry["file"].endswith("/" + source):
            return shlex.split(entry["command"])
    raise Refused(f"{build} has no compile command of {source}")


def link_command(build):
    """The words of the command that links the program in the Ninja build folder build, as
    Ninja runs it: the last that `ninja -t commands` gives for it, without the `: &&` and `&& :`
    that CMake wraps it in; refused where that command writes no program."""
    lines = run(["ninja", "-C", str(build), "-t", "commands", "people-menu"],
                f"{build}: listing the commands that make people-menu").splitlines()
    line = lines[-1].removeprefix(": && ").removesuffix(" && :") if lines else ""
    words = shlex.split(line)
    outputs = [words[i + 1] for i in range(len(words) - 1) if words[i] == "-o"]
    if "&&" in words or not set(outputs) & {"people-menu", "people-menu.exe"}:
        raise Refused(f"{build}: the last command that makes people-menu links no program, or "
                      f"does more than the link: {line}")
    return words


def check_fortified(build):
    """The entry point of build was compiled asking for fortified calls at level 3: the last word
    of its command that defines or undefines _FORTIFY_SOURCE, the one the compiler keeps, defines
    it as 3."""
    said = [word for word in compile_command(build, "src/main.cpp")
            if word.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE"))]
    if said[-1:] != ["-D_FORTIFY_SOURCE=3"]:
        raise Refused(f"{build}: not built with _FORTIFY_SOURCE=3")
    return f"{build}: compiled with -D_FORTIFY_SOURCE=3"


# What the project adds with the build type None, beyond dpkg-buildflags' flags: its language
# options, the stack protector and PIE.
NONE_ADDS = {"-fno-exceptions", "-fno-rtti", "-fstack-protector-strong", "-fPIE"}


def check_build_type_none(build):
    """Configured with the build type None, under dpkg-buildflags' flags, the entry point of build
    was compiled with those flags, the project's language options, the stack protector and PIE,
    and no other code generation, definition, optimisation or machine flag."""
    allowed = set(NONE_ADDS)
    for flags in ("CPPFLAGS", "CXXFLAGS"):
        allowed.update(run(["dpkg-buildflags", "--get", flags], "dpkg-buildflags").split())
    added = [word for word in compile_command(build, "src/main.cpp")
             if word[:2] in ("-f", "-D", "-O", "-m") and word not in allowed]
    if added:
        raise Refused(f"with the build type None the project adds more than the stack protector "
                      f"and PIE: {' '.join(added)}")
    return "compiled with dpkg-buildflags' flags, the stack protector and PIE alone"
