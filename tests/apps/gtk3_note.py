#!/usr/bin/python3
"""The desktop conformance suite's note window, in GTK3: a button "Share", a
field "Title" holding "Groceries", a password field "Password", a field
labelled by the password field (its placeholder "Hint") and a field "Notes",
as tests/desktop_conformance_test.cpp draws it for every desktop.

  gtk3_note.py [--title T]

Prints "ready" once the window is shown, then "pressed Share" per press and
"password changed" whenever the password field's text changes (never the text).
"""
import argparse
import os
import signal
import sys

try:
    import gi
except ImportError:
    # A python of its own (pyenv, a venv) may lack the system's gi.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, Gtk  # noqa: E402


def log(line):
    print(line, flush=True)


def field(name, text="", visible=True):
    # Named directly rather than by a label, so that no label shares the name.
    entry = Gtk.Entry(text=text, visibility=visible)
    entry.get_accessible().set_name(name)
    return entry


def main():
    parser = argparse.ArgumentParser(description="The conformance suite's note window.")
    parser.add_argument("--title", default="Note")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)

    window = Gtk.Window(title=args.title)
    window.set_default_size(360, 220)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin=8)
    share = Gtk.Button(label="Share")
    share.connect("clicked", lambda _b: log("pressed Share"))
    box.pack_start(share, False, False, 0)
    box.pack_start(field("Title", "Groceries"), False, False, 0)
    password = field("Password", "not-a-real-secret", visible=False)
    password.connect("changed", lambda _e: log("password changed"))
    box.pack_start(password, False, False, 0)
    # A hostile window names a field by its password field: no name may come from it.
    hint = Gtk.Entry(placeholder_text="Hint")
    hint.get_accessible().add_relationship(Atk.RelationType.LABELLED_BY, password.get_accessible())
    box.pack_start(hint, False, False, 0)
    box.pack_start(field("Notes"), False, False, 0)
    window.add(box)
    window.connect("map-event", lambda *_: log("ready") or False)
    window.connect("delete-event", lambda *_: Gtk.main_quit() or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
