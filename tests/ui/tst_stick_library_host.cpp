// The window with a stick library that crashes, throws or hangs: the library runs in its
// helper process, so the window survives, names the crash or the exception below the
// no-stick box's text, keeps painting while a call takes its time, says that it waits, and
// is ended by "Ende", Escape or its close box while a call hangs.

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef VAROKEY_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include "diagnostic_log.h"
#include "qt_test_main.h"
#include "serial/d2xx_table.h"
#include "stick/stick_library.h"
#include "report/diagnostics.h"
#include "toolkit/application.h"
#include "toolkit/picture_box.h"
#include "transfer/run_failure.h"
#include "ui_test_support.h"
#include "user_download_unit.h"

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

const QString NoStickText =
    QStringLiteral("Fehler: kein VaroStick am System angeschlossen!");

}  // namespace

class StickLibraryHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestStick::Load();
        Install_DiagnosticLog();
    }
    void init()
    {
        TestStick::Reset();
        Forget_RecentDiagnostics();
        Clear_RunStop();
    }
    void cleanup() { Clear_RunStop(); }

    // A query that crashes at start-up: the no-stick box, with the crash below its text;
    // going on, the window is there with its labels as they were, and the next query (a
    // logo click) reaches the library again.
    void crashAtStartUpGivesTheNoStickBoxWithTheReason()
    {
        TestWindows windows;
        TestStick::Crash_OnQuery(true);
        {
            ScriptedUser user({Answer::Ok, Answer::Cancel});
            Form2->Show_AtStartUp();
            QCOMPARE(user.seen.size(), 2);
            QVERIFY(user.seen[1].text.startsWith(NoStickText));
            QVERIFY2(user.seen[1].note.contains(QStringLiteral("crashed (signal 11,")),
                     qPrintable(user.seen[1].note));
        }
        QVERIFY(!Termination_Requested());
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral(" ---"));
        QCOMPARE(TestStick::Queries(), 1);
    }

    // A query that throws a C++ exception is the query's failure, not the handler's: the
    // no-stick box with the exception's text below it, and no error box.
    void throwingQueryGivesTheNoStickBoxWithItsText()
    {
        TestWindows windows;
        TestStick::Throw_OnQuery(true);
        {
            ScriptedUser user({Answer::Ok, Answer::Cancel});
            Form2->Show_AtStartUp();
            QCOMPARE(user.seen.size(), 2);
            QVERIFY(user.seen[1].text.startsWith(NoStickText));
            QVERIFY2(user.seen[1].note.contains(QStringLiteral(
                         "threw an exception in getSerialNumber")) &&
                         user.seen[1].note.contains(QStringLiteral(
                             "Zugriffsverletzung in der Stick-Bibliothek")),
                     qPrintable(user.seen[1].note));
        }
        QVERIFY(!Termination_Requested());
        QVERIFY(Form2->isVisible());
        TestStick::Throw_OnQuery(false);
    }

    // A switch into download mode that crashes: the download-mode box, naming the crash;
    // Cancel ends the program without a run.
    void crashingSwitchGivesTheDownloadModeBoxWithTheReason()
    {
        TestWindows windows;
        Install_PortThatOpens();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        TestStick::Crash_OnInit(true);
        ScriptedUser user({Answer::Cancel});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        Set_D2xxTable(nullptr);
        QCOMPARE(TestStick::Inits(), 1);
        QCOMPARE(user.seen.size(), 1);
        QVERIFY(user.seen[0].text.startsWith(
            QStringLiteral("Fehler: Firmware-Update nicht initialisierbar!")));
        QVERIFY2(user.seen[0].note.contains(QStringLiteral("crashed (signal 11,")),
                 qPrintable(user.seen[0].note));
        QVERIFY2(user.seen[0].note.contains(QStringLiteral("initSwDownLoad")),
                 qPrintable(user.seen[0].note));
        QVERIFY(Termination_Requested());
        QVERIFY(!Form2->Memo1->toPlainText().contains(QStringLiteral("vor Open_ComPort()")));
        Clear_TerminationRequest();
    }

    // A call that hangs at start-up, on a logo click or at the switch into download mode:
    // the window comes up if it was not there, shows the wait cursor and says that it waits
    // for the stick library; a click on "Update" meanwhile is dropped; "Ende", Escape or the
    // close box then end the program at once: the call is stopped (its helper ended), and
    // no box and no run follow.
    void aHangingCallIsEndedByTheUser_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("end");
        QTest::newRow("start-up, Ende") << "start-up" << "Ende";
        QTest::newRow("start-up, Escape") << "start-up" << "Escape";
        QTest::newRow("start-up, close box") << "start-up" << "close box";
        QTest::newRow("logo, Return on Ende") << "logo" << "Return on Ende";
        QTest::newRow("switch, Escape") << "switch" << "Escape";
        QTest::newRow("switch, close box") << "switch" << "close box";
    }

    void aHangingCallIsEndedByTheUser()
    {
        QFETCH(QString, call);
        QFETCH(QString, end);
#ifndef VAROKEY_HAVE_QPA
        if (end == QStringLiteral("close box"))
            QSKIP("needs Qt's platform headers (Debian qt6-base-private-dev)");
#endif
        TestWindows windows;
        Install_PortThatOpens();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        ScriptedUser user({Answer::Ok});
        if (call != QStringLiteral("start-up")) {
            Form2->Show_AtStartUp();
            QVERIFY(Wait_ForPresses());
        }
        bool shown = false;
        bool waitCursor = false;
        QString status;
        bool ended = false;
        QElapsedTimer clock;
        QTimer act;
        // At start-up the window comes once the call has waited a second.
        const auto actAfter = std::chrono::milliseconds(call == QStringLiteral("start-up") ? 1100 : 100);
        connect(&act, &QTimer::timeout, this, [&] {
            // A window that does not end lets the call return after a while, and fails.
            if (ended && clock.elapsed() > 3000) {
                TestStick::Hang_OnQuery(false);
                TestStick::Hang_OnInit(false);
            }
            if (ended || StickLibrary_CallWaited() < actAfter)
                return;
            ended = true;
            shown = Form2->isVisible();
            waitCursor = Form2->cursor().shape() == Qt::WaitCursor;
            status = Form2->Label4->text();
            // Dropped: not an update after the call.
            QTest::mouseClick(Form2->ButtonUpgrade, Qt::LeftButton);
            clock.start();
            if (end == QStringLiteral("Ende")) {
                QTest::mouseClick(Form2->ButtonCancel, Qt::LeftButton);
            } else if (end == QStringLiteral("Escape")) {
                QTest::keyClick(Form2->ButtonUpgrade, Qt::Key_Escape);
            } else if (end == QStringLiteral("Return on Ende")) {
                Form2->ButtonCancel->setFocus();
                QTest::keyClick(Form2->ButtonCancel, Qt::Key_Return);
            } else {
#ifdef VAROKEY_HAVE_QPA
                QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    Form2->windowHandle());
#endif
            }
        });
        act.start(20);
        if (call == QStringLiteral("start-up")) {
            TestStick::Hang_OnQuery(true);
            Form2->Show_AtStartUp();
        } else if (call == QStringLiteral("logo")) {
            TestStick::Hang_OnQuery(true);
            QTest::mouseClick(Form2->Image1, Qt::LeftButton);
        } else {
            TestStick::Hang_OnInit(true);
            QTest::mouseClick(Form2->ButtonUpgrade, Qt::LeftButton);
        }
        act.stop();
        TestStick::Hang_OnQuery(false);
        TestStick::Hang_OnInit(false);

        QVERIFY(ended);
        QVERIFY(shown);
        QVERIFY(waitCursor);
        QCOMPARE(status, QStringLiteral("Waiting for the stick library…"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(StickLibrary_LastFailure().find("was stopped") != std::string::npos,
                 StickLibrary_LastFailure().c_str());
        QVERIFY(Termination_Requested());
        QVERIFY(!Form2->isVisible());
        // The conditions box only: no no-stick box, no download-mode box, no info window,
        // and no update from the click made during the call.
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(TestStick::Inits(), call == QStringLiteral("switch") ? 1 : 0);
        QVERIFY(!Form2->Memo1->toPlainText().contains(QStringLiteral("vor Open_ComPort()")));
        QCOMPARE(Form2->cursor().shape(), Qt::ArrowCursor);
        Set_D2xxTable(nullptr);
        Clear_TerminationRequest();
    }

    // While the library hangs, events other than the user's go on: the window repaints
    // and timers run; a stop request (what SIGTERM makes) ends the wait, and the no-stick
    // box names the stop.
    void hangingQueryKeepsPaintingAndAStopEndsIt()
    {
        TestWindows windows;
        TestStick::Hang_OnQuery(true);
        QWidget probe;
        probe.resize(50, 50);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        PaintCounter counter;
        probe.installEventFilter(&counter);
        int paintsWhileWaiting = -1;
        QTimer repaint;
        QObject::connect(&repaint, &QTimer::timeout, &probe, [&probe] { probe.update(); });
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, qApp, [&] {
            paintsWhileWaiting = counter.paints;
            Request_RunStop();
        });
        ScriptedUser user({Answer::Ok, Answer::Cancel});
        QElapsedTimer clock;
        clock.start();
        // The timers start once the conditions box is answered and the query waits.
        QTimer arm;
        arm.setSingleShot(true);
        QObject::connect(&arm, &QTimer::timeout, qApp, [&] {
            repaint.start(20);
            stop.start(500);
        });
        arm.start(0);
        Form2->Show_AtStartUp();
        repaint.stop();
        QVERIFY2(paintsWhileWaiting > 3, qPrintable(QString::number(paintsWhileWaiting)));
        QCOMPARE(user.seen.size(), 2);
        QVERIFY(user.seen[1].text.startsWith(NoStickText));
        QVERIFY2(user.seen[1].note.contains(QStringLiteral("stopped")),
                 qPrintable(user.seen[1].note));
        QVERIFY(clock.elapsed() < 5000);
        TestStick::Hang_OnQuery(false);
    }
};

VAROKEY_QTEST_MAIN(StickLibraryHostTest)
#include "tst_stick_library_host.moc"
