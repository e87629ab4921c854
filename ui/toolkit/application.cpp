#include "application.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>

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
    QMessageBox box(QMessageBox::Critical, Application_Title(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
