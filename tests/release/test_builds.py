"""Tests of the checks of a build (release/checks/builds.py): what an install put into its DESTDIR,
on staging folders made in the test, and the flags of the entry point's compile command, on a
build folder's compile_commands.json written in the test."""

import json
import shlex
import subprocess
import unittest

from support import TOP, FixtureTest, needs

from checks import builds, facts

# The README's list of what an install puts under its prefix.
INSTALLED = facts.block(TOP / "README.md", "files: install")

# What the project's own CMake files add to a compile command, beside its flags: an include
# folder, warnings, the language and the files.
PROJECT_WORDS = ["-I/source/src", "-Wall", "-Wextra", "-std=c++20", "-o",
                 "CMakeFiles/people-menu.dir/src/main.cpp.o", "-c", "/source/src/main.cpp"]
# A compile command of the core library, which the checks do not look at.
CORE = ["/usr/bin/g++", "-O3", "-c", "/source/src/core/people_table.cpp"]


class Installed(FixtureTest):
    """An install's DESTDIR against the README's list."""

    def staged(self, case, prefix="usr/local", files=INSTALLED):
        """A DESTDIR self.scratch/case holding files under prefix."""
        staged = self.scratch / case
        for name in files:
            path = staged / prefix / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(f"{name}\n")
        return staged

    def test_the_readme_lists_the_program(self):
        self.assertIn("bin/people-menu", INSTALLED)

    def test_accepts_the_listed_files(self):
        staged = self.staged("good")
        # A folder, empty, is no file.
        (staged / "usr/local/share/info").mkdir(parents=True)
        self.assertEqual(builds.check_installed(staged),
                         f"install: {len(INSTALLED)} files, as the README lists")
        builds.check_installed(self.staged("usr", "usr"), prefix="usr")

    def test_refuses_other_files(self):
        notes = "share/doc/people-menu/NOTES"
        cases = [
            ("a stray file", "usr/local", [*INSTALLED, notes],
             f"missing [], extra ['usr/local/{notes}']"),
            ("the manual page missing", "usr/local",
             [name for name in INSTALLED if "man1" not in name],
             "missing ['usr/local/share/man/man1/people-menu.1.gz'], extra []"),
            ("the program missing", "usr/local",
             [name for name in INSTALLED if name != "bin/people-menu"],
             "missing ['usr/local/bin/people-menu'], extra []"),
            ("under another prefix", "usr", INSTALLED, "['usr/bin/people-menu', "),
        ]
        for case, prefix, files, saying in cases:
            with self.subTest(case):
                self.assert_refused(builds.check_installed, self.staged(case, prefix, files),
                                    saying=saying)


class Flags(FixtureTest):
    """The compile command of the entry point in a build folder's compile_commands.json."""

    def build(self, case, words, source="src/main.cpp"):
        """A build folder self.scratch/case whose compile_commands.json gives words as the
        compile command of source, after the core library's."""
        build = self.scratch / case
        build.mkdir()
        (build / "compile_commands.json").write_text(json.dumps([
            {"directory": str(build), "command": shlex.join(CORE),
             "file": "/source/src/core/people_table.cpp"},
            {"directory": str(build), "command": shlex.join(words), "file": f"/source/{source}",
             "output": "CMakeFiles/people-menu.dir/src/main.cpp.o"}], indent=2))
        return build

    def test_compile_command(self):
        words = ["/usr/bin/g++", "-DNAME=\"a b\"", *PROJECT_WORDS]
        self.assertEqual(builds.compile_command(self.build("main", words), "src/main.cpp"),
                         words)
        build = self.build("other", words, "src/other_main.cpp")
        self.assert_refused(builds.compile_command, build, "src/main.cpp",
                            saying=f"{build} has no compile command of src/main.cpp")

    def test_fortified(self):
        fortified = ["/usr/bin/g++", "-D_FORTIFY_SOURCE=3", "-O2", *PROJECT_WORDS]
        # (case, the words of the command, or None where it is fortified).
        cases = [
            ("asked for", fortified, None),
            ("at level 3 after another", ["-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=2"], None),
            ("not asked for", [word for word in fortified if "FORTIFY" not in word], "not"),
            ("at level 2", [word.replace("=3", "=2") for word in fortified], "not"),
            ("undone after", [*fortified, "-U_FORTIFY_SOURCE"], "not"),
            ("level 2 after", [*fortified, "-D_FORTIFY_SOURCE=2"], "not"),
        ]
        for number, (case, words, refused) in enumerate(cases):
            with self.subTest(case):
                if case == "at level 3 after another":
                    words = ["/usr/bin/g++", *words, *fortified[1:]]
                build = self.build(f"case-{number}", words)
                if refused is None:
                    self.assertEqual(builds.check_fortified(build),
                                     f"{build}: compiled with -D_FORTIFY_SOURCE=3")
                else:
                    self.assert_refused(builds.check_fortified, build,
                                        saying=f"{build}: not built with _FORTIFY_SOURCE=3")

    @needs("dpkg-buildflags")
    def test_build_type_none(self):
        flags = []
        for name in ("CPPFLAGS", "CXXFLAGS"):
            flags += subprocess.run(["dpkg-buildflags", "--get", name], capture_output=True,
                                    check=True, timeout=60).stdout.decode().split()
        self.assertIn("-O2", flags)
        good = ["/usr/bin/g++", *flags, "-fno-exceptions", "-fno-rtti", "-fstack-protector-strong",
                "-fPIE", *PROJECT_WORDS]
        # (case, what the project adds, the flags that the refusal names).
        cases = [
            ("an optimisation", ["-O3"], "-O3"),
            ("guarded branches", ["-fcf-protection=full"], "-fcf-protection=full"),
            ("Release's definition", ["-DNDEBUG"], "-DNDEBUG"),
            ("a machine", ["-march=native"], "-march=native"),
            ("two, in order", ["-O3", "-DNDEBUG"], "-O3 -DNDEBUG"),
        ]
        build = self.build("good", good)
        self.assertEqual(builds.check_build_type_none(build),
                         "compiled with dpkg-buildflags' flags, the stack protector and PIE alone")
        for number, (case, added, saying) in enumerate(cases):
            with self.subTest(case):
                for word in added:
                    self.assertNotIn(word, flags, "dpkg-buildflags gives the fixture's flag")
                build = self.build(f"case-{number}", [*good[:-2], *added, *good[-2:]])
                self.assert_refused(builds.check_build_type_none, build,
                                    saying="with the build type None the project adds more than "
                                           f"the stack protector and PIE: {saying}")


if __name__ == "__main__":
    unittest.main()
