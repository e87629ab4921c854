#pragma once
// The window on a real X display: an Xvfb server of the test's own, and input sent through
// the X server as a keyboard and a mouse would send it (the XTEST extension), so that the
// server's key repeat, the event queue and Qt's xcb platform all take part. libX11 and
// libXtst are loaded at run time; without Xvfb or them the tests skip and say why.

#include <QPoint>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QWidget;

// The middle of `widget` on the screen, where a click on it goes.
[[nodiscard]] QPoint Middle_Of(const QWidget* widget);

// Starts Xvfb on a free display and points DISPLAY and Qt (xcb) at it; ends it when gone.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] bool Started() const { return pid_ > 0; }
    // Why it did not start.
    [[nodiscard]] const std::string& Why() const { return why_; }

private:
    int pid_ = -1;
    std::string why_;
};

// A keyboard and a mouse of the display. Keys are X key symbols (0xff0d Return, 0x20
// space, 0xff1b Escape, 0xffbe F1).
class FakeInput {
public:
    FakeInput();
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    [[nodiscard]] bool Ready() const { return display_ != nullptr; }
    [[nodiscard]] const std::string& Why() const { return why_; }

    void Key(unsigned long keysym, bool down);
    void Tap(unsigned long keysym);
    void Move(QPoint global);
    void Button(bool down);
    // Moves to `global` and clicks the left button there.
    void Click(QPoint global);

private:
    void* display_ = nullptr;
    std::string why_;
};

inline constexpr unsigned long XkReturn = 0xff0d;
inline constexpr unsigned long XkSpace = 0x20;
inline constexpr unsigned long XkEscape = 0xff1b;

// Input sent from a thread of its own at given times after its start, while the test's
// thread may be held (an update run, a modal box).
class InputScript {
public:
    struct Step {
        std::chrono::milliseconds at;
        std::function<void(FakeInput&)> action;
    };
    explicit InputScript(std::vector<Step> steps);
    ~InputScript();  // waits for the last step
    InputScript(const InputScript&) = delete;
    InputScript& operator=(const InputScript&) = delete;

private:
    FakeInput input_;
    std::thread thread_;
};
