"""Tests of the bill of materials: how release/bill-of-materials finds what a link took in and
writes the document, and how its check (release/checks/materials.py) holds the document against
the buildinfo and SHA256SUMS, on a small release folder made up as a fixture, then with one thing
wrong."""

import copy
import hashlib
import importlib.util
import json
import unittest

from support import FixtureTest, needs, script
from test_buildinfo import COMMIT, DOWNLOADS, VERSION, buildinfo_text

from checks import buildinfo, facts, materials

BILL = script("bill-of-materials")
EPOCH = 1797707697
MUSL = {"part": "musl", "package": "musl-dev", "architecture": "arm64",
        "version": "1.2.5-3.1~deb13u1", "licence": "MIT", "files": ["crti.o", "libc.a(exit.lo)"]}
GLIBC = {"part": "glibc", "package": "libc6-dev", "architecture": "amd64",
         "version": "2.41-12", "licence": "LGPL-2.1-or-later", "files": ["Scrt1.o"]}
ZLIB = {"part": "zlib", "package": "zlib1g", "architecture": "amd64",
        "version": "1:1.3.dfsg+really1.3.1-1+deb13u1", "licence": "Zlib", "files": ["libz.a(x.o)"]}
PARTS = {"people-menu-1.0.0-x86_64-linux.tar.gz": [MUSL],
         "people-menu_1.0.0_amd64.deb": [GLIBC, ZLIB]}
C_LIBRARIES = {"people-menu-1.0.0-x86_64-linux.tar.gz": "musl-dev:arm64",
               "people-menu_1.0.0_amd64.deb": "libc6-dev"}


class Trace(unittest.TestCase):
    """What a linker's trace says the link built in."""

    def test_reads_objects_and_members_of_either_linker(self):
        # (case, a line of the trace, what it adds).
        cases = [
            ("GNU ld: an object", "/usr/lib/x86_64-linux-gnu/Scrt1.o",
             [("/usr/lib/x86_64-linux-gnu/Scrt1.o", None)]),
            ("GNU ld: an archive's member", "(/usr/lib/gcc/x86_64-linux-gnu/14/libgcc.a)_udiv.o",
             [("/usr/lib/gcc/x86_64-linux-gnu/14/libgcc.a", "_udiv.o")]),
            ("lld: an archive's member", "/usr/lib/x86_64-linux-musl/libc.a(printf.lo)",
             [("/usr/lib/x86_64-linux-musl/libc.a", "printf.lo")]),
            ("a Windows object", "CMakeFiles/people-menu.dir/src/main.cpp.obj",
             [("CMakeFiles/people-menu.dir/src/main.cpp.obj", None)]),
            ("a shared library, only referred to", "/lib/x86_64-linux-gnu/libc.so.6", []),
            ("an archive opened, none of it read", "/usr/lib/x86_64-linux-gnu/libc_nonshared.a",
             []),
            ("a linker script", "/usr/lib/x86_64-linux-gnu/libc.so", []),
        ]
        for case, line, wanted in cases:
            with self.subTest(case):
                self.assertEqual(BILL.inputs(f"{line}\n"), wanted)

    def test_names_each_part_and_refuses_one_of_no_known_licence(self):
        # (package, file, the part, or None where none is known).
        cases = [
            ("musl-dev", "libc.a", "musl"),
            ("libc6-dev-arm64-cross", "Scrt1.o", "glibc"),
            ("mingw-w64-x86-64-dev", "libpthread.a", "winpthreads"),
            ("mingw-w64-x86-64-dev", "libkernel32.a", "mingw-w64 runtime"),
            ("gcc-mingw-w64-x86-64-posix", "libssp.a", "libssp"),
            ("gcc-mingw-w64-x86-64-posix", "libgcc.a", "libgcc"),
            ("libgcc-14-dev-riscv64-cross", "crti.o", "libgcc"),
            ("zlib1g-dev", "libz.a", None),
        ]
        for package, file_name, part in cases:
            with self.subTest(package=package, file=file_name):
                if part is None:
                    with self.assertRaises(materials.Refused) as refused:
                        BILL.part_of(package, file_name)
                    self.assertIn(f"{file_name} of {package}, a part of others of no known "
                                  "licence", str(refused.exception))
                else:
                    self.assertEqual(BILL.part_of(package, file_name)[0], part)


class Link(FixtureTest):
    """The parts that a real link of this machine's compiler takes in."""

    @needs("cmake", "ninja", "cc", "dpkg", "dpkg-query")
    def test_finds_the_c_librarys_start_files_in_a_link(self):
        source = self.scratch / "source"
        source.mkdir()
        (source / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(fixture C)\n"
            "add_executable(people-menu main.c)\nadd_library(own STATIC own.c)\n"
            "target_link_libraries(people-menu own)\n")
        (source / "main.c").write_text("int own(void);\nint main(void) { return own(); }\n")
        (source / "own.c").write_text("int own(void) { return 0; }\n")
        version = self.make("dpkg-query", "-W", "-f", "${Version}", "libc6-dev").decode()
        # The flags are the fixture's own, whatever CFLAGS and LDFLAGS the tests run with
        # (Fedora's, say): (case, the compiler's flags, the linker's).
        cases = [("plain", "", ""),
                 ("link-time optimisation, Fedora's way", "-O2 -g -flto=auto -ffat-lto-objects",
                  "-flto=auto")]
        for case, compiler, linker in cases:
            with self.subTest(case):
                build = self.scratch / case
                self.make("cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
                          f"-DCMAKE_C_FLAGS={compiler}", f"-DCMAKE_EXE_LINKER_FLAGS={linker}")
                self.make("cmake", "--build", str(build))
                parts = BILL.linked_parts(BILL.inputs(BILL.traced_link(build)), build)
                glibc = [part for part in parts if part["part"] == "glibc"]
                self.assertEqual(len(glibc), 1, parts)
                self.assertEqual(glibc[0]["package"], "libc6-dev")
                self.assertIn("crti.o", glibc[0]["files"])
                self.assertEqual(glibc[0]["version"], version)
                # The project's own objects and archive, and the compiler's own temporary
                # objects, are not parts of others.
                files = [file for part in parts for file in part["files"]]
                self.assertFalse([file for file in files if "own" in file or "ltrans" in file
                                  or "temp" in file], parts)
                # A program that its link, run again, does not make is not traced.
                program = build / "people-menu"
                program.write_bytes(program.read_bytes() + b"\0")
                self.assert_refused(BILL.traced_link, build,
                                    saying="run again, makes another program")

def release(dist):
    """Fills the new folder dist with the fixture downloads, their buildinfo, bill of materials
    and SHA256SUMS, as dist.cmake writes them; returns it."""
    dist.mkdir()
    for download, data in DOWNLOADS.items():
        (dist / download).write_bytes(data)
    (dist / f"people-menu-{VERSION}.buildinfo").write_text(buildinfo_text(dist))
    text = BILL.document(dist, PARTS, VERSION, COMMIT, EPOCH)
    (dist / facts.bill_of_materials(VERSION)).write_text(text)
    sums = "".join(f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n"
                   for path in sorted(dist.iterdir()))
    (dist / "SHA256SUMS").write_text(sums)
    return dist


class Document(FixtureTest):
    """The bill of a fixture release folder, and its check."""

    def release(self, name="dist"):
        """A fixture release folder self.scratch/name."""
        return release(self.scratch / name)

    def check(self, dist, bom=None):
        """Every check of the bill of dist (or of bom in its place), as release/check runs
        them."""
        path = dist / facts.bill_of_materials(VERSION)
        bom = materials.read(path) if bom is None else bom
        record = buildinfo.read(dist / f"people-menu-{VERSION}.buildinfo")
        materials.check_document(path, bom, VERSION, COMMIT, EPOCH)
        materials.check_files(path, bom, dist, record, materials.sums_of(dist / "SHA256SUMS"))
        materials.check_parts(path, bom, record, C_LIBRARIES)

    def test_the_same_bytes_from_the_same_downloads_and_commit(self):
        first, second = self.release("first"), self.release("second")
        name = facts.bill_of_materials(VERSION)
        self.assertEqual((first / name).read_bytes(), (second / name).read_bytes())
        bom = json.loads((first / name).read_text())
        self.assertEqual(bom["serialNumber"], facts.serial_number(COMMIT))
        self.assertNotEqual(facts.serial_number(COMMIT), facts.serial_number("0" * 40))
        self.assertEqual(bom["metadata"]["timestamp"], "2026-12-19T19:14:57Z")
        self.check(first)

    def test_package_urls_quote_what_a_version_may_hold(self):
        self.assertEqual(BILL.purl(ZLIB),
                         "pkg:deb/debian/zlib1g@1%3A1.3.dfsg%2Breally1.3.1-1%2Bdeb13u1?arch=amd64")

    def test_refuses_a_bill_with_one_thing_wrong(self):
        deb = "people-menu_1.0.0_amd64.deb"

        def part(bom, download, number):
            return next(entry for entry in bom["components"]
                        if entry["name"] == download)["components"][number]

        def set_in(bom, change):
            change(bom)
            return bom

        # (case, how the bill is changed, what the refusal says).
        cases = [
            ("another CycloneDX version", lambda bom: bom.update(specVersion="1.5"),
             "its CycloneDX version is '1.5', not '1.6'"),
            ("a serial number drawn at random", lambda bom: bom.update(
                serialNumber="urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79"),
             "its serial number is"),
            ("a time stamp from the clock", lambda bom: bom["metadata"].update(
                timestamp="2027-01-03T03:00:00Z"), "its time stamp is '2027-01-03T03:00:00Z'"),
            ("another version", lambda bom: bom["metadata"]["component"].update(version="1.0.1"),
             "its version is '1.0.1', not '1.0.0'"),
            ("a download missing", lambda bom: bom["components"].pop(0), "describes ["),
            ("the buildinfo described", lambda bom: bom["components"].append(
                {"type": "file", "name": "people-menu-1.0.0.buildinfo"}), "describes ["),
            ("a SHA-256 changed", lambda bom: bom["components"][0]["hashes"][0].update(
                content="0" * 64), "a SHA-256 that is not SHA256SUMS'"),
            ("no SHA-512", lambda bom: bom["components"][0]["hashes"].pop(1),
             "a SHA-512 that is not its own"),
            ("a part at another version", lambda bom: part(bom, deb, 0).update(
                version="2.41-11", purl="pkg:deb/debian/libc6-dev@2.41-11?arch=amd64"),
             f"{deb} has libc6-dev at 2.41-11, where the buildinfo has it at 2.41-12"),
            ("a part of another architecture", lambda bom: part(
                bom, "people-menu-1.0.0-x86_64-linux.tar.gz", 0).update(
                    purl="pkg:deb/debian/musl-dev@1.2.5-3.1~deb13u1?arch=armhf"),
             "has musl-dev:armhf at 1.2.5-3.1~deb13u1, where the buildinfo has it at None"),
            ("a version that is not its package URL's", lambda bom: part(bom, deb, 1).update(
                version="1.3"), "is of version '1.3', its package URL of"),
            ("a part with no package URL", lambda bom: part(bom, deb, 1).pop("purl"),
             "has no Debian package URL"),
            ("a part with no licence", lambda bom: part(bom, deb, 1).pop("licenses"),
             "zlib has no licence"),
            ("the C library missing", lambda bom: part(bom, deb, 0).update(
                purl="pkg:deb/debian/cmake@3.31.6-2?arch=amd64", version="3.31.6-2"),
             f"{deb} has no part of libc6-dev"),
        ]
        dist = self.release()
        good = materials.read(dist / facts.bill_of_materials(VERSION))
        for case, change, saying in cases:
            with self.subTest(case):
                bom = set_in(copy.deepcopy(good), change)
                self.assertNotEqual(bom, good, "the fixture's change changed nothing")
                self.assert_refused(self.check, dist, bom, saying=saying)

    def test_refuses_a_download_changed_after_the_bill(self):
        dist = self.release()
        deb = dist / "people-menu_1.0.0_amd64.deb"
        deb.write_bytes(deb.read_bytes().replace(b"\x10", b"\x11"))
        sums = dist / "SHA256SUMS"
        sums.write_text("".join(
            f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n"
            for path in sorted(dist.iterdir()) if path.name != "SHA256SUMS"))
        self.assert_refused(self.check, dist, saying=f"gives {deb.name} a SHA-256 that is not")

    def test_refuses_a_bill_that_is_no_json(self):
        dist = self.release()
        path = dist / facts.bill_of_materials(VERSION)
        path.write_text(path.read_text()[:-10])
        self.assert_refused(materials.read, path, saying="is not JSON")


def cyclonedx():
    """Whether CycloneDX's library and the JSON schema validator that it validates with are
    installed here."""
    return all(importlib.util.find_spec(name) is not None for name in ("cyclonedx", "jsonschema"))


@unittest.skipUnless(cyclonedx(), "needs CycloneDX's library (Debian 13's python3-cyclonedx-lib, "
                     "with python3-jsonschema), which Debian 12 has no package of")
class Schema(FixtureTest):
    """The bill against CycloneDX 1.6's schema, by CycloneDX's own library."""

    def test_valid_and_refused(self):
        dist = release(self.scratch / "dist")
        text = (dist / facts.bill_of_materials(VERSION)).read_text()
        BILL.validate(text)
        bom = json.loads(text)
        # (case, how the bill is changed).
        cases = [
            ("a licence that SPDX has no id of",
             lambda bom: bom["metadata"]["component"].update(
                 licenses=[{"license": {"id": "MIT-ish"}}])),
            ("a hash of no known algorithm",
             lambda bom: bom["components"][0]["hashes"][0].update(alg="SHA-999")),
            ("a component of no known type", lambda bom: bom["components"][0].update(type="blob")),
        ]
        for case, change in cases:
            with self.subTest(case):
                changed = copy.deepcopy(bom)
                change(changed)
                self.assert_refused(BILL.validate, json.dumps(changed),
                                    saying="is not valid CycloneDX 1.6")


if __name__ == "__main__":
    unittest.main()
