"""Tests of the check of the buildinfo (release/checks/buildinfo.py), on a small buildinfo written
as release/dist.cmake writes it, of a few downloads made up as fixtures, then with one thing
wrong."""

import hashlib
import unittest

import debian.deb822

from support import FixtureTest

from checks import buildinfo

VERSION = "1.0.0"
COMMIT = "48fe9605563e14b102a168ff57503982a5817429"
DOWNLOADS = {
    "people-menu-1.0.0-x86_64-linux.tar.gz": b"an archive\n",
    "people-menu-1.0.0.tar.gz": b"the source\n" * 50,
    "people-menu_1.0.0_amd64.deb": bytes(range(256)),
}
# The root's packages as dpkg-query names them, those of its own architecture (amd64) and of all
# unqualified, as dist.cmake writes them, in its order.
INSTALLED = [
    "cmake (= 3.31.6-2)",
    "g++ (= 4:14.2.0-1)",
    "libc6-dev (= 2.41-12)",
    "libc6:arm64 (= 2.41-12)",
    "musl-dev (= 1.2.5-3.1~deb13u1)",
    "musl-dev:arm64 (= 1.2.5-3.1~deb13u1)",
    "zlib1g (= 1:1.3.dfsg+really1.3.1-1+deb13u1)",
]
# The packages that the root was made with, as install-packages lists them.
PACKAGES = ["cmake", "g++", "musl-dev", "musl-dev:arm64", "zlib1g:amd64"]


def buildinfo_text(dist, commit=COMMIT, installed=INSTALLED, foreign=("arm64",)):
    """A buildinfo of the downloads in dist, as dist.cmake writes it, made from commit in an amd64
    root with the packages installed (as dpkg-query names them) and the foreign architectures
    given."""
    names = sorted(path.name for path in dist.iterdir())
    checksums = ""
    for field, algorithm in (("Md5", "md5"), ("Sha1", "sha1"), ("Sha256", "sha256")):
        checksums += f"Checksums-{field}:\n"
        for name in names:
            data = (dist / name).read_bytes()
            checksums += f" {hashlib.new(algorithm, data).hexdigest()} {len(data)} {name}\n"
    packages = ",\n".join(f" {package}" for package in installed)
    return (
        "Format: 1.0\nSource: people-menu\nBinary: people-menu\n"
        f"Architecture: {' '.join(['amd64', *foreign, 'source'])}\nVersion: {VERSION}\n{checksums}"
        "Build-Origin: Debian\nBuild-Architecture: amd64\nBuild-Path: /build/source\n"
        f"Installed-Build-Depends:\n{packages}\nEnvironment:\n"
        ' PATH="/usr/bin:/bin:/usr/sbin:/sbin"\n HOME="/build/work/home"\n TZ="UTC"\n'
        ' LC_ALL="C"\n SOURCE_DATE_EPOCH="1797707697"\n'
        f"X-Commit: {commit}\nX-Build-Command: cmake -P release/dist.cmake\nX-Umask: 022\n"
        "X-Build-Root: Debian 13.3 (trixie), the suite trixie alone, component main, made afresh "
        "by mmdebstrap --variant=apt\n"
        "X-Build-Root-Mirror-Date: Sat, 21 Nov 2026 09:15:44 UTC\n"
        + (f"X-Foreign-Architectures: {' '.join(foreign)}\n" if foreign else ""))


def check(path, dist):
    """Every check of the buildinfo at path, of the downloads in dist, as release/check runs
    them."""
    record = buildinfo.read(path)
    buildinfo.check_fields(path, record, VERSION, COMMIT)
    buildinfo.check_checksums(path, record, dist, DOWNLOADS)
    buildinfo.check_packages(path, record, PACKAGES)


class Buildinfo(FixtureTest):
    """A buildinfo of a folder of downloads."""

    def dist(self, name="dist"):
        """A folder self.scratch/name of the downloads, and the path and text of their
        buildinfo, written into the folder."""
        dist = self.scratch / name
        dist.mkdir()
        for download, data in DOWNLOADS.items():
            (dist / download).write_bytes(data)
        text = buildinfo_text(dist)
        path = dist / f"people-menu-{VERSION}.buildinfo"
        path.write_text(text)
        return dist, path, text

    def test_accepts_a_good_buildinfo(self):
        dist, path, _ = self.dist()
        check(path, dist)

    def test_reads_the_fields(self):
        _, path, _ = self.dist()
        record = buildinfo.read(path)
        self.assertEqual(buildinfo.field(record, "Build-Architecture"), "amd64")
        self.assertEqual(buildinfo.field(record, "X-No-Such-Field"), "")
        self.assertEqual(buildinfo.checksums(record), [
            (name, hashlib.sha256(data).hexdigest(), len(data))
            for name, data in sorted(DOWNLOADS.items())])
        self.assertEqual(buildinfo.installed(record), {
            "cmake": "3.31.6-2", "g++": "4:14.2.0-1", "libc6-dev": "2.41-12",
            "libc6:arm64": "2.41-12",
            "musl-dev": "1.2.5-3.1~deb13u1", "musl-dev:arm64": "1.2.5-3.1~deb13u1",
            "zlib1g": "1:1.3.dfsg+really1.3.1-1+deb13u1"})
        self.assertEqual(buildinfo.build_root(record), ("13.3", "trixie"))

    def test_the_build_root(self):
        # (case, the X-Build-Root field, the release and suite, or what the refusal says).
        cases = [
            ("a point release", "Debian 13.3 (trixie), the suite trixie alone", ("13.3", "trixie")),
            ("a release of one number", "Debian 14 (forky), the suite forky alone",
             ("14", "forky")),
            ("no number", "Debian trixie/sid (trixie), the suite trixie alone",
             "names no Debian release"),
            ("no suite", "Debian 13.3, the suite trixie alone", "names no Debian release"),
            ("another system", "Ubuntu 24.04 (noble), the suite noble alone",
             "names no Debian release"),
        ]
        for case, field, wanted in cases:
            with self.subTest(case):
                record = debian.deb822.BuildInfo(f"X-Build-Root: {field}\n")
                if isinstance(wanted, tuple):
                    self.assertEqual(buildinfo.build_root(record), wanted)
                else:
                    self.assert_refused(buildinfo.build_root, record, saying=wanted)

    def test_refuses_a_buildinfo_with_one_thing_wrong(self):
        deb = "people-menu_1.0.0_amd64.deb"
        data = DOWNLOADS[deb]
        sha256 = hashlib.sha256(data).hexdigest()
        right = f" {sha256} {len(data)} {deb}\n"
        wrong_sum = f"{sha256[:-1]}{'0' if sha256[-1] != '0' else '1'}"
        source = "people-menu-1.0.0.tar.gz"
        source_line = (f" {hashlib.sha256(DOWNLOADS[source]).hexdigest()} "
                       f"{len(DOWNLOADS[source])} {source}\n")
        # (case, the text of the buildinfo from the good one, what the refusal says).
        cases = [
            ("a line that is no field", lambda text: text.replace(
                "X-Umask: 022\n", "X-Umask: 022\nno field here\n"),
             "does not read every line of it as a field"),
            ("another format", lambda text: text.replace("Format: 1.0", "Format: 1.1"),
             "its Format is '1.1', not '1.0'"),
            ("another version", lambda text: text.replace(
                f"Version: {VERSION}", "Version: 1.0.1"), "its Version is '1.0.1', not '1.0.0'"),
            ("another commit", lambda text: text.replace(COMMIT, "0" * 40),
             f"its X-Commit is '{'0' * 40}', not '{COMMIT}'"),
            ("no mirror date", lambda text: text.replace(
                "X-Build-Root-Mirror-Date: Sat, 21 Nov 2026 09:15:44 UTC\n", ""),
             "gives no date of the mirror's state"),
            ("a mirror date that is no date", lambda text: text.replace(
                "Sat, 21 Nov 2026 09:15:44 UTC", "unknown"), "gives no date of the mirror's"),
            ("a checksum wrong", lambda text: text.replace(sha256, wrong_sum),
             f"against the downloads: missing [('{deb}', '{sha256}', {len(data)})], "
             f"extra [('{deb}', '{wrong_sum}', {len(data)})]"),
            ("a size wrong", lambda text: text.replace(right, right.replace(
                f" {len(data)} ", f" {len(data) + 1} ")),
             f"extra [('{deb}', '{sha256}', {len(data) + 1})]"),
            ("a download missing", lambda text: text.replace(right, ""),
             f"missing [('{deb}', '{sha256}', {len(data)})], extra []"),
            ("a download twice", lambda text: text.replace(right, right + right),
             f"missing [], extra [('{deb}', '{sha256}', {len(data)})]"),
            ("the downloads out of name order", lambda text: text.replace(
                source_line + right, right + source_line),
             "Checksums-Sha256 are not in name order"),
            ("a checksum short of its size", lambda text: text.replace(
                right, f" {sha256} {deb}\n"), "does not read every line of it as a field"),
            ("a size that is no number", lambda text: text.replace(right, right.replace(
                f" {len(data)} ", " 2k5 ")), f"Checksums-Sha256 give {deb} the size '2k5'"),
            ("a package missing", lambda text: text.replace(" g++ (= 4:14.2.0-1),\n", ""),
             "lacks g++ in its Installed-Build-Depends"),
            ("a package of another architecture", lambda text: text.replace(
                "musl-dev:arm64 (=", "musl-dev:armhf (="), "lacks musl-dev:arm64 in its"),
            ("the root's own package qualified", lambda text: text.replace(
                " zlib1g (=", " zlib1g:i386 (="), "lacks zlib1g:amd64 in its"),
            ("a package at no exact version", lambda text: text.replace(
                " g++ (= 4:14.2.0-1)", " g++ (>= 4:14.2.0-1)"), "names g++ at no exact version"),
            ("a package at no version", lambda text: text.replace(" g++ (= 4:14.2.0-1)", " g++"),
             "names g++ at no exact version"),
        ]
        for number, (case, change, saying) in enumerate(cases):
            with self.subTest(case):
                dist, path, text = self.dist(f"case-{number}")
                changed = change(text)
                self.assertNotEqual(changed, text, "the fixture's change changed nothing")
                path.write_text(changed)
                self.assert_refused(check, path, dist, saying=saying)

    def test_refuses_a_download_changed_after_the_buildinfo(self):
        dist, path, _ = self.dist()
        deb = dist / "people-menu_1.0.0_amd64.deb"
        deb.write_bytes(deb.read_bytes().replace(b"\x10", b"\x11"))
        self.assert_refused(check, path, dist,
                            saying=f"extra [('{deb.name}', "
                            f"'{hashlib.sha256(DOWNLOADS[deb.name]).hexdigest()}'")


if __name__ == "__main__":
    unittest.main()
