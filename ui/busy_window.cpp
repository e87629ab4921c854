#include "busy_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

#include "diagnostic_log.h"
#include "failure_notice.h"

bool Is_UserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

BusyWindow::BusyWindow(TForm2& form)
{
    Forget_RecentDiagnostics();
    Notice_Of(form).Show_Paragraphs({});
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

BusyWindow::~BusyWindow()
{
    // Input made since the run's last repaint point is still queued: swallowed too.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool BusyWindow::eventFilter(QObject*, QEvent* event)
{
    // Swallowed here, before any window or control sees it. Paint, expose, focus and
    // close events pass.
    return Is_UserInput(event->type());
}
