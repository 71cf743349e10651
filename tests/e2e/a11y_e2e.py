#!/usr/bin/env python3
"""What a screen reader finds in the open panel, and a pass with the keyboard alone.

Reads the program's accessibility tree over AT-SPI (pyatspi) and plays keys with
xdotool; the panel is open on the login screen when this starts. Checks the
names of the login screen, signs in with keys, checks every item of the
activities screen, then opens and leaves a group, starts an activity (while
the arrow keys send nothing to the service) and folds the panel with Escape.
    a11y_e2e.py APP_PID PORT OUTDIR
"""
import json
import re
import subprocess
import sys
import time
import urllib.request

import pyatspi

APP_PID, PORT, OUT = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
EMAIL, PASSWORD = "demo@zorvel.test", "demo"
ROW_NAME = re.compile(r"^(.+), (\d{2,}:\d{2}:\d{2}), (running|paused|stopped)$")
# The demo account's top level, every type flattened in order.
DEMO_TYPES = ["Work", "Meeting", "Email", "Phone", "Projects", "Code", "Design", "Documents",
              "Reading", "Writing", "Archive", "Travel", "Lunch", "Sport", "Study"]
shots = 0


def fail(message):
    print(f"a11y: FAILED: {message}", file=sys.stderr)
    subprocess.run(["import", "-window", "root", f"{OUT}/a11y-FAILED.png"], check=False)
    try:
        dump(f"{OUT}/a11y-FAILED-tree.txt")
    except Exception as error:  # the tree itself may be what is broken
        print(f"a11y: no tree: {error}", file=sys.stderr)
    sys.exit(1)


def log(message):
    print(f"a11y: {message}", flush=True)


def shot(name):
    global shots
    shots += 1
    subprocess.run(["import", "-window", "root", f"{OUT}/a11y-{shots:02d}-{name}.png"], check=False)


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = probe()
        except Exception:  # the tree changes under us while it is read
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail(f"timed out waiting for {what}")


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.15)


def requests(method, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/__test/requests", timeout=2) as answer:
        log_ = json.load(answer)
    return sum(1 for r in log_ if r["method"] == method and re.fullmatch(path, r["path"]))


def application():
    # Under the gtk3 platform theme, GTK's own bridge registers the process a second
    # time, as an empty application named after the executable.
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == APP_PID and app.name == "Zorvel":
            return app
    return None


def walk(node, depth=0):
    """Every accessible under node that is showing, with its depth."""
    if node is None or depth > 30:
        return
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            yield from walk(child, depth + 1)


def showing(role=None):
    app = application()
    if app is None:
        return []
    return [n for n, _ in walk(app) if role is None or n.getRole() == role]


def named(role, name):
    return [n for n in showing(role) if n.name == name]


def focused():
    # The innermost: a screen whose focus proxy has the keyboard counts as focused too.
    nodes = [n for n in showing() if n.getState().contains(pyatspi.STATE_FOCUSED)]
    return nodes[-1] if nodes else None


def selected_item():
    return next((n for n in showing(pyatspi.ROLE_LIST_ITEM) if n.getState().contains(pyatspi.STATE_SELECTED)), None)


def dump(path):
    with open(path, "w") as out:
        for node, depth in walk(application()):
            states = " ".join(pyatspi.stateToString(s) for s in node.getState().getStates()
                              if s in (pyatspi.STATE_FOCUSED, pyatspi.STATE_SELECTED))
            out.write(f"{'  ' * depth}{node.getRoleName()} {node.name!r} {states}\n")


# --- the login screen ----------------------------------------------------------------
log("the login screen in the tree")
app = wait_for("the program on the accessibility bus", application)
wait_for("the panel as a window of the program", lambda: named(pyatspi.ROLE_FRAME, "Zorvel"))
wait_for("the e-mail field", lambda: named(pyatspi.ROLE_TEXT, "Email"))
wait_for("the password field", lambda: named(pyatspi.ROLE_PASSWORD_TEXT, "Password"))
wait_for("the Login button", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "Login"))
dump(f"{OUT}/a11y-login-tree.txt")
wait_for("the keyboard in the e-mail field", lambda: (focused() or app).name == "Email")
shot("login-focus")

log("sign in with keys alone")
subprocess.run(["xdotool", "type", "--delay", "15", EMAIL], check=True)
keys("Tab")
wait_for("the keyboard in the password field", lambda: (focused() or app).name == "Password")
subprocess.run(["xdotool", "type", "--delay", "15", PASSWORD], check=True)
keys("Return")

# --- the activities screen -------------------------------------------------------------
log("the activities screen in the tree")
wait_for("the collection", lambda: named(pyatspi.ROLE_LIST, "Activities and activity types"))
wait_for("the Reload button", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "Reload"))
wait_for("the menu button", lambda: named(pyatspi.ROLE_PUSH_BUTTON, "Menu"))
wait_for("the demo data", lambda: len(showing(pyatspi.ROLE_LIST_ITEM)) >= 2 + 5)
wait_for("the loading overlay to go", lambda: not named(pyatspi.ROLE_LABEL, "Loading..."))
dump(f"{OUT}/a11y-activities-tree.txt")
items = [n.name for n in showing(pyatspi.ROLE_LIST_ITEM)]
rows = [ROW_NAME.match(name) for name in items if ROW_NAME.match(name)]
tiles = [name for name in items if not ROW_NAME.match(name)]
if len(rows) != 2:
    fail(f"expected the two demo activities as rows, found {items}")
for row in showing(pyatspi.ROLE_LIST_ITEM):
    if ROW_NAME.match(row.name):
        buttons = sorted(row.getChildAtIndex(i).name for i in range(row.childCount))
        if buttons not in (["Pause", "Stop"], ["Resume", "Stop"]):
            fail(f"row {row.name!r} has the buttons {buttons}")
# Every tile is in sight in the 320 x 410 panel: each demo type in order, groups with their count.
if [tile.split(", group of ")[0] for tile in tiles] != DEMO_TYPES:
    fail(f"the tiles read {tiles}")
if not {"Projects, group of 3", "Documents, group of 2"} <= set(tiles):
    fail(f"the groups are not named with their member counts: {tiles}")
wait_for("the keyboard in the collection, on the first row",
         lambda: (selected_item() is not None and ROW_NAME.match(selected_item().name)
                  and selected_item().getState().contains(pyatspi.STATE_FOCUSED)))
shot("activities-focus")

log("the arrow keys move the selection and send nothing")
changes = lambda: (requests("POST", "/oauth/api/activities"), requests("PUT", "/oauth/api/activities/.*"))
before = changes()
visited = []
for _ in range(len(items)):
    keys("Right")
    name = selected_item().name
    visited.append(name)
    if name == "Projects, group of 3":
        break
else:
    fail(f"Right never reached the Projects group: {visited}")
if changes() != before:
    fail(f"arrow keys reached the service: {before} -> {changes()}")
shot("group-selected")

log("open the group and leave it with Return")
keys("Return")
wait_for("Go back, selected", lambda: selected_item() is not None and selected_item().name == "Go back")
inside = [n.name for n in showing(pyatspi.ROLE_LIST_ITEM) if not ROW_NAME.match(n.name)]
if inside != ["Go back", "Code", "Design", "Documents, group of 2"]:
    fail(f"inside Projects: {inside}")
shot("inside-group")
keys("space")
wait_for("the top level again", lambda: "Go back" not in [n.name for n in showing(pyatspi.ROLE_LIST_ITEM)])

log("start Meeting with Return")
for _ in range(len(items)):
    if selected_item().name == "Meeting":
        break
    keys("Right")
else:
    fail("Right never reached Meeting")
if changes() != before:
    fail("arrow keys reached the service")
gets = requests("GET", "/oauth/api/activities")
running_meetings = lambda: sum(1 for n in showing(pyatspi.ROLE_LIST_ITEM)
                               if (m := ROW_NAME.match(n.name)) and m[1] == "Meeting" and m[3] == "running")
meetings = running_meetings()
keys("Return")
wait_for("the POST of the new activity", lambda: requests("POST", "/oauth/api/activities") == before[0] + 1)
wait_for("the reload after it", lambda: requests("GET", "/oauth/api/activities") > gets)
wait_for("a new running Meeting row", lambda: running_meetings() == meetings + 1)
wait_for("the keyboard back in the collection", lambda: (focused() or app).getRole() == pyatspi.ROLE_LIST_ITEM)
shot("activity-started")

log("Tab reads on: the row's buttons, Reload, the menu")
row = selected_item()
expected = [row.getChildAtIndex(i).name for i in range(row.childCount)] + ["Reload", "Menu"]
seen = []
for _ in expected:
    keys("Tab")
    seen.append((focused() or app).name)
    shot(f"tab-{seen[-1]}")
if seen != expected:
    fail(f"Tab went {seen}, not {expected}")

log("the menu and its items, opened with Space and closed with Escape")
keys("space")
wait_for("Logout and Quit in the open menu",
         lambda: named(pyatspi.ROLE_MENU_ITEM, "Logout") and named(pyatspi.ROLE_MENU_ITEM, "Quit"))
shot("menu")
keys("Escape")
wait_for("the menu to close", lambda: not named(pyatspi.ROLE_MENU_ITEM, "Logout"))
if not named(pyatspi.ROLE_FRAME, "Zorvel"):
    fail("Escape in the menu folded the panel too")
keys("shift+Tab", "shift+Tab")
wait_for("Shift+Tab back in the collection", lambda: (focused() or app).getRole() == pyatspi.ROLE_LIST_ITEM)

log("fold the panel with Escape")
keys("Escape")
wait_for("the panel to leave the tree", lambda: not named(pyatspi.ROLE_FRAME, "Zorvel"))
log("passed")
