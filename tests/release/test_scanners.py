"""CI's judgement of what others' tools make of the bill of materials (.ci/scanners.py): trivy's
reading of its packages, and cdx-validate's rules; on the fixture bill of test_materials, and on
reports made up as trivy and cdx-validate write them; the whole step, with stand-ins for
Node.js, npm and the tools it installs, each of which failing in turn is refused; and the system's
npm installing a fixture lock, whose one package's engines the system's Node.js meets or not."""

import contextlib
import copy
import json
import os
import shlex
import shutil
import subprocess
import sys
import unittest
from unittest import mock

from support import TOP, FixtureTest
from test_materials import release

from checks import facts, materials

sys.path.insert(0, str(TOP / ".ci"))
import scanners  # noqa: E402  pylint: disable=wrong-import-position,wrong-import-order


def trivy_report(bom):
    """What trivy sbom --format cyclonedx makes of bom where it reads it well: the release, and
    each package under the package URL it makes of it (no upstream qualifier, a version's colon
    and plus as they are), with trivy's property of its source."""
    system = materials.of_type(bom, "operating-system")[0]
    components = [{"type": "operating-system", "name": "debian", "version": system["version"]}]
    for entry in materials.of_type(bom, "library"):
        name, version, architecture, distro = scanners.package_key(entry["purl"])
        components.append({
            "type": "library", "name": name, "version": version,
            "purl": f"pkg:deb/debian/{name}@{version}?arch={architecture}&distro={distro}",
            "properties": [{"name": "aquasecurity:trivy:PkgType", "value": "debian"},
                           {"name": "aquasecurity:trivy:SrcName",
                            "value": scanners.source_of(entry)}]})
    return {"bomFormat": "CycloneDX", "specVersion": "1.5", "components": components}


def rules_report(failed, schema_valid=True):
    """cdx-validate's JSON report, with the rules failed failing and two others passing."""
    controls = [{"id": rule, "status": "fail"} for rule in failed]
    controls += [{"id": "SCVS-1.1", "status": "pass"}, {"id": "SCVS-2.2", "status": "manual"}]
    return {"summary": {"schemaValid": schema_valid, "deepValid": True, "pass": 1},
            "benchmarks": [{"id": "scvs", "controls": controls}]}


class Trivy(FixtureTest):
    """trivy must read every part as a Debian package of the bill's release."""

    def test_reads_every_package_of_the_release(self):
        bom = materials.read(release(self.scratch / "dist") / facts.bill_of_materials("1.0.0"))
        good = trivy_report(bom)

        def packages(report):
            return [entry for entry in report["components"] if entry["type"] == "library"]

        # (case, how trivy's report is changed, what the refusal says, or None).
        cases = [
            ("every package read", lambda report: None, None),
            ("no system taken", lambda report: report["components"].pop(0),
             "trivy took the system [], not the bill's debian 13.3"),
            ("a package of no system", lambda report: packages(report)[0].update(
                purl="pkg:none/libc6-dev@2.41-12"), "('pkg:none/libc6-dev@2.41-12', None, None)"),
            ("a package of another release", lambda report: packages(report)[0].update(
                purl=packages(report)[0]["purl"].replace("13.3", "13.2")),
             "('libc6-dev', '2.41-12', 'debian-13.2')"),
            ("a package missing", lambda report: report["components"].pop(), "(('zlib1g',"),
            ("the binary package's name as its source", lambda report: packages(
                report)[0]["properties"][1].update(value="libc6-dev"),
             "('libc6-dev', {'amd64'}), ('glibc', {'amd64'})"),
            ("a package of another architecture", lambda report: packages(report)[0].update(
                purl=packages(report)[0]["purl"].replace("amd64", "i386")),
             "('glibc', {'i386'}), ('glibc', {'amd64'})"),
        ]
        for case, change, saying in cases:
            with self.subTest(case):
                report = copy.deepcopy(good)
                change(report)
                self.assert_verdict(scanners.check_trivy, report, bom, saying=saying)
        # trivy keeps one of the packages of a name and version that two architectures have.
        musl = next(entry for entry in materials.of_type(bom, "library")
                    if entry["name"] == "musl-dev")
        bom["components"].append({**musl, "purl": musl["purl"].replace("arm64", "armhf")})
        scanners.check_trivy(good, bom)

    def test_package_urls_read_as_trivy_writes_them(self):
        # (a package URL, what it names, or None where it is no Debian package's).
        cases = [
            ("pkg:deb/debian/zlib1g@1:1.3.dfsg+really1.3.1-1+deb13u1?arch=amd64&distro=debian-13.3",
             ("zlib1g", "1:1.3.dfsg+really1.3.1-1+deb13u1", "amd64", "debian-13.3")),
            ("pkg:deb/debian/zlib1g@1%3A1.3?distro=debian-13.3&arch=amd64&upstream=zlib",
             ("zlib1g", "1:1.3", "amd64", "debian-13.3")),
            ("pkg:none/glibc@2.41-12", None),
        ]
        for purl, wanted in cases:
            with self.subTest(purl):
                self.assertEqual(scanners.package_key(purl), wanted)


class Rules(unittest.TestCase):
    """cdx-validate must fail exactly the rules that need what the project has none of."""

    def test_fails_exactly_the_expected_rules(self):
        expected = sorted(scanners.EXPECTED_FAILURES)
        # (case, the report, what the refusal says, or None).
        cases = [
            ("the expected rules", rules_report(expected), None),
            ("a new failure", rules_report([*expected, "SCVS-2.16"]),
             "cdx-validate fails the rules ["),
            ("an expected failure gone", rules_report(expected[1:]),
             "cdx-validate fails the rules ["),
            ("invalid against the schema", rules_report(expected, schema_valid=False),
             "cdx-validate finds the bill invalid"),
        ]
        for case, report, saying in cases:
            with self.subTest(case):
                if saying is None:
                    self.assertEqual(scanners.check_rules(report), 1)
                else:
                    with self.assertRaises(scanners.Refused) as refused:
                        scanners.check_rules(report)
                    self.assertIn(saying, str(refused.exception))

    def test_the_readme_names_each_rule_that_fails(self):
        readme = (TOP / "README.md").read_text()
        for rule in scanners.EXPECTED_FAILURES:
            with self.subTest(rule):
                self.assertTrue(f"`{rule}`" in readme, f"the README does not name {rule}")


# The stand-ins for the tools, shell commands by name, each doing what its tool does where it
# reads the bill well: {fakes} is their folder, which holds trivy's and cdx-validate's reports.
TOOLS = {
    "node": 'case "$1" in --version) echo v20.19.2 ;; -e) echo null ;; esac',
    "npm": ('mkdir -p node_modules/.bin "$(dirname {trivy})" && cp {fakes}/trivy {trivy}'
            ' && cp {fakes}/cdx-validate node_modules/.bin/cdx-validate'),
    "trivy": ('while [ $# -gt 0 ]; do [ "$1" = --output ] && cp {fakes}/trivy.json "$2";'
              ' shift; done'),
    "cdx-validate": ('while [ $# -gt 0 ]; do [ "$1" = --report-file ] && cp {fakes}/rules.json'
                     ' "$2"; shift; done; exit 3'),
}


class WholeStep(FixtureTest):
    """check_bill, CI's step, with stand-ins for Node.js and npm on the PATH and for the tools
    that npm installs: it passes where they read the bill well, and refuses each tool's failure,
    with the tool's words."""

    def setUp(self):
        super().setUp()
        source = release(self.scratch / "fixture") / facts.bill_of_materials("1.0.0")
        self.dist = self.scratch / "dist"
        self.dist.mkdir()
        self.bill = self.dist / facts.bill_of_materials(facts.version())
        shutil.copy(source, self.bill)

    def stand_ins(self, name, changed):
        """A folder of stand-ins, TOOLS with changed (by name) in their place, and the reports
        they copy; returns the folder that holds node and npm, for the PATH."""
        fakes = self.scratch / name
        fakes.mkdir()
        bom = materials.read(self.bill)
        (fakes / "trivy.json").write_text(json.dumps(trivy_report(bom)))
        (fakes / "rules.json").write_text(json.dumps(
            rules_report(sorted(scanners.EXPECTED_FAILURES))))
        for tool, text in {**TOOLS, **changed}.items():
            script = fakes / tool
            script.write_text("#!/bin/sh\n" + text.format(fakes=shlex.quote(str(fakes)),
                                                          trivy=scanners.TRIVY) + "\n")
            script.chmod(0o755)
        return fakes

    @staticmethod
    def standing_in(fakes):
        """The stand-ins in the folder fakes found where the step finds the system's node and
        npm, before the system's own tools, which they run; and node_version's words on them,
        where it would ask dpkg of the system's node."""
        patches = contextlib.ExitStack()
        patches.enter_context(mock.patch.object(scanners, "SYSTEM_PATH",
                                                f"{fakes}:{scanners.SYSTEM_PATH}"))
        patches.enter_context(mock.patch.object(scanners, "node_version",
                                                return_value=f"v20.19.2, {fakes}/node"))
        return patches

    def test_each_tool_failing(self):
        failing = 'echo "{0} cannot go on" >&2; exit {1}'
        # (case, the stand-ins changed, what the refusal says, or None).
        cases = [
            ("every tool reads the bill", {}, None),
            ("cdx-validate failing no rule", {"cdx-validate": TOOLS["cdx-validate"].replace(
                "exit 3", "exit 0")}, None),
            ("npm failing", {"npm": failing.format("npm", 1)},
             "installing the scanners with npm failed (1): npm cannot go on"),
            ("npm installing no trivy", {"npm": TOOLS["npm"].split(" && ")[0]},
             f"trivy sbom: [Errno 2] No such file or directory: '{self.scratch}"),
            ("trivy failing", {"trivy": failing.format("trivy", 1)},
             "trivy sbom failed (1): trivy cannot go on"),
            ("CycloneDX's library failing", {"node": TOOLS["node"].replace(
                "echo null", failing.format("node", 1))},
             "CycloneDX's JavaScript library failed (1): node cannot go on"),
            ("CycloneDX's library finding the bill invalid", {"node": TOOLS["node"].replace(
                "echo null", "echo '[\"no metadata\"]'")},
             "CycloneDX's JavaScript library finds the bill invalid: ['no metadata']"),
            ("cdx-validate failing after its report", {"cdx-validate": TOOLS[
                "cdx-validate"].replace("exit 3", failing.format("cdx-validate", 2))},
             "cdx-validate failed (2): cdx-validate cannot go on"),
            ("cdx-validate failing a rule with no report", {"cdx-validate": "exit 3"},
             "cdx-validate failed (3): "),
        ]
        for number, (case, changed, saying) in enumerate(cases):
            with self.subTest(case):
                fakes = self.stand_ins(f"fakes-{number}", changed)
                scratch = self.scratch / f"scratch-{number}"
                scratch.mkdir()
                with self.standing_in(fakes):
                    self.assert_verdict(scanners.check_bill, self.dist, scratch, saying=saying)

    def test_a_tool_that_outlasts_its_time(self):
        for tool, what in (("trivy", "trivy sbom"), ("cdx-validate", "cdx-validate")):
            with self.subTest(tool):
                fakes = self.stand_ins(f"hanging-{tool}", {tool: "exec sleep 600"})
                scratch = self.scratch / f"scratch-{tool}"
                scratch.mkdir()
                with self.standing_in(fakes), mock.patch.object(scanners, "TOOL_SECONDS", 1):
                    self.assert_refused(scanners.check_bill, self.dist, scratch,
                                        saying=f"{what}: stopped after 1 s")


SYSTEM_NPM = shutil.which("npm", path=scanners.SYSTEM_PATH)


@unittest.skipUnless(SYSTEM_NPM, f"no npm in {scanners.SYSTEM_PATH}")
class Node(FixtureTest):
    """The scanners are installed by the system's npm with the system's Node.js, whatever the
    caller's PATH holds, and npm refuses a Node.js older than a locked package's engines allow."""

    def pinned(self, folder, engines):
        """A folder of package.json and package-lock.json (written by the system's npm, offline)
        that pin one local package, whose engines ask for the Node.js of engines; returns it."""
        package = folder / "needs-node"
        package.mkdir(parents=True)
        (package / "package.json").write_text(json.dumps(
            {"name": "needs-node", "version": "1.0.0", "engines": {"node": engines}}))
        pinned = folder / "pinned"
        pinned.mkdir()
        (pinned / "package.json").write_text(json.dumps(
            {"name": "fixture", "private": True,
             "dependencies": {"needs-node": "file:../needs-node"}}))
        env = scanners.environment(folder)
        done = subprocess.run([SYSTEM_NPM, "install", "--package-lock-only", "--offline",
                               "--ignore-scripts", "--no-audit", "--no-fund"], cwd=pinned,
                              env=env, capture_output=True, timeout=120, check=False)
        if done.returncode != 0:
            self.fail(f"npm made no lock of the fixture: {done.stderr.decode(errors='replace')}")
        return pinned

    def test_engines_judged_by_npm_with_the_system_node(self):
        system = subprocess.run(["/usr/bin/node", "--version"], capture_output=True, text=True,
                                timeout=60, check=True).stdout.strip()
        newer = int(system.lstrip("v").split(".")[0]) + 1
        # A node first on the caller's PATH that the install must not take: whatever it is asked
        # to run, it prints a version that no package refuses, and runs nothing.
        fake = self.scratch / "fake-bin"
        fake.mkdir()
        (fake / "node").write_text("#!/bin/sh\necho v999.0.0\nexit 0\n")
        (fake / "node").chmod(0o755)
        # (case, the package's engines, what the refusal says, or None).
        cases = [
            ("engines that the system's Node.js meets", ">=0.10", None),
            ("engines that ask for this very version", f">={system.lstrip('v')}", None),
            ("a Node.js older than the package's engines allow", f">={newer}",
             "Unsupported engine"),
        ]
        for number, (case, engines, saying) in enumerate(cases):
            with self.subTest(case), mock.patch.dict(
                    os.environ, PATH=f"{fake}:{os.environ.get('PATH', '')}"):
                folder = self.scratch / str(number)
                pinned = self.pinned(folder, engines)
                env = scanners.environment(folder)
                if saying is not None:
                    self.assert_refused(scanners.install, folder, env, pinned, saying=saying)
                    continue
                installed, node = scanners.install(folder, env, pinned)
                self.assertTrue(node.startswith(f"{system}, /usr/bin/node of "), node)
                self.assertTrue((installed / "node_modules/needs-node/package.json").is_file())

    def test_no_node_where_the_system_keeps_it(self):
        empty = self.scratch / "empty"
        empty.mkdir()
        with mock.patch.object(scanners, "SYSTEM_PATH", str(empty)):
            self.assert_refused(scanners.node_version, scanners.environment(self.scratch),
                                saying=f"no Node.js in {empty}")


if __name__ == "__main__":
    unittest.main()
