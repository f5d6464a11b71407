"""A desktop of its own for driving the built editor as a user does.

Starts a virtual X server and the openbox window manager, runs the editor in
a temporary folder (it writes "orbellix.obx" into its current folder), and
gives real X input through xdotool's XTEST. What a test judges is what a user
sees: windows that come and go, the bytes of the files that Build writes, and
the process ending with its exit status. Every wait is on a condition with a
time limit; every process started here is ended here, and dies with the test
process even when that is killed.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# CTest's code for a test that did not run.
SKIPPED = 77

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo")

SCREEN = (1280, 1024)


class Failure(AssertionError):
    pass


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def _die_with_parent():
    # PR_SET_PDEATHSIG: nothing started here outlives the test process.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)


def wait_for(what, condition, timeout=10.0):
    """Polls condition until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(0.02)


class Desktop:
    def __init__(self, keysyms=()):
        """keysyms: key symbols beyond the keyboard's to put on spare keys
        before any program starts, so that typing them races nothing."""
        self._processes = []
        self._keysyms = keysyms
        self.display = None
        self.env = None

    def __enter__(self):
        try:
            self._start_server()
            self._start_window_manager()
            for keysym in self._keysyms:
                self.bind_keysym(keysym)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)
        self._processes.append(process)
        return process

    def _start_server(self):
        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb writes its display number once it takes connections.
        with os.fdopen(read_end) as answer:
            number = answer.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        # UTF-8 so that xdotool can type characters beyond ASCII.
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                        LC_ALL="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)

    def _start_window_manager(self):
        self._spawn(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        wait_for("openbox to manage the screen",
                 lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        self._processes.clear()

    def run(self, *args, check=False):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True,
                                timeout=20)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args):
        return self.run("xdotool", *args, check=True)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", "--delay", "50", *keys)

    def type(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", "10", text)

    def bind_keysym(self, keysym):
        """Puts a key symbol on a spare key for the rest of the session.

        xdotool types a character missing from the keymap by binding it for
        one key press and unbinding it at once, which races the program's
        reading of the changed keymap and can lose the character."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        display = ctypes.c_void_p(x11.XOpenDisplay(self.display.encode()))
        if not display:
            raise Failure(f"cannot open {self.display}")
        try:
            low, high, width = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
            count = high.value - low.value + 1
            symbols = x11.XGetKeyboardMapping(display, ctypes.c_ubyte(low.value), count,
                                              ctypes.byref(width))
            spare = next((low.value + i for i in range(count)
                          if not any(symbols[i * width.value + j] for j in range(width.value))),
                         None)
            x11.XFree(symbols)
            if spare is None:
                raise Failure("no spare key to bind a symbol to")
            pair = (ctypes.c_ulong * 2)(keysym, keysym)
            x11.XChangeKeyboardMapping(display, spare, 2, pair, 1)
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)

    def start_editor(self, program):
        return Editor(self, program)

    # Windows by what the window manager shows.

    def visible_windows(self, title):
        """Viewable windows whose whole title is title."""
        out = self.run("xdotool", "search", "--onlyvisible", "--name",
                       "^" + re.escape(title) + "$")
        return [int(w) for w in out.split()]

    def wm_state(self, window):
        match = re.search(r"window state: (\w+)", self.run("xprop", "-id", str(window),
                                                           "WM_STATE"))
        return match.group(1) if match else "Withdrawn"

    def active_window(self):
        out = self.run("xdotool", "getactivewindow").strip()
        return int(out) if out.isdigit() else None

    def describe(self):
        """The windows on the screen and which has the keyboard, for a report."""
        names = []
        for window in self.run("xdotool", "search", "--onlyvisible", "--name", "").split():
            name = self.run("xdotool", "getwindowname", window).strip()
            if name in ("", "Openbox"):  # the window manager's own
                continue
            active = int(window) == self.active_window()
            names.append(f"\"{name}\"" + (" (active)" if active else ""))
        return "windows on screen: " + (", ".join(names) or "none")

    def properties(self, window):
        return self.run("xprop", "-id", str(window))

    def client_geometry(self, window):
        """The client area's place on the screen and its size."""
        info = self.run("xwininfo", "-id", str(window))
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def frame_geometry(self, window):
        """The window with the frame the window manager drew around it."""
        x, y, width, height = self.client_geometry(window)
        match = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)",
                          self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"))
        if not match:
            raise Failure(f"window {window:#x} has no frame")
        left, right, top, bottom = (int(v) for v in match.groups())
        return x - left, y - top, width + left + right, height + top + bottom

    def click(self, window, x, y, repeat=1):
        """A left click at a place in the window's client area."""
        self.xdotool("mousemove", "--window", str(window), str(x), str(y))
        self.xdotool("click", "--repeat", str(repeat), "--delay", "60", "1")

    def click_close_box(self, window):
        # Openbox draws its close box at the right end of the title bar.
        x, y, width, _ = self.frame_geometry(window)
        self.xdotool("mousemove", str(x + width - 11), str(y + 10))
        self.xdotool("click", "1")


class Editor:
    """One run of the editor, in a temporary folder of its own."""

    def __init__(self, desktop, program):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix="orbellix-blackbox-")
        env = dict(desktop.env, XDG_RUNTIME_DIR=self.folder)
        self.log = os.path.join(self.folder, "messages.log")
        # A Windows build (a .exe) runs under Wine, which passes its exit
        # status on.
        self.wine = program.endswith(".exe")
        command = ["wine", program] if self.wine else [program]
        with open(self.log, "w") as log:
            self.process = desktop._spawn(command, cwd=self.folder, env=env,
                                          stdout=log, stderr=subprocess.STDOUT)
        # Wine's first start in a fresh prefix takes a while.
        self.main = self.wait_window("Orbellix Level Maker", timeout=60 if self.wine else 10)
        self.wait_active(self.main)

    def close(self):
        """Ends the editor if it still runs; gives what it printed."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        with open(self.log, errors="replace") as log:
            messages = log.read().strip()
        shutil.rmtree(self.folder, ignore_errors=True)
        return messages

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as file:
                return file.read()
        except OSError:
            return None

    def running(self):
        return self.process.poll() is None

    def wait_window(self, title, timeout=10.0):
        def shown():
            if not self.running():
                raise Failure(f"the editor ended while waiting for \"{title}\"")
            windows = self.desktop.visible_windows(title)
            return windows[0] if len(windows) == 1 else None
        return wait_for(f"the window \"{title}\"", shown, timeout)

    def wait_gone(self, title, window=None):
        wait_for(f"the window \"{title}\" to go",
                 lambda: (window not in self.desktop.visible_windows(title)) if window
                 else not self.desktop.visible_windows(title))

    def wait_active(self, window):
        wait_for(f"window {window:#x} to have the keyboard",
                 lambda: self.desktop.active_window() == window)

    def wait_file(self, name, expected):
        try:
            wait_for(f"{name} to hold {expected!r}", lambda: self.read(name) == expected)
        except Failure as failure:
            raise Failure(f"{failure}; it holds {self.read(name)!r}") from None

    def wait_end(self, question, timeout=10.0):
        """The exit status once the process ends; fails if an exit question
        other than the one answered comes up on the way."""
        def ended():
            if set(self.desktop.visible_windows("Exit?")) - {question}:
                raise Failure("the exit question came up a second time")
            return self.process.poll() is not None
        wait_for("the editor to end", ended, timeout)
        return self.process.returncode

    def choose_file(self, dialog_title, path, owner=None):
        """Types a path into the editor's own file dialog and accepts it; then
        waits for the window that opened it to have the keyboard again."""
        dialog = self.wait_window(dialog_title)
        self.wait_active(dialog)
        self.desktop.key("ctrl+a")
        # Wine shows the Linux file system as drive Z:.
        self.desktop.type("Z:" + path.replace("/", "\\") if self.wine else path)
        # A first Return may only close the list of completions.
        gone = lambda: dialog not in self.desktop.visible_windows(dialog_title)
        for _ in range(2):
            self.desktop.key("Return")
            try:
                wait_for(f"the dialog \"{dialog_title}\" to take {path}", gone, timeout=3)
                self.wait_active(owner or self.main)
                return
            except Failure:
                if not self.running():
                    raise
        raise Failure(f"the dialog \"{dialog_title}\" did not take {path}")
