#!/usr/bin/env python3
"""«Считать базу» in the running program as a user meets it: the shown main
window on a virtual X server (Xvfb) with a window manager (openbox), a fresh
process for each run, a catalogue of 999 records (the most it holds) whose
loan book is present and settled. The figures are the processor time of the
program (all its threads) from the click on «Считать базу» until «База
прочитана» is in its log, and until 0.5 s after that, by when what the
listing left to draw is drawn (the rest of that time the program is at rest,
a few milliseconds' worth).

The baseline, measured in the same run and alternating with the program: a
plain Qt program (listing-baseline) that shows a text panel of the main
window's panel's size and font and, at the same click, puts the same 4,995
lines into it at once, then writes the same log entry.

    bench/catalogue/listing_shown.py BUILD_DIR [RUNS] [PROGRAM...]

BUILD_DIR holds kodrel and listing-baseline (-DKODREL_BENCH=ON). Each
PROGRAM (a binary of the program, another build say) is measured as well,
alternating with the others; without any, BUILD_DIR's kodrel is.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "Velnor's greeting"
BASELINE_TITLE = "listing-baseline"
# «Считать базу»: its place in the main window, and the baseline's button at the same place.
BUTTON = (286, 120, 102, 16)
LOG_ENTRY = "База прочитана".encode("cp1251")
SETTINGS = b"0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n"
RECORDS = 999


def wait_until(predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def catalogue():
    """999 records after the empty first line, Windows-1251."""
    lines = [b""]
    for n in range(1, RECORDS + 1):
        kind = "CD" if n % 2 else "DVD"
        lines.append(f"Диск {n}:{n % 28 + 1} мая:Читатель {n % 17}:{kind}".encode("cp1251"))
    return b"\r\n".join(lines)


def processor_ns(pid):
    """Processor time of a process, all its threads."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total


class Desktop:
    def __init__(self):
        self.processes = []
        self.runtime = tempfile.mkdtemp(prefix="kodrel-bench-runtime-")
        os.chmod(self.runtime, 0o700)
        number = 140
        while os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        self.env = dict(os.environ, DISPLAY=f":{number}", XDG_RUNTIME_DIR=self.runtime)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.start(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"])
        if not wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10):
            raise RuntimeError("Xvfb did not start")
        self.start(["openbox", "--sm-disable"])
        wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 10)

    def start(self, command, cwd=None):
        process = subprocess.Popen(command, cwd=cwd, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, timeout=30).stdout.decode()

    def window(self, pid, title):
        """The process's shown window of that title and the main window's size."""
        for window in self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", title).split():
            if "Geometry: 422x335" in self.run("xdotool", "getwindowgeometry", window):
                return int(window)
        return None

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


def prepare_folder(folder, logo):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "database.db"), "wb") as file:
        file.write(catalogue())
    with open(os.path.join(folder, "config.cfg"), "wb") as file:
        file.write(SETTINGS)
    shutil.copy(logo, folder)


def listing_time(desktop, command, folder, title):
    """Starts the command in the folder, clicks the button once its window has
    shown and settled, and gives the processor time from the click until the
    log entry is written and until 0.5 s after it (ms); the process is ended
    after."""
    log = os.path.join(folder, "kodrel.log")
    with open(log, "wb"):
        pass
    process = desktop.start(command, cwd=folder)
    try:
        window = wait_until(lambda: desktop.window(process.pid, title), 30, 0.2)
        if not window:
            raise RuntimeError(f"{command[0]}: no window {title!r}")
        time.sleep(3)  # the start's load and the loan book's reconcile settle
        x, y, width, height = BUTTON
        desktop.run("xdotool", "mousemove", "--window", str(window), str(x + width // 2),
                    str(y + height // 2))
        time.sleep(1)  # the button's highlight is drawn before the click
        before = processor_ns(process.pid)
        desktop.run("xdotool", "click", "1")
        deadline = time.monotonic() + 60
        while True:
            with open(log, "rb") as file:
                if LOG_ENTRY in file.read():
                    break
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"{command[0]}: the log entry did not come")
            time.sleep(0.002)
        logged = processor_ns(process.pid)
        time.sleep(0.5)  # what the listing left to draw is drawn; the rest of it is the program at rest
        settled = processor_ns(process.pid)
        return (logged - before) / 1e6, (settled - before) / 1e6
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    programs = [os.path.abspath(p) for p in sys.argv[3:]] or [os.path.join(build, "kodrel")]
    baseline = os.path.join(build, "listing-baseline")
    logo = os.path.join(source, "assets", "logo.gif")

    desktop = Desktop()
    work = tempfile.mkdtemp(prefix="kodrel-listing-")
    try:
        folders = []
        for index, program in enumerate(programs):
            folder = os.path.join(work, f"program{index}")
            prepare_folder(folder, logo)
            # A first start makes the loan book and settles it with the catalogue.
            listing_time(desktop, [program], folder, MAIN_TITLE)
            if not os.path.exists(os.path.join(folder, "loans.sqlite")):
                print(f"{program}: no loan book was made (a build from before the loan book)", flush=True)
            folders.append(folder)
        baseline_folder = os.path.join(work, "baseline")
        prepare_folder(baseline_folder, logo)
        has_baseline = os.access(baseline, os.X_OK)

        figures = {program: [] for program in programs}
        baseline_figures = []
        for run in range(runs):
            if has_baseline:
                baseline_figures.append(listing_time(desktop, [baseline], baseline_folder, BASELINE_TITLE))
            for program, folder in zip(programs, folders):
                figures[program].append(listing_time(desktop, [program], folder, MAIN_TITLE))
            line = [f"run {run + 1}:"]
            if has_baseline:
                line.append("baseline %.1f / %.1f ms" % baseline_figures[-1])
            line += ["%s %.1f / %.1f ms" % (program, *figures[program][-1]) for program in programs]
            print("  ".join(line), flush=True)
        load = os.getloadavg()[0]
        print(f"processor time from the click on «Считать базу» to «База прочитана» / to 0.5 s after it, "
              f"{RECORDS} records, medians of {runs} fresh processes (load average {load:.1f}):")

        def medians(samples):
            return tuple(statistics.median(sample[i] for sample in samples) for i in (0, 1))

        base = medians(baseline_figures) if has_baseline else None
        if base is not None:
            print("  plain Qt panel taking the same lines at once: %.1f / %.1f ms" % base)
        for program in programs:
            value = medians(figures[program])
            ratio = " (%.2f / %.2f × the baseline)" % (value[0] / base[0], value[1] / base[1]) if base else ""
            print("  %s: %.1f / %.1f ms%s" % (program, *value, ratio))
    finally:
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
