"""Tests of release/verify's steps that need no root: where it takes the root's packages from (a
mirror that still serves the buildinfo's versions, or the archive snapshot of that state, or
neither), how it compares what it made again with the release it was given, and its verdict and
exit status, with the downloads made again by a stand-in for release/dist.cmake. Its whole run,
which makes the downloads again, is CI's (CONTRIBUTING's block "ci: verify")."""

import contextlib
import io
import re
import shutil
import subprocess

from support import TOP, FixtureTest, needs, script
from test_archives import local_mirror
from test_buildinfo import COMMIT, buildinfo_text

VERIFY = script("verify")
# The root of the fixture buildinfo: packages of this machine's architecture alone, as the local
# mirrors' indexes have them.
ROOT = [("cmake", "3.31.6-2"), ("musl-dev", "1.2.5-3.1~deb13u1")]


class Release(FixtureTest):
    """A release folder with a buildinfo whose root had the packages of ROOT."""

    def record(self):
        """The buildinfo of a fixture release, read."""
        dist = self.scratch / "dist"
        dist.mkdir()
        (dist / "people-menu-1.0.0.tar.gz").write_bytes(b"the source\n")
        text = buildinfo_text(dist)
        root = ",\n".join(f" {package} (= {version})" for package, version in ROOT)
        text = re.sub(r"Installed-Build-Depends:\n(?: .*\n)+",
                      f"Installed-Build-Depends:\n{root}\n", text)
        text = text.replace("X-Foreign-Architectures: arm64\n", "")
        path = dist / "people-menu-1.0.0.buildinfo"
        path.write_text(text)
        (dist / "SHA256SUMS").write_text("")
        return VERIFY.release_record(dist)

    def choose(self, record, mirror, snapshots):
        """What choose_mirror returns, and what it prints."""
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            chosen = VERIFY.choose_mirror(record, mirror, snapshots, self.scratch / "apt")
        return chosen, printed.getvalue()


class Snapshot(Release):
    """The snapshot of a buildinfo's state."""

    def test_the_address_of_the_state(self):
        record = self.record()
        self.assertEqual(VERIFY.snapshot_address(record),
                         "http://snapshot.debian.org/archive/debian/20261122T120000Z/")
        # (the Release file's date, the snapshot's time stamp).
        cases = [("Sun, 31 Dec 2028 23:59:59 UTC", "20290101T120000Z"),
                 ("Mon, 29 Feb 2028 01:00:00 +0000", "20280301T120000Z"),
                 ("Sat, 21 Nov 2026 23:30:00 -0100", "20261123T120000Z")]
        for date, stamp in cases:
            with self.subTest(date):
                record["X-Build-Root-Mirror-Date"] = date
                self.assertEqual(VERIFY.snapshot_address(record, "file:/snapshots"),
                                 f"file:/snapshots/{stamp}/")
        record["X-Build-Root-Mirror-Date"] = "yesterday"
        self.assert_refused(VERIFY.snapshot_address, record, saying="is no date: 'yesterday'")

    def test_a_folder_without_the_release(self):
        folder = self.scratch / "empty"
        folder.mkdir()
        self.assert_refused(VERIFY.release_record, folder, saying="holds no SHA256SUMS")
        (folder / "SHA256SUMS").write_text("")
        self.assert_refused(VERIFY.release_record, folder, saying="holds 0 buildinfo files")


@needs("dpkg-deb", "dpkg", "dpkg-scanpackages", "apt-get", "apt-cache")
class Mirrors(Release):
    """Local mirrors of this machine: nothing is fetched from the network."""

    def test_the_mirror_while_it_serves_every_version(self):
        record = self.record()
        mirror = local_mirror(self, self.scratch / "mirror",
                              [(name, version, "text\n") for name, version in ROOT])
        chosen, printed = self.choose(record, mirror, "file:/nowhere")
        self.assertEqual(chosen, mirror)
        self.assertIn("still serves every package of the buildinfo's root", printed)

    def test_the_snapshot_where_the_mirror_has_moved_on(self):
        record = self.record()
        mirror = local_mirror(self, self.scratch / "mirror",
                              [("cmake", "3.31.6-2", "text\n"), ("musl-dev", "1.2.6-1", "new\n")])
        snapshots = self.scratch / "snapshots"
        snapshot = local_mirror(self, snapshots / "20261122T120000Z",
                                [(name, version, "text\n") for name, version in ROOT])
        chosen, printed = self.choose(record, mirror, f"[trusted=yes] file:{snapshots}")
        self.assertEqual(chosen.rstrip("/"), snapshot)
        self.assertIn("no longer serves 1 packages of the buildinfo's root at their versions: "
                      "musl-dev (= 1.2.5-3.1~deb13u1)", printed)
        self.assertIn(f"the archive snapshot of that state: [trusted=yes] file:{snapshots}/"
                      "20261122T120000Z/", printed)

    def test_refused_where_the_versions_can_no_longer_be_had(self):
        record = self.record()
        mirror = local_mirror(self, self.scratch / "mirror", [("cmake", "3.31.7-1", "new\n")])
        # (case, the snapshots, what the refusal adds).
        cases = [
            ("no snapshot service", "[trusted=yes] file:/nonexistent", "cannot be read"),
            # Nothing listens on the discard port of this machine: apt only warns of a failed
            # fetch unless asked not to.
            ("a snapshot service that does not answer", "http://127.0.0.1:9", "cannot be read"),
            ("a snapshot without them", "[trusted=yes] file:" + str(self.scratch / "old"),
             "lacks cmake (= 3.31.6-2), musl-dev (= 1.2.5-3.1~deb13u1)"),
        ]
        local_mirror(self, self.scratch / "old" / "20261122T120000Z",
                     [("cmake", "3.30.0-1", "old\n")])
        for number, (case, snapshots, saying) in enumerate(cases):
            with self.subTest(case):
                scratch = self.scratch / f"case-{number}"
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed), self.assertRaises(
                        VERIFY.Refused) as refused:
                    VERIFY.choose_mirror(record, mirror, snapshots, scratch)
                said = str(refused.exception)
                self.assertIn("the versions that the buildinfo names can no longer be had", said)
                self.assertIn(saying, said)
                self.assertIn("cmake (= 3.31.6-2), musl-dev (= 1.2.5-3.1~deb13u1)",
                              printed.getvalue())
                self.assertIn("20261122T120000Z/", printed.getvalue())


class Compare(FixtureTest):
    """What was made again, against the release given."""

    @needs("diffoscope")
    def test_each_file_the_same_or_not(self):
        given, made = self.scratch / "given", self.scratch / "made"
        given.mkdir()
        made.mkdir()
        for name, data in (("same.txt", "alike\n"), ("one-byte.txt", "people-menu\n")):
            (given / name).write_text(data)
            (made / name).write_text(data)
        (given / "one-byte.txt").write_text("people-menU\n")
        (given / "stray.txt").write_text("not a download\n")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            differ = VERIFY.compare(given, made)
        self.assertEqual(differ, ["one-byte.txt", "stray.txt"])
        said = printed.getvalue()
        self.assertIn("same.txt: the same bytes", said)
        self.assertIn("one-byte.txt: DIFFERS", said)
        self.assertIn("-people-menU", said)
        self.assertIn("stray.txt: NOT MADE", said)

    @needs("diffoscope")
    def test_the_verdict(self):
        given, made = self.scratch / "given", self.scratch / "made"
        given.mkdir()
        made.mkdir()
        for name in ("same.txt", "one-byte.txt"):
            (given / name).write_text("people-menu\n")
            (made / name).write_text("people-menu\n")
        with contextlib.redirect_stdout(io.StringIO()):
            said = VERIFY.verdict(given, made)
        self.assertEqual(f"every file of {given} is the same bytes as the commit makes them", said)
        (made / "one-byte.txt").write_text("people-menU\n")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            self.assert_refused(VERIFY.verdict, given, made,
                                saying="1 of the 2 files are not what the commit makes: "
                                       "one-byte.txt")
        self.assertIn("one-byte.txt: DIFFERS", printed.getvalue())
        self.assertIn("same.txt: the same bytes", printed.getvalue())


# A stand-in for release/dist.cmake: copies the folder given into build/dist.
COPY = "import shutil, sys; shutil.copytree(sys.argv[1], 'build/dist')"


@needs("git", "diffoscope", "dpkg-deb", "dpkg", "dpkg-scanpackages", "apt-get", "apt-cache")
class Command(Release):
    """release/verify's main, given a release of this repository's commit and a mirror that
    serves its root, with a stand-in that makes the downloads: its words and exit status."""

    def test_the_verdict_and_the_exit_status(self):
        self.record()
        dist = self.scratch / "dist"
        path = dist / "people-menu-1.0.0.buildinfo"
        # A repository of the test's own: the tree under test may be a source download, none.
        repository = self.scratch / "repository"
        repository.mkdir()
        (repository / "VERSION").write_text("1.0.0\n")
        git = ["git", "-C", str(repository), "-c", "user.name=T", "-c", "user.email=t@example.org"]
        self.make(*git, "init", "-q")
        self.make(*git, "add", "VERSION")
        self.make(*git, "commit", "-q", "-m", "1.0.0")
        head = self.make(*git, "rev-parse", "HEAD").decode().strip()
        path.write_text(path.read_text().replace(COMMIT, head))
        mirror = local_mirror(self, self.scratch / "mirror",
                              [(name, version, "text\n") for name, version in ROOT])
        same, other = self.scratch / "same", self.scratch / "other"
        shutil.copytree(dist, same)
        shutil.copytree(dist, other)
        (other / "people-menu-1.0.0.tar.gz").write_bytes(b"the sourcE\n")
        # (case, the stand-in's command, the status, what it says).
        cases = [
            ("the same bytes", ["/usr/bin/python3", "-c", COPY, str(same)], 0,
             [f"every file of {dist} is the same bytes as the commit makes them"]),
            ("one file different", ["/usr/bin/python3", "-c", COPY, str(other)], 1,
             ["people-menu-1.0.0.tar.gz: DIFFERS", "people-menu-1.0.0.buildinfo: the same bytes",
              "release/verify: 1 of the 3 files are not what the commit makes: "
              "people-menu-1.0.0.tar.gz"]),
            ("a failed rebuild", ["/usr/bin/python3", "-c", "raise SystemExit(3)"], 1,
             ["release/verify: making the downloads again failed with status 3"]),
        ]
        for number, (case, command, status, sayings) in enumerate(cases):
            with self.subTest(case):
                asked = []

                def stand_in(chosen, command=command):
                    """The stand-in's command, for the mirror chosen, kept in asked."""
                    asked.append(chosen)
                    return command

                printed = io.StringIO()
                with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(printed):
                    ended = VERIFY.main(["--mirror", mirror, "--snapshots", "file:/nowhere",
                                         str(dist)], work=self.scratch / f"work-{number}",
                                        dist=stand_in, repository=repository)
                said = printed.getvalue()
                self.assertEqual(status, ended, said)
                self.assertEqual([mirror], asked)
                self.assertIn(f"the release of commit {head}", said)
                for saying in sayings:
                    self.assertIn(saying, said)


class AsCommand(FixtureTest):
    """release/verify run as a command, on calls that stop it before it makes anything: its exit
    status and words."""

    def test_a_wrong_call_and_a_folder_of_no_release(self):
        empty = self.scratch / "empty"
        empty.mkdir()
        # (case, its arguments, the exit status, what it says).
        cases = [
            ("no folder", [], 2, "usage: release/verify"),
            ("an unknown option", ["--everything", str(empty)], 2, "usage: release/verify"),
            ("a folder without SHA256SUMS", ["--mirror", "file:/nowhere", str(empty)], 1,
             f"release/verify: {empty} holds no SHA256SUMS"),
        ]
        for case, arguments, status, saying in cases:
            with self.subTest(case):
                done = subprocess.run(["/usr/bin/python3", str(TOP / "release/verify"), *arguments],
                                      capture_output=True, text=True, timeout=120, check=False)
                self.assertEqual(status, done.returncode, done.stdout + done.stderr)
                self.assertIn(saying, done.stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()
