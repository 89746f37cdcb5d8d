#!/usr/bin/env python3
"""A player's whole path on the demo release: the real launcher binary that
tools/demo/release.sh built, its window on the display of this test (run it under
tests/e2e/under_xvfb.sh), driven with the mouse and keyboard through the X server, against
the demo's loopback distribution server and ticket service, with the game really started under
Wine through the demo runtime's `proton`.

The release must be built first (`tools/demo/release.sh build`, with VORNHOLD_DEMO_DIR naming
the same folder as for this test). Each test gets a data and home directory of its own; the
servers run on free ports for the whole run.
"""

import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
RELEASE = os.path.join(REPO, "tools", "demo", "release.sh")
DEMO_DIR = os.environ.get("VORNHOLD_DEMO_DIR") or os.path.join(REPO, "build", "demo")
WWW = os.path.join(DEMO_DIR, "www")
DIST_LOG = os.path.join(DEMO_DIR, "logs", "dist.log")
MINT_LOG = os.path.join(DEMO_DIR, "logs", "mint.log")
TLS = os.environ.get("VORNHOLD_DEMO_TLS", "0") == "1"

GAME_KEY = "vh_live_demo-whole-path"
REFUSED_KEY = "vh_live_demo-refused"
CALLSIGN = "Ace"
# The demo game closes itself after this long, so no test leaves it running.
GAME_LIFETIME_MS = "6000"
# Generous: the first start makes a Wine prefix, which takes its time on a busy machine.
SETUP_LIMIT = 420


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def poll(condition, limit, step=0.2):
    """True once condition() holds, False after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def log_lines(path):
    data = read(path)
    return data.decode(errors="replace").splitlines() if data else []


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout.split()


class Demo:
    """The demo servers, on ports of their own for this run."""

    def __init__(self):
        self.env = dict(os.environ, VORNHOLD_DEMO_DIR=DEMO_DIR,
                        VORNHOLD_DEMO_DIST_PORT=str(free_port()),
                        VORNHOLD_DEMO_MINT_PORT=str(free_port()))
        subprocess.run([RELEASE, "serve"], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def launcher_env(self, channel):
        out = subprocess.run([RELEASE, "env", channel], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            name, _, value = shlex.split(line)[1].partition("=")
            values[name] = value
        return values

    def stop(self):
        subprocess.run([RELEASE, "stop"], env=self.env, check=False, stdout=subprocess.DEVNULL)


class Player:
    """The launcher as a player starts it, with a data and home directory of its own, and the
    hands of that player: clicks and keys sent through the X server."""

    def __init__(self, demo, channel, root):
        self.root = root
        settings = demo.launcher_env(channel)
        self.data = os.path.join(root, "data")
        self.args_file = os.path.join(root, "game-args.txt")
        home = os.path.join(root, "home")
        os.makedirs(home)
        env = dict(os.environ)
        env.update(settings)
        env.update({
            "VORNHOLD_DATA_DIR": self.data,
            "VORNHOLD_DEMO_ARGS_FILE": self.args_file,
            "VORNHOLD_DEMO_EXIT_AFTER_MS": GAME_LIFETIME_MS,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
        })
        self.env = env
        start_keyring(env)
        self.output = open(os.path.join(root, "launcher-output.txt"), "wb")
        # A group of its own, so that ending it ends the web view's helpers as well.
        self.process = subprocess.Popen([settings["VORNHOLD_DEMO_LAUNCHER"]], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.window = None

    def wait_for_window(self):
        def found():
            if self.process.poll() is not None:
                raise AssertionError("the launcher ended: " + self.launcher_output())
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                                  "--name", "^Vornhold$"], capture_output=True, text=True)
            if ids.stdout.split():
                self.window = ids.stdout.split()[0]
                return True
            return False

        if not poll(found, 60):
            raise AssertionError("no launcher window: " + self.launcher_output())
        xdotool("windowfocus", "--sync", self.window)

    def update_checks(self):
        return log_lines(os.path.join(self.data, "launcher.log"))

    def wait_for_update_check(self, count=1):
        if not poll(lambda: len(self.update_checks()) >= count, 90):
            raise AssertionError("no update check logged: " + self.launcher_output())

    def click_page(self, corner):
        """A click on the page's bare background, which moves the keyboard's starting point
        there: before every control at the top left, after them all at the bottom right."""
        geometry = xdotool("getwindowgeometry", "--shell", self.window)
        size = dict(item.split("=") for item in geometry)
        x, y = (12, 12) if corner == "top" else (int(size["WIDTH"]) - 12,
                                                   int(size["HEIGHT"]) - 12)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def keys(self, *names):
        xdotool("key", "--delay", "60", *names)

    def type(self, text):
        xdotool("type", "--delay", "40", text)

    def press_main_button(self):
        """PLAY (or UPDATE LAUNCHER): the first control of the page."""
        self.click_page("top")
        self.keys("Tab", "Return")

    def enter_identity(self, key, callsign):
        # From behind the last control: SAVE OPERATOR, CALLSIGN, GAME KEY.
        self.click_page("bottom")
        self.keys("shift+Tab", "shift+Tab", "shift+Tab")
        self.type(key)
        self.keys("Tab")
        self.type(callsign)

    def launcher_output(self):
        self.output.flush()
        return (read(self.output.name) or b"").decode(errors="replace")[-4000:]

    def end(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.output.close()
        # The game and Wine's server outlive the launcher by design; end them here.
        prefix = os.path.join(self.data, "compatdata", "pfx")
        server = next((p for p in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver")
                       if os.access(p, os.X_OK)), shutil.which("wineserver"))
        if os.path.isdir(prefix) and server:
            subprocess.run([server, "-k"], env=dict(self.env, WINEPREFIX=prefix), check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_keyring(env):
    """An unlocked secret store in this test's private session bus, where the identity's game
    key is kept."""
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise unittest.SkipTest("no private session bus: run under tests/e2e/under_xvfb.sh")
    started = subprocess.run(["gnome-keyring-daemon", "--replace", "--unlock",
                              "--components=secrets"],
                             input="", env=env, capture_output=True, text=True)
    for line in started.stdout.splitlines():
        name, _, value = line.partition("=")
        if name and value:
            env[name] = value


class WholePath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("xdotool", "gnome-keyring-daemon"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " is missing; run tools/setup.sh")
        if not os.path.exists(os.path.join(WWW, "manifest", "manifest.json")):
            raise unittest.SkipTest("no demo release in %s: run tools/demo/release.sh build"
                                    % DEMO_DIR)
        cls.demo = Demo()

    @classmethod
    def tearDownClass(cls):
        cls.demo.stop()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornhold-whole-path-")
        self.players = []
        self.problems_before = self._problems()

    def tearDown(self):
        failed = self._problems() > self.problems_before
        if failed and self.players:
            # What the window showed at the end, beside the data directory it leaves.
            subprocess.run(["import", "-window", "root", os.path.join(self.root, "screen.png")],
                           check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for player in self.players:
            player.end()
        if failed:
            sys.stderr.write("kept for a look: %s\n" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def _problems(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return len(result.failures) + len(result.errors) if result else 0

    def start(self, channel="play"):
        player = Player(self.demo, channel, self.root)
        self.players.append(player)
        player.wait_for_window()
        player.wait_for_update_check()
        return player

    def requests_since(self, mark, log=DIST_LOG):
        return [line for line in log_lines(log)[mark:]]

    def press_until(self, player, happened, limit):
        """Presses the main button until its effect shows. The page enables it only once the
        update check's reply has arrived, which the log line written just before cannot tell;
        a press that came too early lands on CHECK FOR UPDATES and does no harm."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            player.press_main_button()
            if poll(happened, 5):
                return
        self.fail("the main button did nothing: " + player.launcher_output())

    def game_arguments(self, player):
        """The arguments the game was started with, after its own path."""
        text = read(player.args_file).decode()
        return [line[len("arg: "):] for line in text.splitlines() if line.startswith("arg: ")]

    def assert_installed(self, player):
        data = player.data
        self.assertTrue(os.path.isfile(os.path.join(data, "client", "Game.exe")))
        self.assertTrue(os.path.isdir(os.path.join(data, "client", "assets")))
        self.assertEqual(read(os.path.join(data, "client", "version.txt")), b"1.0.0\n")
        runtime = os.path.join(data, "runtime", "proton-vornhold-demo")
        self.assertTrue(os.access(os.path.join(runtime, "proton"), os.X_OK))
        self.assertEqual(read(os.path.join(runtime, ".runtime-version")), b"1.0-demo\n")
        self.assertTrue(os.path.isdir(os.path.join(data, "compatdata", "pfx")))
        self.assertTrue(os.path.isfile(os.path.join(data, "proton.log")))

    def test_update_launcher_keeps_the_verified_image_for_the_player(self):
        player = self.start("launcher-update")
        image = os.path.join(player.data, "downloads",
                             "launcher-linux-x86_64-0.2.0-setup.AppImage")
        self.press_until(player, lambda: os.path.exists(image), 60)
        served = read(os.path.join(WWW, "launcher", "vornhold-launcher-0.2.0-setup.AppImage"))
        self.assertEqual(read(image), served)
        self.assertFalse(os.path.exists(image + ".partial"))
        self.assertFalse(os.path.exists(os.path.join(player.data, "client", "install.json")))

    def test_play_offline_installs_and_starts_the_game_without_a_ticket(self):
        player = self.start()
        mark = len(log_lines(DIST_LOG))
        self.press_until(player, lambda: any("GET /client/" in line
                                             for line in self.requests_since(mark)), 60)
        self.assertTrue(poll(lambda: os.path.exists(player.args_file), SETUP_LIMIT),
                        player.launcher_output())
        self.assertEqual(self.game_arguments(player), [])
        command_line = read(player.args_file).decode().splitlines()[0]
        expected = "Z:" + os.path.join(player.data, "client", "Game.exe").replace("/", "\\")
        self.assertIn(expected, command_line)
        self.assert_installed(player)
        self.assertFalse(os.path.exists(os.path.join(player.data, "player.json")))
        self.assertFalse(os.path.exists(os.path.join(player.data, "downloads",
                                                     "client-linux-x86_64-1.0.0.zip")))

    @unittest.skipUnless(TLS, "the ticket request goes over HTTPS only: set VORNHOLD_DEMO_TLS=1 "
                         "with a launcher build that trusts the demo's certificate authority")
    def test_play_online_mints_a_ticket_and_saves_the_identity(self):
        player = self.start()
        player.enter_identity(GAME_KEY, CALLSIGN)
        mark, dist_mark = len(log_lines(MINT_LOG)), len(log_lines(DIST_LOG))
        self.press_until(player, lambda: any("GET /client/" in line
                                             for line in self.requests_since(dist_mark)), 60)
        self.assertTrue(poll(lambda: os.path.exists(player.args_file), SETUP_LIMIT),
                        player.launcher_output())
        arguments = self.game_arguments(player)
        self.assertEqual(arguments[:5], ["--realtime", "7777", "--host", "127.0.0.1",
                                         "--ticket-hex"])
        self.assertRegex(arguments[5], r"^[0-9a-f]{362}$")
        self.assertEqual(len(arguments), 6)
        self.assertEqual(json.loads(read(os.path.join(player.data, "player.json"))),
                         {"display_name": CALLSIGN})
        self.assertNotIn(GAME_KEY.encode(), read(os.path.join(player.data, "player.json")))
        minted = [line for line in self.requests_since(mark, MINT_LOG) if "/mint/ticket" in line]
        self.assertEqual(len(minted), 1)
        self.assert_installed(player)

    @unittest.skipUnless(TLS, "the ticket request goes over HTTPS only: set VORNHOLD_DEMO_TLS=1 "
                         "with a launcher build that trusts the demo's certificate authority")
    def test_a_refused_key_starts_nothing_and_saves_nothing(self):
        player = self.start()
        player.enter_identity(REFUSED_KEY, CALLSIGN)
        mark, dist_mark = len(log_lines(MINT_LOG)), len(log_lines(DIST_LOG))
        self.press_until(player, lambda: any("GET /client/" in line
                                             for line in self.requests_since(dist_mark)), 60)
        refused = lambda: any('"POST /mint/ticket HTTP/1.1" 401' in line
                              for line in self.requests_since(mark, MINT_LOG))
        self.assertTrue(poll(refused, SETUP_LIMIT), player.launcher_output())
        # The refusal is the end of the launch: give a wrongly started game time to show.
        self.assertFalse(poll(lambda: os.path.exists(player.args_file), 10))
        self.assertFalse(os.path.exists(os.path.join(player.data, "player.json")))
        self.assertIsNone(re.search(re.escape(REFUSED_KEY),
                                    "\n".join(log_lines(MINT_LOG) + log_lines(DIST_LOG))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
