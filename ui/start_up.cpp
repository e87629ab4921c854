#include "start_up.h"

#include <QApplication>
#include <QMetaObject>

#include <exception>
#include <utility>

#include "diagnostic_log.h"
#include "toolkit/application.h"
#include "user_download_unit.h"
#include "varo_info.h"

int Run_StartUp(const std::string& argumentText, WindowConverter converter)
{
    // CmdLineArgs points into this copy for as long as the windows live.
    static std::string storedArguments;
    storedArguments = argumentText;
    CmdLineArgs = storedArguments.c_str();

    Clear_TerminationRequest();
    try {
        Set_ApplicationTitle();
        // The program ends when the main window closes (or a box ends it), not when the
        // last visible window goes: the boxes before the main window are windows too.
        QApplication::setQuitOnLastWindowClosed(false);

        Form2 = new TForm2(QCoreApplication::instance(), std::move(converter));
        FormInfo = new TFormInfo();
        Flush_EarlyDiagnostics();

        // FormShow runs as the message loop starts, before the main window reaches the
        // screen; its boxes run their own loops, and a request to end the program made
        // there is seen by the main loop once it runs.
        QMetaObject::invokeMethod(
            Form2, [] { Run_Handler([] { Form2->Show_AtStartUp(); }); }, Qt::QueuedConnection);
        QApplication::exec();
    } catch (const std::exception& error) {
        Show_Exception(QString::fromUtf8(error.what()));
    } catch (...) {
        Show_Exception(QStringLiteral("Unbekannter Fehler"));
    }

    delete FormInfo;
    FormInfo = nullptr;
    delete Form2;
    Form2 = nullptr;
    return 0;
}
