// A whole update through the Update button against the virtual stick (its boot-loader
// emulator behind a pseudo-terminal, its stick library loaded by name), and what the window
// does with a request to close that comes while the run holds the thread: the close waits
// until the user has seen the outcome. Input during a run: tst_run_outcome.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#ifdef VAROKEY_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <memory>
#include <string>

#include "frontend/sim_launcher.h"
#include "qt_test_main.h"
#include "serial/serial_backend.h"
#include "stick/stick_library.h"
#include "toolkit/application.h"
#include "toolkit/picture_box.h"
#include "transfer/update_run.h"
#include "ui_test_support.h"
#include "user_download_unit.h"
#include "varo_info.h"

class UpdateRunTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh virtual stick for every run: it takes each image only once.
        std::string error;
        simulator_ = Start_VirtualStick({"--no-pacing"}, false, &error);
        QVERIFY2(simulator_, error.c_str());
        QVERIFY2(Load_StickLibrary(Find_SimulatorStickLibrary(), &error), error.c_str());

        windows_ = std::make_unique<TestWindows>("/d");
        ScriptedUser user({Answer::Ok, Answer::Ok});
        Form2->Show_AtStartUp();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QCOMPARE(StickFound, std::uint8_t{1});
    }

    void cleanup()
    {
        windows_.reset();
        Unload_StickLibrary();
        simulator_.reset();
    }

    void fullUpdateThroughTheUpdateButton()
    {
        QCOMPARE(Form2->LabelStickFw->text(), QStringLiteral(" FW-0111"));
        {
            ScriptedUser none({});
            QVERIFY(Click_Update());
            QCOMPARE(none.seen.size(), 0);
        }
        QCOMPARE(DownloadState, std::int32_t{eStateDone});
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        QCOMPARE(Form2->Label4->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(Form2->ProgressBarDownload->value(), 99);
        // Debug mode: the log begins with its first line and carries the run's lines.
        const QString log = Form2->Memo1->toPlainText();
        QVERIFY(log.startsWith(QStringLiteral("Memo1\nvor Open_ComPort()")));
        QVERIFY(log.contains(QStringLiteral("Block genereated")));
        QVERIFY(Form2->Memo1->isVisible());

        const QStringList problems = Layout_Problems(Form2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QVERIFY(!Save_Screenshot(Form2, QStringLiteral("main-window-debug")).isEmpty());

        // The virtual stick booted the new firmware: the logo reads it again.
        ScriptedUser user({Answer::Back});
        QTest::mouseClick(Form2->Image1, Qt::LeftButton);
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(Form2->LabelStickFw->text(), QStringLiteral(" FW-0112"));
    }

    void closeRequestDuringTheRunClosesAfterIt()
    {
        // A close that reaches the window during the run is held back; once the run has
        // ended the outcome is shown, and the window closes after the user has seen it.
        bool requested = false;
        bool visibleAfterRequest = false;
        QTimer request;
        QObject::connect(&request, &QTimer::timeout, Form2, [&] {
            if (!Form2->Run_InProgress() || requested)
                return;
            requested = true;
            Form2->close();
            visibleAfterRequest = Form2->isVisible() && !Termination_Requested();
        });
        request.start(0);
        ScriptedUser user({Answer::Ok});
        QVERIFY(Click_Update());
        request.stop();

        QVERIFY(requested);
        QVERIFY(visibleAfterRequest);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        QCOMPARE(Form2->ProgressBarDownload->value(), 99);
        QCOMPARE(user.seen.size(), 1);
        QVERIFY(user.seen[0].mainWindowVisible);
        QVERIFY(user.seen[0].text.contains(QStringLiteral("\"Datentransfer abgeschlossen\"")));
        // Carried out once the outcome has been seen.
        QVERIFY(!Form2->isVisible());
        QVERIFY(Termination_Requested());
    }

    void windowManagerCloseWaitsForTheEndOfTheRun()
    {
        // The window manager's close request arrives through the window system's queue; it
        // is held during the run and closes the window after the outcome has been seen.
#ifndef VAROKEY_HAVE_QPA
        QSKIP("needs Qt's platform headers (Debian qt6-base-private-dev)");
#else
        bool requested = false;
        bool closedDuringRun = false;
        QTimer request;
        QObject::connect(&request, &QTimer::timeout, Form2, [&] {
            if (!Form2->Run_InProgress())
                return;
            if (!requested) {
                requested = true;
                QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    Form2->windowHandle());
            } else if (!Form2->isVisible()) {
                closedDuringRun = true;
            }
        });
        request.start(0);
        ScriptedUser user({Answer::Ok});
        QVERIFY(Click_Update());
        request.stop();
        QVERIFY(requested);
        QVERIFY(!closedDuringRun);
        QCOMPARE(user.seen.size(), 1);
        QVERIFY(user.seen[0].mainWindowVisible);
        QVERIFY(user.seen[0].text.contains(QStringLiteral("Datentransfer abgeschlossen")));
        QTRY_VERIFY_WITH_TIMEOUT(!Form2->isVisible(), 3000);
#endif
    }

private:
    std::unique_ptr<SimulatorProcess> simulator_;
    std::unique_ptr<TestWindows> windows_;
};

VAROKEY_QTEST_MAIN(UpdateRunTest)
#include "tst_update_run.moc"
