"""Makes the seed corpora of the fuzz targets: `python3 make_seeds.py OUT` writes OUT/<target>/*.

Every seed is small and made here (the signature seeds by the `minisign` tool), so the
repository holds no binary corpus. The same seeds start each fuzzing run and are replayed by the
unit tests.
"""
import gzip
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit",
                                "platform_tar"))
import tar_blocks  # noqa: E402 -- the raw header blocks the runtime archive tests build with

OUT = sys.argv[1]
HEX = "0123456789abcdef"


def save(target, name, data):
    os.makedirs(os.path.join(OUT, target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    with open(os.path.join(OUT, target, name), "wb") as f:
        f.write(data)


def payload(name, **extra):
    return dict(url=f"https://cdn.example/{name}", sha256="ab" * 32, size=1234, **extra)


MANIFEST = {
    "schema_version": 1,
    "product": "vornhold",
    "generated_at": "2026-01-02T03:04:05Z",
    "launcher": {"version": "1.4.0", "platforms": {"linux-x86_64": payload("launcher.AppImage")}},
    "client": {"version": "v2.0.1-rc.1+build.7",
               "platforms": {"linux-x86_64": payload("client.zip", executable="bin/Game.exe"),
                             "windows-x86_64": payload("client-win.zip", executable="Game.exe")}},
    "runtime": {"version": "9.0-1",
                "platforms": {"linux-x86_64": payload("runtime.tar.gz", install_dir="proton-9")}},
}


def json_seeds():
    docs = {
        "manifest": json.dumps(MANIFEST, indent=2),
        "scalars": '[null, true, false, 0, -0, 18446744073709551615, -9223372036854775808, '
                   '1.5, -2.5e-308, 1e308, 123456789012345678901234567890]',
        "strings": r'{"a":"\u00e9\ud83d\ude00\n\t\"\\\/","b":"","c":"\u0000x"}',
        "nested": "[" * 20 + "{}" + "]" * 20,
        "duplicate": '{"k":1,"k":[2,3],"":{"x":null}}',
        "typed": '{"a":[1,null,4294967295],"b":[]}',
        "text": '"plain"',
        "bad": '{"a":1,}',
    }
    for name, text in docs.items():
        save("json", name, text)
    m = MANIFEST
    as_array = [m["schema_version"], m["product"], m["generated_at"],
                [m["launcher"]["version"], m["launcher"]["platforms"]],
                [m["client"]["version"], m["client"]["platforms"]], None]
    save("manifest", "object", json.dumps(m, indent=2))
    save("manifest", "compact", json.dumps(m, separators=(",", ":")))
    save("manifest", "array_form", json.dumps(as_array))
    no_runtime = dict(m)
    del no_runtime["runtime"]
    save("manifest", "no_runtime", json.dumps(no_runtime))
    bad = json.loads(json.dumps(m))
    bad["client"]["platforms"]["linux-x86_64"]["sha256"] = "XYZ"
    bad["runtime"]["platforms"]["linux-x86_64"]["install_dir"] = ".."
    save("manifest", "invalid_values", json.dumps(bad))

    install = {"version": "2.0.1", "executable": "bin/Game.exe", "platform": "linux-x86_64",
               "runtime_dir": "proton-9"}
    save("records", "install", json.dumps(install, indent=2))
    save("records", "install_escape", json.dumps(dict(install, executable="../../x",
                                                      runtime_dir="/abs")))
    save("records", "install_array", json.dumps(list(install.values())))
    save("records", "version", "2.0.1\n")
    save("records", "version_blank", " \u3000\n")
    save("records", "player", json.dumps({"display_name": "Ace Pilot"}, indent=2))
    save("records", "player_old_key", json.dumps({"game_key": "vh_live_abcdefgh",
                                                  "display_name": "Ace"}))
    save("records", "player_array", '["vh_live_abcdefgh","Ace"]')

    ticket = {"ticket_hex": (HEX * 23)[:362], "host": "play.example", "port": 7777,
              "expires_at": "2026-01-02T03:04:05Z"}
    save("ticket", "ok", json.dumps(ticket))
    save("ticket", "array_form", json.dumps(list(ticket.values())))
    save("ticket", "short_hex", json.dumps(dict(ticket, ticket_hex="ab")))
    save("ticket", "port_zero", json.dumps(dict(ticket, port=0, host="")))
    save("ticket", "error", '{"error":"invalid_display_name"}')


def minisign_seeds():
    tool = shutil.which("minisign")
    if tool is None:
        sys.exit("make_seeds.py: the minisign tool is needed (tools/setup.sh installs it)")
    with tempfile.TemporaryDirectory() as d:
        def run(*args):
            subprocess.run([tool, *args], cwd=d, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        run("-G", "-W", "-p", "key.pub", "-s", "key.sec")
        data = json.dumps(MANIFEST).encode()
        with open(os.path.join(d, "data"), "wb") as f:
            f.write(data)
        run("-S", "-s", "key.sec", "-m", "data", "-x", "prehashed.sig", "-t", "release 7")
        run("-S", "-l", "-s", "key.sec", "-m", "data", "-x", "legacy.sig", "-t", "release 7")
        key = open(os.path.join(d, "key.pub"), "rb").read().split(b"\n")[1]
        for sig in ("prehashed", "legacy"):
            text = open(os.path.join(d, sig + ".sig"), "rb").read()
            save("minisign", sig, key + b"\0" + text + b"\0" + data)
            save("minisign", sig + "_crlf", key + b"\0" + text.replace(b"\n", b"\r\n") + b"\0" + data)
        save("minisign", "key_only", b"  " + key + b"\n")


def version_seeds():
    pairs = {
        "older": ("1.2.3", "1.2.2"), "same": ("1.2.3", "1.2.3"),
        "prerelease": ("v1.0.0-rc.1+build.5", "v1.0.0-rc.1+build.4"),
        "numeric_ids": ("1.0.0-alpha.10", "1.0.0-alpha.9"),
        "not_semver": ("2024-01-release", "2023-12"),
        "leading_zero": ("01.2.3", "1.2.3"), "huge": ("18446744073709551616.0.0", "1.0.0"),
        "path": ("../1.0", "1.0"),
    }
    for name, (a, b) in pairs.items():
        save("version", name, a + "\0" + b)
    save("version", "nothing_installed", "1.0.0")


def url_seeds():
    cases = {
        "manifest": ("https://updates.example/manifest/manifest.json", "/manifest/other.json"),
        "port": ("https://Mint.Example:8443/a/b?c=d#e", "../x?y"),
        "ipv6": ("http://[::1]:80/a", "//cdn.example:443/p"),
        "absolute": ("https://a.example/", "http://b.example/c"),
        "scheme": ("https://a.example/", "ftp://b.example/"),
        "userinfo": ("https://user:pw@a.example/%41%zz", "?only-query"),
        "idn": ("https://b\u00fccher.example/", "https://xn--bcher-kva.example/%2e%2e/"),
        "nohost": ("file:///etc/passwd", "mailto:x@y"),
    }
    for name, (a, b) in cases.items():
        save("url", name, a + "\0" + b)


def zip_bytes(entries, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        for name, data, method, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6))
            info.compress_type = method
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
    return buf.getvalue()


def zip_seeds():
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    archives = {
        "plain": [("Game.exe", b"MZ" + b"\0" * 60, S, 0o100755),
                  ("data/", b"", S, 0o40755), ("data/a.txt", b"hello " * 40, D, 0o100644)],
        "modes": [("suid", b"x", S, 0o104777), ("dir/", b"", S, 0o41777),
                  ("link", b"target", S, 0o120777)],
        "names": [("caf\u00e9/\u00e9t\u00e9.txt", b"utf8", D, None),
                  ("..\\up.txt", b"x", S, None), ("/abs.txt", b"x", S, None),
                  ("a/../../b", b"x", S, None), ("./.", b"", S, None)],
        "empty": [],
    }
    for name, entries in archives.items():
        data = zip_bytes(entries)
        save("zip_reader", name, data)
        save("zip_extract", name, data)
    # A code page 437 name: written as ASCII, then one byte of it swapped for 0x82 ("é").
    data = zip_bytes([("xA.txt", b"cp437", S, None)]).replace(b"xA.txt", b"x\x82.txt")
    save("zip_reader", "cp437", data)
    save("zip_extract", "cp437", data)
    big = zip_bytes([("z64.bin", b"\0" * 4096, D, 0o100644)])
    with io.BytesIO() as buf:
        with zipfile.ZipFile(buf, "w") as z:
            with z.open(zipfile.ZipInfo("z64.bin", (2026, 1, 2, 3, 4, 6)), "w",
                        force_zip64=True) as f:
                f.write(b"zip64 " * 20)
        save("zip_reader", "zip64", buf.getvalue())
        save("zip_extract", "zip64", buf.getvalue())
    save("zip_reader", "deflated_zeros", big)


def tar_bytes(build, fmt):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as t:
        build(t)
    return buf.getvalue()


def add(t, name, kind, data=b"", mode=0o644, link="", pax=None):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = 1_600_000_000
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    if pax:
        info.pax_headers = pax
    t.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def tar_seeds():
    R, DIR, SYM, LNK = tarfile.REGTYPE, tarfile.DIRTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE

    def runtime(t):
        add(t, "proton-9/", DIR, mode=0o755)
        add(t, "proton-9/proton", R, b"#!/bin/sh\nexit 0\n", 0o755)
        add(t, "proton-9/files/lib/libx.so", R, b"\x7fELF" + b"\0" * 100)
        add(t, "proton-9/current", SYM, link="files")
        add(t, "proton-9/again", LNK, link="proton-9/proton")

    def hostile(t):
        add(t, "suid", R, b"x", 0o6777)
        add(t, "open/", DIR, mode=0o1777)
        add(t, "out", SYM, link="../..")
        add(t, "out/escaped", R, b"x")
        add(t, "abs", SYM, link="/etc")
        add(t, "abs/passwd", R, b"x")
        add(t, "hard", LNK, link="/etc/hostname")
        add(t, "fifo", tarfile.FIFOTYPE)

    def long_names(t):
        add(t, "d/" + "n" * 150 + "/" + "m" * 120, R, b"long")
        add(t, "l", SYM, link="t" * 200)

    def pax(t):
        add(t, "short", R, b"pax data", pax={"path": "p\u00e9th/from/pax", "mtime": "1.5",
                                             "linkpath": "x"})

    for name, build, fmt in [("runtime_gnu", runtime, tarfile.GNU_FORMAT),
                             ("runtime_ustar", runtime, tarfile.USTAR_FORMAT),
                             ("hostile", hostile, tarfile.GNU_FORMAT),
                             ("long_gnu", long_names, tarfile.GNU_FORMAT),
                             ("long_pax", long_names, tarfile.PAX_FORMAT),
                             ("pax", pax, tarfile.PAX_FORMAT)]:
        data = tar_bytes(build, fmt)
        save("tar_reader", name, data)
        save("tar_unpack", name, data)
        if name.startswith("runtime") or name == "pax":
            save("gzip", name, gzip.compress(data, mtime=0))
    B = tar_blocks
    # The old format before ustar: a directory marked only by the "/" of its name, whose data
    # look like a header, then a file inside it.
    old = (B.record(b"0", "old/", B.record(b"0", "planted", b"p"), magic=B.V7)
           + B.record(b"\0", "old/f", b"in", magic=B.V7) + bytes(1024))
    # A sparse file whose map goes on over five extension blocks.
    many = B.sparse("holes", [(4096 * i, 1) for i in range(100)], 4096 * 100,
                    bytes(range(100))) + bytes(1024)
    for name, data in (("old_directory", old), ("sparse_many_runs", many)):
        save("tar_reader", name, data)
        save("tar_unpack", name, data)
    # A member with every optional header field, then trailing bytes that are never decoded.
    body = gzip.compress(b"payload " * 50, mtime=0)[10:]
    header = (b"\x1f\x8b\x08" + bytes([0x02 | 0x04 | 0x08 | 0x10]) + struct.pack("<I", 0)
              + b"\x00\x03")
    crc_header = header + struct.pack("<H", 4) + b"ab\x00\x00" + b"name\0" + b"comment\0"
    crc16 = zlib.crc32(crc_header) & 0xFFFF
    save("gzip", "all_fields", crc_header + struct.pack("<H", crc16) + body + b"trailing")
    save("gzip", "stored", gzip.compress(b"", compresslevel=0, mtime=0))
    save("gzip", "not_gzip", b"PK\x03\x04")


def text_seeds():
    cases = {
        "ascii": "1.2.3\0v2\x002026-01-02T03:04:05Z\0\0x\0y",
        "controls": "a\tb\rc\nd\x7f\x1b[31m\u0085\u2028\u200b\ufeff",
        "spaces": "\u3000 \t padded \u00a0\n",
        "quotes": 'say "hi" \\ \\u{0}',
    }
    for name, text in cases.items():
        save("text", name, text)
    save("text", "ill_formed", b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\xff\x80")
    save("text", "cp437", bytes(range(128, 256)))


json_seeds()
minisign_seeds()
version_seeds()
url_seeds()
zip_seeds()
tar_seeds()
text_seeds()
with open(os.path.join(OUT, ".made"), "w") as f:
    f.write("")
