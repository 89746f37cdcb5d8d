"""The demo, start to finish: builds what is missing, serves the demo release, and opens the demo
launcher on it. With a display the window is the player's: this waits until it is closed.
Without one the launcher runs on a virtual display and is played here as a person would:
CHECK FOR UPDATES, a game key and a callsign typed, SAVE OPERATOR, PLAY; a screenshot of the
window is saved at each step and one of the running game, and their paths are printed. Everything
started here is ended at the end: the servers, the launcher, the game and Wine's server, the
private session bus and its keyring, and the virtual display.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from player import Desktop, Launcher, Release, end_wine, poll

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEMO_DIR = os.path.abspath(os.environ.get("VORNHOLD_DEMO_DIR") or
                           os.path.join(REPO, "build", "demo"))
SHOTS = os.path.join(DEMO_DIR, "screenshots")
GAME_KEY = "vh_live_demo-player"
CALLSIGN = "Ace"
# The first PLAY makes a Wine prefix, which takes a while on a busy machine.
PLAY_LIMIT = 600


def say(text):
    print("play: " + text, flush=True)


def build():
    built = subprocess.run([os.path.join(HERE, "release.sh"), "build"], capture_output=True,
                           text=True)
    if built.returncode != 0:
        sys.exit("play: building the demo release failed:\n" + built.stdout + built.stderr)


class Shots:
    def __init__(self, launcher):
        self.launcher = launcher
        self.count = 0
        shutil.rmtree(SHOTS, ignore_errors=True)
        os.makedirs(SHOTS)

    def take(self, name, whole_screen=False):
        self.count += 1
        path = os.path.join(SHOTS, "%02d-%s.png" % (self.count, name))
        if whole_screen:
            subprocess.run(["import", "-window", "root", path], env=self.launcher.env,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            self.launcher.screenshot(path)
        print(path, flush=True)


def game_window(launcher):
    """The game's own window, also titled "Vornhold", once it is on the screen."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vornhold$"],
                           env=launcher.env, capture_output=True, text=True).stdout.split()
    return next((w for w in found if w != launcher.window), None)


def play_through(launcher):
    shots = Shots(launcher)
    shown = launcher.wait_for(lambda s: s["status"] != "CHECKING…" and s["play"]["enabled"] or
                              s["chip"].endswith("err"), 120, "the update check's outcome")
    say("update check: " + shown["status"])
    shots.take("update-check")

    launcher.click("btn-check")
    shown = launcher.wait_for(lambda s: s["status"] != "CHECKING…" and s["check"]["enabled"],
                              120, "the outcome of CHECK FOR UPDATES")
    say("CHECK FOR UPDATES: %s (%s)" % (shown["status"], shown["play"]["label"]))
    shots.take("check-for-updates")

    launcher.type_into("inp-key", GAME_KEY)
    launcher.type_into("inp-name", CALLSIGN)
    shots.take("identity-typed")
    launcher.click("btn-save-id")
    shown = launcher.wait_for(lambda s: s["status"] in ("OPERATOR SAVED", "ERROR"), 60,
                              "the outcome of SAVE OPERATOR")
    say("SAVE OPERATOR: %s; %s" % (shown["status"], shown["identity"]))
    shots.take("operator-saved")

    started = time.monotonic()
    launcher.click("btn-play")
    shown = launcher.wait_for(lambda s: s["status"] != "PREPARING…", 60, "PLAY under way")
    if shown["progress"]:
        shots.take("downloading")
    shown = launcher.wait_for(lambda s: s["status"].startswith("LAUNCHED") or
                              s["chip"].endswith("err"), PLAY_LIMIT, "the outcome of PLAY")
    say("PLAY: %s after %.0f s" % (shown["status"], time.monotonic() - started))
    shots.take("play")
    if shown["status"].startswith("LAUNCHED"):
        if poll(lambda: game_window(launcher), 60):
            time.sleep(1)  # the window's first paint follows its mapping
            shots.take("game", whole_screen=True)
        else:
            say("the game's window did not appear")


def main():
    # Ended from outside, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    say("building the demo release (quick when it is up to date)")
    build()
    root = tempfile.mkdtemp(prefix="vornhold-play-")
    release = desktop = launcher = None
    headless = not os.environ.get("DISPLAY")
    data = os.path.join(DEMO_DIR, "data")
    try:
        release = Release(DEMO_DIR)
        settings = release.settings()
        desktop = Desktop(root)
        say("opening the demo launcher" + (" on a virtual display" if headless else ""))
        launcher = Launcher(desktop, settings["VORNHOLD_DEMO_LAUNCHER"], settings, root)
        if headless:
            play_through(launcher)
        else:
            say("close the window to end the demo")
            launcher.process.wait()
    except KeyboardInterrupt:
        pass
    finally:
        if launcher:
            launcher.end()
        end_wine(data)
        if release:
            release.stop()
        if desktop:
            desktop.stop()
        shutil.rmtree(root, ignore_errors=True)
        say("stopped everything it started")


if __name__ == "__main__":
    main()
