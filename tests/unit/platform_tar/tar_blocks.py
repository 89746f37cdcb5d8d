"""Raw tar header blocks, for records, sparse maps, old-format headers and damage that Python's
tarfile will not write. The runtime archive tests (tar_fixture.py) and the fuzz seeds
(make_seeds.py) build on them.
"""

MTIME = 1_600_000_000

USTAR = b"ustar\x0000"
GNU = b"ustar  \x00"
V7 = b""  # the old format: nothing after the link name


def with_checksum(block):
    """The header block with its checksum field filled in for its other bytes."""
    block = bytearray(block)
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def header(name, kind=b"0", size=0, mode=0o644, link="", magic=USTAR):
    """One raw header block, ustar unless `magic` says otherwise."""
    block = bytearray(512)
    fields = [(0, name.encode() if isinstance(name, str) else name), (100, b"%07o\0" % mode),
              (108, b"0000000\0"), (116, b"0000000\0"), (124, b"%011o\0" % size),
              (136, b"%011o\0" % MTIME), (156, kind), (157, link.encode()), (257, magic)]
    for offset, value in fields:
        block[offset:offset + len(value)] = value
    return with_checksum(block)


def record(kind, name, data=b"", mode=0o644, magic=USTAR):
    """A raw header block for `data` (type flag `kind`), the data and their padding."""
    return header(name, kind, len(data), mode, magic=magic) + data + bytes(-len(data) % 512)


def sparse_slots(runs, count):
    """`count` map slots of 24 bytes, the first holding `runs` (offset, length) in octal."""
    slots = bytearray(24 * count)
    for i, (offset, length) in enumerate(runs):
        slots[24 * i:24 * i + 24] = b"%011o\0%011o\0" % (offset, length)
    return slots


def sparse(name, runs, real_size, data):
    """A GNU sparse file ("S") whose stored `data` go to the (offset, length) `runs`: the first
    four runs in the header, the rest in extension blocks of 21, then the data."""
    block = bytearray(header(name, b"S", len(data), magic=GNU))
    block[386:482] = sparse_slots(runs[:4], 4)
    block[482] = 1 if len(runs) > 4 else 0
    block[483:495] = b"%011o\0" % real_size
    out = with_checksum(block)
    rest = runs[4:]
    while rest:
        extension = bytearray(512)
        extension[0:504] = sparse_slots(rest[:21], 21)
        rest = rest[21:]
        extension[504] = 1 if rest else 0
        out += bytes(extension)
    return out + data + bytes(-len(data) % 512)
