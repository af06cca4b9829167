#!/usr/bin/python3
"""A mail composer in GTK3, for the demo on a real desktop: a window titled
"New Message" with a field "To:", a text area "Message body" and a button
"Send". Sending sends nothing anywhere: the window's title becomes
"Message Sent".

  gtk3_mail.py [--title T]

Prints "ready" once the window is shown, then "sent TO" per press of Send,
and "key N DEVICE" per key pressed in the window, N being the number of
characters in the message body at that moment (how much was typed before a
person's key) and DEVICE the input device it came from.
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
from gi.repository import Gtk  # noqa: E402


def log(line):
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description="A mail composer that sends nothing.")
    parser.add_argument("--title", default="New Message")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)

    window = Gtk.Window(title=args.title)
    window.set_default_size(560, 380)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin=8)
    to = Gtk.Entry()
    # Named directly rather than by a label, so that no label shares the name.
    to.get_accessible().set_name("To:")
    box.pack_start(to, False, False, 0)
    body = Gtk.TextView(wrap_mode=Gtk.WrapMode.WORD)
    body.get_accessible().set_name("Message body")
    scroll = Gtk.ScrolledWindow()
    scroll.add(body)
    box.pack_start(scroll, True, True, 0)
    send = Gtk.Button(label="Send")

    def sent(_button):
        log("sent " + to.get_text())
        window.set_title("Message Sent")

    send.connect("clicked", sent)

    def key(_window, event):
        device = event.get_source_device()
        log("key %d %s" % (body.get_buffer().get_char_count(),
                           device.get_name() if device else "unknown"))
        return False

    window.connect("key-press-event", key)
    row = Gtk.ButtonBox(layout_style=Gtk.ButtonBoxStyle.END)
    row.add(send)
    box.pack_end(row, False, False, 0)
    window.add(box)
    window.connect("map-event", lambda *_: log("ready") or False)
    window.connect("delete-event", lambda *_: Gtk.main_quit() or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
