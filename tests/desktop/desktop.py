"""A real desktop for the end-to-end suite: a virtual X server with a window
manager and a tray host, the built program started in a folder of its own, and
synthetic input as a user gives it (xdotool; non-ASCII text through the
clipboard with xclip, since xdotool's key remapping scrambles letters under load).
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "xclip", "import", "xset")


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def wait_until(predicate, timeout=10.0, step=0.05):
    """The predicate's first true value, or None after the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


class Desktop:
    """Xvfb on a free display number, openbox and trayer at the bottom right."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        self.processes = []
        self.runtime = tempfile.mkdtemp(prefix="kodrel-runtime-")
        os.chmod(self.runtime, 0o700)
        # A free display number from 120 up. Suites started side by side may
        # pick the same one: the server that holds the number's lock file is
        # the one that won it, and the other tries the next number.
        number = 120
        while True:
            while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                number += 1
            server = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until(lambda: server.poll() is not None or self._holds_display(server, number), 10) \
                    and server.poll() is None:
                self.processes.append(server)
                break
            server.kill()
            server.wait()
            if number > 400:
                self.close()
                raise RuntimeError("Xvfb did not start")
            number += 1
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP"):
            self.env.pop(name, None)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self._start(["openbox", "--sm-disable"])
        wait_until(lambda: self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0, 10)
        self.start_tray_host()

    @staticmethod
    def _holds_display(server, number):
        """Whether this server listens on the display and holds its lock file."""
        try:
            with open(f"/tmp/.X{number}-lock") as lock:
                owner = int(lock.read().strip() or 0)
        except (OSError, ValueError):
            return False
        return owner == server.pid and os.path.exists(f"/tmp/.X11-unix/X{number}")

    def start_tray_host(self):
        self._start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "160",
                     "--heighttype", "pixel", "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true"])
        self.tray_host = self.processes[-1]
        wait_until(lambda: self.windows_named("panel"), 10)
        # The panel keeps the bottom 24 pixels once the window manager has taken its strut.
        wait_until(lambda: self.work_area() == (0, 0, self.width, self.height - 24), 10)

    def work_area(self):
        """The window manager's work area (left, top, width, height), or None before it has one."""
        values = re.findall(r"\d+", self.run(["xprop", "-root", "_NET_WORKAREA"]).partition("=")[2])
        return tuple(map(int, values[:4])) if len(values) >= 4 else None

    def restart_tray_host(self):
        """Ends the tray host and starts a new one, as when a desktop panel restarts."""
        self.tray_host.terminate()
        self.tray_host.wait(5)
        self.processes.remove(self.tray_host)
        wait_until(lambda: not self.windows_named("^panel$"), 5)
        self.start_tray_host()

    def _start(self, command):
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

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
        """(left, top, width, height) of a window's client area on the screen."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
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

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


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
        """Clicks the splash picture away and waits for the main window."""
        splash = self.wait_window("^Form3")
        left, top, width, height = self.desktop.geometry(splash)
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
            return self.process.wait(timeout)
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
