"""A real desktop for the end-to-end suite: a virtual X server with a window
manager and a tray host, the built program started in a folder of its own, and
synthetic input as a user gives it (xdotool; non-ASCII text through the
clipboard with xclip, since xdotool's key remapping scrambles letters under load).
"""
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "xclip", "import", "xset")


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


# Every wait is for a state and ends as soon as the state is there; its limit
# only says when to give up. On a busy machine (builds beside the suite) a
# program takes several times as long to start or to answer: the limits are
# multiplied by KODREL_TEST_PATIENCE, 3 unless set.
PATIENCE = float(os.environ.get("KODREL_TEST_PATIENCE", "3"))


def wait_until(predicate, timeout=10.0, step=0.05):
    """The predicate's first true value, or None after the timeout (times PATIENCE)."""
    deadline = time.monotonic() + timeout * PATIENCE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


class XServer:
    """Questions to an X server through libX11 itself: whether it answers, and
    who owns a selection (the window manager's WM_S0, the tray host's
    _NET_SYSTEM_TRAY_S0), which no command-line tool tells."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def selection_owners(self, display, selections):
        """The owner window of each selection (0 for none), or None when the server does not answer."""
        connection = self.lib.XOpenDisplay(display.encode())
        if not connection:
            return None
        try:
            return [self.lib.XGetSelectionOwner(connection, self.lib.XInternAtom(connection, name.encode(), 0))
                    for name in selections]
        finally:
            self.lib.XCloseDisplay(connection)


class Desktop:
    """Xvfb on a free display number, openbox and trayer at the bottom right.

    Each part is checked by what it does, not by its process alone: the server
    answers, the window manager owns WM_S0 and names itself on the root window
    (_NET_SUPPORTING_WM_CHECK), the tray host owns _NET_SYSTEM_TRAY_S0 and its
    panel has taken the bottom of the work area. A part that fails to get there,
    or that has ended since, is started again (ensure)."""

    ATTEMPTS = 4  # starts of one part before the desktop gives up

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        self.processes = []
        self.server = self.window_manager = self.tray_host = None
        self.restarts = []  # the parts started again, in order: "window manager", ...
        self.x = XServer()
        self.runtime = tempfile.mkdtemp(prefix="kodrel-runtime-")
        os.chmod(self.runtime, 0o700)
        try:
            self.ensure()
        except Exception:
            self.close()
            raise

    def ensure(self):
        """Starts every part that does not run as it should: the server, the window manager, the tray host."""
        if not self.server_answers():
            if self.server is not None:
                self.restarts.append("X server")
            self._end(self.tray_host, self.window_manager, self.server)
            self.tray_host = self.window_manager = None
            self._start_server()
        if not self.window_manager_runs():
            if self.window_manager is not None:
                self.restarts.append("window manager")
            self._start_part("window manager", self._start_window_manager, self.window_manager_runs)
        if not self.tray_host_runs():
            if self.tray_host is not None:
                self.restarts.append("tray host")
            self._start_part("tray host", self._start_tray_host, self.tray_host_runs)

    def server_answers(self):
        return self.server is not None and self.server.poll() is None and \
            self.x.selection_owners(self.display, []) is not None

    def window_manager_runs(self):
        """Whether openbox runs and manages the screen: it owns WM_S0 and its check window names itself."""
        if self.window_manager is None or self.window_manager.poll() is not None:
            return False
        owners = self.x.selection_owners(self.display, ["WM_S0"])
        if not owners or not owners[0]:
            return False
        check = self._window_property("-root", "_NET_SUPPORTING_WM_CHECK")
        return check is not None and self._window_property(check, "_NET_SUPPORTING_WM_CHECK") == check

    def tray_host_runs(self):
        """Whether trayer runs, owns the tray's selection, and the window manager has taken its panel's strut."""
        if self.tray_host is None or self.tray_host.poll() is not None:
            return False
        owners = self.x.selection_owners(self.display, ["_NET_SYSTEM_TRAY_S0"])
        return bool(owners and owners[0]) and bool(self.windows_named("^panel$")) and \
            self.work_area() == (0, 0, self.width, self.height - 24)

    def _window_property(self, window, name):
        """A window-valued property of a window (or of "-root") as a number, None when unset or gone."""
        found = re.search(r"window id # (0x[0-9a-f]+)", self.run(["xprop", *(
            ["-root"] if window == "-root" else ["-id", str(window)]), name]))
        return int(found.group(1), 16) if found else None

    def _start_part(self, name, start, runs):
        """Starts a part until it runs as it should, each start given time to get there."""
        for _ in range(self.ATTEMPTS):
            process = start()
            if wait_until(lambda: process.poll() is not None or runs(), 20) and runs():
                return
            self._end(process)
            self.restarts.append(name)
        raise RuntimeError(f"the {name} did not start in {self.ATTEMPTS} attempts")

    def _start_server(self):
        # A free display number from 120 up. Suites started side by side may
        # pick the same one: the server that holds the number's lock file is
        # the one that won it, and the other tries the next number.
        number = 120
        while True:
            while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                number += 1
            server = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp",
                 "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until(lambda: server.poll() is not None or self._holds_display(server, number), 10) \
                    and server.poll() is None and self.x.selection_owners(f":{number}", []) is not None:
                break
            self._end(server)
            if number > 400:
                raise RuntimeError("Xvfb did not start")
            number += 1
        self.server = server
        self.processes.append(server)
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP"):
            self.env.pop(name, None)
        self.env["XDG_RUNTIME_DIR"] = self.runtime

    def _start_window_manager(self):
        self._end(self.window_manager)
        self.window_manager = self._start(["openbox", "--sm-disable"])
        return self.window_manager

    @staticmethod
    def _holds_display(server, number):
        """Whether this server listens on the display and holds its lock file."""
        try:
            with open(f"/tmp/.X{number}-lock") as lock:
                owner = int(lock.read().strip() or 0)
        except (OSError, ValueError):
            return False
        return owner == server.pid and os.path.exists(f"/tmp/.X11-unix/X{number}")

    def _start_tray_host(self):
        self._end(self.tray_host)
        # The panel keeps the bottom 24 pixels once the window manager has taken its strut.
        self.tray_host = self._start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                      "--width", "160", "--heighttype", "pixel", "--height", "24",
                                      "--SetDockType", "true", "--SetPartialStrut", "true"])
        return self.tray_host

    def work_area(self):
        """The window manager's work area (left, top, width, height), or None before it has one."""
        values = re.findall(r"\d+", self.run(["xprop", "-root", "_NET_WORKAREA"]).partition("=")[2])
        return tuple(map(int, values[:4])) if len(values) >= 4 else None

    def restart_tray_host(self):
        """Ends the tray host and starts a new one, as when a desktop panel restarts."""
        self._end(self.tray_host)
        wait_until(lambda: not self.windows_named("^panel$"), 5)
        self._start_part("tray host", self._start_tray_host, self.tray_host_runs)

    def _start(self, command):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def _end(self, *processes):
        """Ends the given processes (None is left out) and forgets them."""
        for process in processes:
            if process is None:
                continue
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process in self.processes:
                self.processes.remove(process)

    def run(self, command, stdin=None):
        result = subprocess.run(command, env=self.env, input=stdin, capture_output=True, timeout=30)
        return result.stdout.decode("utf-8", "replace")

    def xdotool(self, *arguments):
        return self.run(["xdotool", *map(str, arguments)])

    def windows_of(self, pid):
        """Every window of a process, mapped or not."""
        return [int(line) for line in self.xdotool("search", "--pid", pid).split()]

    def windows_named(self, pattern, pid=None):
        command = ["search", "--all", "--onlyvisible"]
        if pid is not None:
            command += ["--pid", pid]
        return [int(line) for line in self.xdotool(*command, "--name", pattern).split()]

    def stacking(self):
        """The managed windows from the bottom to the top, as the window manager stacks them now."""
        text = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        if "#" not in text:
            return []
        return [int(word.strip(","), 16) for word in text.split("#", 1)[1].split()]

    def contains(self, window, x, y):
        """Whether the point lies within the window's rectangle on the screen."""
        left, top, width, height = self.geometry(window)
        return left <= x < left + width and top <= y < top + height

    def in_tray(self, window):
        """Whether the window lies in the tray host's panel: an embedded tray icon."""
        x, y, width, height = self.geometry(window)
        for panel in self.windows_named("^panel$"):
            left, top, panel_width, panel_height = self.geometry(panel)
            if left <= x and x + width <= left + panel_width and top <= y and y + height <= top + panel_height:
                return True
        return False

    def is_popup(self, window):
        """Whether the window is a mapped pop-up (a menu): placed by the program, not by the window manager."""
        info = self.run(["xwininfo", "-id", str(window)])
        return "Override Redirect State: yes" in info and "Map State: IsViewable" in info

    def is_tooltip(self, window):
        """Whether the window is a mapped tip, as a program's tool tips are typed."""
        kind = self.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"])
        return "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind and "IsViewable" in self.run(["xwininfo", "-id", str(window)])

    def geometry(self, window):
        """(left, top, width, height) of a window's client area on the screen. A busy server may not
        answer for a window that has only just been mapped: it is asked again for a while."""
        def ask():
            values = {}
            for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
                key, _, value = line.partition("=")
                values[key] = int(value) if value.lstrip("-").isdigit() else value
            return values if {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys() else None

        values = wait_until(ask, 1, 0.1)
        if values is None:
            raise KeyError(f"no geometry for window {window}")
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def mouse_location(self):
        values = dict(line.partition("=")[::2] for line in self.xdotool("getmouselocation", "--shell").split())
        return int(values["X"]), int(values["Y"])

    def move_mouse(self, x, y):
        # The pointer never leaves the screen. xdotool's --sync waits for the pointer to move, in vain
        # (15 s) when it is at the point already: a move there is left out, as it changes nothing.
        x, y = min(max(x, 0), self.width - 1), min(max(y, 0), self.height - 1)
        if self.mouse_location() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1, repeat=1):
        self.move_mouse(x, y)
        time.sleep(0.05)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def key(self, *keys):
        self.xdotool("key", "--delay", 40, *keys)

    def type_ascii(self, text):
        self.xdotool("type", "--delay", 30, text)

    def paste(self, text):
        """Puts the text on the clipboard and pastes it with Ctrl+V into the focused field."""
        # xclip stays behind as the clipboard's owner: it must not hold our pipes.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=self.env, input=text.encode("utf-8"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        time.sleep(0.1)
        self.key("ctrl+v")

    def lights(self):
        """The lock keys' lights as xset reports them: {"Caps Lock": False, "Num Lock": True, ...}."""
        lights = {}
        for name in ("Caps Lock", "Num Lock", "Scroll Lock"):
            found = re.search(name + r":\s+(on|off)", self.run(["xset", "q"]))
            lights[name] = bool(found) and found.group(1) == "on"
        return lights

    def pixels(self, window):
        """The window's picture as raw RGB bytes."""
        return subprocess.run(["import", "-window", str(window), "rgb:-"], env=self.env, capture_output=True,
                              timeout=30).stdout

    def opacity(self, window):
        """The window's opacity from 0.0 to 1.0 as the window manager sees it (1.0 when none is set)."""
        for candidate in (window, *self.frames_of(window)):
            text = self.run(["xprop", "-id", str(candidate), "_NET_WM_WINDOW_OPACITY"])
            if "=" in text:
                return int(text.split("=")[1].strip()) / 0xFFFFFFFF
        return 1.0

    def frames_of(self, window):
        """The windows above this one up to the root: the window manager's frame holds the opacity too."""
        parents = []
        for line in self.run(["xwininfo", "-tree", "-id", str(window)]).splitlines():
            if "Parent window id:" in line and "(the root window)" not in line:
                parents.append(int(line.split(":")[1].split()[0], 16))
        return parents

    def accessibility(self):
        """The desktop's session bus with the AT-SPI registry (Accessibility), started on first use."""
        if getattr(self, "_accessibility", None) is None:
            self._accessibility = Accessibility(self)
        return self._accessibility

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])

    def close(self):
        if getattr(self, "_accessibility", None) is not None:
            self._accessibility.close()
        self._end(*reversed(self.processes))
        shutil.rmtree(self.runtime, ignore_errors=True)


class Accessibility:
    """A session bus with the AT-SPI registry beside a desktop, and programs on
    it read and used as a screen reader does: their windows' objects (name,
    role, states, description, actions, children) and their actions. A program
    joins it when started with program_env(). Any window of the program can be
    read: tree() gives its windows, find() the objects of one that match.

        accessibility = desktop.accessibility()
        program = Kodrel(desktop, binary, folder, env=accessibility.program_env())
        window = accessibility.window(program.pid, "Velnor's greeting")
        button = accessibility.find(window, name="Записать", role="push button")[0]
        accessibility.act(program.pid, button)
    """

    READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")

    def __init__(self, desktop):
        self.python = self.reader_python()
        if self.python is None:
            raise RuntimeError("no Python with pyatspi (python3-pyatspi)")
        # The bus prints its address once it listens; the AT-SPI bus and its
        # registry start on it as the first program asks for them.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            self.bus.wait(5)
            raise RuntimeError("the session bus did not start")
        self.env = dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=address)
        self.env.pop("AT_SPI_BUS_ADDRESS", None)

    @staticmethod
    def reader_python():
        """A Python that imports pyatspi: this one, or the system's, where the distribution puts it."""
        for candidate in (sys.executable, "/usr/bin/python3"):
            if candidate and os.path.exists(candidate) and subprocess.run(
                    [candidate, "-c", "import pyatspi"], capture_output=True, timeout=60).returncode == 0:
                return candidate
        return None

    def program_env(self, env=None):
        """A program's environment on this bus, with Qt's accessibility on as under a screen reader."""
        return dict(env or self.env, DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"],
                    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def _read(self, *arguments):
        result = subprocess.run([self.python, self.READER, *map(str, arguments)], env=self.env,
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            return None
        return json.loads(result.stdout.decode("utf-8"))

    def tree(self, pid):
        """The program's windows as AT-SPI gives them, each object with its "path" from the program;
        None while the program has not joined the registry."""
        windows = self._read("tree", pid)
        if windows is None:
            return None

        def mark(node, path):
            node["path"] = path
            for index, child in enumerate(node["children"]):
                mark(child, path + [index])

        for index, window in enumerate(windows):
            mark(window, [index])
        return windows

    def window(self, pid, name, timeout=30, showing=True):
        """The program's window of this name once it is there (and showing, unless told otherwise)."""
        def found():
            for window in self.tree(pid) or []:
                if window["name"] == name and (not showing or "showing" in window["states"]):
                    return window
            return None

        window = wait_until(found, timeout, 0.2)
        if window is None:
            raise AssertionError(f"no window «{name}» on AT-SPI; the program has {self.tree(pid)}")
        return window

    @staticmethod
    def objects(node):
        """The node and every object below it."""
        yield node
        for child in node["children"]:
            yield from Accessibility.objects(child)

    @staticmethod
    def find(node, name=None, role=None):
        return [found for found in Accessibility.objects(node)
                if (name is None or found["name"] == name) and (role is None or found["role"] == role)]

    def act(self, pid, node, action="Press"):
        """Does an action of the object through AT-SPI; whether it was done."""
        return bool(self._read("act", pid, action, *node["path"]))

    def close(self):
        if self.bus.poll() is None:
            self.bus.terminate()
            try:
                self.bus.wait(5)
            except subprocess.TimeoutExpired:
                self.bus.kill()
                self.bus.wait()
        self.bus.stdout.close()


class Kodrel:
    """The built program running in a folder of its own on the desktop."""

    MAIN_TITLE = "Velnor's greeting"

    def __init__(self, desktop, binary, folder, arguments=(), env=None):
        self.desktop, self.folder = desktop, folder
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary, *arguments], cwd=folder, env=env or desktop.env,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def file(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as handle:
            return handle.read()

    def log_lines(self):
        data = self.file("kodrel.log")
        return [] if data is None else data.decode("cp1251").split("\r\n")[:-1]

    def windows(self, pattern):
        return self.desktop.windows_named(pattern, self.pid)

    def wait_window(self, pattern, timeout=30):
        found = wait_until(lambda: self.windows(pattern), timeout)
        if not found:
            raise AssertionError(f"no window '{pattern}' appeared; output: {self.output_so_far()}")
        return found[0]

    def main_window(self, timeout=30):
        return self.wait_window(self.MAIN_TITLE, timeout)

    def boxes(self):
        """Message boxes: windows titled exactly «Кодрел», but not the tray icon (an embedded
        window) nor a pop-up menu, which carry the application's name as well."""
        return [w for w in self.windows("^Кодрел$")
                if not self.desktop.in_tray(w) and not self.desktop.is_popup(w)]

    def tray_icon(self, timeout=10):
        """The icon's window, embedded in the tray host's panel."""
        # An embedded window does not count as viewable for xdotool: all windows are searched.
        found = wait_until(lambda: [w for w in self.desktop.windows_of(self.pid) if self.desktop.in_tray(w)],
                           timeout)
        if not found:
            raise AssertionError(f"no tray icon appeared; output: {self.output_so_far()}")
        return found[0]

    def tooltip(self, timeout=5):
        """The program's tip window once one shows, or None."""
        found = wait_until(lambda: [w for w in self.desktop.windows_of(self.pid) if self.desktop.is_tooltip(w)],
                           timeout)
        return found[0] if found else None

    def popup_menu(self, timeout=5):
        found = wait_until(lambda: [w for w in self.desktop.windows_of(self.pid) if self.desktop.is_popup(w)],
                           timeout)
        return found[0] if found else None

    def main_window_shown(self):
        return bool(self.windows(self.MAIN_TITLE))

    def answer_box(self, key="Return", timeout=30):
        box = wait_until(self.boxes, timeout)
        if not box:
            raise AssertionError(f"no message box appeared; the log ends {self.log_lines()[-3:]}, "
                                 f"the output: {self.output_so_far()[-500:]!r}")
        self.desktop.xdotool("windowactivate", "--sync", box[0])
        time.sleep(0.2)
        self.desktop.key(key)
        wait_until(lambda: box[0] not in self.boxes(), 5)

    def skip_splash(self):
        """Clicks the splash picture away and waits for the main window. A splash that has handed
        over by itself meanwhile (its five seconds ran out while a start-up box waited) is not looked for."""
        if not wait_until(lambda: self.windows("^Form3") or self.main_window_shown(), 30):
            raise AssertionError(f"neither the splash nor the main window appeared; output: {self.output_so_far()}")
        splash = self.windows("^Form3")
        try:
            left, top, width, height = self.desktop.geometry(splash[0]) if splash else (0, 0, 0, 0)
        except KeyError:  # it went just now
            splash = None
        if splash:
            self.desktop.click(left + width // 2, top + height // 2)
        main = self.main_window()
        # The hand-over is over once the splash has gone.
        wait_until(lambda: not self.windows("^Form3"), 10)
        return main

    def control_point(self, rectangle, window=None):
        """The screen point in the middle of a control given as (left, top, width, height) in a window,
        the main window unless another is given."""
        left, top, _, _ = self.desktop.geometry(window if window is not None else self.main_window())
        x, y, width, height = rectangle
        return left + x + width // 2, top + y + height // 2

    def click_control(self, rectangle, window=None):
        self.desktop.click(*self.control_point(rectangle, window))

    def wait_end(self, timeout=30):
        try:
            return self.process.wait(timeout * PATIENCE)
        except subprocess.TimeoutExpired:
            return None

    def output_so_far(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()
