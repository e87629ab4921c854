#pragma once
// The main window's "Update" under the rules of a deliberate press
// (frontend/deliberate_press.h): an event filter on the button and the window that hands
// the rules the keys and clicks that reach the button, drops what they do not take, and
// tells them when the window is shown, hidden or made inactive.

#include <QObject>

#include "frontend/deliberate_press.h"

class QAbstractButton;
class QWidget;

class PressFilter final : public QObject {
public:
    PressFilter(QWidget& window, QAbstractButton& button);
    ~PressFilter() override;
    PressFilter(const PressFilter&) = delete;
    PressFilter& operator=(const PressFilter&) = delete;

    DeliberatePress& Rules() { return rules_; }
    const DeliberatePress& Rules() const { return rules_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool buttonEvent(QEvent* event);

    QWidget& window_;
    QAbstractButton& button_;
    DeliberatePress rules_;
};
