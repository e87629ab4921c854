#include "press_filter.h"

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

PressFilter::PressFilter(QWidget& window, QAbstractButton& button)
    : window_(window)
    , button_(button)
    , rules_({[this] {
                  return window_.isVisible() && window_.isEnabled() &&
                         QApplication::activeModalWidget() == nullptr;
              },
              [this](bool down) { button_.setDown(down); },
              [this] { button_.click(); }})
{
    window_.installEventFilter(this);
    button_.installEventFilter(this);
}

PressFilter::~PressFilter()
{
    window_.removeEventFilter(this);
    button_.removeEventFilter(this);
}

bool PressFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &button_)
        return buttonEvent(event);
    switch (event->type()) {
    case QEvent::Show:
        rules_.Window_Shown();
        break;
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        rules_.Forget();
        break;
    default:
        break;
    }
    return false;
}

bool PressFilter::buttonEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!pressesButton(key->key()))
            return false;
        if (event->type() == QEvent::KeyPress)
            return rules_.Key_Down(key->key(), key->isAutoRepeat());
        // The release half of a repeat is no release.
        return key->isAutoRepeat() || rules_.Key_Up(key->key());
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && rules_.Mouse_Down();
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && rules_.Mouse_Up();
    case QEvent::FocusOut:
        if (rules_.Key_IsDown())
            rules_.Forget();
        return false;
    default:
        return false;
    }
}
