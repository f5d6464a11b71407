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
import json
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


def missing_tools(extra=()):
    return [tool for tool in (*TOOLS, *extra) if shutil.which(tool) is None]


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
    def __init__(self, keysyms=(), screen=SCREEN, wm="openbox"):
        """keysyms: key symbols beyond the keyboard's to put on spare keys
        before any program starts, so that typing them races nothing;
        screen: its width and height; wm: openbox or xfwm4."""
        self.screen = screen
        self.wm = wm
        self._folders = []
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
                     f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten", "tcp", "-noreset"],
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
        # The plain set-up: no platform theme, so the file dialogs are Qt's
        # own, driven by keys; groups that try a theme set it themselves.
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "GTK_THEME",
                     "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)

    def _start_window_manager(self):
        if self.wm == "openbox":
            self._spawn(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        else:
            # Xfwm4 reads its settings through xfconf, which a session bus of
            # its own starts; its settings go to a folder of its own.
            config = tempfile.mkdtemp(prefix="orbellix-xfwm4-")
            self._folders.append(config)
            env = dict(self.env, XDG_CONFIG_HOME=config)
            bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            self._spawn(["xfwm4", "--compositor=off"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        # Its supported list comes last.
        wait_for(f"{self.wm} to manage the screen",
                 lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                 and "_NET_REQUEST_FRAME_EXTENTS" in self.run("xprop", "-root",
                                                              "_NET_SUPPORTED"))

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        self._processes.clear()
        for folder in self._folders:
            shutil.rmtree(folder, ignore_errors=True)
        self._folders.clear()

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

    def start_editor(self, program, env=None, wait=True):
        """env: variables to add for this run (a platform theme, say)."""
        return Editor(self, program, env, wait)

    def screenshot(self, window):
        """The client area's pixels as the X server holds them."""
        _, _, width, height = self.client_geometry(window)
        result = subprocess.run(["import", "-display", self.display, "-window", str(window),
                                 "-depth", "8", "rgb:-"], capture_output=True, timeout=20)
        if result.returncode != 0 or len(result.stdout) != width * height * 3:
            raise Failure(f"no screenshot of window {window:#x}: {result.stderr.decode().strip()}")
        return Image(width, height, result.stdout)

    def screen_shot(self):
        """The whole screen as the user sees it: covered parts of windows
        show what covers them."""
        width, height = self.screen
        result = subprocess.run(["import", "-display", self.display, "-window", "root",
                                 "-depth", "8", "rgb:-"], capture_output=True, timeout=20)
        if result.returncode != 0 or len(result.stdout) != width * height * 3:
            raise Failure(f"no screenshot of the screen: {result.stderr.decode().strip()}")
        return Image(width, height, result.stdout)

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

    def focused_window(self):
        """The top-level window that holds the X input focus: where a key
        pressed now goes. The window manager names the active window before
        it moves the focus, so the two can differ for a moment."""
        out = self.run("xdotool", "getwindowfocus").strip()
        return int(out) if out.isdigit() else None

    def focus_on_no_window(self):
        """Whether the X input focus is on no program's window: on none, the
        root or the window manager's own (where openbox puts it when it finds
        no window to focus)."""
        focus = self.focused_window()
        if focus is None:
            return True
        wm = re.search(r"window id # (0x[0-9a-f]+)",
                       self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))
        root = re.search(r"Window id: (0x[0-9a-f]+)", self.run("xwininfo", "-root"))
        return focus in {int(m.group(1), 16) for m in (wm, root) if m}

    def describe(self):
        """The windows on the screen and which has the keyboard, for a report."""
        names = []
        for window in self.run("xdotool", "search", "--onlyvisible", "--name", "").split():
            name = self.run("xdotool", "getwindowname", window).strip()
            if name in ("", "Openbox"):  # the window manager's own
                continue
            active = int(window) == self.active_window()
            names.append(f"\"{name}\"" + (" (active)" if active else ""))
        # The desktop's own processes that have ended, which no wait can mend.
        ended = [p.args[0] for p in self._processes[:3]
                 if p.args[0] in ("Xvfb", "openbox", "dbus-daemon", "xfwm4")
                 and p.poll() is not None]
        return ("windows on screen: " + (", ".join(names) or "none")
                + (f"; ended: {', '.join(ended)}" if ended else ""))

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


class Weston:
    """A Wayland compositor in a window of the desktop's X server, so that the
    real key presses given to that window reach its Wayland clients. What it
    shows is judged from screenshots of that window."""

    # More pixels than a blinking text cursor changes.
    CHANGE = 300

    def __init__(self, desktop):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix="orbellix-weston-")
        os.chmod(self.folder, 0o700)
        with open(os.path.join(self.folder, "weston.ini"), "w") as ini:
            # No panel, whose clock would change the screen, and no lock.
            # No on-screen keyboard either: the real one types.
            ini.write("[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n"
                      "background-color=0xff404040\n[input-method]\npath=/bin/true\n")
        self.socket = os.path.join(self.folder, "wayland-orbellix")
        env = dict(desktop.env, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder)
        self.log = os.path.join(self.folder, "weston.log")
        with open(self.log, "w") as log:
            self.process = desktop._spawn(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--width=800",
                 "--height=640", "--socket=wayland-orbellix", "--idle-time=0"],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            self.window = wait_for("weston's window", self._window, timeout=20)
            wait_for("weston's window to have the keyboard",
                     lambda: desktop.active_window() == self.window)
            self.settle(None)
        except BaseException:
            self.close()
            raise

    def _window(self):
        if self.process.poll() is not None:
            raise Failure("weston ended: " + open(self.log, errors="replace").read()[-2000:])
        if not os.path.exists(self.socket):
            return None
        # Its title is in _NET_WM_NAME alone, which xdotool's search misses.
        for window in self.desktop.run("xdotool", "search", "--onlyvisible", "--name",
                                       "").split():
            name = self.desktop.run("xdotool", "getwindowname", window)
            if name.startswith("Weston Compositor"):
                return int(window)
        return None

    # The variables that put a Qt program on this compositor.
    def client_env(self):
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.socket}

    def shot(self):
        return self.desktop.screenshot(self.window)

    def click(self, x, y, repeat=1):
        """A left click at a place on the Wayland screen. Weston's X11 backend
        takes its pointer's place from the pointer entering its window, and
        after that only the distances it moves: a pointer that was already
        inside goes from a stale place. So the pointer leaves the window and
        comes back in at the place. Weston draws its pointer into the
        screen's pixels: after the click it rests in the bottom right pixel,
        where weston places no window."""
        left, top, width, height = self.desktop.client_geometry(self.window)
        if left <= 0 and top <= 0:
            raise Failure("weston's window covers the screen's corner")
        self.desktop.xdotool("mousemove", "0", "0")
        self.desktop.xdotool("mousemove", "--window", str(self.window), str(x), str(y))
        self.desktop.xdotool("click", "--repeat", str(repeat), "--delay", "60", "1")
        self.desktop.xdotool("mousemove", "--window", str(self.window), str(width - 1),
                             str(height - 1))

    def settle(self, before, timeout=10.0):
        """Waits for the screen to change from before (unless None) and then
        to hold still; gives what it shows then."""
        if before is not None:
            wait_for("the Wayland screen to change",
                     lambda: self.shot().differences(before) > self.CHANGE, timeout)
        last = self.shot()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.25)
            now = self.shot()
            if now.differences(last) <= self.CHANGE:
                return now
            last = now
        raise Failure("the Wayland screen did not settle")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Sway:
    """Sway, a second Wayland compositor, in a window of the desktop's X
    server: unlike weston it offers xdg-foreign, by which one connection's
    window can name another's as its parent. What it does with the windows
    is read from its window tree (swaymsg). It will not run as root, so as
    root it runs as nobody."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix="orbellix-sway-")
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        command = ["sway", "--config", os.path.join(self.folder, "config")]
        if os.geteuid() == 0:
            os.chmod(self.folder, 0o755)
            os.chown(runtime, 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        with open(os.path.join(self.folder, "config"), "w") as config:
            # No bar, whose clock would change the screen, and no X11 server.
            config.write("xwayland disable\nfocus_follows_mouse no\n")
        os.chmod(os.path.join(self.folder, "config"), 0o644)
        env = dict(desktop.env, XDG_RUNTIME_DIR=runtime, HOME=runtime, WLR_BACKENDS="x11",
                   WLR_RENDERER="pixman", WLR_X11_OUTPUTS="1")
        self.runtime = runtime
        self.log = os.path.join(self.folder, "sway.log")
        with open(self.log, "w") as log:
            self.process = desktop._spawn(command, env=env, stdout=log,
                                          stderr=subprocess.STDOUT)
        try:
            self.window = wait_for("sway's window", self._window, timeout=20)
            wait_for("sway's window to have the keyboard",
                     lambda: desktop.active_window() == self.window)
        except BaseException:
            self.close()
            raise

    def _window(self):
        if self.process.poll() is not None:
            raise Failure("sway ended: " + open(self.log, errors="replace").read()[-2000:])
        names = os.listdir(self.runtime)
        # Its Wayland socket and the one it takes commands on.
        if not any(name.startswith("wayland-") and not name.endswith(".lock") for name in names) \
                or not any(name.startswith("sway-ipc.") for name in names):
            return None
        for window in self.desktop.run("xdotool", "search", "--onlyvisible", "--name",
                                       "").split():
            if self.desktop.run("xdotool", "getwindowname", window).startswith("wlroots"):
                return int(window)
        return None

    def client_env(self):
        socket = next(name for name in os.listdir(self.runtime)
                      if name.startswith("wayland-") and not name.endswith(".lock"))
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": os.path.join(self.runtime, socket)}

    def windows(self):
        """The windows sway shows, from its tree: (title, floating, focused)."""
        socket = next(os.path.join(self.runtime, name) for name in os.listdir(self.runtime)
                      if name.startswith("sway-ipc."))
        out = subprocess.run(["swaymsg", "--socket", socket, "--raw", "-t", "get_tree"],
                             capture_output=True, text=True, timeout=20).stdout
        found = []

        def walk(node, floating):
            if node.get("app_id") is not None or node.get("window") is not None:
                found.append((node.get("name"), floating, node.get("focused")))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(json.loads(out or "{}"), False)
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Image:
    """Pixels in rows of red, green and blue bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def __eq__(self, other):
        return (self.width, self.height, self.data) == (other.width, other.height, other.data)

    def __hash__(self):
        return hash(self.data)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def pixels(self, left, top, width, height):
        right, bottom = min(left + width, self.width), min(top + height, self.height)
        return [self.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]

    def crop(self, left, top, width, height):
        row = 3 * self.width
        return b"".join(self.data[y * row + 3 * left:y * row + 3 * (left + width)]
                        for y in range(top, top + height))

    def changed_box(self, other):
        """The smallest rectangle that holds every pixel that differs."""
        row = 3 * self.width
        rows = [y for y in range(self.height)
                if self.data[y * row:(y + 1) * row] != other.data[y * row:(y + 1) * row]]
        if not rows:
            return None
        columns = [x for x in range(self.width)
                   if any(self.data[y * row + 3 * x:y * row + 3 * x + 3]
                          != other.data[y * row + 3 * x:y * row + 3 * x + 3] for y in rows)]
        return columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1

    def differences(self, other):
        """How many pixels differ; every one when the sizes differ."""
        if (self.width, self.height) != (other.width, other.height):
            return max(len(self.data), len(other.data)) // 3
        row = 3 * self.width
        count = 0
        for start in range(0, len(self.data), row):
            mine, theirs = self.data[start:start + row], other.data[start:start + row]
            if mine != theirs:
                count += sum(1 for i in range(0, row, 3) if mine[i:i + 3] != theirs[i:i + 3])
        return count


def luminance(rgb):
    """Relative luminance of an sRGB colour, as contrast ratios use it."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


class Editor:
    """One run of the editor, in a temporary folder of its own."""

    def __init__(self, desktop, program, extra_env=None, wait=True):
        self.desktop = desktop
        self.program = program
        self.folder = tempfile.mkdtemp(prefix="orbellix-blackbox-")
        env = dict(desktop.env, XDG_RUNTIME_DIR=self.folder)
        env.update(extra_env or {})
        self.log = os.path.join(self.folder, "messages.log")
        # A Windows build (a .exe) runs under Wine, which passes its exit
        # status on, through the launcher that puts its pointers above 4 GiB
        # as Windows does (tests/windows/above4g.c).
        self.wine = program.endswith(".exe")
        command = [program]
        if self.wine:
            launcher = os.environ.get("ORBELLIX_ABOVE4G", "")
            if not os.path.isfile(launcher):
                raise Failure("ORBELLIX_ABOVE4G names no launcher (above4g.exe)")
            command = ["wine", launcher, program]
        with open(self.log, "w") as log:
            self.process = desktop._spawn(command, cwd=self.folder, env=env,
                                          stdout=log, stderr=subprocess.STDOUT)
        self.main = None
        if wait:
            # Wine's first start in a fresh prefix takes a while.
            self.main = self.wait_window("Orbellix Level Maker", timeout=60 if self.wine else 10)
            self.wait_active(self.main)

    def close(self):
        """Ends the editor if it still runs; gives what it printed."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        if getattr(self, "wine", False) and self.main:
            # The launcher's end takes the program with it (a job object), a
            # moment later: the next run must not find its window.
            try:
                wait_for("the ended editor's window to go",
                         lambda: self.main not in self.desktop.visible_windows("Orbellix Level Maker"))
            except Failure:
                pass
        if not hasattr(self, "messages"):
            with open(self.log, errors="replace") as log:
                self.messages = log.read().strip()
            shutil.rmtree(self.folder, ignore_errors=True)
        return self.messages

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

    def wait_active(self, window, timeout=10.0):
        """Waits until keys pressed next reach window: the window manager shows
        it active and the X input focus is on it. Qt hands the window's focus
        to its last focused control on the focus event, which comes before
        any key pressed after it."""
        wait_for(f"window {window:#x} to have the keyboard",
                 lambda: self.desktop.active_window() == window
                 and self.desktop.focused_window() == window, timeout)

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
        # The name box's text selected, to be typed over; Wine's name box
        # takes no ctrl+a.
        self.desktop.key(*(("End", "shift+Home") if self.wine else ("ctrl+a",)))
        # Wine shows the Linux file system as drive Z:.
        self.desktop.type("Z:" + path.replace("/", "\\") if self.wine else path)
        # A first Return may only close the list of completions; a second one
        # goes only to the dialog, never to the window behind it.
        gone = lambda: dialog not in self.desktop.visible_windows(dialog_title)
        for attempt in range(2):
            if attempt:
                self.wait_active(dialog)
            self.desktop.key("Return")
            try:
                wait_for(f"the dialog \"{dialog_title}\" to take {path}", gone, timeout=3)
                break
            except Failure:
                if not self.running():
                    raise
        else:
            raise Failure(f"the dialog \"{dialog_title}\" did not take {path}")
        owner = owner or self.main
        if self.wine:
            # Under Wine the dialog is Wine's own, which goes while its owner
            # is still disabled: the window manager finds no window to take
            # the focus, and Wine does not ask it again once the owner is
            # enabled. Where the focus stays with no window, the owner is
            # activated the way a click on it would.
            try:
                self.wait_active(owner, timeout=2)
                return
            except Failure:
                if not self.desktop.focus_on_no_window():
                    raise
                self.desktop.xdotool("windowactivate", str(owner))
        self.wait_active(owner)
