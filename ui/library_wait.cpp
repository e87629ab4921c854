#include "library_wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "busy_window.h"
#include "i18n/translate.h"
#include "stick/stick_library.h"
#include "toolkit/application.h"
#include "toolkit/form_builder.h"
#include "transfer/run_failure.h"
#include "user_download_unit.h"

namespace {

QString waitingText()
{
    return QString::fromUtf8(Tr("Waiting for the stick library…"));
}

}  // namespace

LibraryWait::LibraryWait(TForm2& form)
    : form_(form)
{
}

LibraryWait::~LibraryWait()
{
    End();
}

void LibraryWait::begin()
{
    active_ = true;
    endPressed_ = false;
    status_ = form_.Label4->text();
    statusColour_ = form_.Label4->palette().color(QPalette::WindowText);
    Set_FontColour(form_.Label4, form_.palette().color(QPalette::WindowText));
    Set_Caption(form_.Label4, waitingText());
    form_.setCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

void LibraryWait::End()
{
    if (!active_)
        return;
    active_ = false;
    qApp->removeEventFilter(this);
    form_.unsetCursor();
    form_.ButtonCancel->setDown(false);
    // Unless the flow has said something of its own there meanwhile ("Fehler").
    if (form_.Label4->text() == waitingText()) {
        Set_FontColour(form_.Label4, statusColour_);
        Set_Caption(form_.Label4, status_);
    }
}

void LibraryWait::While_Waiting()
{
    if (!active_)
        begin();
    if (!form_.isVisible() && !Termination_Requested() && StickLibrary_CallWaited() >= ShowWindowAfterLibraryWait) {
        Centre_OnScreen(&form_);
        form_.show();
        form_.ButtonUpgrade->setFocus();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The window was closed ("Ende", Escape, its close box): the call ends at once, and
    // with it the helper and the library.
    if (Termination_Requested())
        Request_RunStop();
}

void LibraryWait::endProgram()
{
    form_.close();
    Request_RunStop();
}

bool LibraryWait::eventFilter(QObject* watched, QEvent* event)
{
    if (!Is_UserInput(event->type()))
        return false;
    // Decided where the input reaches a control, not at the window that hands it on.
    if (!watched->isWidgetType())
        return false;
    QPushButton* ende = form_.ButtonCancel;
    switch (event->type()) {
    case QEvent::KeyPress:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            break;
        const bool onEnde = watched == ende && (key->key() == Qt::Key_Return ||
                                                key->key() == Qt::Key_Enter ||
                                                key->key() == Qt::Key_Space);
        if (key->key() == Qt::Key_Escape || onEnde)
            endProgram();
        break;
    }
    case QEvent::MouseButtonPress:
        if (watched == ende && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            endPressed_ = true;
            ende->setDown(true);
        }
        break;
    case QEvent::MouseButtonRelease:
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == ende && endPressed_ && mouse->button() == Qt::LeftButton) {
            endPressed_ = false;
            ende->setDown(false);
            if (ende->rect().contains(mouse->position().toPoint()))
                endProgram();
        }
        break;
    }
    default:
        break;
    }
    return true;
}
