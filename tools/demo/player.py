"""A player at the demo launcher: the real launcher binary in a desktop session of its own (a
virtual display when there is none, a private session bus with an unlocked keyring for the game
key), clicked and typed at through the X server as a person would, with what the page shows read
back through the web engine's remote inspector (see page_inspector.py). Used by play.py and by the
whole-path test; everything it starts it also ends.
"""

import json
import os
import shutil
import shlex
import signal
import socket
import subprocess
import time

from page_inspector import PageInspector

HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE = os.path.join(HERE, "release.sh")
KEYRING_PASSWORD = b"vornhold-demo-keyring"

# What the page shows, read in one evaluation: the texts a player reads, the buttons' labels and
# states, the fields' values.
PAGE_STATE = """JSON.stringify((() => {
  const $ = (id) => document.getElementById(id);
  if (location.protocol !== 'vornhold:' || !$('status-text')) return null;
  const button = (id) => ({label: $(id).textContent, enabled: !$(id).disabled});
  return {
    status: $('status-text').textContent,
    chip: $('status-chip').className,
    headline: $('client-version').textContent,
    blurb: $('client-blurb').textContent,
    identity: $('identity-blurb').textContent,
    progress: $('progress-zone').hidden ? null : {
      label: $('progress-label').textContent, percent: $('progress-pct').textContent,
      bytes: $('progress-bytes').textContent},
    play: button('btn-play'), check: button('btn-check'), save: button('btn-save-id'),
    key: $('inp-key').value, callsign: $('inp-name').value,
  };
})())"""

# Where an element's middle is, in the window's pixels (the view fills the window).
CENTRE = """JSON.stringify((() => {
  const r = document.getElementById(%s).getBoundingClientRect();
  const scale = window.devicePixelRatio || 1;
  return [Math.round((r.left + r.width / 2) * scale), Math.round((r.top + r.height / 2) * scale)];
})())"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def poll(condition, limit, step=0.2):
    """condition()'s first true value, or None once `limit` seconds have passed."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def end_process(process, signal_number=signal.SIGTERM, group=False, limit=20):
    """Ends a process this module started (its group too when asked) and reaps it."""
    if process is None or process.poll() is not None:
        return
    try:
        if group:
            os.killpg(process.pid, signal_number)
        else:
            process.send_signal(signal_number)
        process.wait(limit)
    except subprocess.TimeoutExpired:
        if group:
            os.killpg(process.pid, signal.SIGKILL)
        else:
            process.kill()
        process.wait()
    except ProcessLookupError:
        process.wait()


def wineserver():
    for candidate in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"):
        if os.access(candidate, os.X_OK):
            return candidate
    return shutil.which("wineserver")


def end_wine(data_dir):
    """Ends every Windows process of the launcher's prefix and the prefix's Wine server: the game
    outlives the launcher by design, and Wine's server lingers after its last program."""
    prefix = os.path.join(data_dir, "compatdata", "pfx")
    server = wineserver()
    if not server or not os.path.isdir(prefix):
        return
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run([server, "-k"], env=env, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    # -w waits until the server has gone, so nothing of the prefix runs on afterwards.
    subprocess.run([server, "-w"], env=env, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


class Desktop:
    """A display (the caller's, or a virtual one started here) and a private session bus that
    knows no service files, with gnome-keyring's secret service unlocked on it."""

    def __init__(self, root):
        self.root = root
        self.started = []  # processes to end, last first
        self.env = {}
        try:
            if not os.environ.get("DISPLAY"):
                self._start_display()
            self._start_bus()
            self._start_keyring()
        except BaseException:
            self.stop()
            raise

    def _start_display(self):
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"], pass_fds=(writer,),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(writer)
        self.started.append(xvfb)
        number = b""
        with os.fdopen(reader, "rb") as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode()

    def _start_bus(self):
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:dir=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n" % self.root)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                "--print-address=1"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.started.append(bus)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("dbus-daemon printed no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_keyring(self):
        home = os.path.join(self.root, "keyring-home")
        run = os.path.join(self.root, "keyring-run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": run,
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]}
        with open(os.path.join(self.root, "keyring.log"), "wb") as log:
            keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                        "--components=secrets"], env=env,
                                       stdin=subprocess.PIPE, stdout=log, stderr=log)
        self.started.append(keyring)
        # The password that creates and unlocks the login keyring, then end of input.
        keyring.stdin.write(KEYRING_PASSWORD)
        keyring.stdin.close()

        def ready():
            if keyring.poll() is not None:
                raise RuntimeError("gnome-keyring-daemon ended: %s" %
                                   read(os.path.join(self.root, "keyring.log")))
            alias = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                 "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                 "string:default"], env=env, capture_output=True, text=True)
            # The alias names the object path "/" until the login collection exists.
            return alias.returncode == 0 and 'object path "/"' not in alias.stdout

        if not poll(ready, 60):
            raise RuntimeError("the keyring did not come up")

    def stop(self):
        while self.started:
            end_process(self.started.pop())


class Launcher:
    """The launcher binary on this desktop, with its own data and home directories."""

    def __init__(self, desktop, program, settings, root):
        self.root = root
        self.data = settings["VORNHOLD_DATA_DIR"]
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        self.port = free_port()
        env = dict(os.environ)
        env.update(desktop.env)
        env.update(settings)
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % self.port,
        })
        self.env = env
        self.output_path = os.path.join(root, "launcher-output.txt")
        self.output = open(self.output_path, "ab")
        # A group of its own, so that ending it ends the web view's helpers as well.
        self.process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.page = None
        self.window = None
        try:
            self._wait_for_window()
            self.page = PageInspector(self.port, limit=90)
        except BaseException:
            self.end()
            raise

    def output_tail(self):
        self.output.flush()
        return (read(self.output_path) or b"").decode(errors="replace")[-3000:]

    def _alive(self):
        if self.process.poll() is not None:
            raise AssertionError("the launcher ended (status %s): %s" %
                                 (self.process.returncode, self.output_tail()))

    def _xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout.split()

    def _wait_for_window(self):
        def found():
            self._alive()
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.process.pid), "--name", "^Vornhold$"],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            return ids[0] if ids else None

        self.window = poll(found, 90)
        if not self.window:
            raise AssertionError("no launcher window: " + self.output_tail())

    def state(self):
        """What the page shows now (None before the page has loaded)."""
        self._alive()
        return json.loads(self.page.evaluate(PAGE_STATE) or "null")

    def wait_for(self, condition, limit, what):
        """The page state once condition(state) holds; fails with the last state seen."""
        seen = [None]

        def holds():
            seen[0] = self.state()
            return seen[0] if seen[0] and condition(seen[0]) else None

        state = poll(holds, limit, step=0.25)
        if state is None:
            raise AssertionError("the page never showed %s; it shows %s\n%s" %
                                 (what, json.dumps(seen[0], indent=1, ensure_ascii=False),
                                  self.output_tail()))
        return state

    def click(self, element):
        """A left click in the middle of the element, through the X server."""
        x, y = json.loads(self.page.evaluate(CENTRE % json.dumps(element)))
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def type_into(self, element, text):
        """Clicks into a field, clears it and types the text key by key."""
        self.click(element)
        self._xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if text:
            self._xdotool("type", "--delay", "30", text)
        name = {"inp-key": "key", "inp-name": "callsign"}[element]
        self.wait_for(lambda s: s[name] == text, 30, "the typed text in the %s field" % name)

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def end(self):
        if self.page:
            self.page.close()
            self.page = None
        end_process(self.process, group=True)
        self.output.close()


class Release:
    """The demo release's two services, started by release.sh on ports of this run's own."""

    def __init__(self, demo_dir, ports=None):
        dist, mint = ports or (free_port(), free_port())
        self.env = dict(os.environ, VORNHOLD_DEMO_DIR=demo_dir,
                        VORNHOLD_DEMO_DIST_PORT=str(dist), VORNHOLD_DEMO_MINT_PORT=str(mint))
        self.demo_dir = demo_dir
        served = subprocess.run([RELEASE, "serve"], env=self.env, capture_output=True, text=True)
        if served.returncode != 0:
            raise RuntimeError("release.sh serve failed: " + served.stderr)

    def settings(self, channel="play"):
        """The launcher's environment for a channel, as release.sh prints it."""
        out = subprocess.run([RELEASE, "env", channel], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            name, _, value = shlex.split(line)[1].partition("=")
            values[name] = value
        return values

    def log(self, service):
        data = read(os.path.join(self.demo_dir, "logs", service + ".log"))
        return data.decode(errors="replace").splitlines() if data else []

    def stop(self, service=None):
        subprocess.run([RELEASE, "stop"] + ([service] if service else []), env=self.env,
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
