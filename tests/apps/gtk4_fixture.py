#!/usr/bin/python3
"""A GTK4 window with known widgets, for the Linux desktop tests.

Prints "ready" once its window is shown, then one line per thing done to it:
"pressed OK", "toggled Remember me true", "selected Blue",
"menu File/Export/PDF", "typed Name alice". It uses no network and can be
killed at any time.

  gtk4_fixture.py [--title T] [--size N]

--size N adds N buttons ("Button 1" ...) in a scrolled grid, for trees of
about N nodes more.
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

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

TITLE = "Quillmere Fixture GTK4"


def log(line):
    # One line per event, flushed: tests read it while we run.
    print(line, flush=True)


class Typed:
    """Logs a field's whole text once per burst of changes: setting a text is
    a delete and an insert, which would otherwise log an empty value first."""

    def __init__(self, name, read):
        self.name = name
        self.read = read
        self.pending = False

    def changed(self, *_):
        if not self.pending:
            self.pending = True
            GLib.idle_add(self.flush, priority=GLib.PRIORITY_LOW)

    def flush(self):
        self.pending = False
        log(f"typed {self.name} {self.read()}")
        return False


def labelled(grid, row, mnemonic, widget):
    # The mnemonic widget is what gives the field its labelled-by relation.
    label = Gtk.Label.new_with_mnemonic(mnemonic)
    label.set_xalign(1.0)
    label.set_mnemonic_widget(widget)
    widget.set_hexpand(True)
    grid.attach(label, 0, row, 1, 1)
    grid.attach(widget, 1, row, 1, 1)


def text_field(grid, row, mnemonic, name, field):
    typed = Typed(name, field.get_text)
    field.connect("changed", typed.changed)
    field.connect("activate", lambda *_: log(f"activated {name}"))
    labelled(grid, row, mnemonic, field)


def file_menu(window):
    # A popover menu from a menu model: its items are actions on the window.
    actions = Gio.SimpleActionGroup()
    for action_name, path in (("new", "File/New"), ("export-pdf", "File/Export/PDF"),
                              ("export-png", "File/Export/PNG"), ("copy", "Edit/Copy")):
        action = Gio.SimpleAction.new(action_name, None)
        action.connect("activate", lambda *_a, p=path: log(f"menu {p}"))
        actions.add_action(action)
    window.insert_action_group("fixture", actions)

    model = Gio.Menu()
    model.append("New", "fixture.new")
    export = Gio.Menu()
    export.append("PDF\u2026", "fixture.export-pdf")
    export.append("PNG\u2026", "fixture.export-png")
    model.append_submenu("Export", export)
    model.append("Copy", "fixture.copy")
    button = Gtk.MenuButton(label="File")
    button.set_menu_model(model)
    return button


def main_window(app, title, extra_buttons):
    window = Gtk.ApplicationWindow(application=app, title=title)
    window.set_default_size(560, 420)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    for side in ("top", "bottom", "start", "end"):
        getattr(box, f"set_margin_{side}")(8)
    window.set_child(box)

    box.append(file_menu(window))

    form = Gtk.Grid(column_spacing=8, row_spacing=6)
    box.append(form)
    text_field(form, 0, "_Name", "Name", Gtk.Entry())
    text_field(form, 1, "_Email", "Email", Gtk.Entry())
    text_field(form, 2, "_Password", "Password", Gtk.PasswordEntry())
    pin = Gtk.Entry()
    pin.set_visibility(False)
    text_field(form, 3, "P_IN", "PIN", pin)

    colours = ["Red", "Green", "Blue"]
    colour = Gtk.DropDown.new_from_strings(colours)
    colour.set_selected(Gtk.INVALID_LIST_POSITION)
    colour.connect("notify::selected",
                   lambda d, _p: d.get_selected() < len(colours)
                   and log(f"selected {colours[d.get_selected()]}"))
    labelled(form, 4, "_Colour", colour)

    check = Gtk.CheckButton(label="Remember me")
    check.connect("toggled",
                  lambda c: log(f"toggled Remember me {str(c.get_active()).lower()}"))
    form.attach(check, 1, 5, 1, 1)

    if extra_buttons:
        grid = Gtk.Grid(column_spacing=4, row_spacing=4)
        for i in range(extra_buttons):
            button = Gtk.Button(label=f"Button {i + 1}")
            button.connect("clicked", lambda b: log(f"pressed {b.get_label()}"))
            grid.attach(button, i % 10, i // 10, 1, 1)
        scroll = Gtk.ScrolledWindow(vexpand=True)
        scroll.set_child(grid)
        box.append(scroll)

    buttons = Gtk.Box(spacing=6, halign=Gtk.Align.END, valign=Gtk.Align.END, vexpand=True)
    for text in ("Cancel", "OK"):
        button = Gtk.Button(label=text)
        button.connect("clicked", lambda b: log(f"pressed {b.get_label()}"))
        buttons.append(button)
    box.append(buttons)
    return window


def main():
    parser = argparse.ArgumentParser(description="A GTK4 fixture window.")
    parser.add_argument("--title", default=TITLE)
    parser.add_argument("--size", type=int, default=0, metavar="N",
                        help="add N buttons in a scrolled grid")
    args = parser.parse_args()
    # Ctrl-C ends us at once, even inside the main loop.
    signal.signal(signal.SIGINT, signal.SIG_DFL)

    # NON_UNIQUE: two fixtures on one bus must not hand over to each other.
    app = Gtk.Application(application_id="org.quillmere.FixtureGtk4",
                          flags=Gio.ApplicationFlags.NON_UNIQUE)

    def on_activate(application):
        window = main_window(application, args.title, max(args.size, 0))
        shown = []

        def on_map(_window):
            if not shown:
                shown.append(True)
                log("ready")

        window.connect("map", on_map)
        window.connect("close-request",
                       lambda w: log(f"closed {w.get_title()}") or False)
        window.present()

    app.connect("activate", on_activate)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
