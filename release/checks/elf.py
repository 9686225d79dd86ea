"""The ELF programs, as Debian's python3-pyelftools reads their format: the interpreter that
their program headers name, their notes (the GNU property note's marks, the package note), the
libraries that their dynamic section needs and the versions that their symbols ask for. Every
check of an ELF fact asks this reader, which parses each program once a run and hands every
check the same index of it (common.index_once)."""

import dataclasses
import struct

from elftools.common.exceptions import ELFError
from elftools.elf.elffile import ELFFile
from elftools.elf.gnuversions import GNUVerNeedSection, GNUVerSymSection
from elftools.elf.sections import NoteSection

from checks.common import Refused, index_once

FEATURES = {("EM_AARCH64", 0xC0000000): {1: "BTI", 2: "PAC"}}
"""The property of the GNU property note that holds a processor's feature marks, by machine and
property type (GNU_PROPERTY_AARCH64_FEATURE_1_AND), and the name of each bit: pyelftools 0.29
(Debian 12's) knows no AArch64 property, so the note's descriptor is decoded here. x86-64's marks
(IBT, SHSTK) are not read: Debian's start files lack them, so the checks look at main instead."""

PACKAGE_NOTE = ("FDO", 0xCAFE1A7E)
"""The owner and type of the package note (FDO_PACKAGING_METADATA), as Fedora and systemd define
it: a JSON object, ended by a NUL."""


@dataclasses.dataclass(frozen=True)
class Program:
    """What the checks ask of an ELF program."""

    interpreter: str
    """The program interpreter that its PT_INTERP names, or None."""
    needed: tuple
    """The shared libraries that its dynamic section needs (DT_NEEDED)."""
    symbol_versions: frozenset
    """The versions that its dynamic symbols ask of the libraries they come from (GLIBC_2.34,
    GLIBCXX_3.4, ...)."""
    features: frozenset
    """The processor's feature marks in its GNU property note (BTI, PAC)."""
    package_notes: tuple
    """The descriptor of each package note, as the bytes it holds."""


def read(path, what):
    """The ELF program at path, parsed once a run, the first time a check asks. Raises Refused,
    naming what, where the file cannot be read or is no ELF program."""
    try:
        return index_once(path, parse)
    except (OSError, ELFError, struct.error) as error:
        raise Refused(f"the program of {what} cannot be read as an ELF program: {error}") from error


def parse(path):
    """What the checks ask of the ELF program at path, read from it."""
    with open(path, "rb") as stream:
        return program(ELFFile(stream))


def program(elf):
    """What the checks ask of the open ELF file elf."""
    notes = [note for section in elf.iter_sections() if isinstance(section, NoteSection)
             for note in section.iter_notes()]
    return Program(
        interpreter=next((segment.get_interp_name() for segment in elf.iter_segments()
                          if segment["p_type"] == "PT_INTERP"), None),
        needed=tuple(tag.needed for section in elf.iter_sections()
                     if section["sh_type"] == "SHT_DYNAMIC"
                     for tag in section.iter_tags("DT_NEEDED")),
        symbol_versions=symbol_versions(elf),
        features=features(elf, notes),
        package_notes=tuple(note["n_descdata"] for note in notes
                            if (note["n_name"], note["n_type"]) == PACKAGE_NOTE))


def symbol_versions(elf):
    """The names of the versions that the dynamic symbols ask for: each symbol's index in the
    version section, looked up among the versions needed (those it defines are not asked for)."""
    indexes, needs = (next((found for found in elf.iter_sections() if isinstance(found, kind)),
                           None) for kind in (GNUVerSymSection, GNUVerNeedSection))
    if indexes is None or needs is None:
        return frozenset()
    names = set()
    for symbol in indexes.iter_symbols():
        index = symbol["ndx"]
        # 0 and 1 (local, global) are no version; the top bit hides a version from the linker.
        if isinstance(index, int) and (needed := needs.get_version(index & 0x7FFF)):
            names.add(needed[1].name)
    return frozenset(names)


def features(elf, notes):
    """The names of the feature bits that the GNU property note sets for elf's machine."""
    order = "<" if elf.little_endian else ">"
    align = 8 if elf.elfclass == 64 else 4
    found = set()
    for note in notes:
        if (note["n_name"], note["n_type"]) != ("GNU", "NT_GNU_PROPERTY_TYPE_0"):
            continue
        for kind, value in properties(note["n_descdata"], order, align):
            bits = FEATURES.get((elf["e_machine"], kind), {})
            found.update(name for bit, name in bits.items() if value & bit)
    return frozenset(found)


def properties(descriptor, order, align):
    """Each property of a GNU property note's descriptor whose data is a 32-bit word, as its type
    and that word: the array of type, size and data, each padded to align bytes."""
    offset = 0
    while offset + 8 <= len(descriptor):
        kind, size = struct.unpack_from(f"{order}II", descriptor, offset)
        if size == 4:
            yield kind, struct.unpack_from(f"{order}I", descriptor, offset + 8)[0]
        offset += 8 + (size + align - 1) // align * align
