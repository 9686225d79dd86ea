"""The checks of the programs inside the downloads, on tiny programs that the test builds with the
compilers here: hardened or not, with landing pads or without, with a package note, a glibc
floor, standing alone or not, and Windows ones with their header and version resource."""

import os
import re
import unittest

from support import TOP, FixtureTest, needs

from checks import elf, programs

# A program with a char buffer on its stack, so that -fstack-protector-strong guards main.
BUFFER = r"""
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  char buffer[64];
  strcpy(buffer, argc > 1 ? argv[1] : "people");
  puts(buffer);
  return 0;
}
"""

# A program with no C library at all: its own _start ends it at once (x86-64 Linux).
ALONE = r"""
void _start(void) {
  __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
  for (;;) {}
}
"""

# The same on arm64.
ALONE_ARM64 = r"""
void _start(void) {
  register long number __asm__("x8") = 93;
  register long code __asm__("x0") = 0;
  __asm__ volatile("svc 0" : : "r"(number), "r"(code));
  for (;;) {}
}
"""

# Start code that hands main to the C library as musl's does, with init and fini beside it; the
# C library's side, which runs them, is in a file of its own, as in a real link, so that the
# compiler cannot fold the hand-over away.
HAND_OVER = r"""
typedef int main_function(int, char **);
int main(int argc, char **argv);
void init(void);
void fini(void);
__attribute__((noreturn)) void start_main(main_function *run, int argc, char **argv,
                                          void (*first)(void), void (*last)(void));

void start(long *stack) { start_main(main, (int)stack[0], (char **)(stack + 1), init, fini); }

int main(int argc, char **argv) { return argc > 1 && argv[1][0] == 'x'; }
"""

START_MAIN = r"""
typedef int main_function(int, char **);
void init(void) {}
void fini(void) {}
__attribute__((noreturn)) void start_main(main_function *run, int argc, char **argv,
                                          void (*first)(void), void (*last)(void)) {
  first();
  int status = run(argc, argv);
  last();
  for (;;) {
    register long number __asm__("x8") = 93;
    register long code __asm__("x0") = status;
    __asm__ volatile("svc 0" : : "r"(number), "r"(code));
  }
}
"""

HARDENED = ["-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-Wl,-z,relro,-z,now"]
"""What a packaged program is built with, as far as hardening-check looks."""

MINGW = "x86_64-w64-mingw32-gcc-posix"
WINDRES = "x86_64-w64-mingw32-windres"


def package_note(kind, version, metadata=None):
    """The source of a package note, src/package_note.cpp.in filled in as the build fills it,
    naming kind and version, or holding the text metadata in place of the JSON that the build
    writes."""
    values = {"PEOPLE_MENU_PACKAGE_TYPE": kind, "PROJECT_NAME": "people-menu",
              "PROJECT_VERSION": version, "CMAKE_SYSTEM_PROCESSOR": "x86_64"}
    text = (TOP / "src/package_note.cpp.in").read_text()
    if metadata is not None:
        text, count = re.subn(r'R"\(.*\)"', lambda _: f'R"({metadata})"', text)
        if count != 1:
            raise AssertionError("the note's template holds its JSON other than once")
    return re.sub(r"@([A-Z_]+)@", lambda found: values[found[1]], text)


def version_resource(file_version, product_version=None, fixed=None):
    """The text of src/version.rc.in filled in as the build fills it, giving file_version and
    product_version (file_version unless given) in its texts, and fixed (four numbers; unless
    given, file_version's three and the template's 0) as its fixed file and product versions."""
    text = (TOP / "src/version.rc.in").read_text().replace(
        '"ProductVersion", "@PROJECT_VERSION@"',
        f'"ProductVersion", "{product_version or file_version}"')
    numbers = (fixed or f"{file_version}.0").split(".")
    text, count = re.subn(r"@PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,"
                          r"@PROJECT_VERSION_PATCH@,0\b", ",".join(numbers), text)
    if count != 2:
        raise AssertionError("src/version.rc.in gives its fixed versions otherwise than twice")
    text = text.replace("@PROJECT_VERSION@", file_version)
    text = text.replace("@PROJECT_DESCRIPTION@", "A menu of people")
    if "@" in text:
        raise AssertionError(f"src/version.rc.in holds a variable left unfilled: {text}")
    return text


class ProgramTest(FixtureTest):
    """A test case that builds programs in its scratch folder."""

    def build(self, name, sources, compiler, *flags):
        """The program name, built by compiler with flags (after the sources, for the libraries
        among them) from sources, a dict of file names and their texts, in the scratch folder."""
        for file, text in sources.items():
            (self.scratch / file).write_text(text)
        program = self.scratch / name
        self.make(compiler, *(str(self.scratch / file) for file in sources), *flags, "-o",
                  str(program))
        return program

    def symbol(self, nm, program, name):
        """The address of the symbol name in program, as nm prints it, without leading zeros."""
        for line in self.make(nm, str(program)).decode().splitlines():
            fields = line.split()
            if fields[-1] == name:
                return fields[0].lstrip("0")
        self.fail(f"no symbol {name} in {program}")


class Hardened(ProgramTest):
    """hardening-check's verdict on a PIE, its relocations and its stack protector."""

    @needs("gcc", "hardening-check")
    def test_check_hardened(self):
        unprotected = [*HARDENED, "-fno-stack-protector"]
        no_pie = ["-O2", "-fstack-protector-strong", "-Wl,-z,relro,-z,now", "-no-pie"]
        lazy = ["-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-Wl,-z,relro"]
        writable = ["-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-Wl,-z,norelro,-z,now"]
        cases = [
            ("hardened", HARDENED, True, None),
            ("hardened, the protector not asked for", HARDENED, False, None),
            ("no stack protector", unprotected, True, "Stack protected: no"),
            ("no stack protector, not asked for", unprotected, False, None),
            ("no PIE", no_pie, True, "Position Independent Executable: no"),
            ("no PIE, the protector not asked for", no_pie, False,
             "Position Independent Executable: no"),
            ("bound lazily", lazy, True, "Immediate binding: no"),
            ("relocations left writable", writable, True, "Read-only relocations: no"),
        ]
        for case, flags, stack_protector, saying in cases:
            with self.subTest(case):
                program = self.build("people-menu", {"buffer.c": BUFFER}, "gcc", *flags)
                if saying is None:
                    programs.check_hardened(program, "the .deb", stack_protector)
                else:
                    self.assert_refused(programs.check_hardened, program, "the .deb",
                                        stack_protector, saying=saying)
                    self.assert_refused(programs.check_hardened, program, "the .deb",
                                        stack_protector, saying="the .deb is not hardened")


class MainAddress(unittest.TestCase):
    """Where the start code hands main over, in disassemblies taken from the programs of a
    release (objdump -d --no-show-raw-insn -j .text), cut down to the stretch that matters."""

    # amd64, glibc's _start in the .deb's program: init and fini zeroed, main's address loaded,
    # then the call of __libc_start_main.
    GLIBC_AMD64 = """\
    1100:\tendbr64
    11c0:\txor    %ebp,%ebp
    11cf:\txor    %r8d,%r8d
    11d2:\txor    %ecx,%ecx
    11d4:\tlea    -0xdb(%rip),%rdi        # 1100 <__cxa_finalize@plt+0x10>
    11db:\tcall   *0x3de7(%rip)        # 4fc8 <__cxa_finalize@plt+0x3ed8>
    11e1:\thlt
"""
    # amd64, musl's start code in the static program: fini, init, main, then a jump.
    MUSL_AMD64 = """\
    2ea0:\tendbr64
    2ea4:\tlea    0x8(%rsi),%rdx
    2ea8:\tlea    0x25f6(%rip),%r8        # 0x54a5
    2eaf:\tmov    (%rsi),%esi
    2eb4:\tlea    0x25e7(%rip),%rcx        # 0x54a2
    2ebb:\tlea    0xe(%rip),%rdi        # 0x2ed0
    2ec2:\tjmp    0x4ab0
    2ed0:\tendbr64
"""
    # arm64, musl's start code in the static program, as lld links it: adr for each address.
    MUSL_ARM64 = """\
   11ca0:\tbti\tc
   11ca4:\tmov\tx2, x1
   11cac:\tnop
   11cb0:\tadr\tx4, 0x14a0c
   11cb4:\tldr\tx1, [x2], #8
   11cbc:\tadr\tx3, 0x149fc
   11cc0:\tnop
   11cc4:\tadr\tx0, 0x11f1c
   11cc8:\tb\t0x13b40
   11f1c:\tpaciasp
"""

    def test_main_address(self):
        glibc, musl, arm64 = self.GLIBC_AMD64, self.MUSL_AMD64, self.MUSL_ARM64
        cases = [
            ("glibc on amd64", glibc, "amd64", "1100"),
            ("musl on amd64", musl, "amd64", "2ed0"),
            ("musl on arm64", arm64, "arm64", "11f1c"),
            ("musl on arm64, init and fini set in their lower halves",
             arm64.replace("adr\tx3, 0x149fc", "mov\tw3, #0x0")
             .replace("adr\tx4, 0x14a0c", "mov\tw4, #0x0"), "arm64", "11f1c"),
            ("amd64, init not set", glibc.replace("%ecx,%ecx", "%edx,%edx"), "amd64", None),
            ("amd64, init only tested", glibc.replace("xor    %ecx", "test   %ecx"), "amd64", None),
            ("amd64, init only compared",
             musl.replace("lea    0x25e7(%rip),%rcx", "cmp    %rax,%rcx"), "amd64", None),
            ("amd64, fini not set", glibc.replace("%r8d,%r8d", "%r9d,%r9d"), "amd64", None),
            ("amd64, fini only compared",
             musl.replace("lea    0x25f6(%rip),%r8", "cmp    %rax,%r8"), "amd64", None),
            ("amd64, fini read into another",
             musl.replace("lea    0x25f6(%rip),%r8", "mov    %r8,%rax"), "amd64", None),
            ("arm64, init not set", arm64.replace("adr\tx3", "adr\tx5"), "arm64", None),
            ("arm64, init only compared",
             arm64.replace("adr\tx3, 0x149fc", "cmp\tx3, #0x0"), "arm64", None),
            ("arm64, fini not set", arm64.replace("adr\tx4", "adr\tx6"), "arm64", None),
            ("arm64, fini only stored",
             arm64.replace("adr\tx4, 0x14a0c", "str\tx4, [sp, #8]"), "arm64", None),
            ("main's address is no instruction", glibc.replace("    1100:", "    1104:"),
             "amd64", None),
            ("a call between init and fini's set and main's load",
             musl.replace("    2ebb:", "    2eb8:\tcall   0x4000\n    2ebb:"), "amd64", None),
            ("init and fini set before a branch, main after it",
             arm64.replace("   11cc0:\tnop", "   11cc0:\tbl\t0x12000"), "arm64", None),
            ("no code", "", "amd64", None),
        ]
        for case, disassembly, architecture, main in cases:
            with self.subTest(case):
                self.assertEqual(main, programs.main_address(disassembly, architecture))


class ControlFlow(ProgramTest):
    """The landing pads of main, and the marks of the GNU property note on arm64."""

    @needs("gcc", "x86_64-linux-gnu-objdump", "nm")
    def test_amd64(self):
        for flag, saying in [("-fcf-protection=full", None),
                             ("-fcf-protection=branch", None),
                             ("-fcf-protection=none", "main of the program of the .deb is no "
                                                      "landing pad")]:
            with self.subTest(flag):
                program = self.build("people-menu", {"buffer.c": BUFFER}, "gcc", "-O2", flag)
                code = self.make("x86_64-linux-gnu-objdump", "-d", "--no-show-raw-insn", "-j",
                                 ".text", str(program)).decode()
                self.assertEqual(self.symbol("nm", program, "main"),
                                 programs.main_address(code, "amd64"))
                arguments = (program, "the .deb", "amd64", "glibc", "x86_64-linux-gnu")
                self.assert_verdict(programs.check_control_flow, *arguments, saying=saying)

    @needs("gcc", "x86_64-linux-gnu-objdump")
    def test_no_start_code(self):
        program = self.build("people-menu", {"alone.c": ALONE}, "gcc", "-O2", "-static",
                             "-nostdlib", "-fcf-protection=full")
        for libc in ("glibc", "musl"):
            with self.subTest(libc):
                self.assert_refused(programs.check_control_flow, program, "the archive", "amd64",
                                    libc, "x86_64-linux-gnu",
                                    saying="main is not found in the program of the archive")

    @needs("aarch64-linux-gnu-gcc")
    def test_arm64_glibc(self):
        # Debian 12's cross start files carry no marks, which drops them for any program linked
        # with them: the program has start code of its own instead.
        marks = "has no BTI and PAC marks"
        for flag, saying in [("-mbranch-protection=standard", None),
                             ("-mbranch-protection=bti", marks),
                             ("-mbranch-protection=pac-ret", marks),
                             ("-mbranch-protection=none", marks)]:
            with self.subTest(flag):
                program = self.build("people-menu", {"alone.c": ALONE_ARM64},
                                     "aarch64-linux-gnu-gcc", "-O2", "-static", "-nostdlib", flag)
                arguments = (program, "the .deb", "arm64", "glibc", "aarch64-linux-gnu")
                self.assert_verdict(programs.check_control_flow, *arguments, saying=saying)

    @needs("clang", "ld.lld", "aarch64-linux-gnu-objdump", "aarch64-linux-gnu-nm")
    def test_arm64_musl(self):
        sources = {"start.c": HAND_OVER, "start_main.c": START_MAIN}
        for flag, saying in [("-mbranch-protection=standard", None),
                             ("-mbranch-protection=bti", None),
                             ("-mbranch-protection=none", "no landing pad")]:
            with self.subTest(flag):
                program = self.build("people-menu", sources, "clang", "--target=aarch64-linux-gnu",
                                     "-fuse-ld=lld", "-static-pie", "-nostdlib", "-Wl,-e,start",
                                     "-O2", flag)
                code = self.make("aarch64-linux-gnu-objdump", "-d", "--no-show-raw-insn", "-j",
                                 ".text", str(program)).decode()
                self.assertIn("\tadr\tx0, ", code)
                self.assertEqual(self.symbol("aarch64-linux-gnu-nm", program, "main"),
                                 programs.main_address(code, "arm64"))
                arguments = (program, "the archive", "arm64", "musl", "aarch64-linux-gnu")
                self.assert_verdict(programs.check_control_flow, *arguments, saying=saying)

    def test_other_architectures(self):
        # Nothing is run for them: not even a program that is not there is refused.
        missing = self.scratch / "missing"
        for architecture in ("i386", "armhf", "riscv64", "s390x", "ppc64el"):
            with self.subTest(architecture):
                self.assertIsNone(programs.check_control_flow(
                    missing, "the .deb", architecture, "glibc", "i686-linux-gnu"))


# The types of the GNU properties that the note fixtures hold.
STACK_SIZE, NEEDED, AARCH64_FEATURES = 1, 0xB0008000, 0xC0000000


def property_note(properties):
    """The assembly of a little-endian 64-bit GNU property note of properties, each (type, data),
    its data a word (an int) or bytes, padded to eight bytes as a 64-bit note's are."""
    body, size = [], 0
    for kind, data in properties:
        data = data.to_bytes(4, "little") if isinstance(data, int) else data
        padded = data + bytes(-len(data) % 8)
        body += [f".word {kind:#x}", f".word {len(data)}", ".byte " + ",".join(map(str, padded))]
        size += 8 + len(padded)
    head = ['.section .note.gnu.property, "a"', ".p2align 3", ".word 4", f".word {size}",
            ".word 5", '.asciz "GNU"']
    return "".join(f"  {line}\n" for line in head + body)


class PropertyNote(ProgramTest):
    """elf.read takes the AArch64 feature marks out of the GNU property note, wherever they stand
    among its properties."""

    @needs("aarch64-linux-gnu-as")
    def test_marks_among_other_properties(self):
        eight_bytes = (0x10000).to_bytes(8, "little")
        # (case, the note's properties, the marks read).
        cases = [
            ("the marks alone", [(AARCH64_FEATURES, 3)], {"BTI", "PAC"}),
            ("after a property of eight bytes", [(STACK_SIZE, eight_bytes),
                                                 (AARCH64_FEATURES, 3)], {"BTI", "PAC"}),
            ("after a word, padded to eight bytes", [(NEEDED, 0), (AARCH64_FEATURES, 3)],
             {"BTI", "PAC"}),
            ("before a word of another property that has PAC's bit",
             [(AARCH64_FEATURES, 1), (NEEDED, 2)], {"BTI"}),
        ]
        for number, (case, properties, marks) in enumerate(cases):
            with self.subTest(case):
                source = self.scratch / f"note-{number}.s"
                source.write_text(property_note(properties))
                note = self.scratch / f"note-{number}.o"
                self.make("aarch64-linux-gnu-as", str(source), "-o", str(note))
                self.assertEqual(marks, elf.read(note, "the .deb").features)


class VersionNote(ProgramTest):
    """The package note, made as the build makes it from src/package_note.cpp.in."""

    def note(self, kind, version, metadata=None):
        """The source of a package note, as package_note makes it."""
        return package_note(kind, version, metadata)

    def noted(self, name, *notes):
        """A C++ program with the package notes given, each the source that note made."""
        sources = {f"note{number}.cpp": text for number, text in enumerate(notes)}
        return self.build(name, {**sources, "main.cpp": "int main() {}\n"}, "g++", "-std=c++20",
                          "-O2")

    @needs("g++")
    def test_check_version_note(self):
        deb = self.noted("deb", self.note("deb", "1.2.3"))
        archive = self.noted("archive", self.note("archive", "1.2.3"))
        bare = self.build("bare", {"buffer.c": BUFFER}, "g++", "-O2")
        reordered = self.noted("reordered", self.note("deb", "1.2.3", (
            '{ "version": "1.2.3", "architecture": "x86_64", "name": "people-menu", '
            '"type": "deb" }')))
        other = self.noted("other", self.note("deb", "1.2.3", (
            '{"type":"deb","name":"other-menu","version":"1.2.3"}')))
        cut = self.noted("cut", self.note("deb", "1.2.3", (
            '{"type":"deb","name":"people-menu","version":"1.2.3"')))
        listed = self.noted("listed", self.note("deb", "1.2.3", '["deb","people-menu","1.2.3"]'))
        twice = self.noted("twice", self.note("deb", "1.2.3"), self.note("rpm", "1.2.3"))
        beside = self.noted("beside", self.note("deb", "1.2.3"), self.note("deb", "77", (
            '{"type":"deb","os":"debian","name":"cross-toolchain-base","version":"77"}')))
        cases = [
            ("deb 1.2.3", deb, "deb", "1.2.3", None),
            ("another version", deb, "deb", "1.2.4", "no package note of type deb for 1.2.4"),
            ("a version cut short", deb, "deb", "1.2", "no package note of type deb for 1.2"),
            ("another kind", deb, "rpm", "1.2.3", "no package note of type rpm for 1.2.3"),
            ("archive 1.2.3", archive, "archive", "1.2.3", None),
            ("an archive's as a deb's", archive, "deb", "1.2.3",
             "no package note of type deb for 1.2.3"),
            ("no note", bare, "deb", "1.2.3", "no package note of type deb for 1.2.3"),
            ("its keys in another order, with spaces", reordered, "deb", "1.2.3", None),
            ("another program's", other, "deb", "1.2.3", "no package note of type deb for 1.2.3"),
            ("JSON cut short", cut, "deb", "1.2.3", "the package note of the program of the "
                                                    ".deb is no JSON"),
            ("JSON but no object", listed, "deb", "1.2.3", "is no JSON object"),
            ("two notes", twice, "deb", "1.2.3", "has 2 package notes of people-menu, not one"),
            ("beside the note of a part of others", beside, "deb", "1.2.3", None),
            ("no program", self.scratch / "missing", "deb", "1.2.3",
             "the program of the .deb cannot be read as an ELF program"),
            ("no ELF program", TOP / "VERSION", "deb", "1.2.3",
             "the program of the .deb cannot be read as an ELF program"),
        ]
        for case, program, kind, version, saying in cases:
            with self.subTest(case):
                self.assert_verdict(programs.check_version_note, program, "the .deb", kind,
                                    version, saying=saying)


class GlibcFloor(ProgramTest):
    """The newest glibc symbol version that a dynamic program asks for."""

    @needs("gcc")
    def test_check_glibc_floor(self):
        # The start files ask for __libc_start_main of glibc 2.34, arc4random is of glibc 2.36;
        # __stack_chk_fail of 2.4 is older than 2.34, if compared as numbers.
        plain = self.build("plain", {"buffer.c": BUFFER}, "gcc", *HARDENED)
        random = self.build("random", {"random.c": "#include <stdlib.h>\n"
                                                   "int main(void) { return arc4random() & 1; }\n"},
                            "gcc", "-O2")
        static = self.build("static", {"buffer.c": BUFFER}, "gcc", "-O2", "-static")
        static_pie = self.build("static-pie", {"buffer.c": BUFFER}, "gcc", "-O2", "-static-pie")
        # A symbol of its own that is named like a version, which no library is asked for.
        named = self.build("named", {"named.c": 'int named __asm__("GLIBC_2.99") = 1;\n'
                                                '#include <stdlib.h>\n'
                                                'int main(void) { exit(named - 1); }\n'},
                           "gcc", "-O2", "-rdynamic")
        none = "asks for no versioned glibc symbol at all"
        cases = [
            ("2.34 for 2.34", plain, "2.34", None),
            ("2.34 for 2.36", plain, "2.36", None),
            ("2.34 for 2.33", plain, "2.33", "asks for glibc 2.34, newer than the oldest "
                                             "promised, 2.33"),
            ("2.34 for 2.17", plain, "2.17", "asks for glibc 2.34, newer than the oldest "
                                             "promised, 2.17"),
            ("2.34 for 2.4", plain, "2.4", "asks for glibc 2.34, newer than the oldest "
                                           "promised, 2.4"),
            ("2.36 for 2.36", random, "2.36", None),
            ("2.36 for 2.34", random, "2.34", "asks for glibc 2.36, newer than the oldest "
                                              "promised, 2.34"),
            ("static", static, "2.34", none),
            ("static PIE", static_pie, "2.34", none),
            ("a symbol named like glibc 2.99", named, "2.34", None),
        ]
        for case, program, oldest, saying in cases:
            with self.subTest(case):
                self.assert_verdict(programs.check_glibc_floor, program, "the .deb", oldest,
                                    saying=saying)

    @needs("g++")
    def test_other_libraries_versions(self):
        # libstdc++'s GLIBCXX_3.4 and CXXABI_1.3 are not glibc's versions.
        program = self.build("people-menu", {"hello.cpp": "#include <iostream>\n"
                                                          "int main() { std::cout << 1; }\n"},
                             "g++", "-O2")
        self.assertIn("GLIBCXX_3.4", elf.read(program, "the .deb").symbol_versions)
        programs.check_glibc_floor(program, "the .deb", "2.34")


class LibcAlone(ProgramTest):
    """The shared libraries that a packaged program needs: the C library alone."""

    @needs("gcc", "g++")
    def test_check_libc_alone(self):
        plain = self.build("plain", {"buffer.c": BUFFER}, "gcc", *HARDENED)
        # The C++ runtime, needed as a program that checks an array's bounds unoptimised needs it.
        bounds = ("#include <array>\nstd::array<int, 2> a{};\n"
                  "int main(int n, char**) { return a[n]; }\n")
        runtime = self.build("runtime", {"bounds.cpp": bounds}, "g++", "-O0",
                             "-D_GLIBCXX_ASSERTIONS")
        math = self.build("math", {"root.c": "#include <math.h>\n"
                                             "int main(int n, char**) { return (int)sqrt(n); }\n"},
                          "gcc", "-O0", "-fno-builtin", "-lm")
        static = self.build("static", {"buffer.c": BUFFER}, "gcc", "-O2", "-static-pie")
        # As a 64-bit ARM program needs glibc's loader, which holds the stack protector's guard.
        interpreter = elf.read(plain, "the .deb").interpreter
        loader = self.build("loader", {"buffer.c": BUFFER}, "gcc", "-O2", "-Wl,--no-as-needed",
                            interpreter)
        cases = [
            ("the C library", plain, None),
            ("the C library and its loader", loader, None),
            ("the C++ runtime", runtime, "needs libstdc++.so.6"),
            ("the maths library", math, "needs libm.so.6, libc.so.6, not the C library alone"),
            ("no library", static, "needs no library, not the C library alone"),
        ]
        for case, program, saying in cases:
            with self.subTest(case):
                self.assert_verdict(programs.check_libc_alone, program, "the .deb", saying=saying)


class Static(ProgramTest):
    """A static program is small and needs no interpreter and no library."""

    @needs("gcc")
    def test_check_static(self):
        alone = self.build("alone", {"alone.c": ALONE}, "gcc", "-O2", "-static", "-nostdlib")
        # A section whose name holds the word, in a program with no interpreter.
        named = self.build("named", {"alone.c": ALONE, "named.c": '__attribute__((used, section('
                                     '".INTERP"))) static const char name[] = "/lib/ld.so";\n'},
                           "gcc", "-O2", "-static", "-nostdlib")
        # Under the limit by a byte, and at it: trailing bytes that no header points at.
        under, at = self.scratch / "under", self.scratch / "at"
        for padded, size in ((under, programs.STATIC_LIMIT - 1), (at, programs.STATIC_LIMIT)):
            padded.write_bytes(alone.read_bytes())
            os.truncate(padded, size)
        dynamic = self.build("dynamic", {"buffer.c": BUFFER}, "gcc", "-O2")
        # A shared library and no interpreter: a program that its loader would have to start.
        library = self.build("library", {"exit.c": "#include <unistd.h>\n"
                                                   "void _start(void) { _exit(0); }\n"},
                             "gcc", "-O2", "-nostdlib", "-Wl,--no-dynamic-linker", "-lc")
        glibc = self.build("glibc", {"buffer.c": BUFFER}, "gcc", "-O2", "-static")
        needing = "needs a program interpreter or a shared library"
        cases = [
            ("alone", alone, None),
            ("under the limit", under, None),
            ("a section named INTERP", named, None),
            ("at the limit", at, f"is {programs.STATIC_LIMIT} bytes, not under 65536"),
            ("dynamic", dynamic, needing),
            ("a library without an interpreter", library, needing),
            ("static glibc", glibc, f"is {glibc.stat().st_size} bytes, not under 65536"),
        ]
        for case, program, saying in cases:
            with self.subTest(case):
                self.assert_verdict(programs.check_static, program, "the archive",
                                    saying=saying)


class Windows(ProgramTest):
    """The Windows program's PE header, its stack protector and its version resource."""

    @needs(MINGW)
    def test_check_windows_header(self):
        protected = ["-O2", "-static", "-fstack-protector-strong"]
        cases = [
            ("protected", protected, None),
            ("no stack protector", ["-O2", "-static"], "has no stack protector"),
            ("executable data", [*protected, "-Wl,--disable-nxcompat"], "lacks NX_COMPAT"),
            ("low entropy", [*protected, "-Wl,--disable-high-entropy-va"],
             "lacks HIGH_ENTROPY_VA"),
            ("at a fixed address", [*protected, "-Wl,--disable-dynamicbase"],
             "lacks HIGH_ENTROPY_VA, DYNAMIC_BASE in its header"),
        ]
        for case, flags, saying in cases:
            with self.subTest(case):
                program = self.build("people-menu.exe", {"buffer.c": BUFFER}, MINGW, *flags)
                self.assert_verdict(programs.check_windows_header, program, "the zip",
                                    saying=saying)

    @needs(MINGW)
    def test_check_windows_imports(self):
        protected = ["-O2", "-static", "-fstack-protector-strong"]
        linked_in = self.build("linked-in.exe", {"buffer.c": BUFFER}, MINGW, *protected)
        programs.check_windows_imports(linked_in, "the zip")
        # Linked without -static, the stack protector's library is a DLL of its own.
        own = self.build("own.exe", {"buffer.c": BUFFER}, MINGW, *protected[2:])
        self.assert_refused(programs.check_windows_imports, own, "the zip",
                            saying="imports from DLLs of its own: ['libssp-0.dll']")

    def versioned(self, name, file_version, product_version, fixed=None):
        """A Windows program with the version resource of src/version.rc.in, which gives
        file_version and product_version in its texts, and fixed (file_version unless given) in
        its numbers."""
        (self.scratch / f"{name}.rc").write_text(
            version_resource(file_version, product_version, fixed))
        resource = self.scratch / f"{name}.o"
        self.make(WINDRES, str(self.scratch / f"{name}.rc"), "-O", "coff", "-o", str(resource))
        (self.scratch / "buffer.c").write_text(BUFFER)
        program = self.scratch / f"{name}.exe"
        self.make(MINGW, "-O2", str(self.scratch / "buffer.c"), str(resource), "-o", str(program))
        return program

    @needs(MINGW, WINDRES)
    def test_check_windows_version(self):
        same = self.versioned("same", "1.2.3", "1.2.3")
        product = self.versioned("product", "1.2.3", "1.2.4")
        numbered = self.versioned("numbered", "1.2.3", "1.2.3", fixed="1.2.4.0")
        # Odd numbers in each half of the fixed version's two 32-bit words.
        odd = self.versioned("odd", "1.5.1", "1.5.1")
        fourth = self.versioned("fourth", "1.5.1", "1.5.1", fixed="1.5.1.1")
        swapped = self.versioned("swapped", "1.5.1", "1.5.1", fixed="1.1.5.0")
        bare = self.build("bare.exe", {"buffer.c": BUFFER}, MINGW, "-O2")
        # The resource's words, each key before its value, in the program's data, and no resource.
        worded = self.build("worded.exe", {"worded.c": (
            '#include <stddef.h>\n'
            'const wchar_t words[] = L"FileVersion\\0001.2.3\\0ProductVersion\\0001.2.3";\n'
            'int main(int argc, char **argv) { return words[argc] == 0; }\n')}, MINGW, "-O2")
        cases = [
            ("1.2.3", same, "1.2.3", None),
            ("another version", same, "1.2.4", "has no FileVersion 1.2.4"),
            ("a version cut short", same, "1.2", "has no FileVersion 1.2"),
            ("another product version", product, "1.2.3", "has no ProductVersion 1.2.3"),
            ("no resource", bare, "1.2.3", "has no FileVersion 1.2.3"),
            ("the fixed numbers of another", numbered, "1.2.3",
             "has the fixed FileVersion 1.2.4.0, not 1.2.3.0"),
            ("odd numbers", odd, "1.5.1", None),
            ("a fourth number of 1", fourth, "1.5.1",
             "has the fixed FileVersion 1.5.1.1, not 1.5.1.0"),
            ("the minor and patch numbers swapped", swapped, "1.5.1",
             "has the fixed FileVersion 1.1.5.0, not 1.5.1.0"),
            ("the words in its data, no resource", worded, "1.2.3", "has no FileVersion 1.2.3"),
            ("no PE program", TOP / "VERSION", "1.2.3",
             "the program of the zip cannot be read as a PE program"),
        ]
        for case, program, version, saying in cases:
            with self.subTest(case):
                self.assert_verdict(programs.check_windows_version, program, "the zip",
                                    version, saying=saying)


if __name__ == "__main__":
    unittest.main()
