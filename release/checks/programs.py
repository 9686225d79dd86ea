"""The programs inside the downloads, as their readers (checks.elf, checks.pe) and devscripts'
hardening-check see them: their hardening, their version, the C library they ask for, and for the
static ones that they stand alone. objdump disassembles the start code, where main is found."""

import functools
import json
import posixpath
import re

from debian.debian_support import Version

from checks import elf, pe
from checks.common import Refused, report, run

STATIC_LIMIT = 65536
"""A static program is smaller than this: linked with musl; a static glibc would not fit."""

# How each architecture's start code hands main to the C library (glibc's _start, musl's
# __dls2): the branches that end a stretch of code, the load of main's address into the first
# argument, and the set of the two registers beside it, init and fini. On amd64 main is loaded
# into %rdi by a lea, init and fini set in %rcx and %r8; on arm64 into x0 by an adr (as lld links
# a static program), init and fini set in x3 and x4. A register is set by an instruction that
# writes it whole: the last operand on amd64 (%ecx and %r8d clear the upper half), the first on
# arm64 (so does w3), of any instruction but those that only read it there (a compare, a test,
# a store).
START_CODE = {
    "amd64": (r"\t(call|jmp|ret)", r"\tlea .*\(%rip\),%rdi",
              r"\t(?!cmp|test|bt)[a-z]+ .*,%[er]cx( |$)", r"\t(?!cmp|test|bt)[a-z]+ .*,%r8d?( |$)"),
    "arm64": (r"\t(b|bl|br|blr|ret)(\t|$)", r"\tadr\tx0, ",
              r"\t(?!st|cmp|cmn|tst|ccm|cb|tb|prfm)[a-z]+\t[xw]3, ",
              r"\t(?!st|cmp|cmn|tst|ccm|cb|tb|prfm)[a-z]+\t[xw]4, "),
}
# The instruction that begins a function whose indirect branches the processor checks.
LANDING_PADS = {"amd64": r"endbr64$", "arm64": r"(paciasp|pacibsp|bti\s+j?c)$"}


@functools.cache
def branch_protection_option():
    """hardening-check's option that leaves branch protection to check_control_flow, where it
    knows one (devscripts 2.25, Debian 13's, asks every program for 64-bit ARM's marks)."""
    _, usage = report(["hardening-check", "--help"], "hardening-check --help")
    return ["--nobranchprotection"] if "--nobranchprotection" in usage else []


def check_hardened(program, what, stack_protector=True):
    """The ELF program of the download what is a PIE with read-only relocations bound at start
    and, where stack_protector says so, a stack protector, as hardening-check sees it (its
    fortified calls, control-flow and branch protection are looked for elsewhere)."""
    options = ["--quiet", "--nofortify", "--nocfprotection", *branch_protection_option()]
    if not stack_protector:
        options.append("--nostackprotector")
    status, said = report(["hardening-check", *options, str(program)], "hardening-check")
    if status != 0:
        raise Refused(f"the program of {what} is not hardened: {said.strip()}")


def main_address(disassembly, architecture):
    """The address of main, as the start code in disassembly (objdump -d of .text) hands it to the
    C library with init and fini beside it, or None where no such hand-over is found."""
    jump, load, first, second = (re.compile(pattern) for pattern in START_CODE[architecture])
    lines = disassembly.splitlines()
    instructions = {fields[0][:-1] for fields in (line.split() for line in lines)
                    if fields and re.fullmatch(r"[0-9a-f]+:", fields[0])}
    main, first_set, second_set = None, False, False
    for line in lines:
        if jump.search(line):
            if main and first_set and second_set:
                return main
            main, first_set, second_set = None, False, False
        elif load.search(line):
            address = re.sub(r".*(# |, )(0x)?", "", line).split(" ")[0]
            if address in instructions:
                main = address
        else:
            first_set = first_set or bool(first.search(line))
            second_set = second_set or bool(second.search(line))
    return None


def check_control_flow(program, what, architecture, libc, triple):
    """The program of the download what, of the Debian architecture and C library (glibc or
    musl) given, guards its indirect branches as its processor checks them: a glibc program on
    arm64 has BTI and PAC marks in its GNU property note; elsewhere on arm64 and amd64, main
    begins with a landing pad (the start files of Debian 13's musl, and on amd64 glibc's too,
    lack the marks, which one object without drops for the whole program). objdump is the
    triple's, which knows its architecture."""
    if architecture not in LANDING_PADS:
        return
    if (architecture, libc) == ("arm64", "glibc"):
        if not {"BTI", "PAC"} <= elf.read(program, what).features:
            raise Refused(f"the program of {what} has no BTI and PAC marks")
        return
    objdump = f"{triple}-objdump"
    code = run([objdump, "-d", "--no-show-raw-insn", "-j", ".text", str(program)],
               f"disassembling the program of {what}")
    main = main_address(code, architecture)
    if main is None:
        raise Refused(f"main is not found in the program of {what}")
    start = int(main, 16)
    first = run([objdump, "-d", "--no-show-raw-insn", f"--start-address={start:#x}",
                 f"--stop-address={start + 4:#x}", str(program)],
                f"disassembling main of the program of {what}")
    pad = re.compile(rf"^ *{main}:\s+{LANDING_PADS[architecture]}", re.MULTILINE)
    if not pad.search(first):
        raise Refused(f"main of the program of {what} is no landing pad")


def package_metadata(descriptor, what):
    """The JSON object that a package note's descriptor holds (the NULs that end it left out).
    Raises Refused, naming what, where it is no such object."""
    try:
        metadata = json.loads(descriptor.rstrip(b"\0").decode("utf-8"))
    except ValueError as error:
        raise Refused(f"the package note of the program of {what} is no JSON: {error}") from error
    if not isinstance(metadata, dict):
        raise Refused(f"the package note of the program of {what} is no JSON object: {metadata}")
    return metadata


def check_version_note(program, what, kind, version):
    """The ELF program of the download what has one package note of people-menu, and it names
    this version, of the kind of package given (deb, rpm, archive). The notes of others' parts
    that its link took in are left alone: Debian 13's cross toolchains' start files carry one of
    cross-toolchain-base."""
    notes = [package_metadata(note, what) for note in elf.read(program, what).package_notes]
    ours = [metadata for metadata in notes if metadata.get("name") == "people-menu"]
    if len(ours) > 1:
        raise Refused(f"the program of {what} has {len(ours)} package notes of people-menu, "
                      "not one")
    wanted = {"type": kind, "name": "people-menu", "version": version}
    if not ours or any(ours[0].get(key) != value for key, value in wanted.items()):
        raise Refused(f"the program of {what} has no package note of type {kind} for {version}")


def check_glibc_floor(program, what, oldest):
    """The dynamic ELF program of the download what asks for versioned glibc symbols, none newer
    than oldest (GLIBC_PRIVATE is no release of glibc's)."""
    asked = elf.read(program, what).symbol_versions
    versions = sorted(Version(name.removeprefix("GLIBC_")) for name in asked
                      if re.fullmatch(r"GLIBC_[0-9]+(\.[0-9]+)*", name))
    if not versions:
        raise Refused(f"the program of {what} asks for no versioned glibc symbol at all")
    if versions[-1] > Version(oldest):
        raise Refused(f"the program of {what} asks for glibc {versions[-1]}, newer than the "
                      f"oldest promised, {oldest}")


def check_libc_alone(program, what):
    """The Linux program of the download what needs no shared library but the C library: libc.so.6
    and, where the program asks for a symbol of it, its program interpreter, glibc's loader (as
    64-bit ARM's programs do for the stack protector's guard), both in libc6. Nothing of the C++
    runtime, which would cost every start, and which its package does not depend on."""
    read = elf.read(program, what)
    loader = posixpath.basename(read.interpreter or "")
    if "libc.so.6" not in read.needed or set(read.needed) - {"libc.so.6", loader}:
        raise Refused(f"the program of {what} needs {', '.join(read.needed) or 'no library'}, "
                      "not the C library alone")


def check_static(program, what):
    """The program of the download what is smaller than STATIC_LIMIT and needs no program
    interpreter and no shared library."""
    size = program.stat().st_size
    if size >= STATIC_LIMIT:
        raise Refused(f"the program of {what} is {size} bytes, not under {STATIC_LIMIT}")
    read = elf.read(program, what)
    if read.interpreter is not None or read.needed:
        raise Refused(f"the program of {what} needs a program interpreter or a shared library")


def check_windows_header(program, what):
    """The Windows program of the download what is loaded at a random address anywhere in 64
    bits, with no executable data, and has a stack protector, whose support library seeds its
    guard with CryptGenRandom (its optional header's DllCharacteristics, and its imports)."""
    read = pe.read(program, what)
    lacking = [flag for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT")
               if flag not in read.flags]
    if lacking:
        raise Refused(f"the program of {what} lacks {', '.join(lacking)} in its header")
    if not any("CryptGenRandom" in names for names in read.imports.values()):
        raise Refused(f"the program of {what} has no stack protector (no CryptGenRandom)")


WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"}
"""The DLLs that every Windows has, and the only ones the Windows program may import from: its
C++ runtime, winpthreads and the stack protector's library are linked in."""


def check_windows_imports(program, what):
    """The Windows program of the download what imports from no DLL but WINDOWS_DLLS, as its
    import table names them: it needs no DLL of its own."""
    dlls = list(pe.read(program, what).imports)
    others = sorted(dll for dll in dlls if dll.lower() not in WINDOWS_DLLS)
    if not dlls or others:
        raise Refused(f"the program of {what} imports from DLLs of its own: {others or dlls}")


def check_windows_version(program, what, version):
    """The Windows program of the download what gives this version as its FileVersion and
    ProductVersion: the texts of its version resource, and its fixed numbers, the version's three
    and a 0, as src/version.rc.in writes them."""
    read = pe.read(program, what)
    for field in ("FileVersion", "ProductVersion"):
        if read.texts.get(field) != version:
            raise Refused(f"the program of {what} has no {field} {version}")
        fixed = ".".join(map(str, read.fixed_versions.get(field, ()))) or "none"
        if fixed != f"{version}.0":
            raise Refused(f"the program of {what} has the fixed {field} {fixed}, not {version}.0")
