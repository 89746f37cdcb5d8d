"""Makes runtime archives for the extraction tests.

Run as `python3 tar_fixture.py OUT` with a Python body on standard input; the body builds
archives with the helpers below and the raw blocks of tar_blocks.py, and writes each with
`save(bytes, suffix)`, to OUT + suffix. One run can make every archive of a table of cases,
which keeps the tests quick.
"""
import gzip
import io
import sys
import tarfile

from tar_blocks import *  # noqa: F401,F403 -- the raw blocks, for the bodies


class Tar:
    """One tar stream; `fmt` is "gnu", "pax" or "ustar"."""

    def __init__(self, fmt="gnu"):
        formats = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT,
                   "ustar": tarfile.USTAR_FORMAT}
        self.buffer = io.BytesIO()
        self.tar = tarfile.open(fileobj=self.buffer, mode="w", format=formats[fmt],
                                encoding="utf-8", errors="surrogateescape")

    def _info(self, name, kind, mode, mtime):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.mode = mode
        info.mtime = mtime
        return info

    def file(self, name, data=b"", mode=0o644, mtime=MTIME, pax=None):
        info = self._info(name, tarfile.REGTYPE, mode, mtime)
        info.size = len(data)
        if pax:
            info.pax_headers = pax
        self.tar.addfile(info, io.BytesIO(data))
        return self

    def dir(self, name, mode=0o755, mtime=MTIME):
        self.tar.addfile(self._info(name, tarfile.DIRTYPE, mode, mtime))
        return self

    def symlink(self, name, target, mtime=MTIME):
        info = self._info(name, tarfile.SYMTYPE, 0o777, mtime)
        info.linkname = target
        self.tar.addfile(info)
        return self

    def hardlink(self, name, target):
        info = self._info(name, tarfile.LNKTYPE, 0o644, MTIME)
        info.linkname = target
        self.tar.addfile(info)
        return self

    def special(self, name, kind):
        info = self._info(name, {"fifo": tarfile.FIFOTYPE, "char": tarfile.CHRTYPE,
                                 "block": tarfile.BLKTYPE}[kind], 0o644, MTIME)
        self.tar.addfile(info)
        return self

    def bytes(self):
        """The stream with its end-of-archive blocks and record padding."""
        self.tar.close()
        return self.buffer.getvalue()


def pax_records(fields):
    """The body of a PAX header: one "LENGTH KEY=VALUE\\n" record per item, in order."""
    body = b""
    for key, value in fields:
        item = b" %s=%s\n" % (key.encode(), value.encode())
        length = len(item) + 1
        while len(str(length)) + len(item) != length:
            length += 1
        body += str(length).encode() + item
    return body


END = bytes(1024)


def gz(data):
    return gzip.compress(data, mtime=0)


def save(data, suffix=""):
    with open(sys.argv[1] + suffix, "wb") as out:
        out.write(data)


exec(sys.stdin.read())
