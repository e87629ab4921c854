#pragma once
// While a call of the stick library waits outside an update run (the query at start-up and
// on a logo click, the switch into download mode), which may take as long as the library
// likes, or hang: the main window shows the wait cursor and says in its status line that it
// waits for the stick library, and the windows keep painting. Clicks and keys are dropped,
// so that nothing done meanwhile is carried out after it, but "Ende" (a click, or Return
// or Space on it), Escape and closing the window end the program: the call is stopped,
// which ends the library's helper, and no box and no run follow. A main window that is not
// on the screen yet (the query at start-up) is shown once the call has waited a second, so
// that there is something to close.

#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>

#include "frontend/library_wait_window.h"

class TForm2;

class LibraryWait final : public QObject {
public:
    explicit LibraryWait(TForm2& form);
    ~LibraryWait() override;
    LibraryWait(const LibraryWait&) = delete;
    LibraryWait& operator=(const LibraryWait&) = delete;

    // Called every few milliseconds while a call waits; the first call of a wait begins it.
    void While_Waiting();
    // The call has returned: the cursor and the status line as they were.
    void End();
    [[nodiscard]] bool Active() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin();
    void endProgram();

    TForm2& form_;
    bool active_ = false;
    bool endPressed_ = false;  // the left button went down on "Ende"
    QString status_;           // the status line before the wait
    QColor statusColour_;
};
