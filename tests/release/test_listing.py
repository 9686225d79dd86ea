"""Tests of what a release folder holds and of its SHA256SUMS (release/checks/listing.py), on
small folders of downloads made up as fixtures."""

import hashlib
import unittest

from support import FixtureTest, needs

from checks import listing

# The downloads of a fixture's folder, as the README's table would list them, and their bytes.
DOWNLOADS = {
    "people-menu-1.0.0-x86_64-linux.tar.gz": b"an archive\n",
    "people-menu_1.0.0_amd64.deb": bytes(range(256)) * 4,
    "people-menu-1.0.0.buildinfo": b"Format: 1.0\n",
}
LISTED = [*DOWNLOADS, "SHA256SUMS"]


class DistTest(FixtureTest):
    """A test with a folder of downloads."""

    def dist(self, name="dist"):
        """A folder self.scratch/name with the listed downloads and their SHA256SUMS, made as
        dist.cmake makes it: sha256sum of every file, by bare name."""
        dist = self.scratch / name
        dist.mkdir()
        for name, data in DOWNLOADS.items():
            (dist / name).write_bytes(data)
        (dist / "SHA256SUMS").write_bytes(self.make("sha256sum", "--", *sorted(DOWNLOADS),
                                                    cwd=dist))
        return dist


class Listing(DistTest):
    """A folder against the README's list of downloads."""

    def test_names(self):
        self.assertEqual(listing.names(self.dist()), sorted(LISTED))

    def test_accepts_the_listed_files(self):
        listing.check_listed(self.dist(), LISTED)

    def test_refuses_a_stray_file(self):
        dist = self.dist()
        (dist / "people-menu-0.9.0.tar.gz").write_bytes(b"left over\n")
        self.assert_refused(listing.check_listed, dist, LISTED,
                            saying="missing [], extra ['people-menu-0.9.0.tar.gz']")

    def test_refuses_a_missing_file(self):
        dist = self.dist()
        (dist / "people-menu_1.0.0_amd64.deb").unlink()
        self.assert_refused(listing.check_listed, dist, LISTED,
                            saying="missing ['people-menu_1.0.0_amd64.deb'], extra []")

    def test_reads_sums_as_sha256sum_does(self):
        digest = "5d" * 32
        # (case, the text of SHA256SUMS, what the reader gives, or the refusal's words).
        cases = [
            ("text mode", f"{digest}  a.tar.gz\n", [("a.tar.gz", digest)]),
            ("binary mode", f"{digest} *a.tar.gz\n", [("a.tar.gz", digest)]),
            ("a name with blanks, no end of line", f"{digest}  a b  c", [("a b  c", digest)]),
            ("a name twice", f"{digest}  a\n{digest} *a\n", [("a", digest), ("a", digest)]),
            ("nothing", "", []),
            ("one blank", f"{digest} a.tar.gz\n", "line 1 is no line of sha256sum's"),
            ("no name", f"{digest}  \n", "line 1 is no line of sha256sum's"),
            ("a digest short of a digit", f"{digest[1:]}  a\n", "line 1 is no line of"),
            ("upper-case hexadecimal", f"{digest.upper()}  a\n", "line 1 is no line of"),
            ("a blank line", f"{digest}  a\n\n", "line 2 is no line of sha256sum's"),
            ("a tab", f"{digest}\t a\n", "line 1 is no line of sha256sum's"),
            ("BSD's tagged form", f"SHA256 (a) = {digest}\n", "line 1 is no line of"),
            ("an escaped name", f"\\{digest}  a\\nb\n", "line 1 is no line of sha256sum's"),
        ]
        for number, (case, text, wanted) in enumerate(cases):
            with self.subTest(case):
                path = self.scratch / f"SHA256SUMS-{number}"
                path.write_text(text)
                if isinstance(wanted, list):
                    self.assertEqual(listing.sums(path), wanted)
                else:
                    self.assert_refused(listing.sums, path, saying=wanted)

    @needs("sha256sum")
    def test_reads_what_sha256sum_writes(self):
        dist = self.dist()
        for mode in ("--text", "--binary"):
            with self.subTest(mode):
                sums = dist / "SHA256SUMS"
                sums.write_bytes(self.make("sha256sum", mode, "--", *sorted(DOWNLOADS), cwd=dist))
                self.assertEqual(listing.sums(sums), [
                    (name, hashlib.sha256(DOWNLOADS[name]).hexdigest())
                    for name in sorted(DOWNLOADS)])


@needs("sha256sum")
class Sums(DistTest):
    """SHA256SUMS against the downloads beside it."""

    def test_accepts_the_sums_that_sha256sum_made(self):
        listing.check_sums(self.dist(), LISTED)

    def test_refuses_a_byte_changed_after_summing(self):
        dist = self.dist()
        deb = dist / "people-menu_1.0.0_amd64.deb"
        data = bytearray(deb.read_bytes())
        data[100] ^= 1
        deb.write_bytes(data)
        self.assert_refused(listing.check_sums, dist, LISTED, saying="did NOT match")

    def test_refuses_sums_that_do_not_list_each_download_once(self):
        deb = "people-menu_1.0.0_amd64.deb"
        cases = [
            ("a download missing", lambda lines: [line for line in lines if deb not in line],
             f"SHA256SUMS lists: missing ['{deb}'], extra []"),
            ("a download twice", lambda lines: lines + [line for line in lines if deb in line],
             f"SHA256SUMS lists: missing [], extra ['{deb}']"),
            ("no line at all", lambda lines: [], "no properly formatted"),
        ]
        for number, (case, change, saying) in enumerate(cases):
            with self.subTest(case):
                dist = self.dist(f"case-{number}")
                sums = dist / "SHA256SUMS"
                lines = change(sums.read_text().splitlines(keepends=True))
                sums.write_text("".join(lines))
                self.assert_refused(listing.check_sums, dist, LISTED, saying=saying)

    def test_refuses_a_folder_without_sums(self):
        dist = self.dist()
        (dist / "SHA256SUMS").unlink()
        self.assert_refused(listing.check_sums, dist, LISTED,
                            saying="sha256sum -c SHA256SUMS: sha256sum ended with status 1")

    def test_reads_sums_of_binary_mode(self):
        # sha256sum -b marks each name with *, which is no part of it.
        dist = self.dist()
        (dist / "SHA256SUMS").write_bytes(self.make("sha256sum", "-b", "--", *sorted(DOWNLOADS),
                                                    cwd=dist))
        listing.check_sums(dist, LISTED)


if __name__ == "__main__":
    unittest.main()
