"""The facts that two places must agree on: the project's own files agree, and a drift of either
side alone is refused, naming the fact."""

import unittest

from support import TOP, FixtureTest, needs

from checks import agreement, facts

README = TOP / "README.md"


@needs("cmake")
class DownloadsTable(FixtureTest):
    """The README's table of downloads against release/targets."""

    def setUp(self):
        super().setUp()
        self.targets = facts.table("targets", facts.TARGET_COLUMNS)
        self.version = facts.version()

    def test_the_project_agrees(self):
        agreement.check_downloads_table(README, self.targets, self.version)

    def test_a_row_dropped_from_the_targets_alone(self):
        self.assert_refused(agreement.check_downloads_table, README, self.targets[:-1],
                            self.version, saying="missing [], extra ['people-menu-")

    def test_the_readme_alone_changed(self):
        text = README.read_text()
        row = next(line for line in text.splitlines() if "_arm64.deb`" in line)
        cases = [
            ("a row dropped", text.replace(row + "\n", ""), "missing ['people-menu_"),
            ("a row twice", text.replace(row, row + "\n" + row),
             "missing [], extra ['people-menu_"),
            ("a row renamed", text.replace("_arm64.deb` |", "_aarch64.deb` |", 1), "aarch64"),
        ]
        for case, changed, saying in cases:
            with self.subTest(case):
                readme = self.scratch / "README.md"
                readme.write_text(changed)
                self.assert_refused(agreement.check_downloads_table, readme, self.targets,
                                    self.version, saying=saying)


@needs("cmake")
class DistNames(FixtureTest):
    """The names that release/dist.cmake gives the files it makes, against a release's files."""

    def setUp(self):
        super().setUp()
        self.targets = facts.table("targets", facts.TARGET_COLUMNS)
        self.version = facts.version()

    def test_the_project_agrees(self):
        agreement.check_dist_names(TOP / "release" / "dist.cmake", self.targets, self.version)

    def test_dist_alone_changed(self):
        text = (TOP / "release" / "dist.cmake").read_text()
        # (case, the text changed, what it becomes, what the refusal says).
        cases = [
            ("the static archives renamed", '${arch}-linux"', '${arch}-musl"',
             "-x86_64-musl.tar.gz"),
            ("the zip renamed", '-win64"', '-windows"', "-windows.zip"),
            ("the sums renamed", '"${dist}/SHA256SUMS"', '"${dist}/SHA512SUMS"', "SHA512SUMS"),
            ("the buildinfo unnamed", '"${dist}/people-menu-${version}.buildinfo"',
             '"${dist}/${name}"', ".buildinfo']"),
        ]
        for case, old, new, saying in cases:
            with self.subTest(case):
                self.assertIn(old, text)
                dist_cmake = self.scratch / "dist.cmake"
                dist_cmake.write_text(text.replace(old, new))
                self.assert_refused(agreement.check_dist_names, dist_cmake, self.targets,
                                    self.version, saying=saying)


class GlibcPromise(FixtureTest):
    """The README's "glibc X or newer" against release/oldest-glibc."""

    def test_the_project_agrees(self):
        agreement.check_glibc_promise(README, facts.oldest_glibc())

    def test_a_drift(self):
        oldest = facts.oldest_glibc()
        text = README.read_text()
        cases = [
            ("the README says another", text.replace(f"glibc {oldest} or newer",
                                                     "glibc 2.28 or newer"), "['2.28']"),
            ("the README says a second", text + "\nglibc 2.17 or newer\n", "2.17"),
            ("the README says none", text.replace(f"glibc {oldest} or newer", "glibc"), "[]"),
        ]
        for case, changed, saying in cases:
            with self.subTest(case):
                readme = self.scratch / "README.md"
                readme.write_text(changed)
                self.assert_refused(agreement.check_glibc_promise, readme, oldest, saying=saying)
        self.assert_refused(agreement.check_glibc_promise, README, "2.99", saying="2.99")


@needs("cmake")
class ArchiveLists(FixtureTest):
    """The README's lists of what each archive holds against what dist stages."""

    def test_the_project_agrees(self):
        agreement.check_archive_lists(README)

    def test_a_file_added_to_a_list_alone(self):
        text = README.read_text()
        last = "THIRD-PARTY-NOTICES\n```"
        for kind in ("static", "zip"):
            with self.subTest(kind):
                marker = f"<!-- files: {kind} -->"
                head, tail = text.split(marker)
                readme = self.scratch / "README.md"
                readme.write_text(head + marker + tail.replace(last, "NEWS.md\n" + last, 1))
                self.assert_refused(agreement.check_archive_lists, readme,
                                    saying=f"\"files: {kind}\": missing ['NEWS.md'], extra []")

    def test_a_file_that_dist_no_longer_stages(self):
        (self.scratch / "release").mkdir()
        stage = self.scratch / "release" / "stage.cmake"
        text = (TOP / "release" / "stage.cmake").read_text()
        stage.write_text(text.replace('"${source_dir}/CHANGELOG.md" ', ""))
        for document in ("LICENSE", "README.md", "CHANGELOG.md"):
            (self.scratch / document).write_text("")
        self.assert_refused(agreement.check_archive_lists, README, stage,
                            saying="\"files: static\": missing ['CHANGELOG.md'], extra []")


class DialogueCopies(FixtureTest):
    """The copies of the dialogue's texts that the README, the manual page and the floor of the
    benchmark show, against the tests' one copy of them."""

    MANUAL = TOP / "docs" / "people-menu.1.in"
    FLOOR = TOP / "bench" / "floor.c"

    def setUp(self):
        super().setUp()
        self.menu, self.invalid = agreement.dialogue_texts()

    def copies(self, menu, invalid, readme=README, manual=MANUAL, floor=FLOOR):
        """Every copy held against the texts menu and invalid."""
        agreement.check_readme_dialogue(readme, menu, invalid)
        agreement.check_manual_texts(manual, menu, invalid)
        agreement.check_floor_texts(floor, menu, invalid)

    def test_the_project_agrees(self):
        self.copies(self.menu, self.invalid)

    def test_a_text_changed_alone(self):
        cases = [
            ("the message's words", self.menu, self.invalid.replace("Reenter", "Re-enter"),
             "sample dialogue"),
            ("the message's line ends", self.menu, self.invalid[1:], "sample dialogue"),
            ("a choice of the menu", self.menu.replace("GPA", "grade"), self.invalid,
             "sample dialogue"),
        ]
        for case, menu, invalid, saying in cases:
            with self.subTest(case):
                self.assert_refused(self.copies, menu, invalid, saying=saying)
        # Each copy alone, where the others still agree.
        self.assert_refused(agreement.check_manual_texts, self.MANUAL, self.menu,
                            self.invalid[1:], saying="two line ends")
        self.assert_refused(agreement.check_floor_texts, self.FLOOR,
                            self.menu.replace("GPA", "grade"), self.invalid,
                            saying="floor.c's MENU")
        self.assert_refused(agreement.check_floor_texts, self.FLOOR, self.menu,
                            self.invalid.replace("Reenter", "Re-enter"),
                            saying="floor.c's INVALID")

    def test_a_copy_changed_alone(self):
        cases = [
            ("the README's answer", "readme", README, "Enter your choice: 9",
             "Enter your choice: 8", "sample dialogue"),
            ("the README's message", "readme", README, "Please Reenter", "Please Re-enter",
             "sample dialogue"),
            ("the manual's menu", "manual", self.MANUAL, "Quit this program", "Quit",
             "no example that is the menu"),
            ("the manual's message", "manual", self.MANUAL, "Please Reenter ***", "Please ***",
             "no example of the message"),
            ("the floor's menu", "floor", self.FLOOR, '"6. Quit this program', '"6. Quit',
             "MENU"),
            ("the floor's message", "floor", self.FLOOR, "Reenter ***\\n\\n", "Reenter ***\\n",
             "INVALID"),
        ]
        for case, keyword, original, old, new, saying in cases:
            with self.subTest(case):
                text = original.read_text()
                self.assertIn(old, text)
                copy = self.scratch / original.name
                copy.write_text(text.replace(old, new, 1))
                self.assert_refused(self.copies, self.menu, self.invalid, **{keyword: copy},
                                    saying=saying)


class Blocks(FixtureTest):
    """The reader of the marked blocks of a Markdown file."""

    def test_blocks(self):
        document = self.scratch / "document.md"
        document.write_text("text\n<!-- ci: one -->\n```sh\nfirst\n\nsecond\n```\n"
                            "<!-- ci: two -->\nno fence\n<!-- files: three -->\n```\n```\n")
        cases = [("ci: one", ["first", "", "second"]), ("ci: absent", []),
                 ("files: three", []), ("ci: two", [])]
        for name, lines in cases:
            with self.subTest(name):
                self.assertEqual(lines, facts.block(document, name))

    def test_the_project_has_its_commands(self):
        for document, name in ((README, "ci: start"), (README, "ci: test"),
                               (TOP / "CONTRIBUTING.md", "ci: release")):
            with self.subTest(name):
                self.assertTrue(facts.block(document, name))


if __name__ == "__main__":
    unittest.main()
