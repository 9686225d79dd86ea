"""Tests of the bill of materials: how release/bill-of-materials finds what a link took in and
writes the document, and how its check (release/checks/materials.py) holds the document against
the buildinfo and SHA256SUMS, on a small release folder made up as a fixture, then with one thing
wrong."""

import copy
import hashlib
import importlib.util
import json
import pathlib
import subprocess
import unittest

from support import FixtureTest, needs, script
from test_buildinfo import COMMIT, DOWNLOADS, VERSION, buildinfo_text

from checks import buildinfo, facts, materials

BILL = script("bill-of-materials")
EPOCH = 1797707697
RELEASE = "13.3"
SYSTEM = {"release": RELEASE, "index_sha256": hashlib.sha256(b"InRelease").hexdigest(),
          "copyright": ["Copyright (C) 1995-2011 Software in the Public Interest"]}


def part(name, package, architecture, version, licence, source, files):
    """A part of others as release/bill-of-materials linked writes it: files maps each file that
    the link read to what it took of it (its members, or none for the whole object)."""
    return {
        "part": name, "package": package, "architecture": architecture, "version": version,
        "licence": licence,
        "files": sorted(f"{file}({member})" if member else file
                        for file, members in files.items() for member in members or [None]),
        "taken": [{"path": f"/usr/lib/{file}", "sha256": hashlib.sha256(file.encode()).hexdigest()}
                  for file in sorted(files)],
        "source": source, "source_version": version,
        "archive_sha256": hashlib.sha256(package.encode()).hexdigest(),
        "copyright": [f"Copyright 2024 the authors of {source}"],
    }


MUSL = part("musl", "musl-dev", "arm64", "1.2.5-3.1~deb13u1", "MIT", "musl",
            {"crti.o": None, "libc.a": ["exit.lo"]})
GLIBC = part("glibc", "libc6-dev", "amd64", "2.41-12", "LGPL-2.1-or-later", "glibc",
             {"Scrt1.o": None})
# Two parts of one package, as MinGW-w64's runtime and winpthreads are.
ZLIB = part("zlib", "zlib1g", "amd64", "1:1.3.dfsg+really1.3.1-1+deb13u1", "Zlib", "zlib",
            {"libz.a": ["x.o"]})
MINIZIP = part("minizip", "zlib1g", "amd64", "1:1.3.dfsg+really1.3.1-1+deb13u1",
               "Zlib AND MIT", "zlib", {"libminizip.a": ["unzip.o"]})
PARTS = {"people-menu-1.0.0-x86_64-linux.tar.gz": [MUSL],
         "people-menu_1.0.0_amd64.deb": [GLIBC, ZLIB, MINIZIP]}
C_LIBRARIES = {"people-menu-1.0.0-x86_64-linux.tar.gz": "musl-dev:arm64",
               "people-menu_1.0.0_amd64.deb": "libc6-dev"}
GLIBC_URL = ("pkg:deb/debian/libc6-dev@2.41-12?arch=amd64"
             f"&distro=debian-{RELEASE}&upstream=glibc")
ZLIB_URL = ("pkg:deb/debian/zlib1g@1:1.3.dfsg%2Breally1.3.1-1%2Bdeb13u1?arch=amd64"
            f"&distro=debian-{RELEASE}&upstream=zlib")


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

    @needs("cmake", "ninja", "cc", "dpkg", "dpkg-query", "apt-cache")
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
                # What the root says of the package: the files read, their bytes' SHA-256, its
                # source, its archive's SHA-256 from apt's index, its copyright statements.
                found = BILL.inputs(BILL.traced_link(build))
                described = [entry for entry in BILL.described(parts, found, build)
                             if entry["part"] == "glibc"][0]
                for taken in described["taken"]:
                    data = pathlib.Path(taken["path"]).read_bytes()
                    self.assertEqual(taken["sha256"], hashlib.sha256(data).hexdigest())
                self.assertEqual(described["source"], "glibc")
                self.assertRegex(described["archive_sha256"], "^[0-9a-f]{64}$")
                self.assertTrue(described["copyright"])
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
    text = BILL.document(dist, PARTS, VERSION, COMMIT, EPOCH, SYSTEM)
    (dist / facts.bill_of_materials(VERSION)).write_text(text)
    write_sums(dist)
    return dist


def write_sums(dist):
    """Writes dist's SHA256SUMS of every other file in it."""
    (dist / "SHA256SUMS").write_text("".join(
        f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n"
        for path in sorted(dist.iterdir()) if path.name != "SHA256SUMS"))


def component(bom, reference):
    """The top-level component of bom under reference."""
    return next(entry for entry in bom["components"] if entry.get("bom-ref") == reference)


def depends(bom, reference):
    """The list of what reference depends on in bom, to change in place."""
    return next(entry for entry in bom["dependencies"] if entry["ref"] == reference)["dependsOn"]


def reserial(bom):
    """bom with the serial number that its content gives, as a careful forger makes it."""
    bom["serialNumber"] = facts.serial_number(bom)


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
        materials.check_document(path, bom, VERSION, EPOCH)
        materials.check(path, bom, dist, record, C_LIBRARIES)

    def test_the_same_bytes_from_the_same_downloads_and_parts(self):
        first, second = self.release("first"), self.release("second")
        name = facts.bill_of_materials(VERSION)
        self.assertEqual((first / name).read_bytes(), (second / name).read_bytes())
        bom = json.loads((first / name).read_text())
        self.assertEqual(bom["metadata"]["timestamp"], "2026-12-19T19:14:57Z")
        self.check(first)
        # Another state of the archive, another bill: another serial number.
        changed = copy.deepcopy(PARTS)
        changed["people-menu_1.0.0_amd64.deb"][0]["archive_sha256"] = "0" * 64
        other = json.loads(BILL.document(first, changed, VERSION, COMMIT, EPOCH, SYSTEM))
        self.assertNotEqual(other["serialNumber"], bom["serialNumber"])

    def test_each_package_once_under_its_url_in_the_graph(self):
        bom = materials.read(self.release() / facts.bill_of_materials(VERSION))
        references = [entry["bom-ref"] for entry in bom["components"]]
        deb = "people-menu_1.0.0_amd64.deb"
        self.assertEqual(len(references), len(set(references)))
        # Two parts of zlib1g, one component, with both licences and the files of both.
        zlib = component(bom, ZLIB_URL)
        self.assertEqual(zlib["licenses"], [{"expression": "Zlib AND (Zlib AND MIT)"}])
        self.assertEqual([file["name"] for file in zlib["components"]],
                         ["/usr/lib/libminizip.a", "/usr/lib/libz.a"])
        self.assertEqual(sorted(depends(bom, deb)), sorted([GLIBC_URL, ZLIB_URL]))
        self.assertEqual(component(bom, deb)["properties"][-1],
                         {"name": "people-menu:linked",
                          "value": "minizip (zlib1g): libminizip.a(unzip.o)"})
        self.assertEqual(component(bom, f"debian-{RELEASE}")["type"], "operating-system")

    def test_package_urls_quote_what_a_version_may_hold_and_name_the_source(self):
        # (case, the part, its package URL).
        cases = [
            ("a source of another name, a version with an epoch", ZLIB, ZLIB_URL),
            ("a source of its own name", {**GLIBC, "source": "libc6-dev"},
             GLIBC_URL.removesuffix("&upstream=glibc")),
        ]
        for case, entry, wanted in cases:
            with self.subTest(case):
                self.assertEqual(BILL.purl(entry, RELEASE), wanted)

    def test_refuses_a_bill_with_one_thing_wrong(self):
        deb = "people-menu_1.0.0_amd64.deb"
        musl = ("pkg:deb/debian/musl-dev@1.2.5-3.1~deb13u1?arch=arm64"
                f"&distro=debian-{RELEASE}&upstream=musl")

        def set_url(bom, old, new, **fields):
            """Gives the package at old the package URL new, and its fields."""
            component(bom, old).update({"bom-ref": new, "purl": new, **fields})
            for entry in bom["dependencies"]:
                entry["ref"] = new if entry["ref"] == old else entry["ref"]
                entry["dependsOn"] = [new if need == old else need for need in entry["dependsOn"]]

        def duplicate(bom):
            """The zlib1g component given twice."""
            bom["components"].append(copy.deepcopy(component(bom, ZLIB_URL)))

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
            ("no tool named", lambda bom: bom["metadata"].pop("tools"), "its maker is [], not"),
            ("a download missing", lambda bom: bom["components"].pop(0), "describes ["),
            ("the buildinfo described", lambda bom: bom["components"].insert(
                3, {"type": "file", "bom-ref": "b", "name": "people-menu-1.0.0.buildinfo"}),
             "describes ["),
            ("a SHA-256 changed", lambda bom: bom["components"][0]["hashes"][0].update(
                content="0" * 64), "a SHA-256 that is not SHA256SUMS'"),
            ("no SHA-512", lambda bom: bom["components"][0]["hashes"].pop(1),
             "a SHA-512 that is not its own"),
            ("no operating system", lambda bom: component(bom, f"debian-{RELEASE}").update(
                type="platform"), "names the operating systems [], where the buildinfo's root"),
            ("another release of Debian", lambda bom: component(bom, f"debian-{RELEASE}").update(
                version="13.4"), "names the operating systems [('debian', '13.4')]"),
            ("a part at another version", lambda bom: set_url(
                bom, GLIBC_URL, GLIBC_URL.replace("2.41-12", "2.41-11"), version="2.41-11"),
             "has libc6-dev at 2.41-11, where the buildinfo has it at 2.41-12"),
            ("a part of another architecture", lambda bom: set_url(
                bom, musl, musl.replace("arm64", "armhf")),
             "has musl-dev:armhf at 1.2.5-3.1~deb13u1, where the buildinfo has it at None"),
            ("a part of another release", lambda bom: set_url(
                bom, GLIBC_URL, GLIBC_URL.replace("debian-13.3", "debian-13.2")),
             "names the release debian-13.2, where the root was debian-13.3"),
            ("a package URL without its release", lambda bom: set_url(
                bom, GLIBC_URL, "pkg:deb/debian/libc6-dev@2.41-12?arch=amd64&upstream=glibc"),
             "has no Debian package URL with its architecture and release"),
            ("a version that is not its package URL's", lambda bom: component(
                bom, ZLIB_URL).update(version="1.3"), "is of version '1.3', its package URL of"),
            ("a source that trivy's property does not say", lambda bom: component(
                bom, ZLIB_URL)["properties"][1].update(value="zlib1g"),
             "of the source zlib in its package URL, of 'zlib1g' in its properties"),
            ("a part with no licence", lambda bom: component(bom, ZLIB_URL).pop("licenses"),
             "zlib1g has no licence"),
            ("a part with no copyright", lambda bom: component(bom, ZLIB_URL).update(
                copyright=""), "zlib1g has no copyright statement"),
            ("a part with no hash of its archive", lambda bom: component(bom, ZLIB_URL).pop(
                "hashes"), "zlib1g has no SHA-256 of its archive"),
            ("a file read with no hash", lambda bom: component(bom, ZLIB_URL)["components"][0]
             .pop("hashes"), "zlib1g has a file that a link read with no SHA-256"),
            ("one package twice", duplicate, "has zlib1g twice"),
            ("the release not on every download", lambda bom: depends(bom, "people-menu").pop(),
             "people-menu depends on ["),
            ("a package no download holds", lambda bom: depends(bom, deb).remove(ZLIB_URL),
             f"no download holds ['{ZLIB_URL}']"),
            ("the C library missing", lambda bom: depends(bom, deb).remove(GLIBC_URL),
             f"{deb} has no part of libc6-dev"),
            ("a package that the release does not provide", lambda bom: depends(
                bom, f"debian-{RELEASE}").remove(GLIBC_URL),
             "the Debian release does not provide every package"),
            ("a dependency on what the document does not hold", lambda bom: depends(
                bom, deb).append("pkg:deb/debian/cmake@3.31.6-2"), "name what the document"),
        ]
        dist = self.release()
        good = materials.read(dist / facts.bill_of_materials(VERSION))
        for case, change, saying in cases:
            with self.subTest(case):
                bom = copy.deepcopy(good)
                change(bom)
                self.assertNotEqual(bom, good, "the fixture's change changed nothing")
                if case != "a serial number drawn at random":
                    reserial(bom)
                self.assert_refused(self.check, dist, bom, saying=saying)

    def test_refuses_a_download_changed_after_the_bill(self):
        dist = self.release()
        deb = dist / "people-menu_1.0.0_amd64.deb"
        deb.write_bytes(deb.read_bytes().replace(b"\x10", b"\x11"))
        write_sums(dist)
        self.assert_refused(self.check, dist, saying=f"gives {deb.name} a SHA-256 that is not")

    def test_refuses_a_bill_that_is_no_json(self):
        dist = self.release()
        path = dist / facts.bill_of_materials(VERSION)
        path.write_text(path.read_text()[:-10])
        self.assert_refused(materials.read, path, saying="is not JSON")


class Copyright(FixtureTest):
    """The copyright statements of a Debian copyright file, machine-readable or not."""

    def test_statements_of_either_kind_of_file(self):
        machine = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                   "\nFiles: *\nCopyright: 2005-2020 Rich Felker, et al.\n"
                   " 2011 Valentin Ochs\nLicense: MIT\n"
                   "\nFiles: debian/*\nCopyright: 2005-2020 Rich Felker, et al.\nLicense: MIT\n")
        free = ("This is the Debian package of zlib.\n\n"
                "  (C) 1995-2024 Jean-loup Gailly and Mark Adler\n"
                "The copyright notice and this permission notice appear in all copies.\n"
                "Copyright (c) 1990-2000 Info-ZIP.  All rights reserved.\n"
                "COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM\n")
        # (case, the file, its statements, or None where it states none).
        cases = [
            ("machine-readable, a statement given twice",
             machine, ["2005-2020 Rich Felker, et al.", "2011 Valentin Ochs"]),
            ("free text, with lines that only speak of copyright", free,
             ["(C) 1995-2024 Jean-loup Gailly and Mark Adler",
              "Copyright (c) 1990-2000 Info-ZIP.  All rights reserved."]),
            ("a file that states none", "Public domain.\n", None),
        ]
        for number, (case, text, wanted) in enumerate(cases):
            with self.subTest(case):
                (self.scratch / f"p{number}").mkdir()
                (self.scratch / f"p{number}" / "copyright").write_text(text)
                self.assert_verdict(self.check_statements, f"p{number}", wanted,
                                    saying=None if wanted else "states no copyright")

    def check_statements(self, package, wanted):
        """The statements of package's copyright file in the scratch folder are wanted."""
        self.assertEqual(BILL.copyright_statements(package, self.scratch), wanted)


def fixture_root(root, release, indexes):
    """A root of trixie at the folder root, as far as the bill reads one: release in its
    /etc/debian_version, apt's signed index of each suite of indexes (named as apt names them, less
    "_InRelease"), and base-files' copyright statement. Returns root."""
    for folder in ("etc", "var/lib/apt/lists", "usr/share/doc/base-files"):
        (root / folder).mkdir(parents=True)
    (root / "etc/debian_version").write_text(release)
    (root / "etc/os-release").write_text(
        'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_CODENAME=trixie\n')
    for index in indexes:
        (root / "var/lib/apt/lists" / f"{index}_InRelease").write_text(index)
    (root / "usr/share/doc/base-files/copyright").write_text(
        "Copyright (C) 1995-2011 Software in the Public Interest.\n")
    return root


class System(FixtureTest):
    """What the bill says of the root's Debian release, read from a fixture root."""

    def test_the_release_its_index_and_copyright(self):
        # (case, the root's /etc/debian_version, its signed indexes, what the refusal says).
        cases = [
            ("a point release, its suite and another", "13.3\n",
             ["deb.debian.org_debian_dists_trixie", "deb.debian.org_debian_dists_trixie-updates"],
             None),
            ("a release of no number", "trixie/sid\n", ["deb.debian.org_debian_dists_trixie"],
             "says 'trixie/sid', no release of Debian"),
            ("its suite from two mirrors", "13.3\n", ["a_dists_trixie", "b_dists_trixie"],
             "hold 2 signed indexes of the suite 'trixie', not one"),
            ("no index of its suite", "13.3\n", ["a_dists_bookworm"],
             "hold 0 signed indexes of the suite 'trixie', not one"),
        ]
        for number, (case, release, indexes, saying) in enumerate(cases):
            with self.subTest(case):
                root = fixture_root(self.scratch / f"root{number}", release, indexes)
                self.assert_verdict(self.check_system, root, indexes, saying=saying)

    def check_system(self, root, indexes):
        """The root's system is 13.3, with its one index's SHA-256 and base-files' statement."""
        self.assertEqual(BILL.system(root), {
            "release": "13.3",
            "index_sha256": hashlib.sha256(f"{indexes[0]}".encode()).hexdigest(),
            "copyright": ["Copyright (C) 1995-2011 Software in the Public Interest."]})


class Commands(FixtureTest):
    """release/bill-of-materials as a user runs it: its exit status and words."""

    def test_each_command(self):
        dist = release(self.scratch / "dist")
        (dist / facts.bill_of_materials(VERSION)).unlink()
        # The command writes the bill of the project's own version.
        bill = dist / facts.bill_of_materials(facts.version())
        parts = self.scratch / "parts"
        parts.mkdir()
        for download, entries in PARTS.items():
            (parts / f"{download}.json").write_text(json.dumps(entries))
        (self.scratch / "empty").mkdir()
        root = fixture_root(self.scratch / "root", "13.3\n", ["deb.debian.org_debian_dists_trixie"])
        # (case, the arguments, the exit status, what it says).
        cases = [
            ("no command", [], 2, "the following arguments are required"),
            ("a bill written", ["write", "--root", str(root), str(dist), str(parts), COMMIT,
                                str(EPOCH)], 0, ""),
            ("a folder of no program traced", ["linked", str(self.scratch / "empty"),
                                               str(self.scratch / "p.json")], 1,
             "release/bill-of-materials: " + f"{self.scratch / 'empty'} holds no program"),
            ("a document that is no JSON", ["validate", str(self.scratch / "parts")], 1,
             "release/bill-of-materials: "),
        ]
        for case, arguments, status, saying in cases:
            with self.subTest(case):
                done = subprocess.run([str(BILL.__file__), *arguments], capture_output=True,
                                      text=True, timeout=60, check=False)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(saying, done.stderr)
        bom = materials.read(bill)
        self.assertEqual(bom["serialNumber"], facts.serial_number(bom))
        self.assertEqual([system["version"] for system in materials.of_type(bom, "operating-system")],
                         ["13.3"])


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
