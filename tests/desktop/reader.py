#!/usr/bin/python3
"""A screen reader that never stops reading: it walks the whole accessibility tree of one running
program again and again (every object, shown or not: role, name, description, states, actions,
value, text, parent, index in parent, children), with nothing cached, as Orca does while the
screens change under it. It runs as its own process with its own bus connection.

    reader.py PID REPORT [--pause SECONDS]

It writes to REPORT, after every walk, one line: the walks done, the objects read in the last one,
and the longest walk in seconds. It stops when the program has gone or when it is terminated."""
import argparse
import os
import sys
import time

import pyatspi
from gi.repository import Atspi

sys.dont_write_bytecode = True


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def read_node(node):
    """Everything a screen reader asks of one object; errors from objects that went are expected."""
    node.name
    node.description
    node.getRoleName()
    node.getState()
    node.getIndexInParent()
    node.parent
    node.getAttributes()
    node.getRelationSet()
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            action.getName(i)
            action.getDescription(i)
    except NotImplementedError:
        pass
    try:
        value = node.queryValue()
        value.currentValue
        value.minimumValue
        value.maximumValue
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        text.getText(0, -1)
        text.caretOffset
    except NotImplementedError:
        pass
    try:
        component = node.queryComponent()
        component.getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass


def walk(app):
    count = 0
    stack = [(app, 0)]
    while stack:
        node, depth = stack.pop()
        count += 1
        try:
            read_node(node)
            n = node.childCount
        except Exception:
            continue
        if depth > 80:
            continue
        for i in range(n):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is not None:
                stack.append((child, depth + 1))
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("report")
    parser.add_argument("--pause", type=float, default=0.03)
    args = parser.parse_args()
    deadline = time.monotonic() + 60
    app = None
    while app is None and time.monotonic() < deadline:
        app = find_app(args.pid)
        if app is None:
            time.sleep(0.1)
    if app is None:
        return 1
    # Nothing kept between questions: every property is asked of the program again.
    Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
    walks = 0
    longest = 0.0
    while True:
        try:
            os.kill(args.pid, 0)
        except OSError:
            return 0
        started = time.monotonic()
        try:
            Atspi.Accessible.clear_cache(app)
            objects = walk(app)
        except Exception:
            objects = 0
        took = time.monotonic() - started
        longest = max(longest, took)
        walks += 1
        with open(args.report + ".part", "w") as f:
            f.write(f"{walks} {objects} {longest:.2f}\n")
        os.replace(args.report + ".part", args.report)
        time.sleep(args.pause)


if __name__ == "__main__":
    sys.exit(main())
