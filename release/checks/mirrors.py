"""The client of a Debian mirror: one suite of it, read by apt in a folder of its own, which the
download check fetches the packages of its notices from and release/verify asks whether it still
serves a buildinfo's packages."""

from checks.common import Refused, run


class Mirror:
    """The suite of a Debian mirror, read by apt with its lists and cache in the folder scratch,
    leaving the system's own untouched, for this machine's architecture, or for architectures
    where given."""

    def __init__(self, mirror, suite, scratch, architectures=()):
        self.where = f"the suite {suite} of {mirror}"
        self.scratch = scratch
        for folder in ("lists/partial", "cache/archives/partial", "packages"):
            (scratch / folder).mkdir(parents=True, exist_ok=True)
        (scratch / "sources.list").write_text(f"deb {mirror} {suite} main\n")
        self.options = [
            "-o", f"Dir::Etc::SourceList={scratch}/sources.list",
            "-o", f"Dir::Etc::SourceParts={scratch}/none",
            "-o", f"Dir::State::Lists={scratch}/lists",
            "-o", "Dir::State::status=/dev/null",
            "-o", f"Dir::Cache={scratch}/cache",
            "-o", "APT::Sandbox::User=root",
            "-q=2",
        ]
        self.options += [f"-oAPT::Architectures::={name}" for name in architectures]
        # An index that cannot be fetched is an error, not a warning.
        run(["apt-get", *self.options, "update", "--error-on=any"],
            f"apt cannot read {self.where}")

    def lacks(self, wanted):
        """Those of wanted (package: version, the package named as a buildinfo names it) that the
        suite does not serve at that version, as "package (= version)"."""
        said = run(["apt-cache", *self.options, "madison", *sorted(wanted)],
                   f"apt cannot list the versions of {self.where}")
        served = set()
        for line in said.splitlines():
            fields = [field.strip() for field in line.split("|")]
            if len(fields) == 3:
                served.add((fields[0], fields[1]))
        return [f"{name} (= {version})" for name, version in sorted(wanted.items())
                if (name, version) not in served]

    def fetch(self, package, version):
        """The .deb of package at version, fetched from the suite into the scratch folder."""
        folder = self.scratch / "packages"
        run(["apt-get", *self.options, "download", f"{package}={version}"],
            f"apt cannot fetch {package} {version} from {self.where}", cwd=folder)
        # apt names the file with the whole version, the colon of an epoch as %3a.
        found = sorted(folder.glob(f"{package}_{version.replace(':', '%3a')}_*.deb"))
        if not found:
            raise Refused(f"apt fetched no .deb of {package} {version} from {self.where}")
        return found[0]
