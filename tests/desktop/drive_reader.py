#!/usr/bin/python3
"""The screens change while a screen reader reads them: a reader (reader.py, a process of its own)
walks the whole accessibility tree of the running FrameDesk every few tens of milliseconds while
this drive, by AT-SPI actions and keys, fills a list of 25 projects, starts each preset project
from that long list, goes into the camera and out again, and opens and closes sheets and alerts.

FrameDesk must live through it (a crash or a hang fails the drive) and the reader must have kept
reading all along.
    drive_reader.py FRAMEDESK_BINARY [--shots DIR]
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from atspi import Failure, log  # noqa: E402
from drive import STEP, Drive  # noqa: E402

# The list the presets are started from.
PROJECTS = 25
PRESETS = ("Onion Skin", "Group Photo", "Rapid Shot", "Daily Portrait", "Story", "Boomerang")
# A walk that takes longer than this means the program stopped answering the reader (a sanitized
# build on a busy machine answers a walk of the whole tree in tens of seconds).
HANG = 180.0


class Reader:
    """The reading process and what it reports."""

    def __init__(self, pid, home):
        self.report = os.path.join(home, "reader.txt")
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen([sys.executable, os.path.join(here, "reader.py"), str(pid), self.report,
                                         "--pause", "0.03"])

    def figures(self):
        try:
            with open(self.report) as f:
                walks, objects, longest = f.read().split()
            return int(walks), int(objects), float(longest)
        except (OSError, ValueError):
            return 0, 0, 0.0

    def stop(self):
        atspi.stop_process(self.process)


class ReadDrive(Drive):
    def __init__(self, binary, shots):
        super().__init__(binary, "reader", shots)
        self.reader = None

    def alive(self):
        code = self.app.process.poll()
        if code is not None:
            raise Failure(f"FrameDesk ended with {code} while the reader read")
        walks, _, longest = self.reader.figures()
        if longest > HANG:
            raise Failure(f"one walk of the tree took {longest:.0f} s: FrameDesk stopped answering")
        return walks

    def act(self, node, wanted=("Press", "Toggle", "Activate", "Click")):
        self.alive()
        atspi.do_action(node, wanted=wanted)

    def pressable(self, name, roles=("push button", "toggle button", "list item")):
        """The showing control named name that can be pressed now (not one under a sheet)."""
        def probe():
            for node in atspi.showing_nodes(self.app.app):
                if (node.name or "").strip() == name and atspi.role(node) in roles and any(
                        a.lower() in atspi.DOING_ACTIONS for a in atspi.actions(node)):
                    return node
            self.alive()
            return None
        return atspi.wait_for(f"'{name}' to press", probe, timeout=STEP)

    def press(self, name, **kw):
        self.act(self.pressable(name, **kw))

    def list_shows(self, name):
        """The projects list is on top again, with the row named name."""
        def probe():
            self.alive()
            return self.pressable_now("New Project") and atspi.find(
                self.app.app, roles={"list item"}, predicate=lambda n: (n.name or "") == name)
        atspi.wait_for(f"the projects list with '{name}'", probe, timeout=STEP)

    def pressable_now(self, name):
        for node in atspi.showing_nodes(self.app.app):
            if (node.name or "").strip() == name and any(
                    a.lower() in atspi.DOING_ACTIONS for a in atspi.actions(node)):
                return node
        return None

    def make_project(self, name):
        self.press("Create a Project" if self.first else "New Project")
        self.first = False
        self.press("New Project")
        field = self.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        field.queryEditableText().setTextContents(name)
        self.press("Create")
        # The alert after creation: stay in the list.
        self.press("STAY HERE")
        self.list_shows(name)

    def start_preset(self, preset):
        self.press("New Project")
        self.press("Choose Preset Project")
        self.press(preset)
        self.press("BEGIN")
        # The camera opens over the list (some presets start shooting at once, the screen
        # darkened meanwhile); the reader reads on while it does.
        atspi.wait_for(f"the camera of {preset}", lambda: self.alive() is not None and not self.pressable_now(
            "BEGIN") and not self.pressable_now("New Project"), timeout=STEP)
        time.sleep(1.5)
        self.shot(f"camera-{preset}")
        # Out of the camera (and an alert over it, Daily Portrait's reminder) by Back or Escape.
        self.back_to_list()

    def back_to_list(self):
        for _ in range(6):
            if self.pressable_now("New Project"):
                return
            back = self.pressable_now("Back")
            if back:
                self.act(back)
            else:
                atspi.key("Escape")
            atspi.wait_for("a screen to change", lambda: self.alive() is not None, timeout=STEP)
            time.sleep(0.3)
        atspi.wait_for("the projects list", lambda: self.pressable_now("New Project"), timeout=STEP)

    def camera_in_and_out(self):
        """A project of the list, its camera, and back to the list."""
        row = atspi.wait_for("a project's row", lambda: atspi.find(
            self.app.app, roles={"list item"}, predicate=lambda n: (n.name or "").startswith("Read ")), timeout=STEP)
        self.act(row)
        self.press("Shoot")
        self.pressable("Shutter")
        atspi.key("Escape")
        self.back_to_list()

    def sheets_and_alerts(self):
        # The creation sheet, closed by Escape as its Cancel.
        self.press("New Project")
        self.pressable("Choose Preset Project")
        atspi.key("Escape")
        atspi.wait_for("the sheet to go", lambda: self.alive() is not None
                       and not self.pressable_now("Choose Preset Project"), timeout=STEP)
        # The preset chooser, closed by its Cancel.
        self.press("New Project")
        self.press("Choose Preset Project")
        self.press("Cancel")
        atspi.wait_for("the chooser to go", lambda: self.pressable_now("New Project"), timeout=STEP)


def reader_drive(binary, projects, shots):
    d = ReadDrive(binary, shots)
    d.first = True
    try:
        d.app.start()
        d.reader = Reader(d.app.process.pid, d.home)
        atspi.wait_for("the reader's first walk", lambda: d.alive() > 0, timeout=STEP)
        for i in range(1, projects - len(PRESETS) + 1):
            d.make_project(f"Read {i:02d}")
            if i % 5 == 0:
                log(f"[{d.label}] {i} projects, {d.alive()} walks of the tree")
        d.sheets_and_alerts()
        for preset in PRESETS:
            d.start_preset(preset)
            d.sheets_and_alerts()
            d.camera_in_and_out()
            log(f"[{d.label}] {preset} started and left, {d.alive()} walks of the tree")
        walks, objects, longest = d.reader.figures()
        d.alive()
        # A walk of the whole tree takes seconds in a sanitized build: at least one a preset.
        if walks < len(PRESETS):
            raise Failure(f"the reader walked the tree only {walks} times")
        log(f"[{d.label}] the reader walked the tree {walks} times ({objects} objects in the last walk, "
            f"the longest walk {longest:.2f} s)")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        if d.reader:
            d.reader.stop()
        d.cleanup()


if __name__ == "__main__":
    sys.exit(atspi.run_one("reader", lambda binary, shots: reader_drive(binary, PROJECTS, shots)))
