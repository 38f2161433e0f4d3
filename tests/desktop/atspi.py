"""What the desktop tests share: starting FrameDesk inside the session that with-desktop-session
made, finding it on the accessibility bus, walking its tree, keys through xdotool, and bounded
waits (every wait has a deadline, polled in small steps)."""
import os
import re
import subprocess
import sys
import time

import pyatspi

# The actions of a control that do something (focusing alone does not count).
DOING_ACTIONS = {"press", "toggle", "click", "activate", "increase", "decrease", "jump"}
# Roles whose objects a user presses, toggles, drags, picks or types into.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "slider", "spin button",
    "page tab", "list item", "combo box", "menu item", "link", "text", "entry", "password text",
}
# Roles that may be typed into, which need a name but no doing action.
TEXT_ROLES = {"text", "entry", "password text"}


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


def wait_for(what, probe, timeout=20.0, interval=0.1):
    """probe() until it returns something true; Failure after timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the tree changes under the walk; try again
            last_error = error
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}"
                          + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(interval)


def stop_process(process):
    """Terminates process (killed when it does not end within 20 s) and waits for it."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def run_one(label, drive, argv=None):
    """The main of a script of one drive: drive(binary, shots) with the runner's closing line."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--shots", help="keep screenshots of the drive here")
    args = parser.parse_args(argv)
    started = time.monotonic()
    try:
        drive(args.binary, args.shots)
        log(f"PASS {label} drive ({time.monotonic() - started:.1f} s)")
        print("1 passed, 0 failed")
        return 0
    except Exception as error:
        log(f"FAIL {label} drive: {error}")
        print("0 passed, 1 failed")
        return 1


class App:
    def __init__(self, binary, home, extra_env=None):
        self.binary = binary
        self.home = home
        self.process = None
        self.extra_env = extra_env or {}
        self.app = None

    def start(self):
        env = dict(os.environ)
        env.update({
            "FRAMEDESK_HOME": self.home,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "FRAMEDESK_CAMERA": "synthetic",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        env.update(self.extra_env)
        self.log_path = os.path.join(self.home, "framedesk.log")
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen([self.binary], env=env, stdout=self.log_file,
                                        stderr=subprocess.STDOUT)
        self.app = wait_for("FrameDesk on the accessibility bus", self._find_app, timeout=60)
        return self

    def _find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"FrameDesk exited with {self.process.returncode}; see {self.log_path}")
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                if (app.name or "").lower() == "framedesk":
                    return app
        return None

    def stop(self):
        stop_process(self.process)
        if getattr(self, "log_file", None):
            self.log_file.close()
        return self.process.returncode if self.process else None

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""


def role(node):
    return node.getRoleName()


def states(node):
    return node.getState()


def is_showing(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def showing_nodes(root):
    """Every showing object under root, depth first (hidden subtrees are skipped)."""
    out = []

    def visit(node, depth):
        if depth > 60:
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            try:
                if not is_showing(child):
                    continue
            except Exception:
                continue
            out.append(child)
            visit(child, depth + 1)

    visit(root, 0)
    return out


def describe(node):
    try:
        return f"{role(node)} '{node.name}' actions={actions(node)}"
    except Exception as error:
        return f"<gone: {error}>"


def find(root, name=None, roles=None, predicate=None):
    for node in showing_nodes(root):
        if name is not None and node.name != name:
            continue
        if roles is not None and role(node) not in roles:
            continue
        if predicate is not None and not predicate(node):
            continue
        return node
    return None


def wait_node(app, what, timeout=20.0, **criteria):
    return wait_for(what, lambda: find(app.app, **criteria), timeout=timeout)


def focused(app):
    for node in showing_nodes(app.app):
        if states(node).contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def do_action(node, wanted=("Press", "Toggle")):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, n in enumerate(names):
        if n in wanted or n.lower() in {w.lower() for w in wanted}:
            if not action.doAction(i):
                raise Failure(f"{describe(node)}: the action {n} failed")
            return
    raise Failure(f"{describe(node)} has none of the actions {wanted}")


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys], check=True, timeout=20)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True, timeout=30)


def path(node):
    """Where a node sits: its ancestors' roles and names, for a reader of the log."""
    parts = []
    parent = node.parent
    while parent is not None and len(parts) < 6:
        try:
            parts.append(f"{role(parent)} '{parent.name}'")
            parent = parent.parent
        except Exception:
            break
    return " < ".join(parts)


# A name a control got from its picture: "alpha_up.png", "level_pitch_show".
FILE_NAME = re.compile(
    r"^(?:[^\s/]+\.(?:png|jpe?g|gif|svg|bmp|webp|ico|xpm|heic|heif|tiff?|dng)|[a-z0-9]+(?:_[a-z0-9]+)+)$",
    re.IGNORECASE)


def problems(app):
    """Controls a user cannot use by assistive technology: no name, or nothing to do."""
    found = []
    for node in showing_nodes(app.app):
        r = role(node)
        s = states(node)
        names = actions(node)
        doing = [n for n in names if n.lower() in DOING_ACTIONS]
        label = (node.name or "").strip()
        if r in CONTROL_ROLES:
            if not label:
                found.append(f"{describe(node)}: no name")
            elif r not in TEXT_ROLES and r != "list item" and FILE_NAME.match(label):
                # A picture's file or resource name says nothing of what the control does.
                found.append(f"{describe(node)}: named after a file")
            # A disabled control has nothing to do until it is enabled again.
            enabled = s.contains(pyatspi.STATE_ENABLED) or s.contains(pyatspi.STATE_SENSITIVE)
            if (r not in TEXT_ROLES and enabled and not doing
                    and (r != "list item" or s.contains(pyatspi.STATE_FOCUSABLE))):
                found.append(f"{describe(node)}: no action")
        elif r == "page tab list":
            # Its page tabs are the controls; the row itself needs a name.
            if not label:
                found.append(f"{describe(node)}: no name")
        elif s.contains(pyatspi.STATE_FOCUSABLE) and not label and r not in {"frame", "window", "dialog"}:
            # Something takes the focus but says neither what it is nor what it does.
            found.append(f"{describe(node)}: takes the focus without a name (in {path(node)})")
    return found


# Names that several controls of one screen may share because they do the same thing.
SAME_ACTION = {
    "Back",           # each back button of a screen leaves it
    "Project Specs",  # the summary's card and its bar button both turn the card
}
BARE_NUMBER = re.compile(r"^\s*-?[0-9]+([.,][0-9]+)?\s*$")


def _controls(app):
    """The showing controls a user can do something with."""
    out = []
    for node in showing_nodes(app.app):
        if role(node) in CONTROL_ROLES and role(node) not in TEXT_ROLES:
            s = states(node)
            if s.contains(pyatspi.STATE_ENABLED) or s.contains(pyatspi.STATE_SENSITIVE):
                out.append(node)
    return out


def _children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def reading_problems(app, idle=False):
    """What a screen reader would read wrongly:
    - two controls of one screen with one name (a user cannot tell them apart);
    - a container named as the control inside it ("Back" in "Back");
    - a control and its own text label read as two things;
    - a slider, wheel or stepper whose value is read as a bare number, not as the screen shows it;
    - a list that does not say it is one (its rows and their count);
    - on an idle screen, a filler saying "In progress"."""
    found = []
    names = {}
    for node in _controls(app):
        label = (node.name or "").strip()
        if label and role(node) != "list item":
            names.setdefault(label, []).append(node)
    for label, nodes in names.items():
        if len(nodes) > 1 and label not in SAME_ACTION:
            found.append(f"{len(nodes)} controls named '{label}': "
                         + "; ".join(f"{role(n)} in {path(n)}" for n in nodes))
    for node in showing_nodes(app.app):
        r = role(node)
        label = (node.name or "").strip()
        if not label:
            continue
        if r not in CONTROL_ROLES and r not in {"frame", "window", "dialog", "label", "status bar", "alert"}:
            inner = [c for c in showing_nodes(node) if role(c) in CONTROL_ROLES and (c.name or "").strip() == label]
            if inner:
                found.append(f"{describe(node)}: a container named as the {role(inner[0])} inside it")
        if r in CONTROL_ROLES and r not in TEXT_ROLES:
            for inner in showing_nodes(node):
                text = (inner.name or "").strip()
                if role(inner) == "label" and text and text.lower() in label.lower():
                    found.append(f"{describe(node)}: its label '{text}' is read again")
        if r == "slider":
            said = (node.description or "").strip()
            if not said or BARE_NUMBER.match(said):
                found.append(f"{describe(node)}: its value reads as '{said}', not as the screen shows it")
        if idle and label.lower() == "in progress":
            found.append(f"{describe(node)}: 'In progress' on an idle screen")
    for node in showing_nodes(app.app):
        # A list of rows that tells it is a list: a screen reader counts its rows.
        if role(node) in {"scroll pane", "filler", "panel"} and any(
                role(c) == "list item" for c in _children(node)):
            found.append(f"{describe(node)} holds rows but is no list (in {path(node)})")
    return found


def list_rows(app, predicate):
    """The row count of the first showing list one of whose rows predicate accepts, and how many
    of its rows are out of view."""
    for node in showing_nodes(app.app):
        if role(node) != "list":
            continue
        rows = [c for c in _children(node) if role(c) == "list item"]
        if any(predicate(c) for c in rows):
            return len(rows), sum(1 for c in rows if not is_showing(c))
    return None


def dump(app, out=sys.stdout):
    for node in showing_nodes(app.app):
        depth = 0
        parent = node.parent
        while parent is not None and depth < 60 and parent != app.app:
            depth += 1
            parent = parent.parent
        s = states(node)
        flags = "".join(c for c, st in (("F", pyatspi.STATE_FOCUSED), ("f", pyatspi.STATE_FOCUSABLE),
                                         ("C", pyatspi.STATE_CHECKED), ("S", pyatspi.STATE_SELECTED))
                        if s.contains(st))
        print("  " * depth + f"{describe(node)} [{flags}]", file=out)
