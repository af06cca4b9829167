#!/usr/bin/python3
"""GTK3 windows that change under the keys, for the Linux desktop tests.

Prints "ready" once its window is shown, then one line per thing it
received: "typed FIELD TEXT" once per burst of changes to a field,
"pressed BUTTON", "activated FIELD", "focus FIELD" when the app itself moves
the focus. SIGUSR1 logs "mark": what it logs before the mark it received before the
signal. It uses no network and can be killed at any time.

  gtk3_traps.py --scene NAME [--title T]

Scenes:
  comment   a Comment text area (Tab leaves it), an Author entry that
            activates the default button "Post comment", then "Delete all"
  removing  a Code entry whose Return removes it; 400 ms later the PIN
            password entry takes the focus
  login     a Note entry; at its third character a login window comes
            forward and, 100 ms after it is shown, takes the X focus of
            every master keyboard and hands it to its Password entry
  covered   a label "Terms of service" that a "Pay now" button covers
            (a Gtk.Overlay), a "Delete all" button and a Search entry that
            logs "clicked Search" when a mouse button goes down in it
"""
import argparse
import ctypes
import ctypes.util
import os
import signal
import sys

try:
    import gi
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401


def log(line):
    print(line, flush=True)


class DeviceInfo(ctypes.Structure):
    _fields_ = [("deviceid", ctypes.c_int), ("name", ctypes.c_char_p), ("use", ctypes.c_int),
                ("attachment", ctypes.c_int), ("enabled", ctypes.c_int),
                ("num_classes", ctypes.c_int), ("classes", ctypes.c_void_p)]


def move_x_focus(window):
    """Sets the X input focus of every master keyboard (a helper may type
    through one of its own) on the window, over a connection of its own."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xi = ctypes.CDLL(ctypes.util.find_library("Xi"))
    xi.XIQueryDevice.restype = ctypes.POINTER(DeviceInfo)
    xi.XIQueryDevice.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    xi.XISetFocus.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong]
    xi.XIFreeDeviceInfo.argtypes = [ctypes.POINTER(DeviceInfo)]
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return
    revert_to_parent = 2
    xid = window.get_window().get_xid()
    xlib.XSetInputFocus(display, xid, revert_to_parent, 0)
    all_masters, master_keyboard = 1, 2
    count = ctypes.c_int(0)
    devices = xi.XIQueryDevice(display, all_masters, ctypes.byref(count))
    for i in range(count.value):
        if devices[i].use == master_keyboard:
            xi.XISetFocus(display, devices[i].deviceid, xid, 0)
    if devices:
        xi.XIFreeDeviceInfo(devices)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)


class Typed:
    """Logs a field's whole text once per burst of changes."""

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
        log(f"typed {self.name} {self.read()!r}")
        return False


def entry(grid, row, mnemonic, name, visible=True):
    label = Gtk.Label.new_with_mnemonic(mnemonic)
    field = Gtk.Entry()
    field.set_visibility(visible)
    field.set_hexpand(True)
    label.set_mnemonic_widget(field)
    field.connect("changed", Typed(name, field.get_text).changed)
    field.connect("activate", lambda *_: log(f"activated {name}"))
    grid.attach(label, 0, row, 1, 1)
    grid.attach(field, 1, row, 1, 1)
    return field


def button(text):
    made = Gtk.Button(label=text)
    made.connect("clicked", lambda b: log(f"pressed {b.get_label()}"))
    return made


def comment_scene(window, grid):
    label = Gtk.Label.new_with_mnemonic("_Comment")
    view = Gtk.TextView()
    view.set_accepts_tab(False)  # Tab moves on, as in a web form
    label.set_mnemonic_widget(view)
    text = view.get_buffer()
    text.connect("changed", Typed(
        "Comment",
        lambda: text.get_text(text.get_start_iter(), text.get_end_iter(), True)).changed)
    grid.attach(label, 0, 0, 1, 1)
    grid.attach(view, 1, 0, 1, 1)
    author = entry(grid, 1, "_Author", "Author")
    author.set_activates_default(True)
    grid.attach(button("Delete all"), 1, 2, 1, 1)
    check = Gtk.CheckButton(label="Include archived")
    check.connect("toggled", lambda c: log(f"toggled Include archived {c.get_active()}"))
    grid.attach(check, 1, 3, 1, 1)
    post = button("Post comment")
    post.set_can_default(True)
    grid.attach(post, 1, 4, 1, 1)
    window.set_default(post)
    view.grab_focus()


def removing_scene(window, grid):
    code = entry(grid, 0, "_Code", "Code")
    pin = entry(grid, 1, "_PIN", "PIN", visible=False)

    def remove(*_):
        grid.remove(code)
        log("removed Code")

        def take():
            pin.grab_focus()
            log("focus PIN")
            return False

        GLib.timeout_add(400, take)

    code.connect("activate", remove)
    code.grab_focus()


def login_scene(window, grid):
    note = entry(grid, 0, "_Note", "Note")
    login = Gtk.Window(title=window.get_title() + " Login")
    box = Gtk.Grid(column_spacing=8, row_spacing=6, margin=8)
    login.add(box)
    entry(box, 0, "_User", "User")
    password = entry(box, 1, "_Password", "Password", visible=False)
    shown = []

    def take():
        # As a window that steals the focus does: the keyboard's X focus
        # goes to it whatever the window manager thinks, so the next keys
        # reach its Password entry.
        password.grab_focus()
        login.present_with_time(Gtk.get_current_event_time())
        move_x_focus(login)
        log("focus Password")
        return False

    def on_map(*_):
        GLib.timeout_add(100, take)
        return False

    def on_change(field):
        if len(field.get_text()) >= 3 and not shown:
            shown.append(True)
            login.connect("map-event", on_map)
            login.show_all()
            # The key's own time: a window manager honours it as the person's.
            login.present_with_time(Gtk.get_current_event_time())

    note.connect("changed", on_change)
    note.grab_focus()


def covered_scene(window, grid):
    overlay = Gtk.Overlay()
    terms = Gtk.Label(label="Terms of service")
    terms.set_size_request(360, 80)
    overlay.add(terms)
    pay = button("Pay now")
    pay.set_halign(Gtk.Align.CENTER)
    pay.set_valign(Gtk.Align.CENTER)
    pay.set_size_request(240, 60)
    overlay.add_overlay(pay)
    grid.attach(overlay, 0, 0, 2, 1)
    grid.attach(button("Delete all"), 0, 1, 2, 1)
    search = entry(grid, 2, "_Search", "Search")
    search.connect("button-press-event", lambda *_: log("clicked Search") or False)


SCENES = {"comment": comment_scene, "removing": removing_scene, "login": login_scene,
          "covered": covered_scene}


def main():
    parser = argparse.ArgumentParser(description="GTK3 windows that change under the keys.")
    parser.add_argument("--scene", choices=sorted(SCENES), required=True)
    parser.add_argument("--title", default="Quillmere Traps")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    window = Gtk.Window(title=args.title)
    window.set_default_size(480, 320)
    grid = Gtk.Grid(column_spacing=8, row_spacing=6, margin=8)
    window.add(grid)
    SCENES[args.scene](window, grid)
    shown = []

    def on_map(*_):
        if not shown:
            shown.append(True)
            log("ready")
        return False

    def mark():
        # After the logs already waiting to be written, which wait at this priority.
        GLib.idle_add(lambda: log("mark") or False, priority=GLib.PRIORITY_LOW)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, mark)
    window.connect("map-event", on_map)
    window.connect("delete-event", lambda *_: Gtk.main_quit())
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
