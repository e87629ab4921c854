// What a desktop user, who has no terminal and no log in view, learns from the window: the
// reason of a failed update under the status line, the reason a stick library failed to
// load, the busy cursor during the run, and that nothing clicked or typed during a run is
// carried out after it. Against the virtual stick and the real libraries.

#include <QTimer>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#ifdef VAROKEY_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

#include <memory>
#include <string>

#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "diagnostic_log.h"
#include "failure_notice.h"
#include "frontend/sim_launcher.h"
#include "frontend/window_converter.h"
#include "qt_test_main.h"
#include "report/diagnostics.h"
#include "serial/serial_backend.h"
#include "stick/stick_library.h"
#include "serial/tty_port_discovery.h"
#include "toolkit/application.h"
#include "toolkit/picture_box.h"
#include "transfer/update_run.h"
#include "flow/update_history.h"
#include "ui_test_support.h"
#include "user_download_unit.h"
#include "varo_info.h"

namespace {

// A run logs "vor Open_ComPort()" before and after opening the port.
int runsInLog()
{
    return Form2->Memo1->toPlainText().count(QStringLiteral("vor Open_ComPort()")) / 2;
}

// The virtual stick's own count of the packets it received, from its report.
int packetsReceived(const QString& reportPath)
{
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(report.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("\"packets\": "));
    if (at < 0)
        return -1;
    return text.mid(at + 11).section(QLatin1Char(','), 0, 0).toInt();
}

// What the input test queues during a run.
enum class QueuedInput { eEndeClick, eUpdateAgain };

#ifdef VAROKEY_HAVE_QPA
// A click as the window system delivers it: into the queue, while the run holds the thread.
void queueClick(QWidget* target)
{
    QWindow* window = target->window()->windowHandle();
    const QPointF local = target->mapTo(target->window(), target->rect().center());
    const QPointF global = target->mapToGlobal(target->rect().center());
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void queueKey(QWidget* target, int key)
{
    QWindow* window = target->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier);
}
#endif

}  // namespace

class RunOutcomeTest : public QObject {
    Q_OBJECT

private:
    // A fresh virtual stick with `faults`, the window (in normal mode unless `arguments`
    // say otherwise) showing its identity. With `noConverter`, the setup is the program's,
    // finding no converter, and the window is given the converter it did not find.
    void startWindow(const QStringList& faults, const char* arguments = "", bool noConverter = false)
    {
        std::vector<std::string> extraArgs{"--no-pacing", "--report",
                                           report_.filePath("report.json").toStdString()};
        for (const QString& fault : faults)
            extraArgs.push_back(fault.toStdString());
        std::string error;
        simulator_ = Start_VirtualStick(extraArgs, false, &error);
        QVERIFY2(simulator_, error.c_str());
        QVERIFY2(Load_StickLibrary(Find_SimulatorStickLibrary(), &error), error.c_str());
        WindowConverter converter;
        if (noConverter) {
            QVERIFY(emptySysfs_.isValid());
            Set_TtySysfsRoot(emptySysfs_.path().toStdString());
            FrontEndOptions options;
            options.stickLibrary = Find_SimulatorStickLibrary();
            session_ = std::make_unique<FrontEndSession>();
            QVERIFY2(session_->Open(options, &error), error.c_str());
            QVERIFY(session_->NoConverterFound());
            converter = Window_Converter(*session_);
        }

        windows_ = std::make_unique<TestWindows>(arguments, std::move(converter));
        ScriptedUser user({Answer::Ok, Answer::Ok});
        Form2->Show_AtStartUp();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QCOMPARE(StickFound, std::uint8_t{1});
    }

private slots:
    void init()
    {
        QVERIFY(report_.isValid());
        Install_DiagnosticLog();
        Forget_RecentDiagnostics();
    }

    void cleanup()
    {
        windows_.reset();
        session_.reset();
        Unload_StickLibrary();
        simulator_.reset();
        Set_TtySysfsRoot("/sys");
        Set_DiagnosticSink(nullptr);
        Forget_RecentDiagnostics();
    }

    void failureReasonStandsUnderTheStatusLine_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("noConverter");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("fix");
        // The virtual stick closes its line after packet 40, as an unplugged converter.
        QTest::newRow("line lost") << QStringList{QStringLiteral("--close-after"), QStringLiteral("40")}
                                   << QString() << false << QStringLiteral("Lost the connection on the serial port")
                                   << QStringLiteral("plug it in again and run the update again");
        // No port named, and the kernel offers no FTDI port at all: the window's words,
        // no command-line option.
        QTest::newRow("no converter") << QStringList{} << QString() << true
                                      << QStringLiteral("No FTDI converter was found")
                                      << QStringLiteral("its USB cable is firmly in");
        QTest::newRow("refused again and again") << QStringList{QStringLiteral("--reject-all")}
                                                 << QString() << false
                                                 << QStringLiteral("refused data block 1 of 121")
                                                 << QStringLiteral("use a shorter USB cable");
        // In debug mode the reason stands under the log.
        QTest::newRow("refused, debug mode") << QStringList{QStringLiteral("--reject-all")}
                                             << QStringLiteral("/d") << false
                                             << QStringLiteral("refused data block 1 of 121")
                                             << QStringLiteral("use a shorter USB cable");
    }

    void failureReasonStandsUnderTheStatusLine()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, arguments);
        QFETCH(bool, noConverter);
        QFETCH(QString, reason);
        QFETCH(QString, fix);
        startWindow(faults, qPrintable(arguments), noConverter);
        const QPoint statusBefore = Form2->Label4->pos();
        const int heightBefore = Form2->height();
        {
            ScriptedUser none({});
            NoPauseClock clock;
            QVERIFY(Click_Update());
            QCOMPARE(none.seen.size(), 0);
        }

        // The status line keeps its one word; the reason stands under it, visible.
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Fehler"));
        const FailureNotice& notice = Notice_Of(*Form2);
        QVERIFY(notice.isVisible());
        QVERIFY2(notice.Text().contains(reason), qPrintable(notice.Text()));
        QVERIFY2(notice.Text().contains(fix), qPrintable(notice.Text()));
        // Nothing of the window moved or is covered: the window grew below its last control.
        QCOMPARE(Form2->Label4->pos(), statusBefore);
        QVERIFY(notice.geometry().top() > Form2->Label4->geometry().bottom());
        if (Form2->Memo1->isVisible())
            QVERIFY(notice.geometry().top() > Form2->Memo1->geometry().bottom());
        QVERIFY(Form2->height() > heightBefore);
        QVERIFY(Form2->rect().contains(notice.geometry()));
        const QStringList problems = Layout_Problems(Form2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        if (noConverter)
            QVERIFY2(!notice.Text().contains(QStringLiteral("--port")), qPrintable(notice.Text()));
        if (QTest::currentDataTag() == QByteArray("line lost"))
            QVERIFY(!Save_Screenshot(Form2, QStringLiteral("main-window-failed")).isEmpty());
    }

    void aSuccessfulRunTakesTheReasonAway()
    {
        // The boot loader refuses the first packet eleven times in a row (one more than
        // the run allows), then takes everything.
        startWindow({QStringLiteral("--reject"), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11")});
        NoPauseClock clock;
        QVERIFY(Click_Update());
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Fehler"));
        QVERIFY(Notice_Of(*Form2).isVisible());

        QVERIFY(Click_Update());
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        // The failure's reason is gone; what stands there now is the stick read again,
        // as the terminal does it, and the labels show what it reported.
        const QString text = Notice_Of(*Form2).Text();
        QVERIFY2(!text.contains(QStringLiteral("refused")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("now reports the new firmware: FW-0112")),
                 qPrintable(text));
        QCOMPARE(Form2->LabelStickFw->text(), QStringLiteral(" FW-0112"));

        // A second update in the same session records as "before" what the stick reports
        // now, not what the labels were filled with at start-up.
        QVERIFY(Click_Update());
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        const auto records = Read_UpdateHistory(UpdateHistory_Path());
        QVERIFY(records.size() >= 2);
        QCOMPARE(records.back().stickFirmware, std::string(" FW-0112"));
        QCOMPARE(records[records.size() - 2].stickFirmware, std::string(" FW-0111"));
    }

    void retryNoticeStandsWhileThePacketIsSentAgain()
    {
        // Packet 5 goes unanswered once: after its time-out the window says that it is
        // sent again, and takes the notice away when the run goes on.
        startWindow({QStringLiteral("--silent"), QStringLiteral("5")});
        NoPauseClock clock;
        QString seen;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString text = Notice_Of(*Form2).Text();
            if (text.contains(QStringLiteral("No answer")) && Notice_Of(*Form2).isVisible())
                seen = text;
        });
        watch.start();
        QVERIFY(Click_Update());
        watch.stop();
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        QVERIFY2(seen.contains(QStringLiteral("No answer to packet 5 of 123; sending it again "
                                              "(time-out 1 of the 3")),
                 qPrintable(seen));
        QVERIFY(!Notice_Of(*Form2).Text().contains(QStringLiteral("No answer")));
    }

    // After "Datentransfer abgeschlossen" the window reads the stick again until it reports
    // the new firmware or 10 s have passed, saying meanwhile that it waits; the labels and
    // the info window then show what it found. The stick library here reports FW-0111
    // until the window says it waits for the stick, then `afterwards` (empty: FW-0111 on;
    // "throws": the library throws, which fails each reading but not the update's outcome).
    void theStickIsReadAgainAfterTheRun_data()
    {
        QTest::addColumn<QString>("afterwards");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("label");
        QTest::newRow("it comes back with the new firmware")
            << QStringLiteral(" FW-0112") << QStringLiteral("The stick now reports the new firmware: FW-0112")
            << QStringLiteral(" FW-0112");
        QTest::newRow("it keeps reporting the old one")
            << QString() << QStringLiteral("The stick reports the firmware FW-0111, not the new FW-0112")
            << QStringLiteral(" FW-0111");
        QTest::newRow("the library throws")
            << QStringLiteral("throws") << QStringLiteral("The stick reports the firmware FW-0111, not the new FW-0112")
            << QStringLiteral(" FW-0111");
    }

    void theStickIsReadAgainAfterTheRun()
    {
        QFETCH(QString, afterwards);
        QFETCH(QString, said);
        QFETCH(QString, label);
        std::string error;
        // In download mode from the start: the test library does not switch it.
        simulator_ = Start_VirtualStick({"--no-pacing"}, true, &error);
        QVERIFY2(simulator_, error.c_str());
        TestStick::Bind();
        TestStick::Reset();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        TestStick::Answer_Init(0);
        windows_ = std::make_unique<TestWindows>("");
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        QCOMPARE(TestStick::Queries(), 1);

        bool waitSaid = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (waitSaid || !Notice_Of(*Form2).Text().contains(QStringLiteral("reading it again")))
                return;
            waitSaid = true;
            if (afterwards == QStringLiteral("throws"))
                TestStick::Throw_OnQuery(true);
            else if (!afterwards.isEmpty())
                TestStick::Answer_Query(0, TestStick::Full_Form(afterwards.toStdString()));
        });
        watch.start(5);
        NoPauseClock clock;
        {
            ScriptedUser none({});
            QVERIFY(Click_Update());
            QCOMPARE(none.seen.size(), 0);  // no error box
        }
        watch.stop();
        TestStick::Throw_OnQuery(false);

        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        QVERIFY(waitSaid);
        QVERIFY2(Notice_Of(*Form2).Text().contains(said), qPrintable(Notice_Of(*Form2).Text()));
        QCOMPARE(Form2->LabelStickFw->text(), label);
        QCOMPARE(FormInfo->SerNbr->text(), QStringLiteral("Stick-ID: 4711000815") + label);
        // Start-up, the click, then: one reading with the old firmware and one with the
        // new; or one every 250 ms for 10 s.
        if (afterwards.isEmpty() || afterwards == QStringLiteral("throws"))
            QVERIFY2(TestStick::Queries() >= 2 + 30, qPrintable(QString::number(TestStick::Queries())));
        else
            QCOMPARE(TestStick::Queries(), 2 + 2);
        const auto records = Read_UpdateHistory(UpdateHistory_Path());
        QVERIFY(!records.empty() && records.back().succeeded);
        Unload_StickLibrary();
    }

    void missingStickLibraryIsNamedAtStartUp()
    {
        // The session loads the stick library as the program does at start-up; the reason
        // it reports comes before the window exists.
        FrontEndOptions options;
        options.stickLibrary = "/nonexistent/libkorva.so";
        FrontEndSession session;
        std::string error;
        QVERIFY2(session.Open(options, &error), error.c_str());

        windows_ = std::make_unique<TestWindows>("");
        Flush_EarlyDiagnostics();
        ScriptedUser user({Answer::Ok, Answer::Cancel});
        Form2->Show_AtStartUp();
        QCOMPARE(user.seen.size(), 2);
        // The no-stick box keeps its own text and says why beneath it.
        QCOMPARE(user.seen[1].caption, QStringLiteral("Softwareupdate:"));
        QVERIFY(user.seen[1].text.startsWith(QStringLiteral("Fehler: kein VaroStick")));
        QVERIFY2(user.seen[1].note.contains(QStringLiteral("/nonexistent/libkorva.so")),
                 qPrintable(user.seen[1].note));
        // The user went on: the window says it too, under its controls.
        QVERIFY(Form2->isVisible());
        const FailureNotice& notice = Notice_Of(*Form2);
        QVERIFY(notice.isVisible());
        QVERIFY(notice.Text().contains(QStringLiteral("/nonexistent/libkorva.so")));
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral(" ---"));
        const QStringList problems = Layout_Problems(Form2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        session.Close();
    }

    // Input that reaches the window while the run holds the thread, queued as the window
    // system queues it: dropped, never carried out after the run.
    void inputDuringTheRunIsNotCarriedOutAfterIt_data()
    {
        QTest::addColumn<int>("input");
        QTest::newRow("click on Ende") << int(QueuedInput::eEndeClick);
        QTest::newRow("second click on Update, Enter, Space") << int(QueuedInput::eUpdateAgain);
    }

    void inputDuringTheRunIsNotCarriedOutAfterIt()
    {
#ifndef VAROKEY_HAVE_QPA
        QSKIP("needs Qt's platform headers (Debian qt6-base-private-dev) to queue input "
              "as the window system does");
#else
        QFETCH(int, input);
        startWindow({});
        bool injected = false;
        bool busyCursor = false;
        bool endeClicked = false;
        QObject::connect(Form2->ButtonCancel, &QPushButton::clicked, Form2,
                         [&] { endeClicked = true; });
        QTimer inject;
        QObject::connect(&inject, &QTimer::timeout, Form2, [&] {
            if (injected || !Form2->Run_InProgress())
                return;
            injected = true;
            busyCursor = QApplication::overrideCursor()
                         && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            if (QueuedInput(input) == QueuedInput::eEndeClick) {
                queueClick(Form2->ButtonCancel);
            } else {
                // A double click's second click on Update, then Enter and Space on it.
                queueClick(Form2->ButtonUpgrade);
                queueKey(Form2->ButtonUpgrade, Qt::Key_Return);
                queueKey(Form2->ButtonUpgrade, Qt::Key_Space);
            }
        });
        inject.start(0);
        QVERIFY(Click_Update());
        inject.stop();
        QVERIFY(injected);
        QVERIFY(busyCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));

        // Time for anything still queued to be carried out; nothing is: no second run, no
        // "Ende", and the outcome stays in view.
        QTest::qWait(300);
        QCOMPARE(runsInLog(), 1);
        QVERIFY(!Form2->Run_InProgress());
        QVERIFY(!endeClicked);
        QVERIFY(Form2->isVisible());
        QVERIFY(!Termination_Requested());
        simulator_->Stop();  // writes the virtual stick's report
        QCOMPARE(packetsReceived(report_.filePath("report.json")), 123);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Datentransfer abgeschlossen"));
        QVERIFY(!Notice_Of(*Form2).Text().contains(QStringLiteral("Fehler")));
#endif
    }

private:
    QTemporaryDir report_;
    std::unique_ptr<SimulatorProcess> simulator_;
    QTemporaryDir emptySysfs_;
    std::unique_ptr<FrontEndSession> session_;
    std::unique_ptr<TestWindows> windows_;
};

VAROKEY_QTEST_MAIN(RunOutcomeTest)
#include "tst_run_outcome.moc"
