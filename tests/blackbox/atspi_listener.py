"""Listens on the accessibility bus as a screen reader does while one types.

    atspi_listener.py PROGRAM-NAME

prints "ready" once it listens, then for each text insertion in the program
"insert<TAB>offset<TAB>text<TAB>caret<TAB>line length" and for each caret move
"caret<TAB>offset<TAB>caret<TAB>line length": what the event carries, then
the caret offset and the length of the line around it, asked of the program
as a screen reader asks to speak them. Runs in an interpreter that has the
accessibility library (Debian's python3 with python3-gi and gir1.2-atspi-2.0).
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def spoken(source):
    caret = Atspi.Text.get_caret_offset(source)
    # The older call, which Qt 6.4 answers (it has no GetStringAtOffset).
    line = Atspi.Text.get_text_at_offset(source, caret, Atspi.TextBoundaryType.LINE_START)
    return caret, len(line.content or "")


def heard(event):
    app = event.source.get_application()
    if app is None or app.get_name() != sys.argv[1]:
        return
    try:
        caret, line = spoken(event.source)
    except GLib.Error:
        return  # an object gone before it was asked
    if event.type.startswith("object:text-changed:insert"):
        text = event.any_data if isinstance(event.any_data, str) else ""
        print("insert", event.detail1, text, caret, line, sep="\t", flush=True)
    else:
        print("caret", event.detail1, caret, line, sep="\t", flush=True)


listener = Atspi.EventListener.new(heard)
listener.register("object:text-changed:insert")
listener.register("object:text-caret-moved")
print("ready", flush=True)
Atspi.event_main()
