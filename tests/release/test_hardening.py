"""Tests of the hardening flags' check (release/checks/hardening.py) against the commands of
builds made up as fixtures, and of cmake/hardening.cmake's refusal, in a configure of a project of
its own, of a flag that the compiler refuses and the table promises."""

import json
import shlex
import subprocess
import unittest

import support
from checks import builds, hardening

# The hardening flags of a Debian 13 build of the amd64 package's program, as CMake orders them.
X86_64_FLAGS = ("-fno-strict-aliasing -fno-strict-overflow -fno-delete-null-pointer-checks "
                "-Werror=format-security -Wformat -ftrivial-auto-var-init=zero "
                "-fstrict-flex-arrays=3 -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST "
                "-D_GLIBCXX_ASSERTIONS -fcf-protection=full -fstack-clash-protection "
                "-fstack-protector-strong")
LINK_FLAGS = "-Wl,--no-copy-dt-needed-entries -Wl,-z,noexecstack -Wl,-z,relro,-z,now"
WARNINGS = "-Wall -Wextra -Wformat=2 -fno-exceptions -fno-rtti -std=c++20"


def compile_words(compiler, flags, after=""):
    """A compile command of src/main.cpp as CMake makes it, with the hardening flags flags."""
    return (f"{compiler} -D_FORTIFY_SOURCE=3 -I/source/src {flags} -O3 -DNDEBUG {after} "
            f"{WARNINGS} -o CMakeFiles/people-menu.dir/src/main.cpp.o -c /source/src/main.cpp")


def link_words(compiler, flags, link, program="people-menu"):
    """A link command of the program as CMake makes it, with the compile flags flags and the link
    flags link."""
    return (f"{compiler} {flags} -O3 -DNDEBUG {link} CMakeFiles/people-menu.dir/src/main.cpp.o "
            f"-o {program} libpeople_menu_core.a")


# The commands of the builds of the downloads, as a Debian 13 root makes them: (compile, link).
COMMANDS = {
    ("x86_64", "packaged"): (
        compile_words("/usr/bin/g++", X86_64_FLAGS, "-fPIE"),
        link_words("/usr/bin/g++", X86_64_FLAGS, f"{LINK_FLAGS} -Wl,--as-needed -fPIE -pie")),
    ("aarch64", "packaged"): (
        compile_words("/usr/bin/aarch64-linux-gnu-g++",
                      X86_64_FLAGS.replace("-fcf-protection=full",
                                           "-mbranch-protection=standard"), "-fPIE"),
        link_words("/usr/bin/aarch64-linux-gnu-g++",
                   X86_64_FLAGS.replace("-fcf-protection=full", "-mbranch-protection=standard"),
                   f"{LINK_FLAGS} -Wl,--as-needed -fPIE -pie")),
    # clang, which has no stack clash protection for armv7, and passes --as-needed its own way;
    # musl has no fortified calls.
    ("armv7", "static"): (
        compile_words("/usr/bin/clang++",
                      X86_64_FLAGS.replace("-fcf-protection=full -fstack-clash-protection ", ""),
                      "-fPIE").replace("-D_FORTIFY_SOURCE=3", "-U_FORTIFY_SOURCE"),
        link_words("/usr/bin/clang++",
                   X86_64_FLAGS.replace("-fcf-protection=full -fstack-clash-protection ", ""),
                   f"{LINK_FLAGS} -Xlinker --as-needed -static-pie")),
    ("x86_64", "windows"): (
        compile_words("/usr/bin/x86_64-w64-mingw32-g++-posix", "-fstack-protector-strong"),
        link_words("/usr/bin/x86_64-w64-mingw32-g++-posix", "-fstack-protector-strong",
                   "-static -Wl,--no-insert-timestamp -Wl,--as-needed", "people-menu.exe")),
}


def ninja_build(build, compile_command, link_command):
    """The new build folder build, with compile_command as src/main.cpp's in its
    compile_commands.json, and a build.ninja whose last command for people-menu is link_command,
    as CMake's is."""
    build.mkdir()
    (build / "compile_commands.json").write_text(json.dumps([
        {"directory": str(build), "command": compile_command,
         "file": "/source/src/main.cpp", "output": "CMakeFiles/people-menu.dir/main.cpp.o"}]))
    (build / "build.ninja").write_text(
        f"rule compile\n  command = {compile_command}\n"
        f"rule link\n  command = : && {link_command} && :\n"
        "build main.o: compile main.cpp\n"
        "build people-menu: link main.o\n")
    return build


class CheckFlagsTest(support.FixtureTest):
    """check_flags holds a build folder's commands to the flags that release/hardening promises."""

    def build_folder(self, compile_command, link_command, name="build"):
        """A build folder, self.scratch/name, made by ninja_build."""
        return ninja_build(self.scratch / name, compile_command, link_command)

    @support.needs("ninja", "cmake")
    def test_accepts_the_downloads_commands(self):
        for (target, kind), (compile_command, link_command) in COMMANDS.items():
            with self.subTest(target=target, kind=kind):
                build = self.build_folder(compile_command, link_command, f"{target}-{kind}")
                said = hardening.check_flags(build, target, kind)
                self.assertIn(f"the {kind} program for {target} has the", said)

    @support.needs("ninja", "cmake")
    def test_refuses_a_missing_flag(self):
        # (target, kind, stage whose command lacks it, flag): a compile flag that the link command
        # still has, a link flag, flags of one target, of the static and the Windows programs.
        cases = [
            ("x86_64", "packaged", "compile", "-fstack-protector-strong"),
            ("x86_64", "packaged", "link", "-Wl,-z,relro,-z,now"),
            ("x86_64", "packaged", "both", "-fcf-protection=full"),
            ("aarch64", "packaged", "both", "-mbranch-protection=standard"),
            ("x86_64", "packaged", "link", "-pie"),
            ("armv7", "static", "link", "-static-pie"),
            ("armv7", "static", "both", "-ftrivial-auto-var-init=zero"),
            ("x86_64", "windows", "compile", "-D_FORTIFY_SOURCE=3"),
            ("x86_64", "windows", "both", "-fstack-protector-strong"),
        ]
        for case, (target, kind, stage, flag) in enumerate(cases):
            with self.subTest(target=target, kind=kind, flag=flag):
                compile_command, link_command = COMMANDS[(target, kind)]
                if stage in ("compile", "both"):
                    compile_command = without(compile_command, flag)
                if stage in ("link", "both"):
                    link_command = without(link_command, flag)
                build = self.build_folder(compile_command, link_command, f"case-{case}")
                with self.assertRaises(support.Refused) as refused:
                    hardening.check_flags(build, target, kind)
                said = str(refused.exception)
                self.assertIn(f" {flag},", said)
                self.assertIn(f"the {kind} program for {target}", said)
                self.assertIn(str(build), said)

    @support.needs("ninja", "cmake")
    def test_the_last_word_wins(self):
        # (program, stage, words that come after the project's flags, as the environment's do,
        # the promised flag they undo, or None where they leave it as it was): each kind of
        # setting that a later word can take back, and the words that give it back again. What
        # -Wp, passes the preprocessor comes after every -D and -U, as GCC and clang pass it.
        packaged, static = ("x86_64", "packaged"), ("armv7", "static")
        cases = [
            (packaged, "compile", "-fno-stack-protector", "-fstack-protector-strong"),
            (packaged, "compile", "-fstack-protector", "-fstack-protector-strong"),
            (packaged, "compile", "-fcf-protection=none", "-fcf-protection=full"),
            (packaged, "compile", "-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=3"),
            (packaged, "compile", "-D_FORTIFY_SOURCE=2", "-D_FORTIFY_SOURCE=3"),
            (packaged, "compile", "-fstrict-overflow", "-fno-strict-overflow"),
            (packaged, "compile", "-Wno-error=format-security", "-Werror=format-security"),
            (packaged, "compile", "-Wno-format", "-Wformat"),
            (packaged, "compile", "-fno-PIE", "-fPIE"),
            (packaged, "compile", "-fno-pie", "-fPIE"),
            (packaged, "compile", "-fno-pic", "-fPIE"),
            (packaged, "compile", "-fno-pie -fPIE", None),
            (packaged, "compile", "-U_GLIBCXX_ASSERTIONS", "-D_GLIBCXX_ASSERTIONS"),
            (packaged, "compile", "-U _GLIBCXX_ASSERTIONS", "-D_GLIBCXX_ASSERTIONS"),
            (packaged, "compile", "-Wp,-U_GLIBCXX_ASSERTIONS", "-D_GLIBCXX_ASSERTIONS"),
            (packaged, "compile", "-U_GLIBCXX_ASSERTIONS -D_GLIBCXX_ASSERTIONS", None),
            (packaged, "compile", "-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -U_FORTIFY_SOURCE",
             None),
            (packaged, "compile", "-Wp,-D_FORTIFY_SOURCE=3,-U_FORTIFY_SOURCE",
             "-D_FORTIFY_SOURCE=3"),
            (packaged, "link", "-Wl,-z,lazy", "-Wl,-z,relro,-z,now"),
            (packaged, "link", "-Wl,-z,norelro", "-Wl,-z,relro,-z,now"),
            (packaged, "link", "-Wl,-z,execstack", "-Wl,-z,noexecstack"),
            (packaged, "link", "-Wl,--copy-dt-needed-entries", "-Wl,--no-copy-dt-needed-entries"),
            (packaged, "link", "-Wl,--no-as-needed", "-Wl,--as-needed"),
            (packaged, "link", "-no-pie", "-pie"),
            (packaged, "link", "-static", "-pie"),
            (static, "link", "-static", "-static-pie"),
            (static, "link", "-no-pie", "-static-pie"),
            (static, "link", "-pie", "-static-pie"),
            (static, "link", "-static -static-pie", None),
        ]
        for case, (program, stage, later, flag) in enumerate(cases):
            with self.subTest(program=program, later=later):
                compile_command, link_command = COMMANDS[program]
                if stage == "compile":
                    compile_command = compile_command.replace(" -o ", f" {later} -o ", 1)
                else:
                    link_command = link_command.replace(" -o ", f" {later} -o ", 1)
                build = self.build_folder(compile_command, link_command, f"later-{case}")
                self.assert_verdict(hardening.check_flags, build, *program,
                                    saying=flag and f" {flag},")

    @support.needs("ninja", "cmake")
    def test_reads_each_form_of_the_linkers_z_option(self):
        # The forms in which a link command passes the linker -z and its keyword, each giving
        # lazy (which undoes the promised now) or now: after the project's flags, lazy is refused
        # and now accepted; before them, the promised flag wins.
        forms = ["-Wl,-z,{}", "-Wl,-z{}", "-Wl,-z -Wl,{}", "-Xlinker -z -Xlinker {}",
                 "-Xlinker -z{}", "-Wl,--as-needed,-z -Wl,{},--as-needed"]
        cases = [(form, keyword, place) for form in forms for keyword in ("lazy", "now")
                 for place in ("after", "before")]
        for case, (form, keyword, place) in enumerate(cases):
            later = form.format(keyword)
            with self.subTest(later=later, place=place):
                compile_command, link_command = COMMANDS[("x86_64", "packaged")]
                if place == "after":
                    link_command = link_command.replace(" -o ", f" {later} -o ", 1)
                else:
                    link_command = link_command.replace(" -O3 ", f" {later} -O3 ", 1)
                build = self.build_folder(compile_command, link_command, f"z-{case}")
                refused = "-Wl,-z,relro,-z,now," if (keyword, place) == ("lazy", "after") else None
                self.assert_verdict(hardening.check_flags, build, "x86_64", "packaged",
                                    saying=refused and f" {refused}")

    @support.needs("ninja", "cmake")
    def test_holds_a_static_program_lacking_stack_clash_only_where_the_table_says(self):
        compile_command, link_command = COMMANDS[("armv7", "static")]
        build = self.build_folder(compile_command, link_command)
        hardening.check_flags(build, "armv7", "static")
        self.assert_refused(hardening.check_flags, build, "aarch64", "static",
                            saying="-fstack-clash-protection")

    @support.needs("ninja")
    def test_the_link_command_as_ninja_runs_it(self):
        compile_command, link_command = COMMANDS[("x86_64", "packaged")]
        build = self.build_folder(compile_command, link_command)
        self.assertEqual(builds.link_command(build), shlex.split(link_command))
        # (case, the last command, what the refusal says).
        cases = [("a compile", compile_command, "links no program"),
                 ("a link and more", f"{link_command} && cmake -E touch stamp",
                  "does more than the link")]
        for number, (case, command, saying) in enumerate(cases):
            with self.subTest(case):
                build = self.build_folder(compile_command, command, f"case-{number}")
                self.assert_refused(builds.link_command, build, saying=saying)

    @support.needs("ninja", "cmake")
    def test_refuses_a_last_command_that_links_no_program(self):
        compile_command, _ = COMMANDS[("x86_64", "packaged")]
        build = self.build_folder(compile_command, compile_command)
        self.assert_refused(hardening.check_flags, build, "x86_64", "packaged",
                            saying="links no program")

    @support.needs("cmake")
    def test_refuses_an_unknown_target_or_kind(self):
        self.assert_refused(hardening.promised, "x86-64", "packaged", saying="no target")
        self.assert_refused(hardening.promised, "x86_64", "deb", saying="no kind")


def without(command, flag):
    """command with every word flag left out; fails if it had none."""
    words = command.split(" ")
    if flag not in words:
        raise AssertionError(f"the fixture's command has no {flag}")
    return " ".join(word for word in words if word != flag)


# A project of its own that includes cmake/hardening.cmake: the program people-menu, of
# src/main.cpp.
PROJECT = f"""cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include("{support.TOP}/cmake/hardening.cmake")
add_executable(people-menu src/main.cpp)
"""

TABLE = """# A table of the form of release/hardening, with a flag that no compiler takes.
name      flag                      stage    where  lacks    none  how
good      -fstack-protector-strong  compile  all    -        yes   tried
refused   {flag}  {stage}  all    {lacks}  yes   tried
"""


@support.needs("cmake", "ninja", "g++")
class RequiredTest(support.FixtureTest):
    """With PEOPLE_MENU_HARDENING_REQUIRED, a refused flag that the table promises stops the
    configure, naming the flag and the target; without it, the flag is left out."""

    # A compile flag and a link flag that GCC and GNU ld refuse.
    REFUSED = [("compile", "-fstack-protector-strongest"), ("link", "-Wl,--no-such-option-here")]

    def configure(self, stage, flag, *options, lacks="-"):
        """Configures the project, in a folder of self.scratch of its own, with a table whose row
        `refused` is flag, at stage; returns the build folder and the finished configure."""
        folder = self.scratch / f"{stage}-{'-'.join(options)}"
        source = folder / "source"
        (source / "src").mkdir(parents=True)
        (source / "CMakeLists.txt").write_text(PROJECT)
        (source / "src/main.cpp").write_text("int main() { return 0; }\n")
        table = folder / "hardening"
        table.write_text(TABLE.format(flag=flag, stage=stage, lacks=lacks))
        build = folder / "build"
        done = subprocess.run(
            ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
             "-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_BUILD_TYPE=Release",
             f"-DPEOPLE_MENU_HARDENING_TABLE={table}", "-DPEOPLE_MENU_TARGET=testarch", *options],
            capture_output=True, timeout=support.FIXTURE_SECONDS, check=False)
        return build, done

    def test_a_refused_flag_stops_the_required_build_naming_it(self):
        for stage, flag in self.REFUSED:
            with self.subTest(flag=flag):
                _, done = self.configure(stage, flag, "-DPEOPLE_MENU_HARDENING_REQUIRED=ON")
                said = " ".join((done.stdout + done.stderr).decode(errors="replace").split())
                self.assertNotEqual(done.returncode, 0, said)
                tool = "compiler" if stage == "compile" else "linker"
                self.assertIn(f"the {tool} for testarch refuses {flag}, which", said)

    def test_a_build_of_your_own_leaves_a_refused_flag_out(self):
        for stage, flag in self.REFUSED:
            with self.subTest(flag=flag):
                build, done = self.configure(stage, flag)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                compile_command = builds.compile_command(build, "src/main.cpp")
                link_command = builds.link_command(build)
                self.assertIn("-fstack-protector-strong", compile_command)
                self.assertNotIn(flag, compile_command + link_command)

    def test_a_static_program_that_the_table_says_lacks_it_is_not_stopped(self):
        build, done = self.configure("compile", "-fstack-protector-strongest",
                                     "-DPEOPLE_MENU_HARDENING_REQUIRED=ON",
                                     "-DPEOPLE_MENU_STATIC=ON", lacks="testarch")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertNotIn("-fstack-protector-strongest",
                         builds.compile_command(build, "src/main.cpp"))


if __name__ == "__main__":
    unittest.main()
