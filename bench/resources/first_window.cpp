// Start to first window: runs a program and reports the milliseconds from its
// start to the mapping of its first window with the given title on the X
// server of DISPLAY, and the processor time the program had used by then (all
// its threads: a figure that a busy machine moves less), then ends it. Run
// with no window manager, so that the program's top-level windows are
// children of the root window.
//
//   first-window TITLE PROGRAM [ARGUMENTS...]
// prints: WALL_MS PROCESSOR_MS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string TitleOf(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
                           &count, &after, &value) == Success &&
        value != nullptr) {
        title.assign(reinterpret_cast<const char*>(value), count);
        XFree(value);
    }
    return title;
}

// The processor time of a process, all its threads, in milliseconds.
double ProcessorMilliseconds(pid_t process)
{
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return -1;
    double nanoseconds = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double running = 0;
        if (schedstat >> running)
            nanoseconds += running;
    }
    closedir(folder);
    return nanoseconds / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: first-window TITLE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first-window: no X server\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    const auto deadline = start + std::chrono::seconds(30);
    double milliseconds = -1;
    double processor = -1;
    while (milliseconds < 0 && std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && TitleOf(display, event.xmap.window) == argv[1]) {
            milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            processor = ProcessorMilliseconds(child);
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(display);
    if (milliseconds < 0) {
        std::fprintf(stderr, "first-window: no window titled \"%s\" within 30 s\n", argv[1]);
        return 1;
    }
    std::printf("%.1f %.1f\n", milliseconds, processor);
    return 0;
}
