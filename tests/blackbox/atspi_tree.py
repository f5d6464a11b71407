"""Reads the accessibility tree of one program as a screen reader does.

    atspi_tree.py [--all] PROGRAM-NAME

prints each of the program's top-level objects as "window<TAB>role<TAB>name",
then each image and filler below it (with --all, every object below it) as
"inside<TAB>role<TAB>name". Runs in an
interpreter that has the accessibility library (Debian's python3 with
python3-gi and gir1.2-atspi-2.0).
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def below(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from below(child)


every = sys.argv[1] == "--all"
program = sys.argv[-1]
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_name() != program:
        continue
    for j in range(app.get_child_count()):
        window = app.get_child_at_index(j)
        print("window", window.get_role_name(), window.get_name(), sep="\t")
        for node in below(window):
            if every or node.get_role_name() in ("image", "filler"):
                print("inside", node.get_role_name(), node.get_name(), sep="\t")
