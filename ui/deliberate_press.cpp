#include "deliberate_press.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// The keys that press a focused button.
bool pressesButton(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

}  // namespace

DeliberatePress::DeliberatePress(QWidget& window, QAbstractButton& button)
    : window_(window)
    , button_(button)
{
    window_.installEventFilter(this);
    button_.installEventFilter(this);
}

DeliberatePress::~DeliberatePress()
{
    window_.removeEventFilter(this);
    button_.removeEventFilter(this);
}

DeliberatePress::Hold::Hold(DeliberatePress& press)
    : press_(press)
{
    ++press_.holds_;
    press_.forget();
}

DeliberatePress::Hold::~Hold()
{
    --press_.holds_;
    press_.settle();
}

bool DeliberatePress::Takes_Presses() const
{
    return holds_ == 0 && window_.isVisible() && window_.isEnabled() &&
           QApplication::activeModalWidget() == nullptr && settling_.isValid() &&
           settling_.elapsed() >= Settle.count();
}

void DeliberatePress::forget()
{
    keyDown_ = 0;
    mouseDown_ = false;
    if (button_.isDown())
        button_.setDown(false);
}

void DeliberatePress::settle()
{
    forget();
    settling_.start();
}

bool DeliberatePress::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &button_)
        return buttonEvent(event);
    switch (event->type()) {
    case QEvent::Show:
        settle();
        break;
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        forget();
        break;
    default:
        break;
    }
    return false;
}

bool DeliberatePress::buttonEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!pressesButton(key->key()))
            return false;
        // A key that repeats is held down: whatever its press began is forgotten.
        if (key->isAutoRepeat()) {
            if (keyDown_ == key->key())
                forget();
            return true;
        }
        if (keyDown_ == 0 && !mouseDown_ && Takes_Presses()) {
            keyDown_ = key->key();
            keyHeld_.start();
            button_.setDown(true);
        }
        return true;
    }
    case QEvent::KeyRelease:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!pressesButton(key->key()))
            return false;
        if (key->isAutoRepeat() || keyDown_ != key->key())
            return true;
        const bool counts = keyHeld_.elapsed() < HeldLimit.count() && Takes_Presses();
        forget();
        if (counts)
            button_.click();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        if (keyDown_ != 0 || !Takes_Presses())
            return true;
        mouseDown_ = true;
        return false;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        if (!mouseDown_) {
            forget();
            return true;
        }
        // The button itself decides whether the release was on it.
        mouseDown_ = false;
        return false;
    case QEvent::FocusOut:
        if (keyDown_ != 0)
            forget();
        return false;
    default:
        return false;
    }
}
