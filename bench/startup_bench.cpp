// SPDX-License-Identifier: MIT
// Start-up, measured from outside: the time from starting a program to its first window showing
// painted pixels on the X display, for Glyphgrab's splash window and for an empty Qt window, in
// turns within one run. Nothing in the programs helps: the watcher sees the window mapped on the
// root (its _NET_WM_PID names the child) and then reads the window's pixels back from the server
// every millisecond until one of them is no longer the black of the root window beneath, which is
// what a window without a background shows until its program draws. Run under `Xvfb -br`.
//
//   startup_bench GLYPHGRAB EMPTY_WINDOW
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 11; // after one warm-up run of each
constexpr auto kPoll = std::chrono::milliseconds(1);
constexpr auto kGiveUp = std::chrono::seconds(20);

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
} // a window may go while we read it

std::optional<pid_t> WindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<pid_t> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return pid;
}

// Any pixel of an 8-pixel grid that is not black: the program has drawn.
bool Painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool painted = false;
    for (int y = 0; y < attributes.height && !painted; y += 8)
        for (int x = 0; x < attributes.width && !painted; x += 8)
            painted = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return painted;
}

struct Startup {
    double mapped = 0;  // ms from the spawn to the window mapped
    double painted = 0; // ms from the spawn to its first drawn pixels
    long peakKb = 0;    // the child's VmHWM at that moment
};

long PeakResident(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmHWM:" && status >> value)
            return value;
    return 0;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<Startup> FirstPaint(Display* display, const char* program) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0)
        return std::nullopt;

    std::vector<Window> mapped;
    Startup times;
    bool done = false;
    while (!done && Clock::now() - start < kGiveUp) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && WindowPid(display, event.xmap.window) == child) {
                if (mapped.empty())
                    times.mapped = Since(start);
                mapped.push_back(event.xmap.window);
            }
        }
        for (Window window : mapped)
            if (Painted(display, window)) {
                times.painted = Since(start);
                times.peakKb = PeakResident(child);
                done = true;
                break;
            }
        if (!done)
            std::this_thread::sleep_for(kPoll);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    XSync(display, True);
    if (!done)
        return std::nullopt;
    return times;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_bench GLYPHGRAB EMPTY_WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::printf(
            "ROW | start-up to first paint, Glyphgrab / empty Qt window | at most 1.15 | no X display |\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    std::vector<double> ours, empty, oursMapped, emptyMapped, oursPeak, emptyPeak;
    for (int i = 0; i <= kSamples; ++i) {
        const std::optional<Startup> a = FirstPaint(display, argv[1]);
        const std::optional<Startup> b = FirstPaint(display, argv[2]);
        if (!a || !b) {
            std::printf("ROW | start-up to first paint, Glyphgrab / empty Qt window | at most 1.15 | no "
                        "painted window "
                        "seen |\n");
            return 1;
        }
        if (i == 0)
            continue; // the first run of each fills the caches
        ours.push_back(a->painted);
        empty.push_back(b->painted);
        oursMapped.push_back(a->mapped);
        emptyMapped.push_back(b->mapped);
        oursPeak.push_back(static_cast<double>(a->peakKb) / 1024);
        emptyPeak.push_back(static_cast<double>(b->peakKb) / 1024);
    }
    const double ratio = Median(ours) / Median(empty);
    std::printf("start-up to first paint, %d runs each, medians: Glyphgrab splash %.1f ms (%.1f-%.1f), "
                "empty window %.1f ms (%.1f-%.1f)\n",
                kSamples, Median(ours), *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), Median(empty),
                *std::min_element(empty.begin(), empty.end()), *std::max_element(empty.begin(), empty.end()));
    std::printf("  window mapped after: Glyphgrab %.1f ms, empty window %.1f ms\n", Median(oursMapped),
                Median(emptyMapped));
    std::printf("  peak resident size at the first paint: Glyphgrab %.1f MiB, empty window %.1f MiB\n",
                Median(oursPeak), Median(emptyPeak));
    std::printf(
        "ROW | peak resident size at the splash window's first paint (Xvfb) | report | VmHWM %.1f MiB "
        "(empty Qt window %.1f MiB) |\n",
        Median(oursPeak), Median(emptyPeak));
    std::printf("ROW | start-up to first paint, Glyphgrab / empty Qt window | at most 1.15 | %.3f (%.1f ms / "
                "%.1f ms)%s |\n",
                ratio, Median(ours), Median(empty), ratio <= 1.15 ? "" : " (missed)");
    XCloseDisplay(display);
    return 0;
}
