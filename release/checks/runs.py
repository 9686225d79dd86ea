"""Folders of downloads held against each other, file by file: two runs of dist, which must make
the same files with the same modes and the same bytes, and the one byte comparison of files, with
diffoscope's report of each that differs, which release/verify uses too."""

import stat

from checks.common import Refused, report

REPORT_BYTES = 200_000
"""The most of diffoscope's report on one file that is shown."""


def modes(folder):
    """The mode of folder and of each file in it, by name ("." for the folder)."""
    found = {".": stat.S_IMODE(folder.stat().st_mode)}
    for path in folder.iterdir():
        found[path.name] = stat.S_IMODE(path.stat().st_mode)
    return found


def differences(first, second):
    """diffoscope's report of how the file second differs from first, at most REPORT_BYTES."""
    try:
        return report(["diffoscope", "--text", "-", f"--max-report-size={REPORT_BYTES}",
                       str(first), str(second)], "diffoscope could not compare them")[1]
    except Refused as refusal:
        return str(refusal)


def compare_bytes(first, second, names):
    """Prints, for each of names, whether its file in the folder second is the same bytes as in
    first, with diffoscope's report where it is not; returns the names of those that differ."""
    differ = []
    for name in names:
        if (first / name).read_bytes() == (second / name).read_bytes():
            print(f"{name}: the same bytes")
        else:
            print(f"{name}: DIFFERS\n{differences(first / name, second / name)}", flush=True)
            differ.append(name)
    return differ


def check_same(first, second):
    """The folders first and second hold the same files, with the same modes and the same bytes;
    each file's verdict is printed, with diffoscope's report of each that differs."""
    first_modes, second_modes = modes(first), modes(second)
    if first_modes != second_modes:
        changed = sorted(name for name in first_modes.keys() | second_modes.keys()
                         if first_modes.get(name) != second_modes.get(name))
        raise Refused(f"the two runs made different files, or gave them different modes: "
                      f"{changed}")
    differ = compare_bytes(first, second, sorted(name for name in first_modes if name != "."))
    if differ:
        raise Refused(f"the two runs made different bytes: {differ}")
    return f"the two runs made the same bytes and modes: {len(first_modes) - 1} files"
