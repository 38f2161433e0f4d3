#!/usr/bin/python3
"""Drives the real FrameDesk program from outside, as a keyboard user and as a screen-reader user
would, through the accessibility bus (AT-SPI) that with-desktop-session sets up:

  keyboard: from a fresh home, xdotool key events alone make a project, open its camera, take two
            photos, open the gallery and go back;
  actions:  the same again in another fresh home by AT-SPI actions alone;
  import:   a new project filled from files through the file dialog, then from the photo library
            through the album and photo picker;
  walk:     every screen reached on the way lists no control without a name or an action.

The store and the frame files are checked from outside after each drive. Every wait is bounded.
    drive.py FRAMEDESK_BINARY [--shots DIR]
"""
import argparse
import glob
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from atspi import Failure, log  # noqa: E402

# Under a loaded CI machine a screen can take a while; nothing waits longer than this.
STEP = 60.0


class Drive:
    def __init__(self, binary, label, shots):
        self.label = label
        self.home = tempfile.mkdtemp(prefix=f"framedesk-{label}-")
        self.app = atspi.App(binary, self.home)
        self.shots = shots
        self.walked = {}

    # --- what is on screen ---

    def wait(self, what, timeout=STEP, **criteria):
        return atspi.wait_node(self.app, what, timeout=timeout, **criteria)

    def button(self, name, timeout=STEP):
        return self.wait(f"the button '{name}'", timeout=timeout, name=name,
                         roles={"push button", "toggle button"})

    def gone(self, name, timeout=STEP):
        atspi.wait_for(f"'{name}' to go", lambda: atspi.find(self.app.app, name=name) is None,
                       timeout=timeout)

    def walk(self, screen, idle=False):
        """Lists the controls of the screen with no name or no action, and what a screen reader
        would read wrongly there (idle: nothing is under way, so nothing may say it is)."""
        found = atspi.wait_for(f"a stable tree of {screen}", lambda: self._stable_problems(idle), timeout=STEP)
        self.walked[screen] = found[1]
        log(f"[{self.label}] walk of {screen}: {len(found[1])} problem(s)")
        for p in found[1]:
            log(f"    {p}")

    def _stable_problems(self, idle):
        first = atspi.problems(self.app) + atspi.reading_problems(self.app, idle)
        time.sleep(0.2)
        second = atspi.problems(self.app) + atspi.reading_problems(self.app, idle)
        return (True, second) if first == second else None

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        path = os.path.join(self.shots, f"{self.label}-{name}.png")
        subprocess.run(["import", "-window", "root", path], timeout=30, check=False)

    # --- the keyboard ---

    def focus_on(self, name, limit=40):
        """Tab until the control named name has the focus (as a user listening to the focus
        would); Failure when it never comes."""
        for _ in range(limit):
            node = atspi.wait_for("a focused control", lambda: atspi.focused(self.app), timeout=STEP)
            if node.name == name:
                return node
            atspi.key("Tab")
            time.sleep(0.05)
        raise Failure(f"Tab never reached '{name}'")

    def press_by_keyboard(self, name, key="Return"):
        self.focus_on(name)
        atspi.key(key)

    # --- the store, from outside ---

    def store(self):
        path = os.path.join(self.home, "Documents", "FrameDesk1.sqlite")
        if not os.path.exists(path):
            raise Failure(f"no store at {path}")
        return sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)

    def project_row(self, name):
        with self.store() as db:
            rows = db.execute("SELECT Z_PK, uniqueID FROM Project WHERE name = ?", (name,)).fetchall()
        return rows[0] if rows else None

    def snapshot_count(self, project_pk):
        with self.store() as db:
            columns = [r[1] for r in db.execute("PRAGMA table_info(Snapshot)")]
            link = next(c for c in columns if c.lower() in ("project", "zproject", "z_project"))
            return db.execute(f'SELECT COUNT(*) FROM Snapshot WHERE "{link}" = ?', (project_pk,)).fetchone()[0]

    def frame_files(self):
        """The pictures (JPEG or HEIF by their first bytes) the project's frames left on disk."""
        root = os.path.join(self.home, "Library", "allprojectfiles")
        pictures = []
        for path in glob.glob(os.path.join(root, "**", "*"), recursive=True):
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                head = f.read(12)
            if head.startswith(b"\xff\xd8\xff") or head[4:8] == b"ftyp":
                pictures.append(path)
        return pictures

    def check_store(self, name, frames):
        def probe():
            row = self.project_row(name)
            if not row:
                return None
            count = self.snapshot_count(row[0])
            return (row, count) if count >= frames else None
        row, count = atspi.wait_for(f"project '{name}' with {frames} frames in the store", probe, timeout=STEP)
        if count != frames:
            raise Failure(f"project '{name}' has {count} frames in the store, not {frames}")
        # Each frame keeps its picture, preview and thumbnail; one project lives in this home.
        files = atspi.wait_for(f"the frame files of '{name}'",
                               lambda: (f := self.frame_files()) and len(f) >= frames and f, timeout=STEP)
        log(f"[{self.label}] store: project '{name}' with {count} frames, {len(files)} picture files")

    def cleanup(self):
        self.app.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def keyboard_drive(binary, shots):
    d = Drive(binary, "keyboard", shots)
    name = "Keyboard Walk"
    try:
        d.app.start()
        d.button("Create a Project")
        d.walk("introduction")
        d.focus_on("Create a Project")
        atspi.key("Tab")  # the only control: Tab stays on it, and the ring shows
        d.focus_on("Create a Project")
        d.shot("introduction")
        atspi.key("Return")
        d.button("New Project")
        d.walk("creation sheet")
        d.press_by_keyboard("New Project")
        field = d.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        atspi.wait_for("the name field to take the focus",
                       lambda: atspi.states(field).contains(pyatspi.STATE_FOCUSED), timeout=STEP)
        d.walk("creation dialog")
        d.shot("dialog")
        atspi.type_text(name)
        atspi.key("Return")
        d.button("START SHOOTING")
        d.walk("creation alert")
        d.press_by_keyboard("START SHOOTING")
        d.button("Shutter")
        d.gone("START SHOOTING")
        d.walk("camera", idle=True)
        d.press_by_keyboard("Shutter")
        d.check_store(name, 1)
        d.shot("camera")
        # A second press as a person makes it: on the shutter, past its double-press guard.
        time.sleep(0.3)
        d.press_by_keyboard("Shutter", key="space")
        d.check_store(name, 2)
        atspi.key("Escape")
        d.button("Frames Gallery")
        d.walk("summary")
        d.press_by_keyboard("Frames Gallery")
        d.wait("a frame of the gallery", name="Frame 2", roles={"list item"})
        d.walk("gallery")
        d.shot("gallery")
        atspi.key("Escape")
        d.button("Frames Gallery")
        d.check_store(name, 2)
        # Back to the projects list, whose rows are reached by Tab and walked by the arrows.
        atspi.key("Escape")
        d.gone("Frames Gallery")
        row = d.wait("the project's row", roles={"list item"}, predicate=lambda n: name in (n.name or ""))
        for _ in range(20):
            if atspi.states(row).contains(pyatspi.STATE_FOCUSED):
                break
            atspi.key("Tab")
        else:
            raise Failure("Tab never reached the project's row")
        d.walk("projects list")
        # The list says how many projects there are, not only the rows on screen.
        rows = atspi.list_rows(d.app, lambda n: name in (n.name or ""))
        if rows is None or rows[0] != 1:
            raise Failure(f"the projects list reads as {rows} rows, not one")
        d.shot("list")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        d.cleanup()


def action_drive(binary, shots):
    d = Drive(binary, "actions", shots)
    name = "Project 1"
    try:
        d.app.start()
        atspi.do_action(d.button("Create a Project"))
        atspi.do_action(d.button("New Project"))
        field = d.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        name = atspi.wait_for("the suggested name", lambda: field.queryText().getText(0, -1), timeout=STEP)
        atspi.do_action(d.button("Create"))
        atspi.do_action(d.button("START SHOOTING"))
        shutter = d.button("Shutter")
        atspi.do_action(shutter)
        d.check_store(name, 1)
        atspi.do_action(shutter)
        d.check_store(name, 2)
        atspi.do_action(d.button("Back"))
        atspi.do_action(d.button("Frames Gallery"))
        d.wait("a frame of the gallery", name="Frame 1", roles={"list item"})
        atspi.do_action(d.button("Back"))
        d.button("Frames Gallery")
        d.check_store(name, 2)
        # Playback: its frame slider reads as its title does.
        play = d.wait("the Play row", name="Play", roles={"list item", "push button"})
        atspi.do_action(play, wanted=("Press", "Toggle", "Activate", "Click"))
        atspi.do_action(d.button("Pause"))
        slider = d.wait("the frame slider", name="Frame", roles={"slider"})
        d.walk("playback")
        if not (slider.description or "").endswith("of 2"):
            raise Failure(f"the frame slider reads as '{slider.description}'")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        d.cleanup()


def _photo(path, colour):
    """A small JPEG of one colour (ffmpeg's colour source)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c={colour}:s=160x96", "-frames:v", "1", path], check=True, timeout=60)


def _button_named(d, text, timeout=STEP):
    """A button whose name, spaces trimmed, is text (alert buttons keep the spaces of their titles)."""
    return d.wait(f"the button '{text}'", timeout=timeout, roles={"push button", "toggle button"},
                  predicate=lambda n: (n.name or "").strip() == text)


def import_drive(binary, shots):
    """A new project filled first from files (the file dialog), then from the photo library (the
    album and photo picker), as a new user would."""
    d = Drive(binary, "import", shots)
    name = "Project 1"
    try:
        picked = os.path.join(d.home, "picked")
        _photo(os.path.join(picked, "IMG_10.jpg"), "red")
        _photo(os.path.join(picked, "img_2.jpg"), "green")
        for i, colour in enumerate(("blue", "yellow", "white"), start=1):
            _photo(os.path.join(d.home, "Pictures", "Trip", f"trip{i}.jpg"), colour)
        d.app.start()
        atspi.do_action(d.button("Create a Project"))
        atspi.do_action(d.button("New Project"))
        field = d.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        name = atspi.wait_for("the suggested name", lambda: field.queryText().getText(0, -1), timeout=STEP)
        atspi.do_action(d.button("Create"))
        atspi.do_action(d.button("IMPORT PHOTOS"))
        atspi.do_action(_button_named(d, "Import Pics From Other Source"))
        atspi.do_action(d.button("Got It"))
        # The file dialog: both files typed into its name field, then "Open".
        names = d.wait("the file dialog's name field", roles=atspi.TEXT_ROLES,
                       predicate=lambda n: "file name" in (n.name or "").lower())
        names.queryEditableText().setTextContents(
            " ".join(f'"{os.path.join(picked, f)}"' for f in ("IMG_10.jpg", "img_2.jpg")))
        d.shot("file-dialog")
        atspi.do_action(d.button("Open"))
        d.check_store(name, 2)
        d.shot("after-files")
        # The project's gallery, then its import from the photo library.
        row = d.wait("the project's row", roles={"list item"}, predicate=lambda n: name in (n.name or ""))
        atspi.do_action(row, wanted=("Press", "Toggle", "Activate", "Click"))
        d.button("Frames Gallery")
        d.shot("summary")
        atspi.do_action(d.button("Frames Gallery"))
        d.wait("a frame of the gallery", name="Frame 2", roles={"list item"})
        atspi.do_action(d.button("Import"))
        atspi.do_action(_button_named(d, "Import Pics From Pictures"))
        album = d.wait("the album row", predicate=lambda n: (n.name or "") == "Trip (3)")
        d.walk("album list")
        d.shot("albums")
        atspi.do_action(album, wanted=("Press", "Toggle", "Activate", "Click"))
        atspi.do_action(d.button("Select All"))
        d.button("Deselect All")
        d.walk("photo grid")
        d.shot("photos")
        picker_import = atspi.wait_for(
            "the picker's Import", lambda: [n for n in atspi.showing_nodes(d.app.app)
                                            if (n.name or "") == "Import" and atspi.role(n) == "push button"],
            timeout=STEP)[-1]
        atspi.do_action(picker_import)
        d.check_store(name, 5)
        d.wait("the fifth frame of the gallery", name="Frame 5", roles={"list item"})
        d.shot("gallery-after-library")
        atspi.do_action(d.button("Back"))
        d.button("Frames Gallery")
        d.shot("summary-after-library")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        d.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--shots", help="keep screenshots of the drive here")
    parser.add_argument("--only", choices=["keyboard", "actions", "import"])
    args = parser.parse_args()
    passed = failed = 0
    walked = {}
    for label, drive in (("keyboard", keyboard_drive), ("actions", action_drive), ("import", import_drive)):
        if args.only and args.only != label:
            continue
        started = time.monotonic()
        try:
            walked.update(drive(args.binary, args.shots))
            log(f"PASS {label} drive ({time.monotonic() - started:.1f} s)")
            passed += 1
        except Exception as error:
            log(f"FAIL {label} drive: {error}")
            failed += 1
    problems = [f"{screen}: {p}" for screen, ps in walked.items() for p in ps]
    if problems:
        log(f"FAIL walk: {len(problems)} control(s) without a name or an action")
        failed += 1
    elif walked:
        log(f"PASS walk of {len(walked)} screens: every control has a name and an action")
        passed += 1
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
