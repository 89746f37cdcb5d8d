#!/usr/bin/env python3
"""A player's whole path on the demo release: the real demo launcher that tools/demo/release.sh
built, on this test's display (run it under tests/e2e/under_xvfb.sh), clicked and typed at through
the X server, against the demo's loopback HTTPS distribution server and ticket service, with the
game really started under Wine through the demo runtime's `proton`. What the page shows is read
through the web engine's remote inspector (tools/demo/page_inspector.py).

The release must be built first (`tools/demo/release.sh build`, with VORNHOLD_DEMO_DIR naming
the same folder as for this test). The servers run on free ports; each test has a data directory,
a session bus and a keyring of its own, and ends every process it started, Wine's included.
"""

import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))

from player import Desktop, Launcher, Release, end_wine, poll, read  # noqa: E402

DEMO_DIR = os.path.abspath(os.environ.get("VORNHOLD_DEMO_DIR") or
                           os.path.join(REPO, "build", "demo"))
WWW = os.path.join(DEMO_DIR, "www")

GAME_KEY = "vh_live_demo-whole-path"
REFUSED_KEY = "vh_live_demo-refused"
CALLSIGN = "Ace"
# The demo game closes itself after this long, well after the launcher's watch of its start.
GAME_LIFETIME_MS = "10000"
# Generous: the first PLAY makes a Wine prefix, which takes its time on a busy 2-core machine.
FIRST_PLAY_LIMIT = 600
PLAY_LIMIT = 240
PAGE_LIMIT = 120

INSTALLED_LINE = " A verified client is already installed — PLAY will launch it."
JOINING = "LAUNCHED — JOINING OSTREVAL"
READY_LINE = "The client is ready. Press PLAY to launch."
RUNTIME_MISSING_LINE = ("The Proton runtime is missing. Press PLAY to download, verify, and "
                        "install it.")


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display_name, window):
    """What a window manager's close button does: WM_DELETE_WINDOW sent to the window. (The
    virtual display has no window manager, and destroying the window from outside is no close.)"""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError("cannot open display %s" % display_name)
    event = _Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def prefix_processes(compatdata):
    """The live processes that work on the prefix: every one carries its compat-data path."""
    mark = b"STEAM_COMPAT_DATA_PATH=" + compatdata.encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        if mark in environment and ") Z " not in stat:
            found.append(stat[:stat.rfind(")") + 1])
    return found


def settled(state):
    """A flow has ended: the buttons it disabled are enabled again."""
    return state["check"]["enabled"] and state["status"] not in ("INITIALIZING", "CHECKING…",
                                                                  "PREPARING…")


class WholePath(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornhold-whole-path-")
        self.keep = False
        result = getattr(getattr(self, "_outcome", None), "result", None)
        self.problems = len(result.failures) + len(result.errors) if result else 0
        self.addCleanup(self._remove_root)
        self.release = Release(DEMO_DIR)
        self.addCleanup(self.release.stop)
        self.desktop = Desktop(self.root)
        self.addCleanup(self.desktop.stop)
        self.data = os.path.join(self.root, "data")
        self.args_file = os.path.join(self.root, "game-args.txt")
        # Wine's server and the game outlive the launcher; they go before the bus and display.
        self.addCleanup(end_wine, self.data)
        self.launcher = None

    def _remove_root(self):
        if self.keep:
            sys.stderr.write("kept for a look: %s\n" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def open_launcher(self, channel="play"):
        settings = self.release.settings(channel)
        settings.update({
            "VORNHOLD_DATA_DIR": self.data,
            "VORNHOLD_DEMO_ARGS_FILE": self.args_file,
            "VORNHOLD_DEMO_EXIT_AFTER_MS": GAME_LIFETIME_MS,
        })
        self.launcher = Launcher(self.desktop, settings["VORNHOLD_DEMO_LAUNCHER"], settings,
                                 self.root)
        launcher = self.launcher
        self.addCleanup(launcher.end)
        self.addCleanup(self._keep_on_failure)  # runs first, while the window is still there
        return launcher

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return result is not None and len(result.failures) + len(result.errors) > self.problems

    def _keep_on_failure(self):
        """A failed test keeps its directory, with what the screen showed at the end."""
        if self._failed():
            self.keep = True
            subprocess.run(["import", "-window", "root", os.path.join(self.root, "screen.png")],
                           env=dict(os.environ, **self.desktop.env), check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shows(self, state, **expected):
        for name, value in expected.items():
            self.assertEqual(state[name], value, "%s on the page\n%s" %
                             (name, json.dumps(state, indent=1, ensure_ascii=False)))

    def game_arguments(self):
        text = read(self.args_file).decode()
        return [line[len("arg: "):] for line in text.splitlines() if line.startswith("arg: ")]

    def assert_started_with_a_ticket(self):
        arguments = self.game_arguments()
        self.assertEqual(len(arguments), 6, arguments)
        self.assertEqual(arguments[:5], ["--realtime", "7777", "--host", "127.0.0.1",
                                         "--ticket-hex"])
        self.assertRegex(arguments[5], r"^[0-9a-f]{362}$")
        command_line = read(self.args_file).decode().splitlines()[0]
        game = "Z:" + os.path.join(self.data, "client", "Game.exe").replace("/", "\\")
        self.assertIn(game, command_line)

    def assert_installed(self):
        data = self.data
        self.assertTrue(os.path.isfile(os.path.join(data, "client", "Game.exe")))
        self.assertTrue(os.path.isdir(os.path.join(data, "client", "assets")))
        self.assertEqual(read(os.path.join(data, "client", "version.txt")), b"1.0.0\n")
        runtime = os.path.join(data, "runtime", "proton-vornhold-demo")
        self.assertTrue(os.access(os.path.join(runtime, "proton"), os.X_OK))
        self.assertEqual(read(os.path.join(runtime, ".runtime-version")), b"1.0-demo\n")
        # A warmed prefix: Wine's registry on disk and the runtime's version beside it.
        self.assertTrue(os.path.isfile(os.path.join(data, "compatdata", "pfx", "system.reg")))
        self.assertEqual(read(os.path.join(data, "compatdata", "version")),
                         read(os.path.join(runtime, "version")))
        self.assertFalse(os.path.exists(os.path.join(data, "downloads",
                                                     "client-linux-x86_64-1.0.0.zip")))

    def downloads_since(self, mark):
        return [line for line in self.release.log("dist")[mark:]
                if "GET /client/" in line or "GET /runtime/" in line]

    def play(self, limit, outcome):
        """Clicks PLAY and waits until the flow has ended; the page state then, and the time."""
        started = time.monotonic()
        # The flow disables CHECK FOR UPDATES at once and enables it at its end. A click that the
        # X server lost under load is given again; one more on the disabled button does nothing.
        under_way = lambda s: not s["check"]["enabled"] or outcome(s)
        for attempt in range(3):
            self.launcher.click("btn-play")
            try:
                self.launcher.wait_for(under_way, 10, "PLAY under way")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        state = self.launcher.wait_for(lambda s: settled(s) and outcome(s), limit,
                                       "the end of PLAY")
        return state, time.monotonic() - started

    def test_a_new_player_installs_plays_again_is_refused_and_plays_offline(self):
        launcher = self.open_launcher()
        # A new player: the start-up check offers the client.
        state = launcher.wait_for(settled, PAGE_LIMIT, "the start-up update check's outcome")
        self.shows(state, status="UPDATE AVAILABLE", chip="status-chip ok",
                   headline="LAUNCHER — 0.1.9",
                   blurb="An update is available. Press PLAY to download, verify, and install.",
                   play={"label": "UPDATE & PLAY", "enabled": True})
        self.assertEqual(len(read(os.path.join(self.data, "launcher.log")).splitlines()), 1)

        # SAVE OPERATOR keeps the callsign on disk and the key in the keyring only.
        launcher.type_into("inp-key", GAME_KEY)
        launcher.type_into("inp-name", CALLSIGN)
        launcher.click("btn-save-id")
        state = launcher.wait_for(lambda s: s["status"] == "OPERATOR SAVED", PAGE_LIMIT,
                                  "OPERATOR SAVED")
        self.shows(state, chip="status-chip ok", key="", callsign=CALLSIGN,
                   identity="Operator Ace is cleared to join Ostreval.")
        player_file = read(os.path.join(self.data, "player.json"))
        self.assertEqual(json.loads(player_file), {"display_name": CALLSIGN})
        self.assertNotIn(GAME_KEY.encode(), player_file)

        # The first PLAY on an empty data directory installs the client and the runtime, warms
        # the prefix, mints a ticket and starts the game with it.
        dist_mark, mint_mark = len(self.release.log("dist")), len(self.release.log("mint"))
        state, first = self.play(FIRST_PLAY_LIMIT, lambda s: s["status"] == JOINING or
                                 s["chip"].endswith("err"))
        self.shows(state, status=JOINING, chip="status-chip ok",
                   play={"label": "PLAY", "enabled": True})
        self.assertTrue(poll(lambda: os.path.exists(self.args_file), 60), "no game started")
        self.assert_started_with_a_ticket()
        self.assert_installed()
        self.assertEqual(len(self.downloads_since(dist_mark)), 2, self.downloads_since(dist_mark))
        minted = [line for line in self.release.log("mint")[mint_mark:] if "/mint/ticket" in line]
        self.assertEqual(len(minted), 1, minted)
        self.assertIn(" 200 ", minted[0])

        # A second PLAY starts the game again and downloads nothing.
        os.remove(self.args_file)
        dist_mark = len(self.release.log("dist"))
        state, second = self.play(PLAY_LIMIT, lambda s: s["status"] == JOINING and
                                  os.path.exists(self.args_file) or s["chip"].endswith("err"))
        self.shows(state, status=JOINING, chip="status-chip ok")
        self.assert_started_with_a_ticket()
        self.assertEqual(self.downloads_since(dist_mark), [])
        sys.stderr.write("first PLAY (prefix warm-up included): %.1f s; second PLAY: %.1f s\n"
                         % (first, second))

        # The runtime lost after the install (a download that the network broke, a player's
        # clean-up): a launcher started afresh offers the repair of the runtime, not of the whole
        # client, and UPDATE & PLAY downloads the runtime alone and starts the game again.
        launcher.end()
        end_wine(self.data)
        shutil.rmtree(os.path.join(self.data, "runtime"))
        os.remove(self.args_file)
        launcher = self.open_launcher()
        state = launcher.wait_for(settled, PAGE_LIMIT, "the start-up check of a broken install")
        self.shows(state, status="REPAIR AVAILABLE", chip="status-chip ok",
                   blurb=RUNTIME_MISSING_LINE,
                   play={"label": "UPDATE & PLAY", "enabled": True})
        dist_mark = len(self.release.log("dist"))
        state, repair = self.play(FIRST_PLAY_LIMIT, lambda s: s["status"] == JOINING and
                                  os.path.exists(self.args_file) or s["chip"].endswith("err"))
        self.shows(state, status=JOINING, chip="status-chip ok", blurb=READY_LINE,
                   play={"label": "PLAY", "enabled": True})
        self.assert_started_with_a_ticket()
        self.assert_installed()
        downloads = self.downloads_since(dist_mark)
        self.assertEqual(len(downloads), 1, downloads)
        self.assertIn("GET /runtime/", downloads[0])
        sys.stderr.write("PLAY repairing the runtime: %.1f s\n" % repair)

        # A key the ticket service refuses: its refusal on the page, nothing started or saved.
        os.remove(self.args_file)
        mint_mark = len(self.release.log("mint"))
        launcher.type_into("inp-key", REFUSED_KEY)
        refusal = "game key rejected — check the key and try again"
        state, _ = self.play(PLAY_LIMIT, lambda s: s["chip"].endswith("err") or
                             s["status"].startswith("LAUNCHED"))
        self.shows(state, status=refusal, chip="status-chip err", blurb=refusal, key=REFUSED_KEY,
                   play={"label": "PLAY", "enabled": True})
        self.assertFalse(os.path.exists(self.args_file))
        self.assertEqual(read(os.path.join(self.data, "player.json")), player_file)
        self.assertTrue(any('"POST /mint/ticket HTTP/1.1" 401' in line
                            for line in self.release.log("mint")[mint_mark:]))
        logs = "\n".join(self.release.log("mint") + self.release.log("dist"))
        self.assertIsNone(re.search(re.escape(REFUSED_KEY) + "|" + re.escape(GAME_KEY), logs))

        # With the release server gone, a launcher started afresh still plays the installed game
        # with the saved identity.
        launcher.end()
        self.release.stop("dist")
        launcher = self.open_launcher()
        state = launcher.wait_for(settled, PAGE_LIMIT, "the failed start-up check")
        self.shows(state, status="UPDATE CHECK FAILED", chip="status-chip err",
                   play={"label": "PLAY", "enabled": True},
                   identity="Operator Ace is cleared to join Ostreval.")
        self.assertTrue(state["blurb"].endswith(INSTALLED_LINE), state["blurb"])
        state, _ = self.play(PLAY_LIMIT, lambda s: s["status"] == JOINING and
                             os.path.exists(self.args_file) or s["chip"].endswith("err"))
        self.shows(state, status=JOINING, chip="status-chip ok")
        self.assert_started_with_a_ticket()

        # In a desktop session whose keyring holds no key, the same installation starts the game
        # offline, without a ticket.
        launcher.end()
        os.remove(self.args_file)
        self.desktop = Desktop(tempfile.mkdtemp(prefix="session-", dir=self.root))
        self.addCleanup(self.desktop.stop)
        launcher = self.open_launcher()
        state = launcher.wait_for(settled, PAGE_LIMIT, "the failed start-up check")
        self.shows(state, identity="Paste your game key to join Ostreval. Leave blank to launch "
                   "offline.", play={"label": "PLAY", "enabled": True})
        state, _ = self.play(PLAY_LIMIT, lambda s: s["status"] == "LAUNCHED" and
                             os.path.exists(self.args_file) or s["chip"].endswith("err"))
        self.shows(state, status="LAUNCHED", chip="status-chip ok")
        self.assertEqual(self.game_arguments(), [])

    def test_closing_the_window_during_the_prefix_warm_up_ends_it_and_the_next_play_redoes_it(self):
        launcher = self.open_launcher()
        launcher.wait_for(settled, PAGE_LIMIT, "the start-up update check's outcome")
        compatdata = os.path.join(self.data, "compatdata")
        pending = os.path.join(compatdata, ".warmup-pending")
        launcher.click("btn-play")
        # The window closes while Proton is making the prefix: its `pfx` is there already.
        self.assertTrue(poll(lambda: os.path.exists(pending) and
                             os.path.isdir(os.path.join(compatdata, "pfx")) and
                             prefix_processes(compatdata), FIRST_PLAY_LIMIT),
                        "the warm-up never started: " + launcher.output_tail())
        ask_window_to_close(launcher.env["DISPLAY"], launcher.window)
        self.assertEqual(launcher.process.wait(60), 0, launcher.output_tail())
        closed = time.monotonic()
        # Proton and what it started in its process group end with the launcher. Wine's server
        # and service processes run in sessions of their own; they end once their programs have.
        group = ("(proton)", "(wine64)", "(wineboot.exe)", "(cmd.exe)")
        left = [p for p in prefix_processes(compatdata) if p.endswith(group)]
        self.assertEqual(left, [], "still working on the prefix after the window closed")
        self.assertTrue(poll(lambda: not prefix_processes(compatdata), 60),
                        prefix_processes(compatdata))
        sys.stderr.write("the prefix's last Wine process ended %.1f s after the launcher\n"
                         % (time.monotonic() - closed))
        # The half-made prefix is not taken as ready: the next PLAY warms it again and plays.
        self.assertTrue(os.path.exists(pending))
        launcher = self.open_launcher()
        launcher.wait_for(settled, PAGE_LIMIT, "the start-up update check's outcome")
        state, _ = self.play(FIRST_PLAY_LIMIT, lambda s: s["status"] == "LAUNCHED" and
                             os.path.exists(self.args_file) or s["chip"].endswith("err"))
        self.shows(state, status="LAUNCHED", chip="status-chip ok")
        self.assert_installed()
        self.assertFalse(os.path.exists(pending))

    def test_update_launcher_verifies_the_setup_image_and_asks_for_a_manual_replacement(self):
        launcher = self.open_launcher("launcher-update")
        state = launcher.wait_for(settled, PAGE_LIMIT, "the start-up update check's outcome")
        self.shows(state, status="LAUNCHER UPDATE", chip="status-chip ok",
                   blurb="A launcher update is available (0.2.0). UPDATE LAUNCHER downloads, "
                         "verifies, and installs it — the launcher will close and restart on "
                         "the new version.",
                   play={"label": "UPDATE LAUNCHER", "enabled": True})
        manual = "Linux launcher updates are not automatic yet — replace the AppImage manually"
        state, _ = self.play(PLAY_LIMIT, lambda s: s["chip"].endswith("err"))
        self.shows(state, status=manual, chip="status-chip err", blurb=manual,
                   play={"label": "UPDATE LAUNCHER", "enabled": True})
        # The flow hides the progress block when it fails, and every progress event reached the
        # page before the refusal did, so none shows it again.
        self.assertIsNone(state["progress"])
        image = os.path.join(self.data, "downloads", "launcher-linux-x86_64-0.2.0-setup.AppImage")
        served = read(os.path.join(WWW, "launcher", "vornhold-launcher-0.2.0-setup.AppImage"))
        self.assertEqual(read(image), served)
        self.assertFalse(os.path.exists(image + ".partial"))
        # Nothing of the client was installed or started.
        self.assertFalse(os.path.exists(os.path.join(self.data, "client", "Game.exe")))
        self.assertFalse(os.path.exists(self.args_file))


if __name__ == "__main__":
    unittest.main(verbosity=2)
