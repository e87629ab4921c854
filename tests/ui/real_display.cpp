/*
 * Loads Xlib and XTEST with dlopen, starts a private Xvfb and sends fake keyboard and mouse events
 * to it. VirtualDisplay sets DISPLAY, which FakeInput's connection then reads, so it has to be
 * constructed first, and before the QApplication. InputScript owns a FakeInput and plays timed
 * steps on it from a second thread. Failures are kept as text for the caller instead of being
 * thrown.
 */
#include "real_display.h"

#include <QWidget>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Our own declarations of the few Xlib and XTEST calls used; the display is opaque.
struct XDisplay;
using OpenDisplayFn = XDisplay* (*)(const char*);
using CloseDisplayFn = int (*)(XDisplay*);
using FlushFn = int (*)(XDisplay*);
using KeysymToKeycodeFn = unsigned char (*)(XDisplay*, unsigned long);
using InitThreadsFn = int (*)();
using FakeKeyFn = int (*)(XDisplay*, unsigned int keycode, int down, unsigned long delay);
using FakeButtonFn = int (*)(XDisplay*, unsigned int button, int down, unsigned long delay);
using FakeMotionFn = int (*)(XDisplay*, int screen, int x, int y, unsigned long delay);

// An empty `why` means that all the pointers are set; otherwise some may be null.
struct Xlib {
    OpenDisplayFn openDisplay = nullptr;
    CloseDisplayFn closeDisplay = nullptr;
    FlushFn flush = nullptr;
    KeysymToKeycodeFn keycode = nullptr;
    FakeKeyFn fakeKey = nullptr;
    FakeButtonFn fakeButton = nullptr;
    FakeMotionFn fakeMotion = nullptr;
    std::string why;
};

const Xlib& xlib()
{
    // Filled once, on the first call. The libraries stay open, so the pointers remain valid until
    // the program ends.
    static const Xlib loaded = [] {
        Xlib x;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        // Tried only once libX11 has loaded, so that dlerror() below speaks of the library that
        // `why` names.
        void* xtst = x11 ? dlopen("libXtst.so.6", RTLD_NOW) : nullptr;
        if (!x11 || !xtst) {
            x.why = std::string("no ") + (x11 ? "libXtst.so.6" : "libX11.so.6") +
                    " (Debian libxtst6, libx11-6): " + dlerror();
            return x;
        }
        // Qt's connection is its own; this one is used from a thread of the test's.
        if (auto initThreads = reinterpret_cast<InitThreadsFn>(dlsym(x11, "XInitThreads")))
            initThreads();
        x.openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(x11, "XOpenDisplay"));
        x.closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(x11, "XCloseDisplay"));
        x.flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
        x.keycode = reinterpret_cast<KeysymToKeycodeFn>(dlsym(x11, "XKeysymToKeycode"));
        x.fakeKey = reinterpret_cast<FakeKeyFn>(dlsym(xtst, "XTestFakeKeyEvent"));
        x.fakeButton = reinterpret_cast<FakeButtonFn>(dlsym(xtst, "XTestFakeButtonEvent"));
        x.fakeMotion = reinterpret_cast<FakeMotionFn>(dlsym(xtst, "XTestFakeMotionEvent"));
        if (!x.openDisplay || !x.closeDisplay || !x.flush || !x.keycode || !x.fakeKey ||
            !x.fakeButton || !x.fakeMotion)
            x.why = "libX11 or libXtst lacks a function";
        return x;
    }();
    return loaded;
}

XDisplay* asDisplay(void* display)
{
    return static_cast<XDisplay*>(display);
}

}  // namespace

VirtualDisplay::VirtualDisplay()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        why_ = "no pipe";
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The server ends with the test, also when the test is killed or crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeEnds[0]);
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        // The pipe was made without close-on-exec, so the server inherits this end and writes its
        // display number to it when ready.
        const std::string fd = std::to_string(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be executed: the pipe closes unwritten and the parent
        // finds no number.
        _exit(127);
    }
    // If the parent kept its copy of the write end, the read below would never see end of file and
    // would hang when the server fails.
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    // "99\n" leaves "99" in number, and DISPLAY becomes ":99".
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeEnds[0]);
    if (child < 0 || number.empty()) {
        why_ = "Xvfb did not start (Debian xvfb)";
        if (child > 0)
            waitpid(child, nullptr, 0);
        return;
    }
    pid_ = child;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

VirtualDisplay::~VirtualDisplay()
{
    // Without a server pid_ is -1, and kill() with -1 would signal every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

FakeInput::FakeInput()
{
    const Xlib& x = xlib();
    if (!x.why.empty()) {
        why_ = x.why;
        return;
    }
    display_ = x.openDisplay(nullptr);
    if (!display_)
        why_ = "cannot open the display";
}

FakeInput::~FakeInput()
{
    if (display_)
        xlib().closeDisplay(asDisplay(display_));
}

// Call only when Ready(): the function pointers and the display may be null otherwise. XTEST takes
// keycodes, so the key symbol is translated first, and the flush sends what Xlib would keep in its
// buffer.
void FakeInput::Key(unsigned long keysym, bool down)
{
    const Xlib& x = xlib();
    x.fakeKey(asDisplay(display_), x.keycode(asDisplay(display_), keysym), down ? 1 : 0, 0);
    x.flush(asDisplay(display_));
}

void FakeInput::Tap(unsigned long keysym)
{
    Key(keysym, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Key(keysym, false);
}

void FakeInput::Move(QPoint global)
{
    const Xlib& x = xlib();
    // Screen -1 means the one the pointer is on.
    x.fakeMotion(asDisplay(display_), -1, global.x(), global.y(), 0);
    x.flush(asDisplay(display_));
}

void FakeInput::Button(bool down)
{
    const Xlib& x = xlib();
    x.fakeButton(asDisplay(display_), 1, down ? 1 : 0, 0);
    x.flush(asDisplay(display_));
}

QPoint Middle_Of(const QWidget* widget)
{
    // A widget of 75 by 25 has its centre at (37, 12), which is then mapped to the screen.
    return widget->mapToGlobal(widget->rect().center());
}

void FakeInput::Click(QPoint global)
{
    // A button event carries no position, so the pointer has to be there before the press.
    Move(global);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Button(false);
}

// input_ is declared before thread_, so the connection is made before the thread starts to use it.
InputScript::InputScript(std::vector<Step> steps)
    : thread_([this, steps = std::move(steps)] {
        const auto start = std::chrono::steady_clock::now();
        for (const Step& step : steps) {
            // Times count from the start, not from the step before: with steps at 100 and 300 ms,
            // a first action of 50 ms does not delay the second. Steps run in list order, so one
            // with an earlier time than its predecessor runs at once.
            std::this_thread::sleep_until(start + step.at);
            if (input_.Ready())
                step.action(input_);
        }
    })
{
}

InputScript::~InputScript()
{
    // Joined before the members are destroyed, so input_ outlives the last action.
    thread_.join();
}
