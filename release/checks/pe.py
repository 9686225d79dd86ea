"""The Windows program, as Debian's python3-pefile reads its PE format: what its header promises
the loader, the DLLs it imports from and what from each, and its version resource. Every check of
a Windows program asks this reader, which parses each program once a run and hands every check
the same index of it (common.index_once)."""

import dataclasses

import pefile

from checks.common import Refused, index_once

DIRECTORIES = ("IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_RESOURCE")
"""The data directories that the checks ask about; pefile leaves the others unread."""

FLAG_PREFIX = "IMAGE_DLLCHARACTERISTICS_"


@dataclasses.dataclass(frozen=True)
class Program:
    """What the checks ask of a Windows program."""

    flags: frozenset
    """The DllCharacteristics of its optional header, by their names without FLAG_PREFIX
    (HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, ...)."""
    imports: dict
    """Each DLL it imports from, as its import table spells it, and the names of what it imports
    from it (ordinals left out)."""
    fixed_versions: dict
    """The file and product versions of its version resource's VS_FIXEDFILEINFO, as tuples of
    four numbers, under FileVersion and ProductVersion; none without a resource."""
    texts: dict
    """The texts of its version resource's StringFileInfo, every table's, by their keys."""


def read(path, what):
    """The Windows program at path, parsed once a run, the first time a check asks (as elf.read
    parses an ELF program). Raises Refused, naming what, where the file cannot be read or is no
    PE program."""
    try:
        return index_once(path, parse)
    except (OSError, pefile.PEFormatError) as error:
        raise Refused(f"the program of {what} cannot be read as a PE program: {error}") from error


def parse(path):
    """What the checks ask of the Windows program at path, read from it."""
    image = pefile.PE(str(path), fast_load=True)
    with image:
        image.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY[name] for name in DIRECTORIES])
        return Program(flags=flags(image), imports=imports(image),
                       fixed_versions=fixed_versions(image), texts=texts(image))


def flags(image):
    """The names of the DllCharacteristics bits that the optional header sets."""
    value = image.OPTIONAL_HEADER.DllCharacteristics
    return frozenset(name.removeprefix(FLAG_PREFIX) for name, bit in pefile.DLL_CHARACTERISTICS
                     .items() if isinstance(name, str) and value & bit)


def imports(image):
    """The import table: each DLL's name and the names imported from it."""
    return {entry.dll.decode("ascii"): [found.name.decode("ascii") for found in entry.imports
                                        if found.name]
            for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])}


def fixed_versions(image):
    """The fixed file and product versions, each split from its two 32-bit halves into four
    numbers, as a FILEVERSION statement writes them."""
    fixed = getattr(image, "VS_FIXEDFILEINFO", [])
    if not fixed:
        return {}
    info = fixed[0]
    return {name: (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)
            for name, most, least in (("FileVersion", info.FileVersionMS, info.FileVersionLS),
                                      ("ProductVersion", info.ProductVersionMS,
                                       info.ProductVersionLS))}


def texts(image):
    """The keys and values of every string table under StringFileInfo, decoded."""
    found = {}
    for info in getattr(image, "FileInfo", []):
        for entry in info:
            if getattr(entry, "Key", b"") != b"StringFileInfo":
                continue
            for table in entry.StringTable:
                found.update((key.decode("utf-8"), value.decode("utf-8"))
                             for key, value in table.entries.items())
    return found
