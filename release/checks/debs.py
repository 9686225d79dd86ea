"""The one reader of a Debian package's contents, through python-debian's DebFile: each .deb is
read from its file once, and every check that needs its files, their modes and bytes, or its
control file asks the one Deb made of it; and the reading of Debian's relations (a Depends-like
field as deb822 parses it), for the packages' fields and the buildinfo's alike. What dpkg-deb and
lintian make of a package is their own check (packages.py)."""

import io
import lzma
import posixpath
import tarfile
import zlib

import debian.arfile
import debian.deb822
import debian.debfile

from checks.common import Refused

READ_ERRORS = (debian.arfile.ArError, tarfile.TarError, EOFError, OSError, lzma.LZMAError,
               zlib.error, ValueError)
"""What python-debian and tarfile raise on a package they cannot read: a missing part or control
file (DebError is an ArError), a part cut short (EOFError, OSError) or bytes that are no archive.
DebFile reads a part in zstd through zstd's unzstd, which it runs: where that is missing or
fails, a DebError."""


class Deb:
    """A .deb, read once: control, its control file as a deb822 paragraph, its relations parsed
    (control.relations["depends"]); members, the entries of its data part with their modes, by
    absolute path; and any file's bytes. The package's file is read into memory, compressed as it
    is, and closed, so that nothing opens it again."""

    def __init__(self, path):
        self.path = path
        self.name = path.name
        try:
            opened = debian.debfile.DebFile(fileobj=io.BytesIO(path.read_bytes()))
            self.control = debian.deb822.Packages(
                opened.control.get_content("control", encoding="utf-8"))
            self.data = opened.data.tgz()
            self.members = {posixpath.normpath("/" + member.name): member
                            for member in self.data.getmembers()}
        except READ_ERRORS as error:
            raise Refused(f"python-debian cannot read {self.name}: {error}") from error

    def files(self):
        """The files (not the folders) that the package installs, by absolute path, sorted."""
        return sorted(path for path, member in self.members.items() if not member.isdir())

    def read(self, path):
        """The bytes of the file at path (absolute, as installed), or None where the package
        installs no regular file there."""
        member = self.members.get(path)
        if member is None or not member.isfile():
            return None
        try:
            return self.data.extractfile(member).read()
        except READ_ERRORS as error:
            raise Refused(f"python-debian cannot read {path} of {self.name}: {error}") from error

    def extract(self, path, into):
        """Writes the file at path (absolute, as installed) to the file into, with its mode, its
        folders made where missing; refuses where the package installs no such file."""
        data = self.read(path)
        if data is None:
            raise Refused(f"{self.name} installs no file {path}")
        into.parent.mkdir(parents=True, exist_ok=True)
        into.write_bytes(data)
        into.chmod(self.members[path].mode)


def relations(parsed):
    """The relations of parsed (a Depends-like field as deb822 parses it, alternatives and all),
    one (name, version or None) each, the name qualified with its architecture where it is."""
    return [(relation["name"] + (":" + relation["archqual"] if relation["archqual"] else ""),
             relation["version"]) for alternatives in parsed for relation in alternatives]
