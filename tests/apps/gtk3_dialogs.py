#!/usr/bin/python3
"""GTK3 file dialogs for the Linux desktop tests, each a window of its own.

Prints "ready" once the dialog is shown, then one line per thing it
received: "typed FIELD TEXT" once per burst of changes to a text field
("Name" for the chooser's name or location box, "Password" for the extra
field), "folder PATH" when the dialog shows another folder, "response N"
when a button ends it, "saved PATH" when it saved. SIGUSR1 logs "mark":
what it logs before the mark it received before the signal. It uses no
network and can be killed at any time.

  gtk3_dialogs.py --scene NAME --folder DIR [--title T] [--hold]

Scenes:
  open-password  an open dialog with an extra field labelled "Password"
                 that shows its text and holds a secret
  save-default   a save dialog in DIR whose default button is Save, with
                 the name "draft.txt"; Save writes the file

--hold: the first time the dialog moves to another folder, it stops
answering until SIGUSR2 (a dialog busy reading the folder).
"""
import argparse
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
from gi.repository import GLib, Gtk  # noqa: E402

SECRET = "hunter2-quillmere"


def log(line):
    print(line, flush=True)


class Typed:
    """Logs a field's whole text once per burst of changes."""

    def __init__(self, name, field):
        self.name = name
        self.field = field
        self.pending = False
        field.connect("changed", self.changed)

    def changed(self, *_):
        if not self.pending:
            self.pending = True
            GLib.idle_add(self.flush, priority=GLib.PRIORITY_LOW)

    def flush(self):
        self.pending = False
        log(f"typed {self.name} {self.field.get_text()!r}")
        return False


def entries(widget):
    """Every entry inside the widget, the toolkit's own ones included."""
    found = []
    if isinstance(widget, Gtk.Entry):
        found.append(widget)
    if isinstance(widget, Gtk.Container):
        widget.forall(lambda child: found.extend(entries(child)))
    return found


def main():
    parser = argparse.ArgumentParser(description="GTK3 file dialogs.")
    parser.add_argument("--scene", choices=["open-password", "save-default"], required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--title", default="Quillmere Dialog")
    parser.add_argument("--hold", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    # Taken by sigwait alone, never delivered.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR2})

    saving = args.scene == "save-default"
    dialog = Gtk.FileChooserDialog(
        title=args.title,
        action=Gtk.FileChooserAction.SAVE if saving else Gtk.FileChooserAction.OPEN)
    dialog.add_button("_Cancel", Gtk.ResponseType.CANCEL)
    dialog.add_button("_Save" if saving else "_Open", Gtk.ResponseType.ACCEPT)
    dialog.set_default_response(Gtk.ResponseType.ACCEPT)
    dialog.set_current_folder(args.folder)
    watched = []
    if saving:
        dialog.set_current_name("draft.txt")
    else:
        box = Gtk.Box(spacing=8)
        label = Gtk.Label.new_with_mnemonic("_Password")
        password = Gtk.Entry(text=SECRET)
        label.set_mnemonic_widget(password)
        box.pack_start(label, False, False, 0)
        box.pack_start(password, True, True, 0)
        dialog.set_extra_widget(box)
        watched.append(Typed("Password", password))

    def on_response(_dialog, response):
        log(f"response {response}")
        if response == Gtk.ResponseType.ACCEPT and saving:
            path = dialog.get_filename()
            with open(path, "w") as out:
                out.write("saved\n")
            log(f"saved {path}")
        Gtk.main_quit()

    held = []

    def on_folder(_dialog):
        log(f"folder {dialog.get_current_folder()}")
        if args.hold and not held:
            held.append(True)
            signal.sigwait({signal.SIGUSR2})

    shown = []

    def on_map(*_):
        if shown:
            return False
        shown.append(True)
        # Connected once the start folder is shown: only later moves count.
        dialog.connect("current-folder-changed", on_folder)
        for field in entries(dialog):
            if not any(t.field is field for t in watched):
                watched.append(Typed("Name", field))
        log("ready")
        return False

    def mark():
        # After the logs already waiting to be written, which wait at this priority.
        GLib.idle_add(lambda: log("mark") or False, priority=GLib.PRIORITY_LOW)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, mark)
    dialog.connect("response", on_response)
    dialog.connect("map-event", on_map)
    dialog.connect("delete-event", lambda *_: Gtk.main_quit())
    dialog.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
