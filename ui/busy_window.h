#pragma once
// While an update run holds the thread: the busy cursor over the program's windows, and
// every click, key, wheel turn and drop made meanwhile swallowed as it arrives, so that
// nothing the user did during the run (a second click on "Update", Enter on a focused
// button, a click on "Ende") is carried out after it. The windows keep painting and
// answering the desktop; a request to close the main window still reaches it, and the
// window holds it until the run has ended and its outcome has been seen.

#include <QEvent>
#include <QObject>

class TForm2;

// A click, a key, a wheel turn, a touch or a drop: what the user does, as against what the
// window system does (paint, expose, focus, close).
[[nodiscard]] bool Is_UserInput(QEvent::Type type);

class BusyWindow final : public QObject {
public:
    // Also takes away the notice of the previous run: a new run, a new outcome.
    explicit BusyWindow(TForm2& form);
    ~BusyWindow() override;
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
