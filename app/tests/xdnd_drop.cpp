// SPDX-License-Identifier: MIT
// A drag source as a file manager is one, through the X drag-and-drop protocol (XDND), for the
// real-window test: xdotool cannot drag between programs. Offers one item of the given type over
// (x, y) of the target window and drops it if the target accepts.
// Usage: xdnd_drop WINDOW X Y TYPE DATA. Exit 0: dropped and finished; 3: refused; 1: failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* display = nullptr;

Atom Intern(const char* name) {
    return XInternAtom(display, name, False);
}

void Send(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// A client that exits at once may leave its last requests unprocessed (the server can drop what it
// had not yet read), and the target would then never see the leave and think the drag still on: a
// round trip first.
int Done(int status) {
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}

bool NextEvent(XEvent* event, std::chrono::steady_clock::time_point deadline) {
    while (!XPending(display)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const int fd = ConnectionNumber(display);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, 100000};
        select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent(display, event);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW X Y TYPE DATA\n");
        return 1;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
    const Atom type = Intern(argv[4]);
    const std::string data = argv[5];
    const Atom aware = Intern("XdndAware"), selection = Intern("XdndSelection"),
               copy = Intern("XdndActionCopy");
    const Atom enter = Intern("XdndEnter"), position = Intern("XdndPosition"), status = Intern("XdndStatus");
    const Atom drop = Intern("XdndDrop"), leave = Intern("XdndLeave"), finished = Intern("XdndFinished");

    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &actual, &format, &items, &after,
                           &value) != Success ||
        items != 1) {
        std::fprintf(stderr, "the window takes no drops\n");
        return 1;
    }
    const long version = std::min(5L, static_cast<long>(*reinterpret_cast<Atom*>(value)));
    XFree(value);

    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);
    const auto src = static_cast<long>(source);
    Send(target, enter, src, version << 24, static_cast<long>(type), 0, 0);
    Send(target, position, src, 0, (x << 16) | y, CurrentTime, static_cast<long>(copy));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent event;
    while (NextEvent(&event, deadline)) {
        if (event.type == ClientMessage && event.xclient.message_type == status) {
            if ((event.xclient.data.l[1] & 1) == 0) {
                Send(target, leave, src, 0, 0, 0, 0);
                std::puts("refused");
                return Done(3);
            }
            Send(target, drop, src, 0, CurrentTime, 0, 0);
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == type) {
                XChangeProperty(display, request.requestor, request.property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            std::puts("dropped");
            return Done(0);
        }
    }
    std::fprintf(stderr, "no answer from the window\n");
    return 1;
}
