#!/usr/bin/python3
"""A GTK3 window with known widgets, for the Linux desktop tests.

Prints "ready" once its windows are shown, then one line per thing a person
(or the helper) did to it: "pressed OK", "toggled Remember me true",
"selected Blue", "selected row notes.txt", "menu File/Export/PDF",
"typed Name alice". It uses no network and can be killed at any time.

  gtk3_fixture.py [--title T] [--size N] [--two-windows] [--wmclass NAME]

--size N adds N buttons ("Button 1" ...) in a scrolled grid, for trees of
about N nodes more; --two-windows opens a second window with the same title;
--wmclass NAME makes the program name and class NAME, so WM_CLASS is
"NAME", "NAME" (a terminal's, say).

Signals change it from outside, without input: SIGUSR1 sets the Name field to
"alice" (a value changes: logs "typed Name alice"), SIGUSR2 renames the Notes
label "Notes (renamed)" (a name changes: logs "renamed Notes").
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

gi.require_version("Atk", "1.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atk, Gdk, GLib, Gtk  # noqa: E402

TITLE = "Quillmere Fixture GTK3"


def log(line):
    # One line per event, flushed: tests read it while we run.
    print(line, flush=True)


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


class Typed:
    """Logs a field's whole text once per burst of changes: set_text() is a
    delete and an insert, which would otherwise log an empty value first."""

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
        log(f"typed {self.name} {escaped(self.read())}")
        return False


def labelled_entry(grid, row, mnemonic, name, visible=True):
    label = Gtk.Label.new_with_mnemonic(mnemonic)
    label.set_xalign(1.0)
    entry = Gtk.Entry()
    entry.set_visibility(visible)
    entry.set_hexpand(True)
    label.set_mnemonic_widget(entry)
    typed = Typed(name, entry.get_text)
    entry.connect("changed", typed.changed)
    entry.connect("activate", lambda *_: log(f"activated {name}"))
    grid.attach(label, 0, row, 1, 1)
    grid.attach(entry, 1, row, 1, 1)
    return entry


def menu_bar():
    bar = Gtk.MenuBar()

    def submenu(parent_shell, title):
        item = Gtk.MenuItem.new_with_label(title)
        menu = Gtk.Menu()
        item.set_submenu(menu)
        parent_shell.append(item)
        return menu

    def leaf(menu, label, path):
        item = Gtk.MenuItem.new_with_label(label)
        item.connect("activate", lambda *_: log(f"menu {path}"))
        menu.append(item)

    file_menu = submenu(bar, "File")
    leaf(file_menu, "New", "File/New")
    export_menu = submenu(file_menu, "Export")
    leaf(export_menu, "PDF\u2026", "File/Export/PDF")
    leaf(export_menu, "PNG\u2026", "File/Export/PNG")
    edit_menu = submenu(bar, "Edit")
    leaf(edit_menu, "Copy", "Edit/Copy")
    return bar


def file_list():
    store = Gtk.ListStore(str, str)
    for name, size in (("notes.txt", "2 KB"), ("report.pdf", "310 KB"),
                       ("photo.png", "1.2 MB"), ("budget.ods", "18 KB")):
        store.append([name, size])
    view = Gtk.TreeView(model=store)
    for i, title in enumerate(("Name", "Size")):
        view.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=i))

    def on_selection(selection):
        model, it = selection.get_selected()
        if it is not None:
            log(f"selected row {model[it][0]}")

    view.get_selection().connect("changed", on_selection)
    view.connect("row-activated",
                 lambda v, path, _c: log(f"activated row {v.get_model()[path][0]}"))
    return view


def main_window(title, extra_buttons, changes):
    window = Gtk.Window(title=title)
    window.set_default_size(640, 720)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)
    box.pack_start(menu_bar(), False, False, 0)

    form = Gtk.Grid(column_spacing=8, row_spacing=6, margin=8)
    box.pack_start(form, False, False, 0)
    name_entry = labelled_entry(form, 0, "_Name", "Name")
    changes["value"] = lambda: name_entry.set_text("alice")
    labelled_entry(form, 1, "_Email", "Email")
    labelled_entry(form, 2, "_Password", "Password", visible=False)

    colour_label = Gtk.Label.new_with_mnemonic("_Colour")
    colour_label.set_xalign(1.0)
    colour = Gtk.ComboBoxText()
    for name in ("Red", "Green", "Blue"):
        colour.append_text(name)
    colour.connect("changed", lambda c: log(f"selected {c.get_active_text()}"))
    colour_label.set_mnemonic_widget(colour)
    form.attach(colour_label, 0, 3, 1, 1)
    form.attach(colour, 1, 3, 1, 1)

    for row, text in ((4, "Remember me"), (5, "Send me news")):
        check = Gtk.CheckButton.new_with_label(text)
        check.connect("toggled",
                      lambda c, t=text: log(f"toggled {t} {str(c.get_active()).lower()}"))
        form.attach(check, 1, row, 1, 1)

    box.pack_start(file_list(), False, False, 0)

    notes_label = Gtk.Label(label="Notes", xalign=0.0, margin_start=8)
    notes = Gtk.TextView()
    # A text view has no mnemonic label; the relation is what a label gives.
    notes.get_accessible().add_relationship(Atk.RelationType.LABELLED_BY,
                                            notes_label.get_accessible())
    notes_label.get_accessible().add_relationship(Atk.RelationType.LABEL_FOR,
                                                  notes.get_accessible())
    buffer = notes.get_buffer()
    typed = Typed("Notes",
                  lambda: buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))
    buffer.connect("changed", typed.changed)
    notes_scroll = Gtk.ScrolledWindow(min_content_height=80, margin=8)
    notes_scroll.add(notes)
    box.pack_start(notes_label, False, False, 0)

    def rename():
        notes_label.set_text("Notes (renamed)")
        log("renamed Notes")

    changes["name"] = rename
    box.pack_start(notes_scroll, False, False, 0)

    if extra_buttons:
        grid = Gtk.Grid(column_spacing=4, row_spacing=4)
        for i in range(extra_buttons):
            button = Gtk.Button(label=f"Button {i + 1}")
            button.connect("clicked", lambda b: log(f"pressed {b.get_label()}"))
            grid.attach(button, i % 10, i // 10, 1, 1)
        scroll = Gtk.ScrolledWindow(margin=8)
        scroll.add(grid)
        box.pack_start(scroll, True, True, 0)

    buttons = Gtk.ButtonBox(spacing=6, margin=8, layout_style=Gtk.ButtonBoxStyle.END)
    for text in ("Cancel", "OK"):
        button = Gtk.Button(label=text)
        button.connect("clicked", lambda b: log(f"pressed {b.get_label()}"))
        buttons.add(button)
    box.pack_end(buttons, False, False, 0)
    return window


def second_window(title):
    window = Gtk.Window(title=title)
    window.set_default_size(320, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin=8)
    box.pack_start(Gtk.Label(label="The second window"), True, True, 0)
    button = Gtk.Button(label="Close")
    button.connect("clicked", lambda b: log("pressed Close"))
    box.pack_start(button, False, False, 0)
    window.add(box)
    return window


def main():
    parser = argparse.ArgumentParser(description="A GTK3 fixture window.")
    parser.add_argument("--title", default=TITLE)
    parser.add_argument("--size", type=int, default=0, metavar="N",
                        help="add N buttons in a scrolled grid")
    parser.add_argument("--two-windows", action="store_true",
                        help="open a second window with the same title")
    parser.add_argument("--wmclass", metavar="NAME",
                        help="the program name and class, hence WM_CLASS")
    args = parser.parse_args()
    # Ctrl-C ends us at once, even inside Gtk.main.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if args.wmclass:
        # Before the first window, which takes WM_CLASS from these two.
        GLib.set_prgname(args.wmclass)
        Gdk.set_program_class(args.wmclass)

    changes = {}
    windows = [main_window(args.title, max(args.size, 0), changes)]
    for number, change in ((signal.SIGUSR1, "value"), (signal.SIGUSR2, "name")):
        # In the main loop, not in a Python signal handler, so GTK is safe to call.
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number,
                             lambda c: changes[c]() or GLib.SOURCE_CONTINUE, change)
    if args.two_windows:
        windows.append(second_window(args.title))
    unmapped = set(windows)

    def on_map(window, _event):
        if window in unmapped:
            unmapped.discard(window)
            if not unmapped:
                log("ready")
        return False

    def on_delete(window, _event):
        log(f"closed {window.get_title()}")
        Gtk.main_quit()
        return False

    for window in windows:
        window.connect("map-event", on_map)
        window.connect("delete-event", on_delete)
        window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
