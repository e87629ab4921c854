#include "application.h"

#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QPushButton>

#include "designed_font.h"
#include "i18n/translate.h"
#include "message_box.h"
#include "text_box.h"
#include "text_wrap.h"

namespace {

bool terminationRequested = false;

}  // namespace

QString Application_Title()
{
    return QStringLiteral("VAROKeyUpdate");
}

void Set_ApplicationTitle()
{
    QCoreApplication::setApplicationName(Application_Title());
    QCoreApplication::setApplicationVersion(QStringLiteral(VAROKEY_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("varokeyupdate"));
    // Every window of the program (the boxes too) carries the program's icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/varokey/varokeyupdate.png")));
}

void Request_Termination()
{
    // Posted once: the quit closes the windows, and a window's close may ask again.
    if (terminationRequested)
        return;
    terminationRequested = true;
    if (QCoreApplication::instance()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}

bool Termination_Requested()
{
    return terminationRequested;
}

void Clear_TerminationRequest()
{
    terminationRequested = false;
}

void Show_Exception(const QString& message)
{
    // The message is ours or the system's, not a text with line breaks of its own: it is
    // broken at blanks, never inside a word or a path, and starts with a capital.
    QString text = message.trimmed();
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    text = Wrap_Text(text, QFontMetrics(Designed_Font(SmallFontPixels)), TextBox::NoteWidth);
    TextBox box(Application_Title(), text, TextBox::Icon::Stop, QApplication::activeWindow());
    QPushButton* ok = box.Add_Button(QString::fromUtf8(OkCaption));
    box.Set_DefaultButton(ok);
    box.Set_EscapeButton(ok);
    box.Ask();
}

QString Unknown_Error()
{
    return QString::fromUtf8(Tr("Unknown error"));
}
