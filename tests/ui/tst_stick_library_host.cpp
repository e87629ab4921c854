// The window with a stick library that crashes, throws or hangs: the library runs in its
// helper process, so the window survives, names the crash or the exception below the
// no-stick box's text and keeps painting while a call takes its time.

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "diagnostic_log.h"
#include "qt_test_main.h"
#include "serial/d2xx_table.h"
#include "report/diagnostics.h"
#include "toolkit/application.h"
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
