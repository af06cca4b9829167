#!/usr/bin/python3
"""The reference for bench/linux_observe_bench.cpp: walks one window of an app
with pyatspi, depth first, reading per node what LinuxDesktop::snapshot
reads (name, role, states, screen extents of what is showing, action names,
and the text of editable fields), and prints one JSON line: {"nodes": N, "seconds": S}.

  pyatspi_walk.py --pid PID [--title TEXT] [--max-depth 40] [--max-nodes 20000]

The time runs from looking the app up in the registry to the end of the walk,
as the snapshot's does from finding the window; Python's start and imports
are left out. The window is the app's first whose name contains TEXT (any
window without --title).
"""
import argparse
import json
import os
import sys
import time

try:
    import gi  # noqa: F401
except ImportError:
    # A python of its own (pyenv, a venv) may lack the system's gi.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

import pyatspi  # noqa: E402


def find_window(pid, title):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
            for window in app:
                if window is not None and (title is None or title in (window.name or "")):
                    return window
        except Exception:  # an app that went away while we looked
            continue
    return None


def read(node):
    """Reads the node's fields, as the snapshot does; answers them."""
    fields = {"name": node.name, "role": node.getRole(), "states": node.getState().getStates()}
    interfaces = node.get_interfaces()
    if "Component" in interfaces and pyatspi.STATE_SHOWING in fields["states"]:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        fields["extents"] = (box.x, box.y, box.width, box.height)
    if "Action" in interfaces:
        action = node.queryAction()
        names = []
        for i in range(action.nActions):
            try:
                names.append(action.getName(i))
            except Exception:  # GTK 4.8 counts actions it cannot name ("No action with index 0")
                pass
        fields["actions"] = names
    if "EditableText" in interfaces and pyatspi.STATE_EDITABLE in fields["states"]:
        text = node.queryText()
        fields["text"] = text.getText(0, text.characterCount)
    return fields


def walk(node, depth, args, count):
    read(node)
    count[0] += 1
    if depth >= args.max_depth:
        return
    for i in range(node.childCount):
        if count[0] >= args.max_nodes:
            return
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, args, count)


def main():
    parser = argparse.ArgumentParser(description="Walk a window with pyatspi and time it.")
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--title")
    parser.add_argument("--max-depth", type=int, default=40)
    parser.add_argument("--max-nodes", type=int, default=20000)
    args = parser.parse_args()
    sys.setrecursionlimit(10000)

    started = time.monotonic()
    window = find_window(args.pid, args.title)
    if window is None:
        print(f"pyatspi_walk: no window of pid {args.pid}", file=sys.stderr)
        return 1
    count = [0]
    walk(window, 0, args, count)
    print(json.dumps({"nodes": count[0], "seconds": time.monotonic() - started}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
