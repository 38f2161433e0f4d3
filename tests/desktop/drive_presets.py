#!/usr/bin/python3
"""Drives the real FrameDesk program through the preset projects, as a new user would, over the
accessibility bus that with-desktop-session sets up:

  story:    by keyboard alone, "Create a Project", "Choose Preset Project", the Story card, BEGIN;
            the camera starts the timed shoot by itself under "PRESET: STORY";
  portrait: by AT-SPI actions, Daily Portrait: the "Daily Reminder Set" alert over a working
            camera, and one daily reminder in the schedule file 24 hours ahead;
  walk:     the chooser lists no control without a name or an action.

The store and the schedule are read from outside. Every wait is bounded.
    drive_presets.py FRAMEDESK_BINARY [--shots DIR]
"""
import argparse
import datetime
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from atspi import Failure, log  # noqa: E402
from drive import STEP, Drive  # noqa: E402


def text_on_screen(d, text):
    for node in atspi.showing_nodes(d.app.app):
        if text in (node.name or ""):
            return node
        try:
            if text in node.queryText().getText(0, -1):
                return node
        except Exception:
            pass
    return None


def story_drive(binary, shots):
    d = Drive(binary, "presets-story", shots)
    try:
        d.app.start()
        d.press_by_keyboard("Create a Project")
        d.press_by_keyboard("Choose Preset Project")
        d.button("Story")
        d.walk("preset chooser")
        d.shot("chooser")
        d.press_by_keyboard("Story", key="space")
        d.press_by_keyboard("BEGIN")
        d.gone("BEGIN")
        row = atspi.wait_for("the project 'Story 1'", lambda: d.project_row("Story 1"), timeout=STEP)
        with d.store() as db:
            settings = db.execute("SELECT projectOrientation, snapshotIntervalForTimer, timerPhotoLimit, "
                                  "delayIntervalForTimer, playbackSpeed FROM Project WHERE name = 'Story 1'").fetchone()
        if tuple(settings) != (2, 0.5, 140, 5.0, 14.0):
            raise Failure(f"Story 1 has the settings {settings}")
        atspi.wait_for("'PRESET: STORY'", lambda: text_on_screen(d, "PRESET: STORY"), timeout=STEP)
        count = atspi.wait_for("a frame the camera took by itself",
                               lambda: (c := d.snapshot_count(row[0])) >= 1 and c, timeout=STEP)
        d.shot("camera")
        log(f"[{d.label}] the camera took {count} frame(s) by itself")
        return d.walked
    except Exception:
        log(d.app.log_tail())
        raise
    finally:
        d.cleanup()


def portrait_drive(binary, shots):
    d = Drive(binary, "presets-portrait", shots)
    try:
        d.app.start()
        atspi.do_action(d.button("Create a Project"))
        atspi.do_action(d.button("Choose Preset Project"))
        atspi.do_action(d.button("Daily Portrait"))
        made = datetime.datetime.now(datetime.timezone.utc)
        atspi.do_action(d.button("BEGIN"))
        atspi.wait_for("'Daily Reminder Set'", lambda: text_on_screen(d, "Daily Reminder Set"), timeout=STEP)
        d.shot("alert")
        atspi.do_action(d.button("OK"))
        d.button("Shutter")
        row = d.project_row("Daily Portrait 1")
        if not row:
            raise Failure("no project 'Daily Portrait 1'")
        path = os.path.join(d.home, "Library", "LocalNotifications", "schedule.json")
        with open(path) as f:
            reminders = json.load(f)["notifications"]
        if len(reminders) != 1:
            raise Failure(f"{len(reminders)} reminders in the schedule")
        reminder = reminders[0]
        fire = datetime.datetime.fromisoformat(reminder["fireDate"].replace("Z", "+00:00"))
        ahead = (fire - made).total_seconds()
        if (reminder["repeatInterval"] != 16 or reminder["userInfo"]["projectIDKey"] != row[1]
                or reminder["alertBody"] != "Daily Portrait 1 - Daily Reminder" or not 86390 < ahead < 86460):
            raise Failure(f"the reminder is {reminder} ({ahead:.0f} s ahead)")
        log(f"[{d.label}] one daily reminder {ahead:.0f} s ahead")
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
    args = parser.parse_args()
    passed = failed = 0
    walked = {}
    for label, drive in (("story", story_drive), ("portrait", portrait_drive)):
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
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
