#!/usr/bin/env python3
"""Black-box tests: the built editor on a desktop of its own, driven by real
X input and judged by windows, files and the exit status.

    blackbox.py EDITOR GROUP [TEST...]

runs one group of tests (see GROUPS), each with a fresh editor.
"""

import contextlib
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop as dt  # noqa: E402

# Places in the main window's client area (the centres of its controls).
EXIT = (428, 528)
ABOUT = (60, 528)
ADD_BALL = (16 + 404, 272 + 56)
ADD_LEVEL = (16 + 404, 272 + 96)
# Add Level's Done, and the About window's hidden mark in its corner.
ADD_LEVEL_DONE = (124, 560)
ABOUT_MARK = (348, 176)
LOAD = (140, 528)
BUILD = (348, 528)
# The title box's left and right ends, inside its frame, and the levels box.
TITLE_LEFT = (83, 156)
TITLE_RIGHT = (198, 156)
LEVELS = (200, 380)
LIVES_END = (195, 188)

WEB_ADDRESS = "www.vesksoft.com"
# The desktop entry's id, which every window of the program goes by.
APP_ID = "com.vesksoft.OrbellixLevelMaker"
# How xprop shows the program's icon.
PROGRAM_ICON = "Icon (32 x 32)"
START_UP_FILE = b"Title\r\n3\r\n500,1000,3000,10000,20000,60000\r\n\r\n"
# The level line of the Add Level window's default texts.
DEFAULT_LEVEL = (b"L 5000,-1,Harlans Level,10000,556556,3,4,20,300,-50,-400,5000,2000,"
                 b"false,3,false,-1,3000,0,5000,556556,556556,556556,10000,0")


# Exit and the close box ---------------------------------------------------

def exit_click_yes(d, editor):
    """A click on Exit and one Yes end the program, a hidden window with it."""
    d.click(editor.main, *ADD_LEVEL)
    add_level = editor.wait_window("Add Level")
    d.click(add_level, *ADD_LEVEL_DONE)
    editor.wait_gone("Add Level")
    d.click(editor.main, *EXIT)
    question = editor.wait_window("Exit?")
    d.key("Return")  # Yes is the default
    expect(editor.wait_end(question) == 0, "the editor did not end with status 0")


def exit_enter_yes(d, editor):
    """Right after start Exit has the focus: Enter asks, Enter says Yes."""
    d.key("Return")
    question = editor.wait_window("Exit?")
    d.key("Return")
    expect(editor.wait_end(question) == 0, "the editor did not end with status 0")


def exit_space_no_then_yes(d, editor):
    """No leaves everything as it was; the next Exit asks again, once."""
    d.key("space")
    question = editor.wait_window("Exit?")
    d.key("n")
    editor.wait_gone("Exit?", question)
    editor.wait_active(editor.main)
    expect(editor.running(), "No ended the editor")
    d.key("KP_Enter")
    question = editor.wait_window("Exit?")
    d.key("Return")
    expect(editor.wait_end(question) == 0, "the editor did not end with status 0")


def close_box_asks_once(d, editor):
    """The close box asks the exit question once; Yes ends the program."""
    d.click_close_box(editor.main)
    question = editor.wait_window("Exit?")
    d.key("Return")
    expect(editor.wait_end(question) == 0, "the editor did not end with status 0")


# Keys on buttons, and the file dialogs -------------------------------------

def keys_press_focused_buttons(d, editor):
    """Return, keypad Enter and Space press the focused button of every window."""
    editor.write("balls.obxb", b"B 9,9,9,9,9\r\n")
    out = editor.path("out.obx")

    d.key("Tab", "Return")  # About
    about = editor.wait_window("About Vesk Software")
    editor.wait_active(about)
    d.key("Tab", "KP_Enter")  # its Ok
    editor.wait_gone("About Vesk Software")
    editor.wait_active(editor.main)
    d.key("space")  # About again, its Ok still with the focus
    editor.wait_active(editor.wait_window("About Vesk Software"))
    d.key("space")
    editor.wait_gone("About Vesk Software")
    editor.wait_active(editor.main)

    d.key("Tab", "Tab", "Return")  # Choose File
    editor.choose_file("Save As", out)
    d.key("Tab", "KP_Enter")  # Build
    editor.wait_file("out.obx", START_UP_FILE)

    d.key(*["Tab"] * 6, "Return")  # Add Level
    add_level = editor.wait_window("Add Level")
    editor.wait_active(add_level)
    d.key("Return")  # Add This Level
    d.key("Tab", "space")  # Done
    editor.wait_gone("Add Level")
    editor.wait_active(editor.main)

    d.key("shift+Tab", "space")  # Add Ball(s)
    add_ball = editor.wait_window("Add Ball")
    editor.wait_active(add_ball)
    d.key("Return", "KP_Enter", "Escape")  # in a text box: nothing
    d.key(*["Tab"] * 5, "KP_Enter")  # Add This Ball
    d.key("Tab", "Return")  # Add Ball List File
    editor.choose_file("Open", editor.path("balls.obxb"), owner=add_ball)
    d.key("Tab", "Return")  # Done
    editor.wait_gone("Add Ball")
    editor.wait_active(editor.main)

    d.key(*["Tab"] * 7, "space")  # from Add Ball(s) round to Build
    editor.wait_file("out.obx", START_UP_FILE[:-2] + DEFAULT_LEVEL
                     + b"\r\nB 50,50,4,-10,1\r\nB 9,9,9,9,9\r\n")
    expect(editor.running(), "the editor ended")


def load_and_build_through_dialog(d, editor):
    """A real file chosen in the dialog, loaded, and built to another one."""
    scenario = (b"My Scenario\r\n5\r\n100,200\r\nL 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,"
                b"17,18,19,20,21,22,23,24,25\r\nB 1,2,3,4,5\r\n")
    editor.write("in.obx", scenario)
    editor.write("out.obx", b"old contents")

    # By keys from Exit, which has the focus at start.
    d.key("Tab", "Tab", "Tab", "Return")  # Choose File
    editor.choose_file("Save As", editor.path("in.obx"))
    d.key(*["shift+Tab"] * 4, "Return")  # Load
    d.key(*["Tab"] * 4, "space")  # Choose File
    editor.choose_file("Save As", editor.path("out.obx"))
    d.key("Tab", "Return")  # Build
    editor.wait_file("out.obx", scenario)
    expect(editor.read("in.obx") == scenario, "Load changed the file it read")
    expect(not d.visible_windows("Load") and not d.visible_windows("Build"),
           "a warning came up")


def chosen_name_kept_as_typed(d, editor):
    """A name typed without the filter's suffix is built as typed: the dialog
    adds no ".obx" (Windows' does, unless told not to)."""
    d.key("Tab", "Tab", "Tab", "Return")  # Choose File
    editor.choose_file("Save As", editor.path("plain"))
    d.key("Tab", "Return")  # Build
    try:
        editor.wait_file("plain", START_UP_FILE)
    except dt.Failure as failure:
        raise dt.Failure(f"{failure}; the folder holds {sorted(os.listdir(editor.folder))}") from None
    expect(editor.read("plain.obx") is None, "the dialog added .obx to the name")


def build_refuses_typed(d, editor, keysym):
    """Builds after the character is typed at the end of the title: Build
    warns and leaves the old file whole. Gives the bytes it wrote otherwise."""
    old = b"old\r\nfile\r\nkept\r\n\r\n"
    editor.write("orbellix.obx", old)
    # From Exit by keys: Tab to the title box, type at its end, back to Build.
    d.key(*["Tab"] * 5, "End", f"{keysym:#x}", "shift+Tab", "Return")
    dt.wait_for("a warning or a change of the file",
                lambda: d.visible_windows("Build") or editor.read("orbellix.obx") != old)
    if not d.visible_windows("Build"):
        return editor.read("orbellix.obx")
    expect(editor.read("orbellix.obx") == old, "the old file was not kept whole")
    d.key("Return")
    editor.wait_gone("Build")
    expect(editor.running(), "the editor ended")
    return None


ARROW = 0x1002192  # U+2192
CR_PICTURE = 0x100240D  # U+240D, the picture of CR
# Typed by the tests, and on no keyboard.
TYPED_KEYSYMS = (ARROW, CR_PICTURE)


def typed_arrow_refused(d, editor):
    """A typed character that Windows-1252 lacks: a warning, the old file whole."""
    written = build_refuses_typed(d, editor, ARROW)
    expect(written is None, f"Build wrote {written!r} without a warning")


def typed_control_picture_refused(d, editor):
    """A typed control picture is such a character too, not a control byte."""
    written = build_refuses_typed(d, editor, CR_PICTURE)
    expect(written is None, f"Build wrote {written!r} without a warning")


# A file's control characters in the boxes ---------------------------------

CONTROL_TITLE = b"T\x01t\nle\x81"
CONTROL_LEVEL = b"L \x00a\nb\x1b\x7f\x9d"


def load_controls(d, editor, levels):
    """Loads a scenario whose title holds controls, a lone LF among them."""
    scenario = CONTROL_TITLE + b"\r\n3\r\n500\r\n" + levels
    editor.write("orbellix.obx", scenario)
    d.click(editor.main, *LOAD)
    return scenario


def build_gives(d, editor, expected):
    editor.write("orbellix.obx", b"")
    d.click(editor.main, *BUILD)
    editor.wait_file("orbellix.obx", expected)


def levels_cut_and_paste_back(d, editor):
    """A levels line with file-born controls, cut and pasted back by keys."""
    scenario = load_controls(d, editor, CONTROL_LEVEL + b"\r\nB 1\r\n")
    d.click(editor.main, *LEVELS)
    d.key("ctrl+Home", "shift+End", "ctrl+x")
    build_gives(d, editor, scenario.replace(CONTROL_LEVEL, b""))
    d.click(editor.main, *LEVELS)
    d.key("ctrl+Home", "ctrl+v")
    build_gives(d, editor, scenario)


def title_cut_and_paste_back(d, editor):
    """The title's controls, cut and pasted back by keys."""
    scenario = load_controls(d, editor, CONTROL_LEVEL + b"\r\n")
    d.click(editor.main, *TITLE_LEFT)
    d.key("ctrl+a", "ctrl+x")
    build_gives(d, editor, scenario.replace(CONTROL_TITLE, b"", 1))
    d.click(editor.main, *TITLE_LEFT)
    d.key("ctrl+v")
    build_gives(d, editor, scenario)


def middle_click_paste(d, editor):
    """The title selected by the mouse goes into the empty levels box by a
    middle click, its controls with it."""
    scenario = load_controls(d, editor, b"")
    d.xdotool("mousemove", "--window", str(editor.main), *map(str, TITLE_LEFT))
    d.xdotool("mousedown", "1")
    d.xdotool("mousemove", "--window", str(editor.main), *map(str, TITLE_RIGHT))
    d.xdotool("mouseup", "1")
    d.xdotool("mousemove", "--window", str(editor.main), *map(str, LEVELS))
    d.xdotool("click", "2")
    build_gives(d, editor, scenario + CONTROL_TITLE + b"\r\n")
    # And back: all of the levels box, selected by keys, after the "3".
    d.click(editor.main, *LEVELS)
    d.key("ctrl+a")
    d.xdotool("mousemove", "--window", str(editor.main), *map(str, LIVES_END))
    d.xdotool("click", "2")
    build_gives(d, editor, scenario.replace(b"\r\n3\r\n", b"\r\n3" + CONTROL_TITLE + b"\r\n")
                + CONTROL_TITLE + b"\r\n")


def load_of_many_controls(d, editor):
    """A levels line of 20,000 controls of every kind loads and builds back."""
    line = bytes(i % 0xA0 if i % 0xA0 != 0x0D else 0 for i in range(20000))
    scenario = load_controls(d, editor, line + b"\r\nend\r\n")
    build_gives(d, editor, scenario)


def long_lf_line_edited(d, editor):
    """A file whose level lines end in LF alone is one line of 1.5 MB in the
    levels box: letters typed at its end and, after Home and the scroll
    bar's thumb dragged from the left to the middle, where a click puts the caret come back in
    Build's bytes where they were typed, every other byte as it was."""
    levels = b"\n".join(b"L " + b",".join(b"%d" % ((i * 7 + k) % 100) for k in range(25))
                         for i in range(20000))
    head = b"Long\r\n3\r\n500\r\n"
    editor.write("orbellix.obx", head + levels + b"\r\n")
    d.click(editor.main, *LOAD)
    d.click(editor.main, *LEVELS)
    d.key("ctrl+End")
    d.type("xyz")
    d.key("Home")
    # The horizontal bar's thumb, from the left end to the bar's middle.
    d.xdotool("mousemove", "--window", str(editor.main), "55", "472", "mousedown", "1")
    time.sleep(0.2)
    d.xdotool("mousemove", "--window", str(editor.main), "200", "472")
    time.sleep(0.2)
    d.xdotool("mouseup", "1")
    d.click(editor.main, 150, 299)
    d.type("Q")
    editor.write("orbellix.obx", b"")
    d.click(editor.main, *BUILD)
    expected_size = len(head + levels) + len(b"xyzQ\r\n")
    dt.wait_for("Build of the long line",
                lambda: len(editor.read("orbellix.obx")) == expected_size, timeout=20)
    built = editor.read("orbellix.obx")
    expect(built.startswith(head) and built.endswith(b"xyz\r\n"), "the letters at the end are lost")
    text = built[len(head):-len(b"xyz\r\n")]
    at = text.find(b"Q")
    expect(len(levels) // 4 < at < 3 * len(levels) // 4,
           f"the letter typed in the middle is at {at} of {len(levels)}")
    expect(text[:at] + text[at + 1:] == levels, "Build changed the long line")


# A text box's keys, and text from other programs --------------------------

BASE_SCENARIO = b"T\r\n3\r\n500\r\nL 1\r\nB 2\r\n"


def levels_keys_of_a_text_box(d, editor):
    """In the levels box Ctrl with a digit or punctuation types nothing and
    the component's line, case and zoom keys do nothing: Build writes what a
    plain text box would hold, the letter typed after them included."""
    editor.write("orbellix.obx", BASE_SCENARIO)
    d.click(editor.main, *LOAD)
    d.click(editor.main, *LEVELS)
    d.key("ctrl+End", "ctrl+plus", "ctrl+minus", "ctrl+equal", "ctrl+0", "ctrl+1",
          "ctrl+comma", "ctrl+period", "ctrl+d", "ctrl+l", "ctrl+shift+l", "ctrl+t", "ctrl+u",
          "Insert", "x")
    build_gives(d, editor, BASE_SCENARIO.replace(b"B 2", b"B 2x"))


def serve_selection(d, selection, text):
    """Another program (xclip) owns the selection with text, until it is
    taken over or the desktop ends."""
    xclip = d._spawn(["xclip", "-quiet", "-selection", selection, "-target", "UTF8_STRING"],
                     env=d.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    xclip.stdin.write(text.encode())
    xclip.stdin.close()
    dt.wait_for(f"xclip to own the {selection} selection",
                lambda: d.run("xclip", "-o", "-selection", selection) == text)


def title_takes_private_use_from_another_program(d, editor):
    """U+F70D, which the boxes use for the file's CR, copied in another
    program and pasted into the title (Ctrl+V, middle click) is a character
    Build refuses: the file keeps its lines, no lone CR in line 1."""
    for selection, paste in (("clipboard", lambda: d.key("ctrl+v")),
                             ("primary", lambda: d.xdotool("click", "2"))):
        editor.write("orbellix.obx", BASE_SCENARIO)
        d.click(editor.main, *LOAD)
        serve_selection(d, selection, "a\uf70db")
        d.click(editor.main, *TITLE_RIGHT)
        paste()
        d.click(editor.main, *BUILD)
        dt.wait_for("Build's warning, or a change of the file",
                    lambda: d.visible_windows("Build")
                    or editor.read("orbellix.obx") != BASE_SCENARIO)
        written = editor.read("orbellix.obx")
        expect(written == BASE_SCENARIO, f"{selection}: Build wrote {written!r}")
        d.key("Return")
        editor.wait_gone("Build")


# Windows under the window manager -----------------------------------------

def minimised_add_level_comes_back(d, editor):
    """Add Level on a minimised Add Level window brings it back."""
    d.click(editor.main, *ADD_LEVEL)
    window = editor.wait_window("Add Level")
    d.xdotool("windowminimize", str(window))
    wait_state(d, window, "Iconic")
    d.click(editor.main, *ADD_LEVEL)
    wait_state(d, window, "Normal")
    editor.wait_window("Add Level")
    editor.wait_active(window)


def frames_centred(d, editor, scale=1.0):
    """The main window, Add Level and Add Ball open centred by their frames.
    At a scale, the client area is placed on Qt's scaled pixels, so a
    position can be off by up to half a scaled pixel."""
    at = lambda place: tuple(int(v * scale + 0.5) for v in place)
    windows = [("main window", editor.main)]
    # Add Level, centred, covers the main window's buttons until it is done.
    d.click(editor.main, *at(ADD_LEVEL))
    windows.append(("Add Level", editor.wait_window("Add Level")))
    frames = [d.frame_geometry(window) for _, window in windows]
    d.click(windows[-1][1], *at(ADD_LEVEL_DONE))
    editor.wait_gone("Add Level")
    d.click(editor.main, *at(ADD_BALL))
    windows.append(("Add Ball", editor.wait_window("Add Ball")))
    frames.append(d.frame_geometry(windows[-1][1]))
    # Odd sizes leave half a pixel either way.
    allowed = max(1, math.ceil(scale))
    for (name, _), (x, y, width, height) in zip(windows, frames):
        off = (2 * x + width - d.screen[0], 2 * y + height - d.screen[1])
        expect(all(abs(v) <= allowed for v in off),
               f"{name} at {scale}x: frame {width}x{height}+{x}+{y} is off centre by {off} "
               f"half pixels")
    return frames


def scaled(scale, env):
    """frames_centred for an editor started at a scale: by Qt's own factor or
    by the X resources' font resolution (None: env names the variables)."""
    def test(d, editor):
        program = editor.program
        editor.close()
        resources = env is None
        if resources:
            d.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                  f"Xft.dpi:\t{round(96 * scale)}\n", check=True)
        try:
            editor = d.start_editor(program, env or {})
            try:
                width = d.client_geometry(editor.main)[2]
                # Qt rounds halves up.
                expect(width == int(483 * scale + 0.5),
                       f"the main window is {width} pixels wide at {scale}x: the scale did "
                       f"not take")
                frames_centred(d, editor, scale)
            finally:
                editor.close()
        finally:
            if resources:
                d.run("xprop", "-root", "-remove", "RESOURCE_MANAGER")
    test.__name__ = f"centred_at_{scale}".replace(".", "_") + ("_by_xft_dpi" if env is None
                                                                  else "")
    return test


SCALES = [scaled(1.25, {"QT_SCALE_FACTOR": "1.25"}),
          scaled(1.5, {"QT_SCREEN_SCALE_FACTORS": "1.5"}),
          scaled(2, {"QT_SCALE_FACTOR": "2"}),
          scaled(2, None)]


def taskbar_and_icons(d, editor):
    """About and the picture window keep off the taskbar and have no owner;
    the picture window carries no icon; the main window is on the taskbar
    with its icon."""
    expect(PROGRAM_ICON in d.properties(editor.main), "main window without its icon")
    expect("SKIP_TASKBAR" not in d.properties(editor.main), "main window off the taskbar")

    about, picture = open_picture_window(d, editor)
    properties = d.properties(picture)
    # Nothing to read in its title bar (a space, where openbox would write a
    # name of its own for an empty title).
    expect(re.search(r'^_NET_WM_NAME\(UTF8_STRING\) = " ?"$', properties, re.M),
           "the picture window has a title: " + ",".join(
               line for line in properties.splitlines() if "WM_NAME" in line))
    expect("_NET_WM_STATE_SKIP_TASKBAR" in properties, "the picture window is on the taskbar")
    # Openbox hangs its own 48 x 48 icon on a window that has none.
    expect(PROGRAM_ICON not in properties, "the picture window has the program's icon")
    expect("_NET_WM_STATE_SKIP_TASKBAR" in d.properties(about), "About is on the taskbar")
    # Neither window has an owner: the picture window loses the one Qt gives
    # tool windows just after it maps.
    dt.wait_for("the picture window to have no owner",
                lambda: "WM_TRANSIENT_FOR" not in d.properties(picture), timeout=3)
    expect("WM_TRANSIENT_FOR" not in d.properties(about), "About has an owner window")


def open_picture_window(d, editor):
    d.click(editor.main, *ABOUT)
    about = editor.wait_window("About Vesk Software")
    editor.wait_active(about)
    d.type(WEB_ADDRESS)
    d.click(about, *ABOUT_MARK, repeat=2)
    return about, wait_for_new_window(d, editor, {editor.main, about}, (397, 269))


def stacking(d):
    """The managed windows from the bottom to the top."""
    out = d.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def picture_window_goes_behind(d, editor):
    """The picture window is an ordinary window: laid over the main window,
    it goes behind it when the main window is activated, as a click on its
    taskbar entry does, and its pixels go from the main window's place."""
    _, picture = open_picture_window(d, editor)
    properties = d.properties(picture)
    expect("_NET_WM_WINDOW_TYPE_NORMAL" in properties,
           "the picture window is not an ordinary window: " + properties)
    expect("_NET_WM_STATE_ABOVE" not in properties, "the picture window is kept above")
    x, y, _, _ = d.client_geometry(editor.main)
    d.xdotool("windowmove", str(picture), str(x + 20), str(y + 40))
    dt.wait_for("the picture window over the main window",
                lambda: stacking(d).index(picture) > stacking(d).index(editor.main)
                and d.client_geometry(picture)[1] > y)
    region = d.client_geometry(picture)
    alone = steady_shot(d, picture)
    covered = steady_screen(d)
    expect(covered.crop(*region) == alone.crop(0, 0, *region[2:]),
           "the picture window does not show over the main window")
    d.xdotool("windowactivate", str(editor.main))
    editor.wait_active(editor.main)
    dt.wait_for("the main window above the picture window",
                lambda: stacking(d).index(editor.main) > stacking(d).index(picture))
    front = steady_screen(d)
    main = d.client_geometry(editor.main)
    expect(front.crop(*main) == steady_shot(d, editor.main).crop(0, 0, *main[2:]),
           "the main window, activated, does not show whole")
    expect(front.crop(*region) != covered.crop(*region),
           "the main window, activated, still shows the picture window over it")


def control_key_before_address(d, editor):
    """Ctrl+[ types ESC into the About picture, as the key translation gives
    it, so the address typed after it leaves the mark hidden."""
    d.click(editor.main, *ABOUT)
    about = editor.wait_window("About Vesk Software")
    editor.wait_active(about)
    away_from_windows(d)
    hidden = steady_shot(d, about)
    d.key("ctrl+bracketleft")
    d.type(WEB_ADDRESS)
    # Tab, handled after every key before it, moves the focus to Ok.
    d.key("Tab")
    def focus_moved():
        now = d.screenshot(about)
        return now if now.differences(hidden) else None
    shot = dt.wait_for("the focus to move to Ok", focus_moved)
    mark = (336, 168, 25, 17)
    expect(shot.crop(*mark) == hidden.crop(*mark), "the mark came up after Ctrl+[ and the address")


# Platform themes ------------------------------------------------------------

ADD_BALL_DONE = (284, 192)
ABOUT_OK = (192, 172)
# The About window's labels with a text colour of their own: their boxes, and
# the colour the window gives them.
ABOUT_TEXTS = [
    ("LblVesk", (16, 8, 81, 33), "black"),
    ("LblSoftware", (16, 40, 137, 32), "black"),
    ("Label1", (168, 8, 145, 65), "blue"),
    ("LblProgram", (24, 80, 95, 16), "green"),
    ("LblProgramValue", (120, 80, 273, 16), "teal"),
    ("LblVersion", (24, 96, 63, 16), "green"),
    ("LblVersionValue", (120, 96, 297, 16), "teal"),
    ("LblDate", (24, 112, 63, 16), "green"),
    ("ValueDate", (120, 112, 121, 16), "teal"),
    ("LblWebAddress", (0, 136, 375, 20), "red"),
]
MIN_CONTRAST = 4.5


def away_from_windows(d):
    # The pointer off every window, so that nothing shows a hover.
    d.xdotool("mousemove", str(d.screen[0] - 1), str(d.screen[1] - 1))


def steady_shot(d, window):
    """A screenshot once two in a row agree: the window has drawn itself."""
    shots = [d.screenshot(window)]

    def steady():
        shots.append(d.screenshot(window))
        return shots[-1] if shots[-1] == shots[-2] else None
    return dt.wait_for("the window to hold still", steady)


def steady_screen(d):
    shots = [d.screen_shot()]

    def steady():
        shots.append(d.screen_shot())
        return shots[-1] if shots[-1] == shots[-2] else None
    return dt.wait_for("the screen to hold still", steady)


def window_shots(d, editor, tries):
    """Screenshots of the four fixed windows; each window is shot tries times,
    a little apart, so that a text cursor's both phases are seen."""
    def shoot(window):
        away_from_windows(d)
        shots = []
        for _ in range(tries):
            time.sleep(0.3)
            shots.append(d.screenshot(window))
        return shots

    shots = {"main window": shoot(editor.main)}
    for name, title, opener, closer in (("Add Level", "Add Level", ADD_LEVEL, ADD_LEVEL_DONE),
                                        ("Add Ball", "Add Ball", ADD_BALL, ADD_BALL_DONE),
                                        ("About", "About Vesk Software", ABOUT, ABOUT_OK)):
        d.click(editor.main, *opener)
        window = editor.wait_window(title)
        editor.wait_active(window)
        shots[name] = shoot(window)
        d.click(window, *closer)
        editor.wait_gone(title)
    return shots


def exit_question_size(d, editor):
    d.click(editor.main, *EXIT)
    question = editor.wait_window("Exit?")
    size = d.client_geometry(question)[2:]
    d.key("n")
    editor.wait_gone("Exit?", question)
    return size


def qt6ct_config(folder, font=None):
    """A configuration folder for qt6ct: its defaults, or a general font."""
    os.makedirs(os.path.join(folder, "qt6ct"), exist_ok=True)
    with open(os.path.join(folder, "qt6ct", "qt6ct.conf"), "w") as conf:
        if font:
            conf.write(f'[Fonts]\ngeneral="{font}"\nfixed="{font}"\n')
    return {"QT_QPA_PLATFORMTHEME": "qt6ct", "XDG_CONFIG_HOME": folder}


def captions_hold_under_qt6ct(d, editor):
    """Under qt6ct, with its defaults and with a 16 pt font of its own, the four
    windows look exactly as without a theme: every caption fits as drawn.
    The exit question, which follows the theme's font, shows it took."""
    plain = window_shots(d, editor, tries=4)
    plain_question = exit_question_size(d, editor)
    program = editor.program
    editor.close()
    for name, font in (("defaults", None), ("16 pt", "DejaVu Sans,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1")):
        config = tempfile.mkdtemp(prefix="orbellix-qt6ct-")
        themed = d.start_editor(program, qt6ct_config(config, font))
        try:
            shots = window_shots(d, themed, tries=2)
            question = exit_question_size(d, themed)
        finally:
            themed.close()
            shutil.rmtree(config, ignore_errors=True)
        for window, seen in shots.items():
            best = min(shot.differences(ref) for shot in seen for ref in plain[window])
            expect(best == 0, f"qt6ct {name}: {window} differs from the plain one "
                              f"in {best} pixels")
        if font:
            expect(question[1] > plain_question[1],
                   f"qt6ct {name}: the exit question is {question}, as without it "
                   f"({plain_question}): the font did not take")
        print(f"  qt6ct {name}: the four windows are pixel for pixel the plain ones; "
              f"exit question {question[0]}x{question[1]} (plain "
              f"{plain_question[0]}x{plain_question[1]})", flush=True)


# Each text box's top edge in the main window's client area (left, top,
# width): the one-line boxes inside the options frame, the levels box inside
# its frame.
BOX_EDGES = {"TxtTitle": (80, 144, 121), "TxtStartingLives": (96, 176, 105),
             "TxtBonusLives": (96, 208, 305), "TxtLevels": (32, 288, 353)}


def high_contrast_scheme(folder):
    """A qt6ct colour scheme, every background black and every text white, in
    the order of Qt's colour roles."""
    white = {0, 6, 7, 8, 13, 14, 15, 19, 20}  # the text roles and links
    colours = ", ".join("#ffffffff" if role in white else "#ff000000" for role in range(21))
    path = os.path.join(folder, "black.conf")
    with open(path, "w") as scheme:
        scheme.write("[ColorScheme]\n" + "".join(f"{group}_colors={colours}\n" for group in
                                                  ("active", "disabled", "inactive")))
    return path


def box_edges_under_black_palette(d, editor):
    """With qt6ct forcing Fusion and an all-black palette, every text box of
    the main window keeps an edge that stands out from the black around it."""
    program = editor.program
    editor.close()
    config = tempfile.mkdtemp(prefix="orbellix-qt6ct-")
    env = qt6ct_config(config)
    with open(os.path.join(config, "qt6ct", "qt6ct.conf"), "w") as conf:
        conf.write(f"[Appearance]\ncustom_palette=true\n"
                   f"color_scheme_path={high_contrast_scheme(config)}\nstyle=Fusion\n")
    themed = d.start_editor(program, env)
    try:
        away_from_windows(d)
        shot = steady_shot(d, themed.main)
    finally:
        themed.close()
        shutil.rmtree(config, ignore_errors=True)
    corner = shot.pixel(2, shot.height - 3)
    expect(corner == (0, 0, 0), f"the palette did not take: the window is {corner}")
    for name, (left, top, width) in BOX_EDGES.items():
        # The corners may be rounded.
        edge = shot.pixels(left + 3, top, width - 6, 1)
        seen = sum(1 for pixel in edge if dt.contrast(pixel, (0, 0, 0)) >= 3)
        expect(seen >= len(edge) * 9 // 10,
               f"{name}: {seen} of {len(edge)} pixels of its top edge stand out from black")
    print("  every text box outlined under an all-black palette", flush=True)


def text_contrast(image, box):
    """The contrast of a label's text against the background behind it: the
    background is the box's commonest colour, the text its pixel farthest
    from it (a glyph's stem, drawn in full)."""
    pixels = image.pixels(*box)
    background = max(set(pixels), key=pixels.count)
    text = max(pixels, key=lambda p: abs(dt.luminance(p) - dt.luminance(background)))
    return dt.contrast(text, background), text, background


def about_readable_on_dark_gtk(d, editor):
    """Under the GTK platform theme with Adwaita's dark colours the main window
    turns dark, and the About window keeps its light grey and its text
    colours: the same pixels as without the theme, the same contrasts."""
    d.click(editor.main, *ABOUT)
    about = editor.wait_window("About Vesk Software")
    editor.wait_active(about)
    away_from_windows(d)
    plain = steady_shot(d, about)
    program = editor.program
    editor.close()

    dark = d.start_editor(program, {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"})
    try:
        main = steady_shot(d, dark.main)
        d.click(dark.main, *ABOUT)
        about = dark.wait_window("About Vesk Software")
        dark.wait_active(about)
        away_from_windows(d)
        shot = steady_shot(d, about)
    finally:
        dark.close()
    corner = main.pixel(2, main.height - 3)
    expect(dt.luminance(corner) < 0.1, f"the main window is not dark under the theme: {corner}")

    figures = []
    for name, box, colour in ABOUT_TEXTS:
        ratio, _, background = text_contrast(shot, box)
        plain_ratio, _, plain_background = text_contrast(plain, box)
        figures.append(f"{name} ({colour}) {ratio:.2f}:1")
        expect(background == plain_background,
               f"{name}: background {background} under the dark theme, {plain_background} without")
        expect(abs(ratio - plain_ratio) < 0.01,
               f"{name}: contrast {ratio:.2f}:1 under the dark theme, {plain_ratio:.2f}:1 without")
        if colour in ("black", "blue"):
            expect(ratio >= MIN_CONTRAST, f"{name}: contrast {ratio:.2f}:1, below {MIN_CONTRAST}")
    print("  About under Adwaita:dark: " + ", ".join(figures), flush=True)
    differing = shot.differences(plain)
    expect(differing == 0, f"the About window differs from the plain one in {differing} pixels")


# The desktop portal -------------------------------------------------------

def start_portal(d):
    """A session bus of its own with the desktop portal and its GTK dialogs
    behind it; gives the variables that lead a Qt program there."""
    env = dict(d.env, XDG_CURRENT_DESKTOP="GNOME")
    bus = d._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

    # Started before the editor, which asks it at once for its version.
    def answers():
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
             "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties.Get",
             "string:org.freedesktop.portal.FileChooser", "string:version"],
            env=env, capture_output=True, text=True, timeout=25)
        return "uint32" in result.stdout
    dt.wait_for("the desktop portal's file chooser", answers, timeout=30)
    return {"DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"],
            "XDG_CURRENT_DESKTOP": "GNOME", "QT_QPA_PLATFORMTHEME": "xdgdesktopportal"}


def portal_choose_file(d, editor, keys, path):
    """Opens the save-style dialog with the keys; it must be the portal's, a
    window of another program. Types the path and accepts it; Return also
    closes the list of completions and, for a file that exists, says
    Replace to the question the portal always asks."""
    d.key(*keys)
    dialog = editor.wait_window("Save As")
    pid = d.run("xdotool", "getwindowpid", str(dialog)).strip()
    expect(pid != str(editor.process.pid), "the dialog is the editor's own, not the portal's")
    editor.wait_active(dialog)
    d.key("ctrl+a")
    d.type(path)
    for _ in range(3):
        d.key("Return")
        try:
            dt.wait_for("the portal's dialog to go",
                        lambda: dialog not in d.visible_windows("Save As"), timeout=3)
            editor.wait_active(editor.main)
            return
        except dt.Failure:
            pass
    raise dt.Failure(f"the portal's dialog did not take {path}")


def portal_choose_build_load(d, editor):
    """With the desktop portal, Choose File shows the portal's dialog: the file
    chosen there is the one Build writes and Load reads; a cancel there
    leaves the chosen file as it was."""
    program = editor.program
    editor.close()
    portal = d.start_editor(program, start_portal(d))
    try:
        out, scenario_in = portal.path("out.obx"), portal.path("in.obx")
        scenario = (b"My Scenario\r\n5\r\n100,200\r\nL 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,"
                    b"16,17,18,19,20,21,22,23,24,25\r\nB 1,2,3,4,5\r\n")
        # By keys from Exit, which has the focus at start.
        portal_choose_file(d, portal, ("Tab", "Tab", "Tab", "Return"), out)  # Choose File
        d.key("Tab", "Return")  # Build
        portal.wait_file("out.obx", START_UP_FILE)

        portal.write("in.obx", scenario)
        portal_choose_file(d, portal, ("shift+Tab", "Return"), scenario_in)  # Choose File
        d.key(*["shift+Tab"] * 4, "Return")  # Load
        portal_choose_file(d, portal, (*["Tab"] * 4, "space"), out)  # Choose File
        # A cancel keeps out.obx the file.
        d.key("Return")
        dialog = portal.wait_window("Save As")
        portal.wait_active(dialog)
        d.key("Escape")
        portal.wait_gone("Save As", dialog)
        portal.wait_active(portal.main)
        d.key("Tab", "Return")  # Build
        portal.wait_file("out.obx", scenario)
        expect(portal.read("in.obx") == scenario, "Load changed the file it read")
    finally:
        portal.close()


# Assistive technology ------------------------------------------------------

def accessibility_reader():
    """An interpreter that can read the accessibility tree, or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run(
                [python, "-c", "import gi; gi.require_version('Atspi', '2.0'); "
                               "from gi.repository import Atspi"],
                capture_output=True).returncode == 0:
            return python
    return None


def start_accessibility_bus(d, python):
    """A session bus and an accessibility bus of their own, the one pointing
    at the other; gives the variables that lead the program and the reader
    there. Every process is the test's, so all end with it (the registry
    that the accessibility bus starts goes with that bus)."""
    bus = d._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=d.env,
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env = {"DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip()}
    # The registry that it starts finds the session bus, and through it this
    # bus, as the program does.
    a11y = d._spawn(["dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                     "--nofork", "--print-address=1"], env=dict(d.env, **env),
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = a11y.stdout.readline().strip()
    pointer = d._spawn([python, os.path.join(HERE, "atspi_pointer.py"), address],
                       env=dict(d.env, **env), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    if pointer.stdout.readline().strip() != "ready":
        raise dt.Failure("the accessibility bus's pointer did not start")
    return env


def accessible_roles(d, editor):
    """Through the accessibility bus, as a screen reader reads them: the main,
    Add Level, Add Ball and About windows are frames, and the two pictures that
    take the focus are images; no window and no picture is a filler."""
    python = accessibility_reader()
    if not python:
        raise dt.Failure("no Python with python3-gi and gir1.2-atspi-2.0 to read the "
                         "accessibility tree (scripts/setup.sh installs them)")
    program = editor.program
    editor.close()
    env = start_accessibility_bus(d, python)
    spoken = d.start_editor(program, env)
    try:
        for title, opener in (("Add Level", ADD_LEVEL), ("Add Ball", ADD_BALL),
                              ("About Vesk Software", ABOUT)):
            d.click(spoken.main, *opener)
            spoken.wait_window(title)
            d.xdotool("windowactivate", str(spoken.main))
            spoken.wait_active(spoken.main)

        def tree():
            out = subprocess.run([python, os.path.join(HERE, "atspi_tree.py"),
                                  "Orbellix Level Maker"],
                                 env=dict(d.env, **env), capture_output=True, text=True,
                                 timeout=30).stdout
            lines = [line.split("\t") for line in out.splitlines()]
            return lines if sum(1 for line in lines if line[0] == "window") >= 4 else None
        lines = dt.wait_for("the four windows on the accessibility bus", tree, timeout=20)
    finally:
        spoken.close()
    windows = {name: role for kind, role, name in lines if kind == "window"}
    for title in ("Orbellix Level Maker", "Add Level", "Add Ball", "About Vesk Software"):
        expect(windows.get(title) == "frame",
               f"\"{title}\" is announced as {windows.get(title)!r}, not as a frame")
    images = {name for kind, role, name in lines if kind == "inside" and role == "image"}
    for name in ("Orbellix Level Maker banner", "Vesk Software picture"):
        expect(name in images, f"the picture \"{name}\" is not an image; images: {images}")
    # The levels box's scroll area parts are Qt's own containers.
    fillers = [name for kind, role, name in lines if kind == "inside" and role == "filler"
               and name]
    expect(not fillers, f"named fillers: {fillers}")


def gtk_dialog_filters_whole(d, editor):
    """The GTK platform theme's file dialog, read as a screen reader reads it,
    offers the filters by their whole descriptions, under the program's
    desktop entry's name."""
    python = accessibility_reader()
    if not python:
        raise dt.Failure("no Python with python3-gi and gir1.2-atspi-2.0 to read the "
                         "accessibility tree (scripts/setup.sh installs them)")
    program = editor.program
    editor.close()
    env = dict(start_accessibility_bus(d, python), QT_QPA_PLATFORMTHEME="gtk3")
    themed = d.start_editor(program, env)
    try:
        d.key("Tab", "Tab", "Tab", "Return")  # Choose File, from Exit
        themed.wait_active(themed.wait_window("Save As"))

        def names():
            out = subprocess.run([python, os.path.join(HERE, "atspi_tree.py"), "--all", APP_ID],
                                 env=dict(d.env, **env), capture_output=True, text=True,
                                 timeout=30).stdout
            found = {line.split("\t")[2] for line in out.splitlines()
                     if line.count("\t") == 2}
            return found if any(n.startswith("All Files") for n in found) else None
        found = dt.wait_for("the dialog's filters on the accessibility bus", names, timeout=20)
        d.key("Escape")
    finally:
        themed.close()
    for name in ("Orbellix Level Files (*.obx)", "All Files (*.*)"):
        expect(name in found, f"the dialog does not offer \"{name}\": it offers "
               + ", ".join(repr(n) for n in sorted(found) if "Files" in n))


def typing_heard_in_large_text(d, editor):
    """Through the accessibility bus, with a listener that asks for the caret
    and its line on every event as a screen reader does: after Load of
    100,000 lines, Ctrl+End and three letters typed at the end are heard each
    as that letter at its offset, with the caret right after it."""
    python = accessibility_reader()
    if not python:
        raise dt.Failure("no Python with python3-gi and gir1.2-atspi-2.0 to listen on the "
                         "accessibility bus (scripts/setup.sh installs them)")
    program = editor.program
    editor.close()
    env = start_accessibility_bus(d, python)
    levels = b"\r\n".join(b"L 5000,-1,Level %06d,10000,556556,3,4,20,300" % i
                          for i in range(100_000))
    spoken = d.start_editor(program, env)
    try:
        spoken.write("orbellix.obx", b"Title\r\n3\r\n500\r\n" + levels)
        d.click(spoken.main, *LOAD)
        listener = d._spawn([python, os.path.join(HERE, "atspi_listener.py"),
                             "Orbellix Level Maker"], env=dict(d.env, **env),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if listener.stdout.readline().strip() != "ready":
            raise dt.Failure("the listener did not start")
        events = []
        # Read as they come, so that the listener never waits on a full pipe.
        threading.Thread(target=lambda: events.extend(
            line.rstrip("\n").split("\t") for line in listener.stdout), daemon=True).start()

        def heard(kind, count):
            found = [e for e in list(events) if e[0] == kind]
            return found if len(found) >= count else None

        d.click(spoken.main, *LEVELS)
        d.key("ctrl+End")
        end = len(levels)
        dt.wait_for("the caret heard at the end",
                    lambda: [e for e in heard("caret", 1) or [] if int(e[1]) == end] or None,
                    timeout=20)
        # One letter at a time, each heard before the next is typed: the
        # listener asks for the caret after the event reaches it, and a key
        # typed meanwhile would have moved the caret on.
        for count, letter in enumerate("xyz", 1):
            d.type(letter)
            inserts = dt.wait_for(f"{letter!r} heard", lambda: heard("insert", count), timeout=20)
    finally:
        spoken.close()
    for i, (kind, offset, text, caret, line) in enumerate(inserts[:3]):
        expect((int(offset), text) == (end + i, "xyz"[i]),
               f"heard {text!r} at {offset}, not {'xyz'[i]!r} at {end + i}")
        expect(int(caret) == end + i + 1, f"the caret after {text!r} is {caret}, "
               f"not {end + i + 1}")
        expect(int(line) == len(levels.rsplit(b"\r\n", 1)[1]) + i + 1,
               f"the line around the caret has {line} characters")


# Wayland --------------------------------------------------------------------

class WaylandMain:
    """The main window on the Wayland screen. Whether it has the keyboard is
    seen in its title bar, which the program draws itself, dimmed while
    another window has the keyboard (or covers it)."""

    TITLE_HEIGHT = 24

    def __init__(self, weston, empty, shown):
        self.weston = weston
        x, y, width, _ = shown.changed_box(empty)
        self.title = (x, y, width, self.TITLE_HEIGHT)
        self.active_title = shown.crop(*self.title)

    def active(self):
        return self.weston.shot().crop(*self.title) == self.active_title

    def open(self, *keys):
        """Keys that open a window, which takes the keyboard."""
        self.weston.desktop.key(*keys)
        dt.wait_for("another window to take the keyboard", lambda: not self.active())
        return self.weston.settle(None)

    def back(self, *keys, timeout=10.0):
        """Keys that close the window that has the keyboard; it comes back here."""
        self.weston.desktop.key(*keys)
        dt.wait_for("the main window to have the keyboard again", self.active, timeout)

    def choose_file(self, keys, path):
        """Opens Qt's file dialog with the keys, types the path and accepts it."""
        self.open(*keys)
        self.weston.desktop.key("ctrl+a")
        self.weston.desktop.type(path)
        # A first Return may only close the list of completions.
        for _ in range(2):
            try:
                return self.back("Return", timeout=3)
            except dt.Failure:
                pass
        raise dt.Failure(f"the file dialog did not take {path}")


def wayland_env(env):
    """The variables of a Wayland client, for a build with AddressSanitizer
    too: Qt's Wayland plugin leaves its keymaps and protocol objects to the
    end of the process, with no frame of the editor's in them; memory errors
    are still caught."""
    if "ASAN_OPTIONS" in os.environ:
        env = dict(env, ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    return env


def wayland_session(d, editor):
    """On Wayland, by keys alone: About opened and closed, Choose File and
    Build, Add Level's line built, a file loaded through the dialog and built
    again, the exit question answered Yes once: status 0, nothing printed."""
    program = editor.program
    editor.close()
    weston = dt.Weston(d)
    wayland = None
    try:
        empty = weston.shot()
        wayland = d.start_editor(program, wayland_env(weston.client_env()), wait=False)
        main = WaylandMain(weston, empty, weston.settle(empty))
        out, scenario_in = wayland.path("out.obx"), wayland.path("in.obx")
        scenario = (b"My Scenario\r\n5\r\n100,200\r\nL 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,"
                    b"16,17,18,19,20,21,22,23,24,25\r\nB 1,2,3,4,5\r\n")

        main.open("Tab", "Return")  # About, from Exit
        main.back("Tab", "KP_Enter")  # its Ok

        main.choose_file(("Tab", "Tab", "Return"), out)  # Choose File
        d.key("Tab", "Return")  # Build
        wayland.wait_file("out.obx", START_UP_FILE)

        main.open(*["Tab"] * 6, "Return")  # Add Level
        d.key("Return")  # Add This Level
        main.back("Tab", "space")  # Done
        d.key(*["Tab"] * 6, "space")  # round to Build
        wayland.wait_file("out.obx", START_UP_FILE[:-2] + DEFAULT_LEVEL + b"\r\n")

        wayland.write("in.obx", scenario)
        main.choose_file(("shift+Tab", "Return"), scenario_in)  # Choose File
        d.key(*["shift+Tab"] * 4, "Return")  # Load
        main.choose_file((*["Tab"] * 4, "space"), out)  # Choose File
        d.key("Tab", "Return")  # Build
        wayland.wait_file("out.obx", scenario)

        main.open(*["shift+Tab"] * 4, "Return")  # Exit
        d.key("Return")  # Yes
        dt.wait_for("the editor to end", lambda: not wayland.running())
        status, messages = wayland.process.returncode, wayland.close()
        expect(status == 0, f"the editor ended with status {status}; it printed: {messages}")
        expect(messages == "", f"the editor printed: {messages}")
    finally:
        if wayland:
            wayland.close()
        weston.close()


def ink_runs(image, box):
    """The runs of columns in the box (left, top, width, height) that hold
    ink: pixels that stand out from the box's commonest colour."""
    left, top, width, height = box
    pixels = image.pixels(*box)
    ground = max(set(pixels), key=pixels.count)
    inked = [any(dt.contrast(image.pixel(x, y), ground) >= 2 for y in range(top, top + height))
             for x in range(left, left + width)]
    runs, start = [], None
    for x, ink in enumerate(inked + [False]):
        if ink and start is None:
            start = x
        elif not ink and start is not None:
            runs.append((left + start, x - start))
            start = None
    # A glyph drawn smooth may leave a gap of a column; such runs are one.
    merged = []
    for run in runs:
        if merged and run[0] - (merged[-1][0] + merged[-1][1]) <= 2:
            merged[-1] = (merged[-1][0], run[0] + run[1] - merged[-1][0])
        else:
            merged.append(run)
    return merged


def wayland_title_bars(d, editor):
    """On Wayland the main window's title bar is the program's: its icon, its
    title and a close box, with no minimise or maximise box, judged from the
    pixels of the bar's right end and middle; dimmed while About has the
    keyboard, bright again when it is back; its close box asks the exit
    question."""
    program = editor.program
    editor.close()
    weston = dt.Weston(d)
    wayland = None
    try:
        empty = weston.shot()
        wayland = d.start_editor(program, wayland_env(weston.client_env()), wait=False)
        shown = weston.settle(empty)
        x, y, width, height = shown.changed_box(empty)
        expect((width, height) == (483 + 6, 559 + 33),
               f"the main window with its frame is {width}x{height}")
        # The boxes sit at the right end of a 30 pixel bar, inside the border.
        boxes = ink_runs(shown, (x + width - 3 - 90, y + 4, 90, 22))
        expect(len(boxes) == 1, f"the main window's title bar has {len(boxes)} boxes at its "
                                f"right end, not a close box alone: {boxes}")
        title = ink_runs(shown, (x + width // 2 - 60, y + 4, 120, 22))
        expect(title, "the main window's title bar shows no title")

        # Dimmed while another window has the keyboard.
        main = WaylandMain(weston, empty, shown)
        main.open("Tab", "Return")  # About, from Exit
        expect(not main.active(), "the main window's title bar is not dimmed behind About")
        main.back("Tab", "KP_Enter")  # its Ok

        # Its close box, 18 wide and 5 from the border, asks the exit
        # question once; Yes ends the program.
        weston.click(x + width - 3 - 5 - 9, y + 15)
        dt.wait_for("the exit question to take the keyboard", lambda: not main.active())
        d.key("Return")
        dt.wait_for("the editor to end", lambda: not wayland.running())
        status, messages = wayland.process.returncode, wayland.close()
        expect(status == 0, f"the editor ended with status {status}; it printed: {messages}")
    finally:
        if wayland:
            wayland.close()
        weston.close()


PICTURE = os.path.join(HERE, "..", "..", "resources", "easteregg.jpg")
PICTURE_CLIENT = (397, 269)


def picture_client():
    """The picture window's client area as the program draws it: the
    picture's top left part (ImageMagick decodes the JPEG to the same pixels
    as Qt)."""
    decoded = subprocess.run(["convert", PICTURE, "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
    return dt.Image(400, 271, decoded).crop(0, 0, *PICTURE_CLIENT)


def find_picture(shot, picture):
    """Where the picture window's client area shows whole in the shot; else
    None."""
    width, height = PICTURE_CLIENT
    first_row = picture[:3 * width]
    start = shot.data.find(first_row)
    while start >= 0:
        x, y = start // 3 % shot.width, start // 3 // shot.width
        if start % 3 == 0 and x + width <= shot.width and y + height <= shot.height \
                and shot.crop(x, y, width, height) == picture:
            return x, y
        start = shot.data.find(first_row, start + 1)
    return None


def wayland_picture_window_bar(d, editor):
    """On Wayland the picture window, opened as a user opens it (the address
    typed on About's picture, a double-click on the mark that comes up), has
    a small bar of its own with a close box alone: no icon, no title, no
    minimise or maximise box, judged from the bar's pixels; a click on that
    box closes it, and the editor goes on."""
    program = editor.program
    editor.close()
    weston = dt.Weston(d)
    wayland = None
    try:
        empty = weston.shot()
        wayland = d.start_editor(program, wayland_env(weston.client_env()), wait=False)
        main = WaylandMain(weston, empty, weston.settle(empty))
        hidden = main.open("Tab", "Return")  # About, from Exit; its picture has the focus
        d.type(WEB_ADDRESS)
        # Two letters: fewer pixels than the screen's settling counts.
        dt.wait_for("the mark to come up", lambda: weston.shot().differences(hidden))
        revealed = weston.settle(None)
        mark = revealed.changed_box(hidden)
        expect(mark and mark[2:] <= (25, 17), f"the mark came up as {mark}")
        weston.click(mark[0] + mark[2] // 2, mark[1] + mark[3] // 2, repeat=2)
        shown = weston.settle(revealed)
        picture = picture_client()
        place = find_picture(shown, picture)
        expect(place, "no picture window shows its picture whole")
        x, y = place
        # A 20 pixel bar above the client area, inside a 3 pixel border: the
        # window is 403 wide, its close box 14 wide, 5 from the border.
        bar = (x, y - 20 + 2, 397, 16)
        runs = ink_runs(shown, bar)
        close_box = (x - 3 + 403 - 3 - 5 - 14, 14)
        expect(len(runs) == 1, f"the picture window's bar holds {len(runs)} marks, not a "
                               f"close box alone: {runs}")
        left, width = runs[0]
        expect(close_box[0] <= left and left + width <= sum(close_box),
               f"the one mark on the picture window's bar, at {runs[0]}, is not in the "
               f"close box's place {close_box}")

        weston.click(close_box[0] + 7, y - 20 + 10)
        dt.wait_for("the picture window to go after a click on its close box",
                    lambda: not find_picture(weston.shot(), picture))
        expect(wayland.running(), "the editor ended with the picture window")
    finally:
        if wayland:
            wayland.close()
        weston.close()


def wayland_gtk_dialog_is_the_programs(d, editor):
    """On Wayland, with the GTK platform theme, the file dialog that GTK shows
    goes by the desktop entry's id, as the editor's own windows do: every
    window of the process (seen in its Wayland messages) names that id."""
    program = editor.program
    editor.close()
    weston = dt.Weston(d)
    wayland = None
    try:
        empty = weston.shot()
        env = dict(weston.client_env(), QT_QPA_PLATFORMTHEME="gtk3", WAYLAND_DEBUG="client")
        wayland = d.start_editor(program, env, wait=False)
        main = WaylandMain(weston, empty, weston.settle(empty))
        main.open("Tab", "Tab", "Tab", "Return")  # Choose File, from Exit
        main.back("Escape", timeout=20)
        with open(wayland.log, errors="replace") as log:
            ids = re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', log.read())
    finally:
        if wayland:
            wayland.close()
        weston.close()
    # The main window's and the dialog's, at least.
    expect(len(ids) >= 2, f"{len(ids)} windows named an id: {ids}")
    expect(set(ids) == {APP_ID}, f"the windows go by {sorted(set(ids))}, not {APP_ID} alone")


def gtk_dialog_a_child_on_wayland(d, editor):
    """On Wayland, under sway, GTK's file dialog belongs to the window that
    opened it: sway keeps a dialog with a parent floating over it, where a
    window of its own is tiled beside the others. The save dialog twice, so
    that the second finds its parent too, and the open dialog of Add Ball;
    in the process's Wayland messages each dialog's parent is the handle
    that the surface of the window that opened it was given."""
    main_title = "Orbellix Level Maker"
    # The keys that open a dialog, the dialog's title and its owner's.
    dialogs = [
        (("Tab", "Tab", "Tab", "Return"), "Save As", main_title),  # Choose File, from Exit
        (("space",), "Save As", main_title),  # Choose File again
        # Add Ball(s), then its Add Ball List File.
        (("shift+Tab",) * 6 + ("Return",), None, "Add Ball"),
        (("Tab",) * 6 + ("Return",), "Open", "Add Ball"),
    ]
    program = editor.program
    editor.close()
    sway = dt.Sway(d)
    wayland = None
    try:
        env = dict(sway.client_env(), QT_QPA_PLATFORMTHEME="gtk3", WAYLAND_DEBUG="client")
        wayland = d.start_editor(program, wayland_env(env), wait=False)
        focused = lambda title: lambda: any(w[0] == title and w[2] for w in sway.windows())
        dt.wait_for("the main window to have the keyboard", focused(main_title))
        for keys, title, owner in dialogs:
            d.key(*keys)
            if title is None:
                dt.wait_for(f"{owner} to have the keyboard", focused(owner))
                continue
            dialog = dt.wait_for(f"the dialog {title}", lambda: next(
                (w for w in sway.windows() if w[0] == title), None), timeout=20)
            expect(dialog[1], f"sway tiles the dialog {title} as a window of its own: "
                              f"{sway.windows()}")
            dt.wait_for(f"the dialog {title} to have the keyboard", focused(title))
            d.key("Escape")
            dt.wait_for(f"{owner} to have the keyboard again", focused(owner))
        with open(wayland.log, errors="replace") as log:
            messages = log.read()
    finally:
        if wayland:
            wayland.close()
        sway.close()
    expect("Sanitizer" not in messages and "runtime error:" not in messages,
           "the sanitizers found a fault: " + messages[-3000:])
    owners = [owner for _, title, owner in dialogs if title]
    exported = re.findall(r'zxdg_exporter_v1@\d+\.export\(new id zxdg_exported_v1@(\d+), '
                          r'wl_surface@(\d+)\)', messages)
    # In order: an object's number comes again once the object is gone.
    handles = re.findall(r'zxdg_exported_v1@\d+\.handle\("([^"]+)"\)', messages)
    imported = re.findall(r'zxdg_importer_v1@\d+\.import\(new id zxdg_imported_v1@\d+, '
                          r'"([^"]+)"\)', messages)
    expect(len(exported) == len(owners) and len(imported) == len(owners),
           f"{len(exported)} exports and {len(imported)} imports, not one each per dialog")
    expect(imported == handles,
           f"the dialogs' parents {imported} are not the handles given {handles}")
    # A window's surface: the one under the toplevel of its title.
    toplevels = {}
    for toplevel, title in re.findall(r'xdg_toplevel@(\d+)\.set_title\("([^"]*)"\)', messages):
        toplevels.setdefault(title, set()).add(toplevel)
    xdg_surfaces = {toplevel: surface for surface, toplevel in re.findall(
        r'xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)', messages)}
    surfaces = {xdg: surface for xdg, surface in re.findall(
        r'get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)', messages)}
    for (_, surface), owner in zip(exported, owners):
        of_owner = {surfaces.get(xdg_surfaces.get(t)) for t in toplevels.get(owner, ())}
        expect(surface in of_owner, f"the surface exported for a dialog of {owner}, "
                                    f"wl_surface@{surface}, is not {owner}'s: {of_owner}")


# ---------------------------------------------------------------------------

GROUPS = {
    "exit": [exit_click_yes, exit_enter_yes, exit_space_no_then_yes, close_box_asks_once],
    "buttons": [keys_press_focused_buttons, load_and_build_through_dialog,
                chosen_name_kept_as_typed, typed_arrow_refused],
    "symbols": [typed_control_picture_refused],
    "windows": [minimised_add_level_comes_back, frames_centred, taskbar_and_icons,
                picture_window_goes_behind, control_key_before_address],
    # The frames at the scales a user may set: Qt's own factors, and the font
    # resolution of the X resources (192 dpi, twice 96).
    "scales": SCALES,
    # The same under another window manager.
    "xfwm4": [frames_centred, *SCALES, taskbar_and_icons, picture_window_goes_behind],
    "controls": [levels_cut_and_paste_back, title_cut_and_paste_back, middle_click_paste,
                 load_of_many_controls, long_lf_line_edited, levels_keys_of_a_text_box,
                 title_takes_private_use_from_another_program],
    "themes": [captions_hold_under_qt6ct, about_readable_on_dark_gtk,
               box_edges_under_black_palette],
    "wayland": [wayland_session, wayland_title_bars, wayland_picture_window_bar,
                wayland_gtk_dialog_is_the_programs],
    "accessibility": [accessible_roles, gtk_dialog_filters_whole,
                      typing_heard_in_large_text],
    "portal": [portal_choose_build_load],
    # A compositor with xdg-foreign, which weston lacks.
    "sway": [gtk_dialog_a_child_on_wayland],
}


# What groups need beyond the plain desktop (scripts/setup.sh installs them
# with the Qt plugins they try: qt6ct, the GTK theme, Wayland).
GROUP_TOOLS = {
    "controls": ("xclip",),
    "windows": ("import",),
    "xfwm4": ("xfwm4", "dbus-daemon", "import"),
    "accessibility": ("dbus-daemon", "/usr/libexec/at-spi2-registryd"),
    "themes": ("import", "qt6ct"),
    "wayland": ("weston", "import", "convert"),
    "portal": ("dbus-daemon", "dbus-send", "/usr/libexec/xdg-desktop-portal-gtk"),
    "sway": ("sway", "swaymsg", "setpriv"),
}


# Room for Add Level at twice its size.
GROUP_SCREENS = {"scales": (2560, 1600), "xfwm4": (2560, 1600)}
GROUP_WINDOW_MANAGERS = {"xfwm4": "xfwm4"}


def expect(condition, message):
    if not condition:
        raise dt.Failure(message)


def wait_state(d, window, state):
    dt.wait_for(f"window {window:#x} to be {state}", lambda: d.wm_state(window) == state)


def wait_for_new_window(d, editor, known, size):
    def found():
        out = d.run("xdotool", "search", "--onlyvisible", "--pid", str(editor.process.pid))
        for window in (int(w) for w in out.split()):
            if window not in known and d.client_geometry(window)[2:] == size:
                return window
        return None
    return dt.wait_for(f"a new {size[0]}x{size[1]} window", found)


def run_one(d, program, test):
    """Runs a test with a fresh editor; gives its status and what went wrong."""
    started = time.monotonic()
    editor = None
    status, detail = "PASS", ""
    try:
        editor = d.start_editor(program)
        test(d, editor)
    except Exception as error:  # noqa: BLE001 - every failure is reported
        status, detail = "FAIL", str(error)
        if not isinstance(error, dt.Failure):
            detail += "\n" + traceback.format_exc()
        detail += "\n  " + d.describe()
    finally:
        if editor:
            messages = editor.close()
            if status == "FAIL" and messages:
                detail += "\n  the editor's messages: " + messages
    took = f"({time.monotonic() - started:.1f} s)"
    return status, f"{took} {detail}".strip() if detail else took


def main(argv):
    if len(argv) < 3 or argv[2] not in GROUPS:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, group = os.path.abspath(argv[1]), argv[2]
    tests = [t for t in GROUPS[group] if len(argv) == 3 or t.__name__ in argv[3:]]

    missing = dt.missing_tools(GROUP_TOOLS.get(group, ()))
    if missing:
        message = f"blackbox: needs {', '.join(missing)}; scripts/setup.sh installs them"
        print(message, file=sys.stderr)
        # On CI a missing tool is a fault of the set-up, not a reason to skip.
        return 1 if os.environ.get("CI") else dt.SKIPPED

    counts = {"PASS": 0, "FAIL": 0}
    retried = []
    def desktop():
        return dt.Desktop(keysyms=TYPED_KEYSYMS, screen=GROUP_SCREENS.get(group, dt.SCREEN),
                          wm=GROUP_WINDOW_MANAGERS.get(group, "openbox"))

    with contextlib.ExitStack() as stack:
        d = stack.enter_context(desktop())
        for test in tests:
            status, detail = run_one(d, program, test)
            if status == "FAIL":
                # A last guard against a race with the window manager that no
                # wait covers yet; a fault of the editor fails again. Every
                # retry is named in the summary, so that none goes unseen.
                # It runs on a new server and window manager: one that the
                # first try left stuck would fail every test after it.
                print(f"RETRY  {test.__name__} {detail}", flush=True)
                retried.append(test.__name__)
                stack.close()
                d = stack.enter_context(desktop())
                status, detail = run_one(d, program, test)
            counts[status] += 1
            print(f"{status}  {test.__name__} {detail}", flush=True)
    passed, failed = counts["PASS"], counts["FAIL"]
    print(f"{passed} passed, {failed} failed, {len(retried)} retried"
          + (f": {', '.join(retried)}" if retried else ""), flush=True)
    if retried:
        # CTest keeps this with the test's results (ctest -V, LastTest.log);
        # scripts/test.sh lists the retried tests after the run.
        print(f'<CTestMeasurement type="text/string" name="retried">'
              f'{" ".join(retried)}</CTestMeasurement>', flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
