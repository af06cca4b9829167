#!/usr/bin/python3
"""A stand-in for a browser, in GTK3: its process calls itself "firefox" (so
its WM_CLASS is Firefox's) and its window holds an address bar and a page,
an object with the document web role whose Document interface gives the
page's address as "DocURL", as Firefox's pages do.

  gtk3_browser.py [--url URL] [--title T]

Prints "ready" once the window is shown. Reads commands from stdin:
  url URL      the page now shows URL; prints "ok"
  title T      the window's title becomes T; prints "ok"
  focus page   the page takes the keyboard focus; prints "ok"
  focus bar    the address bar takes it; prints "ok"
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


class PageAccessible(Atk.Object, Atk.Document, Atk.Component):
    """The page as assistive technology sees it."""

    def __init__(self, page):
        super().__init__()
        self.page = page
        self.set_role(Atk.Role.DOCUMENT_WEB)
        self.set_name("Page")

    def do_get_parent(self):
        return self.page.get_parent().get_accessible()

    def do_get_index_in_parent(self):
        return self.page.get_parent().get_children().index(self.page)

    def do_get_n_children(self):
        return 0

    def do_ref_state_set(self):
        states = Atk.StateSet()
        for state in (Atk.StateType.ENABLED, Atk.StateType.SENSITIVE, Atk.StateType.FOCUSABLE,
                      Atk.StateType.VISIBLE, Atk.StateType.SHOWING):
            states.add_state(state)
        if self.page.has_focus():
            states.add_state(Atk.StateType.FOCUSED)
        return states

    def do_get_document_attribute_value(self, name):
        return self.page.url if name == "DocURL" else None

    def do_get_document_attributes(self):
        return None

    def do_get_extents(self, coord_type):
        window = self.page.get_window()
        if window is None:
            return 0, 0, 0, 0
        _, x, y = window.get_origin()
        allocation = self.page.get_allocation()
        return x, y, allocation.width, allocation.height


class Page(Gtk.DrawingArea):
    def __init__(self, url):
        super().__init__(can_focus=True)
        self.url = url
        self.accessible = None
        self.set_size_request(400, 240)

    def do_get_accessible(self):
        if self.accessible is None:
            self.accessible = PageAccessible(self)
        return self.accessible


def log(line):
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description="A window that passes for a browser.")
    parser.add_argument("--url", default="https://example.org/")
    parser.add_argument("--title", default="Example - Mozilla Firefox")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    GLib.set_prgname("firefox")
    Gdk.set_program_class("firefox")

    window = Gtk.Window(title=args.title)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4, margin=4)
    bar = Gtk.Entry(text=args.url)
    bar.get_accessible().set_name("Address")
    page = Page(args.url)
    box.pack_start(bar, False, False, 0)
    box.pack_start(page, True, True, 0)
    window.add(box)

    def command(channel, _condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        verb, _, rest = line.strip().partition(" ")
        if verb == "url":
            page.url = rest
            bar.set_text(rest)
        elif verb == "title":
            window.set_title(rest)
        elif verb == "focus":
            (page if rest == "page" else bar).grab_focus()
        else:
            print(f"unknown command: {line.strip()}", file=sys.stderr, flush=True)
            return True
        log("ok")
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP,
                      command)
    window.connect("map-event", lambda *_: log("ready") or False)
    window.connect("delete-event", lambda *_: Gtk.main_quit() or False)
    window.show_all()
    page.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
