#!/usr/bin/env python3
"""A complete signed demo release of Vornhold, made on this machine and served on loopback.

  build   make everything that is missing or out of date: the signing key pair, the launcher
          variant that trusts it, the client zip (Game.exe built with mingw-w64, and its assets),
          the runtime tarball (a Proton-shaped `proton` over Debian's Wine), the launcher setup
          image, and the two signed manifests
  serve   start the distribution server and the ticket service in the background, note their
          pids and ports, and print the environment the launcher needs
  stop    end the servers that `serve` started (`stop dist` or `stop mint`: only that one)
  env     print the export lines for the launcher (add `launcher-update` for the manifest that
          offers a newer launcher)

Everything lands in build/demo (or $VORNHOLD_DEMO_DIR). Ports: $VORNHOLD_DEMO_DIST_PORT (47610)
and $VORNHOLD_DEMO_MINT_PORT (47611). The ticket service refuses keys that end in
$VORNHOLD_DEMO_REFUSED_SUFFIX ("-refused").
"""

import gzip
import hashlib
import io
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.abspath(os.environ.get("VORNHOLD_DEMO_DIR") or os.path.join(REPO, "build", "demo"))
DIST_PORT = int(os.environ.get("VORNHOLD_DEMO_DIST_PORT", "47610"))
MINT_PORT = int(os.environ.get("VORNHOLD_DEMO_MINT_PORT", "47611"))
REFUSED_SUFFIX = os.environ.get("VORNHOLD_DEMO_REFUSED_SUFFIX", "-refused")
# Both services speak HTTPS only, with a certificate authority made for the demo that the demo
# launcher embeds beside its built-in roots: the game key travels over HTTPS alone.
SCHEME = "https"

CLIENT_VERSION = "1.0.0"
RUNTIME_VERSION = "1.0-demo"
RUNTIME_DIR = "proton-vornhold-demo"
NEWER_LAUNCHER = "0.2.0"
RUNNING_LAUNCHER = "0.1.9"
# Archive entries carry this time, so an unchanged source gives byte-identical archives and the
# manifests stay as they are.
FIXED_TIME = (2026, 12, 1, 12, 0, 0)
FIXED_EPOCH = 1796126400

KEY_DIR = os.path.join(OUT, "key")
CA_DIR = os.path.join(OUT, "ca")
LAUNCHER_BUILD = os.path.join(OUT, "launcher")
LAUNCHER = os.path.join(LAUNCHER_BUILD, "src", "shell", "vornhold-launcher")
STAGE = os.path.join(OUT, "stage")
WWW = os.path.join(OUT, "www")
DATA = os.path.join(OUT, "data")
LOGS = os.path.join(OUT, "logs")
SERVERS = os.path.join(OUT, "servers.json")
ARGS_FILE = os.path.join(OUT, "game-args.txt")

# Where each channel's manifest is served; the launcher fetches its ".minisig" beside it.
CHANNELS = {
    "play": ("manifest/manifest.json", RUNNING_LAUNCHER),
    "launcher-update": ("launcher-update/manifest/manifest.json", NEWER_LAUNCHER),
}
CLIENT_FILE = "client/vornhold-client-%s.zip" % CLIENT_VERSION
RUNTIME_FILE = "runtime/%s-%s.tar.gz" % (RUNTIME_DIR, RUNTIME_VERSION)
SETUP_FILE = "launcher/vornhold-launcher-%s-setup.AppImage" % NEWER_LAUNCHER


def say(text):
    print("demo: " + text, file=sys.stderr, flush=True)


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def stale(target, *sources):
    if not os.path.exists(target):
        return True
    built = os.path.getmtime(target)
    return any(os.path.getmtime(s) > built for s in sources)


def write_if_changed(path, data):
    """Writes the bytes unless the file already holds them; True when it wrote."""
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)
    return True


def public_key():
    with open(os.path.join(KEY_DIR, "demo.pub")) as f:
        return f.read().splitlines()[1].strip()


def make_key():
    pub, sec = os.path.join(KEY_DIR, "demo.pub"), os.path.join(KEY_DIR, "demo.sec")
    if os.path.exists(pub) and os.path.exists(sec):
        return
    say("making the signing key pair")
    os.makedirs(KEY_DIR, exist_ok=True)
    run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", sec], stdout=subprocess.DEVNULL)


def make_ca():
    """A certificate authority of the demo and a certificate it issued for 127.0.0.1."""
    ca_key, ca_cert = os.path.join(CA_DIR, "ca.key"), os.path.join(CA_DIR, "ca.pem")
    key, cert = os.path.join(CA_DIR, "server.key"), os.path.join(CA_DIR, "server.pem")
    if all(os.path.exists(p) for p in (ca_key, ca_cert, key, cert)):
        return
    say("making the demo certificate authority")
    os.makedirs(CA_DIR, exist_ok=True)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "3650",
         "-subj", "/CN=Vornhold Demo CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    request = os.path.join(CA_DIR, "server.csr")
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1"], **quiet)
    extensions = os.path.join(CA_DIR, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=critical,CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
         "-CAcreateserial", "-out", cert, "-days", "825", "-extfile", extensions], **quiet)
    for private in (ca_key, key):
        os.chmod(private, 0o600)


def build_launcher():
    """The launcher, configured apart from the default build: the same sources with the demo key
    as the built-in manifest signing key and the demo's certificate authority embedded beside the
    built-in roots, and only the launcher target."""
    settings = {
        "VORNHOLD_MINISIGN_PUBLIC_KEY:STRING": public_key(),
        "VORNHOLD_EXTRA_ROOT_CERTIFICATES:FILEPATH": os.path.join(CA_DIR, "ca.pem"),
    }
    cache = os.path.join(LAUNCHER_BUILD, "CMakeCache.txt")
    configured = False
    if os.path.exists(cache):
        with open(cache) as f:
            lines = f.read().splitlines()
        configured = all("%s=%s" % item in lines for item in settings.items())
    if not configured:
        say("configuring the demo launcher")
        run(["cmake", "-S", REPO, "-B", LAUNCHER_BUILD, "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVORNHOLD_BUILD_TESTS=OFF",
             "-DVORNHOLD_BUILD_BENCH=OFF"] + ["-D%s=%s" % item for item in settings.items()],
            stdout=subprocess.DEVNULL)
    jobs = os.environ.get("VORNHOLD_DEMO_JOBS", "4")
    run(["cmake", "--build", LAUNCHER_BUILD, "--target", "vornhold-launcher", "-j", jobs],
        stdout=subprocess.DEVNULL)


def build_game():
    source = os.path.join(HERE, "game", "game.c")
    exe = os.path.join(STAGE, "Game.exe")
    if stale(exe, source):
        say("compiling Game.exe")
        os.makedirs(STAGE, exist_ok=True)
        run(["x86_64-w64-mingw32-gcc", "-municode", "-mwindows", "-O2", "-s", "-Wall", "-Wextra",
             "-Wl,--no-insert-timestamp",
             "-o", exe, source])
    return exe


def zip_entry(name, mode):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.external_attr = (mode & 0xFFFF) << 16
    info.create_system = 3  # Unix, so the permission bits are read
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def client_zip(exe):
    """Game.exe and its assets at the top of the archive."""
    assets = os.path.join(HERE, "game", "assets")
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        with open(exe, "rb") as f:
            archive.writestr(zip_entry("Game.exe", 0o100644), f.read())
        archive.writestr(zip_entry("assets/", 0o040755), b"")
        for name in sorted(os.listdir(assets)):
            with open(os.path.join(assets, name), "rb") as f:
                archive.writestr(zip_entry("assets/" + name, 0o100644), f.read())
    return buffer.getvalue()


def runtime_tarball():
    """The runtime's top folder holds `proton` and the version it writes into a new prefix."""
    buffer = io.BytesIO()
    with gzip.GzipFile(fileobj=buffer, mode="wb", mtime=0) as compressed:
        with tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as archive:

            def add(name, mode, data=None):
                info = tarfile.TarInfo(RUNTIME_DIR + name)
                info.mtime, info.uid, info.gid, info.uname, info.gname = FIXED_EPOCH, 0, 0, "", ""
                info.mode = mode
                if data is None:
                    info.type = tarfile.DIRTYPE
                    archive.addfile(info)
                else:
                    info.size = len(data)
                    archive.addfile(info, io.BytesIO(data))

            add("/", 0o755)
            for name, mode in (("proton", 0o755), ("version", 0o644)):
                with open(os.path.join(HERE, "runtime", name), "rb") as f:
                    add("/" + name, mode, f.read())
    return buffer.getvalue()


def setup_image():
    return (
        "#!/bin/sh\n"
        "# Vornhold launcher %s: the setup image of the demo release.\n"
        "echo 'Vornhold launcher %s (demo setup image)'\n" % (NEWER_LAUNCHER, NEWER_LAUNCHER)
    ).encode()


def payload(relative, **extra):
    with open(os.path.join(WWW, relative), "rb") as f:
        data = f.read()
    entry = {
        "url": "%s://127.0.0.1:%d/%s" % (SCHEME, DIST_PORT, relative),
        "sha256": hashlib.sha256(data).hexdigest(),
        "size": len(data),
    }
    entry.update(extra)
    return {"linux-x86_64": entry}


def make_manifests():
    """One manifest per channel, signed again only when its text changed."""
    client = payload(CLIENT_FILE, executable="Game.exe")
    runtime = payload(RUNTIME_FILE, install_dir=RUNTIME_DIR)
    setup = payload(SETUP_FILE)
    for relative, launcher_version in CHANNELS.values():
        document = {
            "schema_version": 1,
            "product": "vornhold",
            "generated_at": "demo release (client %s, runtime %s)" % (CLIENT_VERSION,
                                                                      RUNTIME_VERSION),
            "launcher": {"version": launcher_version, "platforms": setup},
            "client": {"version": CLIENT_VERSION, "platforms": client},
            "runtime": {"version": RUNTIME_VERSION, "platforms": runtime},
        }
        path = os.path.join(WWW, relative)
        changed = write_if_changed(path, (json.dumps(document, indent=2) + "\n").encode())
        signature = path + ".minisig"
        if changed or stale(signature, path, os.path.join(KEY_DIR, "demo.sec")):
            say("signing " + relative)
            run(["minisign", "-S", "-s", os.path.join(KEY_DIR, "demo.sec"), "-m", path,
                 "-x", signature, "-t", "vornhold demo release " + relative],
                stdout=subprocess.DEVNULL)


def build():
    for tool in ("cmake", "ninja", "minisign", "openssl", "x86_64-w64-mingw32-gcc"):
        if shutil.which(tool) is None:
            sys.exit("demo: %s is missing; run tools/setup.sh" % tool)
    make_key()
    make_ca()  # before the launcher, which embeds its authority
    build_launcher()
    exe = build_game()
    write_if_changed(os.path.join(WWW, CLIENT_FILE), client_zip(exe))
    write_if_changed(os.path.join(WWW, RUNTIME_FILE), runtime_tarball())
    write_if_changed(os.path.join(WWW, SETUP_FILE), setup_image())
    make_manifests()
    os.makedirs(DATA, exist_ok=True)
    say("release ready in " + WWW)


def environment(channel="play"):
    relative, _ = CHANNELS[channel]
    return [
        ("VORNHOLD_DATA_DIR", DATA),
        ("VORNHOLD_MANIFEST_URL", "%s://127.0.0.1:%d/%s" % (SCHEME, DIST_PORT, relative)),
        ("VORNHOLD_MINT_URL", "%s://127.0.0.1:%d" % (SCHEME, MINT_PORT)),
        ("VORNHOLD_DEMO_ARGS_FILE", ARGS_FILE),
        ("VORNHOLD_DEMO_LAUNCHER", LAUNCHER),
        ("VORNHOLD_DEMO_CA", os.path.join(CA_DIR, "ca.pem")),
    ]


def print_env(channel="play"):
    if channel not in CHANNELS:
        sys.exit("demo: no channel %r (choose %s)" % (channel, ", ".join(CHANNELS)))
    for name, value in environment(channel):
        print("export %s=%s" % (name, shlex.quote(value)))


def read_servers():
    try:
        with open(SERVERS) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {}


def ours(pid):
    """Whether the pid still belongs to a server this script started (pids are reused)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return os.path.join(HERE, "servers.py").encode() in f.read()
    except OSError:
        return False


def listening(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def serve():
    wanted = {"dist": (DIST_PORT, SCHEME), "mint": (MINT_PORT, SCHEME)}
    running = read_servers()
    if running.keys() == wanted.keys() and all(
            ours(s["pid"]) and (s["port"], s.get("scheme")) == wanted[name]
            for name, s in running.items()):
        say("already serving")
        print_env()
        return
    stop(quiet=True)
    if not os.path.exists(os.path.join(WWW, CHANNELS["play"][0])):
        sys.exit("demo: nothing to serve yet; run `tools/demo/release.sh build` first")
    make_manifests()  # the payload URLs carry the distribution port
    os.makedirs(LOGS, exist_ok=True)
    script = os.path.join(HERE, "servers.py")
    commands = {
        "dist": ([sys.executable, script, "dist", "--root", WWW, "--port", str(DIST_PORT)],
                 DIST_PORT),
        "mint": ([sys.executable, script, "mint", "--port", str(MINT_PORT),
                  "--refused-suffix=" + REFUSED_SUFFIX], MINT_PORT),
    }
    for command, _ in commands.values():
        command += ["--tls-cert", os.path.join(CA_DIR, "server.pem"),
                    "--tls-key", os.path.join(CA_DIR, "server.key")]
    started = {}
    for name, (command, port) in commands.items():
        if listening(port):
            stop_started(started)
            sys.exit("demo: port %d is in use; set VORNHOLD_DEMO_%s_PORT" % (port, name.upper()))
        with open(os.path.join(LOGS, name + ".log"), "ab") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       start_new_session=True)
        started[name] = {"pid": process.pid, "port": port, "scheme": SCHEME}
    deadline = time.monotonic() + 15
    for name, entry in started.items():
        while not listening(entry["port"]):
            if time.monotonic() > deadline or not ours(entry["pid"]):
                stop_started(started)
                sys.exit("demo: the %s server did not start; see %s" %
                         (name, os.path.join(LOGS, name + ".log")))
            time.sleep(0.1)
    with open(SERVERS + ".tmp", "w") as f:
        json.dump(started, f, indent=2)
    os.replace(SERVERS + ".tmp", SERVERS)
    for name, entry in started.items():
        with open(os.path.join(OUT, name + ".pid"), "w") as f:
            f.write("%d\n" % entry["pid"])
    say("serving on 127.0.0.1:%d (distribution) and 127.0.0.1:%d (tickets)" %
        (DIST_PORT, MINT_PORT))
    print_env()


def stop_started(started):
    for entry in started.values():
        pid = entry["pid"]
        if not ours(pid):
            continue
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    break
            except ChildProcessError:
                if not ours(pid):
                    break
            time.sleep(0.1)


def stop(quiet=False, only=None):
    """Ends the servers that `serve` started, or only the one named."""
    running = read_servers()
    names = [only] if only else list(running)
    stop_started({name: running[name] for name in names if name in running})
    for name in names:
        try:
            os.remove(os.path.join(OUT, name + ".pid"))
        except FileNotFoundError:
            pass
    left = {name: entry for name, entry in running.items() if name not in names}
    if left:
        with open(SERVERS + ".tmp", "w") as f:
            json.dump(left, f, indent=2)
        os.replace(SERVERS + ".tmp", SERVERS)
    else:
        try:
            os.remove(SERVERS)
        except FileNotFoundError:
            pass
    if running and not quiet:
        say("stopped" if not only else "stopped the %s server" % only)


def main():
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help", "help"):
        print(__doc__.strip())
        return
    command, rest = args[0], args[1:]
    if command == "build" and not rest:
        build()
    elif command == "serve" and not rest:
        serve()
    elif command == "stop" and not rest:
        stop()
    elif command == "stop" and len(rest) == 1 and rest[0] in ("dist", "mint"):
        stop(only=rest[0])
    elif command == "env" and len(rest) <= 1:
        print_env(*rest)
    else:
        sys.exit("demo: unknown command %s; see `tools/demo/release.sh help`" % " ".join(args))


if __name__ == "__main__":
    main()
