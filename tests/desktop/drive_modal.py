#!/usr/bin/python3
"""Alerts and sheets by keyboard alone, on the real FrameDesk over the accessibility bus that
with-desktop-session sets up: each alert, sheet and dialog the drive opens keeps every key inside
it (the arrows, Tab and Shift+Tab never move the focus to what lies under it, and Return then acts
inside it), and Escape answers it as its Cancel, with nothing opened meanwhile under it; the focus
then comes back to the control that opened it.

Opened on the way: the creation sheet, the New Project dialog, the alert after creating a project,
in Project Settings the Voice Over row's "No Frames" and the explanation of "Save Locked Camera
Settings" (whose default button is OK), and after a first frame the summary's Voice-Over alert
"Microphone Access Denied" (the session has no microphone).
    drive_modal.py FRAMEDESK_BINARY [--shots DIR]
"""
import os
import sys
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from atspi import Failure, log  # noqa: E402
from drive import STEP, Drive  # noqa: E402

# The keys that must stay inside whatever is open.
KEYS = ("Down", "Down", "Up", "Right", "Left", "Tab", "shift+Tab", "Down", "Next", "End")


class ModalDrive(Drive):
    def focused_node(self):
        return atspi.wait_for("a focused control", lambda: atspi.focused(self.app), timeout=STEP)

    def text_shows(self, text):
        for node in atspi.showing_nodes(self.app.app):
            if text in (node.name or ""):
                return node
        return None

    def keys_stay_inside(self, what, inside):
        """Each key leaves the focus on a control inside(node) accepts (a control under a sheet or
        alert reads as not enabled, so one that is enabled and focused lies inside it)."""
        for k in KEYS:
            atspi.key(k)
            time.sleep(0.15)
            node = self.focused_node()
            s = atspi.states(node)
            if not (s.contains(pyatspi.STATE_ENABLED) or s.contains(pyatspi.STATE_SENSITIVE)) or not inside(node):
                raise Failure(f"{what}: the key {k} moved the focus to {atspi.describe(node)} "
                              f"(in {atspi.path(node)})")

    def any_node(self, name, roles):
        """The object named name, shown or not (a row out of view), under a shown list."""
        for lst in atspi.showing_nodes(self.app.app):
            if atspi.role(lst) != "list":
                continue
            for i in range(lst.childCount):
                child = lst.getChildAtIndex(i)
                if child is not None and atspi.role(child) in roles and (child.name or "").strip() == name:
                    return child
        return atspi.find(self.app.app, roles=set(roles), predicate=lambda n: (n.name or "").strip() == name)

    def focus_by_action(self, name, roles=("list item", "push button")):
        """Gives the control named name the focus as a screen reader does (its SetFocus action,
        which brings a row out of view on screen first)."""
        node = atspi.wait_for(f"'{name}'", lambda: self.any_node(name, roles), timeout=STEP)
        atspi.do_action(node, wanted=("SetFocus",))
        atspi.wait_for(f"'{name}' to take the focus",
                       lambda: (f := atspi.focused(self.app)) is not None and (f.name or "").strip() == name,
                       timeout=STEP)

    def modal(self, what, title, opened_by, default=None, by_action=False):
        """title shows after Return on opened_by; the keys stay inside; default (if given) has the
        focus first; Escape closes it and the focus is back on opened_by."""
        if by_action:
            self.focus_by_action(opened_by)
            atspi.key("Return")
        else:
            self.press_by_keyboard(opened_by)
        atspi.wait_for(f"'{title}'", lambda: self.text_shows(title), timeout=STEP)
        self.shot(what.replace(" ", "-"))
        if default:
            first = self.focused_node()
            if (first.name or "").strip() != default:
                raise Failure(f"{what}: the focus starts on {atspi.describe(first)}, not '{default}'")
        self.keys_stay_inside(what, lambda n: (n.name or "").strip() != opened_by)
        if not self.text_shows(title):
            raise Failure(f"{what}: a key closed it")
        atspi.key("Escape")
        atspi.wait_for(f"'{title}' to go", lambda: not self.text_shows(title), timeout=STEP)
        back = atspi.wait_for("the focus back", lambda: atspi.focused(self.app), timeout=STEP)
        if (back.name or "").strip() != opened_by:
            raise Failure(f"{what}: after Escape the focus is on {atspi.describe(back)}, not on '{opened_by}'")
        log(f"[{self.label}] {what}: the keys stayed inside, Escape closed it, the focus came back")


def modal_drive(binary, shots):
    d = ModalDrive(binary, "modal", shots)
    name = "Keys Walk"
    try:
        d.app.start()
        d.button("Create a Project")
        # The creation sheet.
        d.modal("creation sheet", "Choose Preset Project", "Create a Project")
        # The New Project dialog.
        d.press_by_keyboard("Create a Project")
        d.press_by_keyboard("New Project")
        field = d.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        atspi.wait_for("the name field to take the focus",
                       lambda: atspi.states(field).contains(pyatspi.STATE_FOCUSED), timeout=STEP)
        d.keys_stay_inside("creation dialog", lambda n: (n.name or "").strip() != "Create a Project")
        atspi.key("Escape")
        d.gone("Project Name")
        # A project, and the alert after it.
        d.press_by_keyboard("Create a Project")
        d.press_by_keyboard("New Project")
        d.wait("the name field", name="Project Name", roles=atspi.TEXT_ROLES)
        atspi.key("ctrl+a")
        atspi.type_text(name)
        atspi.key("Return")
        d.button("START SHOOTING")
        d.keys_stay_inside("creation alert", lambda n: True)
        atspi.key("Escape")
        d.gone("START SHOOTING")
        row = d.wait("the project's row", roles={"list item"}, predicate=lambda n: name in (n.name or ""))
        atspi.do_action(row, wanted=("Press", "Activate", "Click"))
        # Project Settings without a frame: the Voice Over row says "No Frames"; the explanation
        # of Save Locked Camera Settings has OK as its default.
        d.press_by_keyboard("Settings")
        d.modal("no frames alert", "No Frames", "Voice Over", by_action=True)
        d.modal("explanation", "What does this do?", "Save Locked Camera Settings", default="OK", by_action=True)
        atspi.key("Escape")
        # One frame, then the summary's Voice-Over: no microphone in this session.
        d.focus_by_action("Shoot")
        atspi.key("Return")
        d.press_by_keyboard("Shutter")
        atspi.wait_for("a frame", lambda: (r := d.project_row(name)) and d.snapshot_count(r[0]) >= 1, timeout=STEP)
        atspi.key("Escape")
        d.button("Voice-Over")
        d.modal("microphone alert", "Microphone Access Denied", "Voice-Over")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        d.cleanup()


if __name__ == "__main__":
    sys.exit(atspi.run_one("modal", modal_drive))
