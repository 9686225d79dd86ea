"""The one reader of an RPM package's header, through rpm's own Python module (Debian's
python3-rpm): each .rpm's header is read from its file once, and every check that needs its name,
version, files, their modes or its licence files asks the one Rpm made of it. What rpm and rpmlint
make of a package, its digests among it, is their own check (packages.py)."""

import os
import stat

import rpm

from checks.common import Refused


class Rpm:
    """An .rpm's header, read once: package, its name; nevra, its name, version, release and
    architecture as rpm -q names it; modes, the mode of every path it installs, folders among
    them, by absolute path; licences, the paths it marks as its licence files."""

    def __init__(self, path):
        self.path = path
        self.name = path.name
        transaction = rpm.TransactionSet()
        # The header alone is read here: the packages' digests are rpm --checksig's to judge.
        # pylint: disable-next=protected-access
        transaction.setVSFlags(rpm._RPMVSF_NOSIGNATURES | rpm._RPMVSF_NODIGESTS)
        try:
            descriptor = os.open(path, os.O_RDONLY)
            try:
                header = transaction.hdrFromFdno(descriptor)
            finally:
                os.close(descriptor)
        except (OSError, rpm.error) as error:
            raise Refused(f"rpm's reader cannot read the header of {self.name}: {error}") from error
        self.package = header[rpm.RPMTAG_NAME]
        self.nevra = (f"{self.package}-{header[rpm.RPMTAG_VERSION]}-"
                      f"{header[rpm.RPMTAG_RELEASE]}.{header[rpm.RPMTAG_ARCH]}")
        files = rpm.files(header)
        self.modes = {file.name: file.mode for file in files}
        self.licences = [file.name for file in files if file.fflags & rpm.RPMFILE_LICENSE]

    def files(self):
        """The files (not the folders) that the package installs, by absolute path, sorted."""
        return sorted(path for path, mode in self.modes.items() if not stat.S_ISDIR(mode))
