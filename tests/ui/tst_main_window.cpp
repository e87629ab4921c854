// The main window against the test stick library: the boxes and where each answer leads,
// the stick labels, the version comparison, the debug switch, the logo and the Update
// button's call of the library.

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "flow/update_history.h"
#include "frontend/front_end_options.h"
#include "diagnostic_log.h"
#include "qt_test_main.h"
#include "start_up.h"
#include "report/diagnostics.h"
#include "serial/d2xx_table.h"
#include "stick/stick_library.h"
#include "toolkit/application.h"
#include "toolkit/picture_box.h"
#include "report/main_window_outputs.h"
#include "ui_test_support.h"
#include "user_download_unit.h"
#include "varo_info.h"

// Drives the main window through whole start-ups and clicks and checks what the user would see and
// what the stick library was asked. A typical test builds TestWindows, sets the library's next
// answer, puts a ScriptedUser in place and then calls Show_AtStartUp or a click handler. The order
// matters: those calls return after their modal boxes are closed, so the answers must be ready
// beforehand. The results are read from the labels, the log in Memo1, StickFound, the termination
// request and the library's call counts. Two tests go through Run_StartUp instead, which makes and
// destroys the windows itself.
Q_DECLARE_METATYPE(Answer)

namespace {

// The captions and texts below are compared whole, with their line breaks and spelling, so a
// change of wording in the window has to be made here as well.
const QString ConditionsCaption = QStringLiteral("Wichtige Bedingungen:");
const QString UpdateCaption = QStringLiteral("Softwareupdate:");
// In this box OK ends the program and Abbrechen goes on. DownloadModeText has it the other way
// round, so the tests of the two boxes expect opposite results from the same button.
const QString NoStickText = QStringLiteral(
    "Fehler: kein VaroStick am System angeschlossen!\n\n"
    "Update abbrechen, Stick anschließen und erneut starten: Taste <OK>\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <Abbrechen>");
const QString NotNewerText = QStringLiteral(
    "Warnung: die neue Firmwareversion ist nicht aktueller\n"
    "als die derzeitige auf dem VaroStick!");
const QString DownloadModeText = QStringLiteral(
    "Fehler: Firmware-Update nicht initialisierbar!\n\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <OK>\n"
    "Update beenden: Taste <Abbrechen>");

// An update run took place when the log holds more than its first line "Memo1".
bool runTookPlace()
{
    // Looks for a line that the run itself writes, not for the length of the log: diagnostics are
    // added to the same memo and would make a log without a run longer too.
    return Form2->Memo1->toPlainText().contains(QStringLiteral("vor Open_ComPort()"));
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once for the whole class, while init and cleanup run around every data
    // row.
    void initTestCase() { TestStick::Load(); }
    // "Update" holds the port before it switches the stick: a port that opens.
    void init()
    {
        // Counts and answers left by the row before would spoil exact checks such as Inits() being
        // 1, so each row starts from a reset library.
        TestStick::Reset();
        Install_PortThatOpens();
    }
    // Takes the table away after every row, also after a failed check, because Qt Test still calls
    // cleanup when a test function returns early.
    void cleanup() { Set_D2xxTable(nullptr); }

    void conditionsBoxAnsweredWithCancelEndsTheProgram_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("Abbrechen") << Answer::Cancel;
        QTest::newRow("Escape") << Answer::Escape;
        QTest::newRow("close box") << Answer::CloseBox;
    }

    // The three ways of refusing must come to the same end: a termination request, a window that
    // was not shown and a library that was not asked.
    void conditionsBoxAnsweredWithCancelEndsTheProgram()
    {
        QFETCH(Answer, answer);
        TestWindows windows;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        ScriptedUser user({answer});
        Form2->Show_AtStartUp();

        QVERIFY(Termination_Requested());
        QVERIFY(!Form2->isVisible());
        // The library would have answered with a stick, so a count of 0 shows that the conditions
        // come before the first query.
        QCOMPARE(TestStick::Queries(), 0);
        QCOMPARE(user.seen.size(), 1);
        const SeenBox& box = user.seen[0];
        QCOMPARE(box.caption, ConditionsCaption);
        QVERIFY(box.text.startsWith(QStringLiteral("Sehr geehrter Kunde,\n\nHaftung und Gewährleistung")));
        QVERIFY(box.text.contains(QStringLiteral("permaneten Stromquelle (!! kein Akku !!)")));
        QVERIFY(box.text.endsWith(QStringLiteral("<OK> Abbruch mit: <Abbrechen>")));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces. A list with one entry does without them.
        QCOMPARE(box.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen")}));
        QCOMPARE(box.defaultButton, QStringLiteral("OK"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(box.applicationModal);
        // The box comes before the window reaches the screen.
        QVERIFY(!box.mainWindowVisible);
    }

    // No TestWindows here: Run_StartUp makes both forms itself, and both pointers are null again
    // when it returns.
    void startUpEndsWhenTheConditionsAreRefused()
    {
        // The refusal is made before the main window is shown; the message loop must
        // still end, and start-up returns 0.
        TestStick::Answer_Query(0, TestStick::Full_Form());
        ScriptedUser user({Answer::Cancel});
        bool safetyFired = false;
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, qApp, [&safetyFired] {
            safetyFired = true;
            QCoreApplication::exit(99);
        });
        // If the refusal did not end the message loop, the test would hang. After 20 seconds the
        // timer leaves the loop with code 99 and sets the flag that is checked below.
        safety.start(20000);
        QCOMPARE(Run_StartUp("", {}), 0);
        QVERIFY(!safetyFired);
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(TestStick::Queries(), 0);
        QVERIFY(Form2 == nullptr && FormInfo == nullptr);
        // The request outlives Run_StartUp. Left set, it could make a later check of
        // Termination_Requested() see this test's refusal.
        Clear_TerminationRequest();
    }

    // Run_StartUp blocks until the program ends, so everything done to the open window happens in
    // a timer started beforehand.
    void startUpShowsTheWindowAndEndeEndsIt()
    {
        // A diagnostic from loading the libraries comes before the window exists; it
        // reaches the log all the same, after the log's first line.
        Install_DiagnosticLog();
        // This text has two lines, and the log is expected to keep the break: together with
        // "Memo1" and the later message it makes four lines.
        Report_Diagnostic("The stick library could not be loaded.\nTried \"libkorva.so\"");
        TestStick::Answer_Query(0, TestStick::Full_Form());
        ScriptedUser user({Answer::Ok});
        bool safetyFired = false;
        bool wasVisible = false;
        QString log;
        QTimer ende;
        QObject::connect(&ende, &QTimer::timeout, qApp, [&] {
            // The timer polls from before the window exists, hence the null check first. Waiting
            // until no modal box is up leaves the conditions box to the ScriptedUser and puts the
            // click on "Ende" after it.
            if (Form2 && Form2->isVisible() && !QApplication::activeModalWidget()) {
                wasVisible = true;
                ende.stop();
                Report_Diagnostic("/dev/ttyUSB0: Permission denied");
                // The log is copied before the click, because Form2 no longer exists once
                // Run_StartUp has returned.
                log = Form2->Memo1->toPlainText();
                QTest::mouseClick(Form2->ButtonCancel, Qt::LeftButton);
            }
        });
        ende.start(20);
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, qApp, [&safetyFired] {
            safetyFired = true;
            QCoreApplication::exit(99);
        });
        safety.start(20000);
        QCOMPARE(Run_StartUp("/d", {}), 0);
        // Detaches the sink that Install_DiagnosticLog set, so diagnostics of later tests do not
        // go through it.
        Set_DiagnosticSink(nullptr);
        QVERIFY(!safetyFired);
        QVERIFY(wasVisible);
        QCOMPARE(log, QStringLiteral("Memo1\nThe stick library could not be loaded.\n"
                                     "Tried \"libkorva.so\"\n/dev/ttyUSB0: Permission denied"));
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(TestStick::Queries(), 1);
        Clear_TerminationRequest();
    }

    // The serial label takes "#" and ten digits, the firmware label the eight characters after
    // them, as in " FW-0111". The info line joins both without the "#": 10 + 8 = 18 characters for
    // the full form, 10 for the short one. Those are the two lengths it shows; for others it says
    // "---".
    void stickLabelsForBothForms_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("infoLine");
        QTest::newRow("full form") << QByteArray::fromStdString(TestStick::Full_Form())
                                   << "#4711000815" << " FW-0111" << "Stick-ID: 4711000815 FW-0111";
        QTest::newRow("short form") << QByteArray::fromStdString(TestStick::Short_Form())
                                    << "#4711000815" << "" << "Stick-ID: 4711000815";
        // The length 5 is given because a QByteArray made from a plain literal would stop at the
        // zero byte and lose it.
        QTest::newRow("text under 10 characters")
            << QByteArray("VKEY\0", 5) << "" << "" << "Stick-ID: ---";
        // A library that leaves no zero byte at all: nothing past the record is read.
        QTest::newRow("no zero byte") << QByteArray(100, 'A') << "AAAAAAAAAAA"
                                      << QString(80, QLatin1Char('A')) << "Stick-ID: ---";
    }

    // In the row without a zero byte the labels show 11 and 80 of the 100 characters, so the texts
    // end at fixed limits even though nothing in the record ends them.
    void stickLabelsForBothForms()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, serial);
        QFETCH(QString, firmware);
        QFETCH(QString, infoLine);
        TestWindows windows;
        TestStick::Answer_Query(0, record.toStdString());
        ScriptedUser user({Answer::Ok});
        Form2->Show_AtStartUp();

        QCOMPARE(Form2->LabelStickSnr->text(), serial);
        QCOMPARE(Form2->LabelStickFw->text(), firmware);
        QCOMPARE(Form2->LabelFw->text(), QStringLiteral(" FW-0112"));
        QCOMPARE(FormInfo->SerNbr->text(), infoLine);
        // StickFound follows the library's answer 0, not the text: it is 1 even in the rows whose
        // record gives no usable stick ID.
        QCOMPARE(StickFound, std::uint8_t{1});
        QVERIFY(Form2->isVisible());
        // None of these has version digits below 0112: no warning, only the conditions.
        QCOMPARE(user.seen.size(), 1);
    }

    // The new firmware is 0112, compared as the number 112. The warning comes when the stick's
    // number is equal or higher: 0111 gives 111 and passes, 0112 gives 112 and is warned. Letters
    // among the four version characters are skipped, so X112 is 112, while 1112 keeps its first
    // digit and counts as 1112.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("stickFirmware");
        QTest::addColumn<bool>("warned");
        QTest::newRow("0111 older") << " FW-0111" << false;
        QTest::newRow("0112 equal") << " FW-0112" << true;
        QTest::newRow("0113 newer") << " FW-0113" << true;
        QTest::newRow("letter skipped: X112 is 112") << " FW-X112" << true;
        QTest::newRow("digit kept: 1112") << " FW-1112" << true;
        QTest::newRow("letter skipped: X111 is 111") << " FW-X111" << false;
    }

    void versionComparison()
    {
        QFETCH(QString, stickFirmware);
        QFETCH(bool, warned);
        TestWindows windows;
        TestStick::Answer_Query(0, TestStick::Full_Form(stickFirmware.toStdString()));
        // Two answers are ready in every row, the second for a warning that may not come. The
        // number of boxes seen then tells the cases apart.
        ScriptedUser user({Answer::Ok, Answer::Ok});
        Form2->Show_AtStartUp();

        QCOMPARE(user.seen.size(), warned ? 2 : 1);
        if (warned) {
            QCOMPARE(user.seen[1].caption, UpdateCaption);
            QCOMPARE(user.seen[1].text, NotNewerText);
            QCOMPARE(user.seen[1].buttons, QStringList{QStringLiteral("OK")});
            QCOMPARE(user.seen[1].icon, QMessageBox::NoIcon);
        }
        QVERIFY(!Termination_Requested());
        QVERIFY(Form2->isVisible());
    }

    // The box has a single button, so Escape and the close box must count as OK and must not end
    // the program as they do in the conditions box.
    void notNewerBoxGoesOnHoweverItIsClosed_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("OK") << Answer::Ok;
        QTest::newRow("Escape") << Answer::Escape;
        QTest::newRow("close box") << Answer::CloseBox;
    }

    void notNewerBoxGoesOnHoweverItIsClosed()
    {
        QFETCH(Answer, answer);
        TestWindows windows;
        NoPauseClock clock;
        TestStick::Answer_Query(0, TestStick::Full_Form(" FW-0113"));
        {
            ScriptedUser user({Answer::Ok, answer});
            Form2->Show_AtStartUp();
            QCOMPARE(user.seen.size(), 2);
            QCOMPARE(user.unexpected, 0);
        }
        QVERIFY(!Termination_Requested());
        QVERIFY(Form2->isVisible());
        // The Update button still runs the update afterwards.
        ScriptedUser none({});
        // The handler is called directly and has finished the run when it returns, so the log can
        // be checked at once. The empty script shows that no further box came up.
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        QCOMPARE(TestStick::Inits(), 1);
        QVERIFY(runTookPlace());
        QCOMPARE(none.seen.size(), 0);
    }

    // Every answer other than 0 that is tried here, positive or negative, counts as no stick.
    void noStickBoxOkEndsTheProgram_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("library answers 1") << 1;
        QTest::newRow("library answers -1") << -1;
    }

    void noStickBoxOkEndsTheProgram()
    {
        QFETCH(int, result);
        TestWindows windows;
        TestStick::Answer_Query(result);
        ScriptedUser user({Answer::Ok, Answer::Ok});
        Form2->Show_AtStartUp();

        QVERIFY(Termination_Requested());
        QVERIFY(!Form2->isVisible());
        QCOMPARE(user.seen.size(), 2);
        QCOMPARE(user.seen[1].caption, UpdateCaption);
        QCOMPARE(user.seen[1].text, NoStickText);
        QCOMPARE(user.seen[1].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen")}));
        // The new version is put into LabelFw after this box, so a program that ends here still
        // shows the dashes. When the user goes on, the label reads " FW-0112".
        QCOMPARE(Form2->LabelFw->text(), QStringLiteral(" ---"));
    }

    void noStickBoxCancelGoesOnWithoutStick_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("Abbrechen, 1") << Answer::Cancel << 1;
        QTest::newRow("Escape, -1") << Answer::Escape << -1;
        QTest::newRow("close box, 1") << Answer::CloseBox << 1;
    }

    // Escape and the close box count as Abbrechen, which in this box means going on. The window
    // opens with dashes for the stick, and StickFound stays 0.
    void noStickBoxCancelGoesOnWithoutStick()
    {
        QFETCH(Answer, answer);
        QFETCH(int, result);
        TestWindows windows;
        NoPauseClock clock;
        TestStick::Answer_Query(result);
        {
            ScriptedUser user({Answer::Ok, answer});
            Form2->Show_AtStartUp();
            // The record is still all zero: the stick counts as 0, no warning.
            QCOMPARE(user.seen.size(), 2);
        }
        QVERIFY(!Termination_Requested());
        QVERIFY(Form2->isVisible());
        QCOMPARE(StickFound, std::uint8_t{0});
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral(" ---"));
        QCOMPARE(Form2->LabelStickFw->text(), QStringLiteral(" ---"));
        QCOMPARE(Form2->LabelFw->text(), QStringLiteral(" FW-0112"));

        // No stick was ever found: Update goes straight to the run, without the library.
        ScriptedUser none({});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        QCOMPARE(TestStick::Inits(), 0);
        QVERIFY(runTookPlace());
        QCOMPARE(none.seen.size(), 0);
    }

    // Here OK goes on and the other three answers end the program, the reverse of the box about
    // the missing stick.
    void downloadModeBox_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("OK runs") << Answer::Ok << true;
        QTest::newRow("Abbrechen ends") << Answer::Cancel << false;
        QTest::newRow("Escape ends") << Answer::Escape << false;
        QTest::newRow("close box ends") << Answer::CloseBox << false;
    }

    void downloadModeBox()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, runs);
        TestWindows windows;
        NoPauseClock clock;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            // The inner block ends this user before the next one is made, so the second one's list
            // holds just the boxes of the click and starts at index 0.
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        // An answer other than 0 means that the switch to download mode failed, which brings up
        // the box. Tests that leave the answer as reset get a successful switch and no box.
        TestStick::Answer_Init(1);
        ScriptedUser user({answer});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);

        QCOMPARE(TestStick::Inits(), 1);
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(user.seen[0].caption, UpdateCaption);
        QCOMPARE(user.seen[0].text, DownloadModeText);
        QCOMPARE(user.seen[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen")}));
        QVERIFY(user.seen[0].mainWindowVisible);
        QCOMPARE(runTookPlace(), runs);
        QCOMPARE(Termination_Requested(), !runs);
        // Holds for both outcomes: a run adds to the log and does not replace its first line.
        QCOMPARE(Form2->Memo1->toPlainText().startsWith(QStringLiteral("Memo1")), true);
    }

    // Our own line before the run: the converter the update is about to write to, shown
    // in the status line from the click on; here the user ends the program at the
    // download-mode box, so no run writes over it.
    void updateNamesThePortBeforeTheRun()
    {
        // The second argument is the converter; its text appears in Label4 after "Port: ".
        TestWindows windows("", {"/dev/ttyUSB7 (FT232R USB UART)", {}});
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        TestStick::Answer_Init(1);
        ScriptedUser user({Answer::Cancel});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Port: /dev/ttyUSB7 (FT232R USB UART)"));
    }

    // A click whose port another program holds ends in "Fehler" before the stick library is
    // asked again; its history line still names the stick that start-up read.
    void aHeldPortKeepsTheStickInTheHistory()
    {
        TestWindows windows;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        // Replaces the port from init after start-up is over, so it is the click that meets the
        // held port.
        Install_PortThatIsHeld();
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Fehler"));
        // The one query is the one from start-up. With no call for download mode either, this
        // shows that the port is taken before the library is touched.
        QCOMPARE(TestStick::Queries(), 1);
        QCOMPARE(TestStick::Inits(), 0);
        const auto records = Read_UpdateHistory(UpdateHistory_Path());
        // Calling back() on an empty vector is undefined; QVERIFY leaves the function first.
        // Looking at the last record alone makes entries from earlier tests harmless.
        QVERIFY(!records.empty());
        // The history keeps both texts as the labels show them, with the "#" and the leading
        // blank.
        QCOMPARE(records.back().stickSerial, std::string("#4711000815"));
        QCOMPARE(records.back().stickFirmware, std::string(" FW-0111"));
        QVERIFY(!records.back().succeeded);
    }

    void successfulSwitchRunsWithoutABox()
    {
        TestWindows windows;
        NoPauseClock clock;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        ScriptedUser none({});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        // Every use repeats the switch and the run; the log keeps the lines of both.
        QCOMPARE(TestStick::Inits(), 2);
        // At least one such line per click is asked for, without fixing how many a run writes.
        QCOMPARE(Form2->Memo1->toPlainText().count(QStringLiteral("vor Open_ComPort()")) >= 2, true);
        QCOMPARE(none.seen.size(), 0);
        QVERIFY(!Termination_Requested());
    }

    // Three queries in a row: the failed one at start-up, one that finds the stick and one after
    // it is pulled out. A success updates the labels and StickFound; a later failure takes nothing
    // back.
    void logoClickFindsTheStickAfterAFailedStart()
    {
        TestWindows windows;
        NoPauseClock clock;
        TestStick::Answer_Query(1);
        {
            ScriptedUser user({Answer::Ok, Answer::Cancel});
            // Ok accepts the conditions, Cancel goes on without a stick.
            Form2->Show_AtStartUp();
        }
        QCOMPARE(StickFound, std::uint8_t{0});

        // The stick is plugged in now; the click reads it before showing the info window.
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Back});
            QTest::mouseClick(Form2->Image1, Qt::LeftButton);
            QCOMPARE(user.seen.size(), 1);
            QVERIFY(user.seen[0].infoWindow);
            QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: 4711000815 FW-0111"));
        }
        QCOMPARE(StickFound, std::uint8_t{1});
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral("#4711000815"));
        QCOMPARE(Form2->LabelStickFw->text(), QStringLiteral(" FW-0111"));

        // Pulled out again: no message, the labels and the ID stay, StickFound stays set,
        // and the next Update still asks the library for download mode.
        TestStick::Answer_Query(-1);
        {
            ScriptedUser user({Answer::CloseBox});
            QTest::mouseClick(Form2->Image1, Qt::LeftButton);
            QCOMPARE(user.seen.size(), 1);
            QVERIFY(user.seen[0].infoWindow);
            QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: 4711000815 FW-0111"));
        }
        QCOMPARE(TestStick::Queries(), 3);
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral("#4711000815"));
        QCOMPARE(StickFound, std::uint8_t{1});
        ScriptedUser none({});
        Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
        // StickFound is still 1, so Update asks for download mode although the last query failed.
        // With 0 it would have gone straight to the run.
        QCOMPARE(TestStick::Inits(), 1);
        // The logo makes no version comparison and leaves LabelFw alone.
        QCOMPARE(none.seen.size(), 0);
        QCOMPARE(Form2->LabelFw->text(), QStringLiteral(" FW-0112"));
    }

    // The info window by keyboard: F1 does what a click on the logo does.
    void f1OpensTheInfoWindowAsTheLogoDoes()
    {
        TestWindows windows;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        // The key has to reach an active window, as Qt does not trigger a window's shortcuts while
        // the window is inactive.
        QApplication::setActiveWindow(Form2);
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        // Start-up read 0111. The changed answer makes the info line prove that F1 read the stick
        // again and did not just show the old text.
        TestStick::Answer_Query(0, TestStick::Full_Form(" FW-0112"));
        ScriptedUser user({Answer::Escape});
        QTest::keyClick(Form2->ButtonUpgrade, Qt::Key_F1);
        QCOMPARE(user.seen.size(), 1);
        QVERIFY(user.seen[0].infoWindow);
        QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: 4711000815 FW-0112"));
        QCOMPARE(TestStick::Queries(), 2);
        QCOMPARE(TestStick::Inits(), 0);
    }

    // Start-up is left out, so the labels still hold their layout texts. The four dashes and the
    // blank show that a failed query does not call Show_StickId at all: an empty text would have
    // given three dashes.
    void logoClickWithoutStickShowsTheLayoutCaption()
    {
        TestWindows windows;
        TestStick::Answer_Query(1);
        ScriptedUser user({Answer::Back});
        Form2->Image1Click(Form2->Image1);
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: ---- "));
        QCOMPARE(Form2->LabelStickSnr->text(), QStringLiteral(" ---"));
        QCOMPARE(StickFound, std::uint8_t{0});
    }

    // The switch is "/d" in either case, anywhere in the arguments that remain after the known
    // options and their values are taken out. That is why "/dev/ttyUSB0" after --port and
    // "/data/libkorva.so" after --stick-library do not count, while "x/Dy" does. The program's own
    // path is not looked at.
    void debugSwitch_data()
    {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<int>("debugMode");
        QTest::newRow("no arguments") << QStringList{"varokeyupdate"} << 0;
        QTest::newRow("/D") << QStringList{"varokeyupdate", "/D"} << 1;
        QTest::newRow("/d") << QStringList{"varokeyupdate", "/d"} << 1;
        QTest::newRow("/debug") << QStringList{"varokeyupdate", "/debug"} << 1;
        QTest::newRow("/d in the program's path") << QStringList{"/opt/d/varokeyupdate"} << 0;
        QTest::newRow("--port /dev/...") << QStringList{"varokeyupdate", "--port", "/dev/ttyUSB0"} << 0;
        QTest::newRow("--port=/dev/...") << QStringList{"varokeyupdate", "--port=/dev/ttyUSB0"} << 0;
        QTest::newRow("--port /dev/... and /d")
            << QStringList{"varokeyupdate", "--port", "/dev/ttyUSB0", "/d"} << 1;
        QTest::newRow("--stick-library /data/...")
            << QStringList{"varokeyupdate", "--stick-library", "/data/libkorva.so"} << 0;
        QTest::newRow("inside another argument") << QStringList{"varokeyupdate", "x/Dy"} << 1;
    }

    void debugSwitch()
    {
        QFETCH(QStringList, argv);
        QFETCH(int, debugMode);
        std::vector<std::string> storage;
        for (const QString& argument : argv)
            storage.push_back(argument.toStdString());
        // The pointers are taken once storage is complete: a push_back may move the strings and
        // leave earlier pointers dangling.
        std::vector<char*> pointers;
        for (auto& argument : storage)
            pointers.push_back(argument.data());
        FrontEndOptions options;
        std::string error;
        QVERIFY2(Parse_FrontEndOptions(static_cast<int>(pointers.size()), pointers.data(),
                                       FrontEnd::Window, &options, &error),
                 error.c_str());
        const std::string text = Argument_Text(options.rest);

        TestWindows windows(text.c_str());
        QCOMPARE(DebugMode, debugMode);
        // The form is not shown here, so isVisible() would be false in both modes. isVisibleTo
        // tells whether the memo would appear if the form were shown.
        QCOMPARE(Form2->Memo1->isVisibleTo(Form2), debugMode == 1);
        // Debug mode makes the window taller for the memo; the width is the same in both modes.
        QCOMPARE(Form2->height(), debugMode == 1 ? 397 : NormalModeClientHeight);
        QCOMPARE(Form2->width(), 366);
    }

    // The log is kept in normal mode too, where the memo is hidden. That is what lets runTookPlace
    // read it in tests without "/d".
    void logLinesReachTheHiddenMemoToo()
    {
        TestWindows windows;
        Log_Line("eine Zeile");
        Log_Line("Block genereated: len=267");
        QVERIFY(!Form2->Memo1->isVisibleTo(Form2));
        QCOMPARE(Form2->Memo1->toPlainText(),
                 QStringLiteral("Memo1\neine Zeile\nBlock genereated: len=267"));
    }

    void normalModeScreenshot()
    {
        TestWindows windows;
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QCOMPARE(Form2->windowTitle(), QStringLiteral("VARO-Key-Update"));
        QCOMPARE(Form2->focusWidget(), static_cast<QWidget*>(Form2->ButtonUpgrade));
        const QStringList problems = Layout_Problems(Form2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        // Nothing of the log shows: the client area ends above where the memo would start.
        QVERIFY(Form2->height() <= Form2->Memo1->y());
        // QRect::bottom() is the last row inside the rectangle, so 1 is added: a label at y 100
        // with height 20 has bottom 119 and needs a window at least 120 high. With the check
        // above, the window's edge lies between Label4 and the memo.
        QVERIFY(Form2->height() >= Form2->Label4->geometry().bottom() + 1);
        QVERIFY(!Save_Screenshot(Form2, QStringLiteral("main-window")).isEmpty());
    }
};

VAROKEY_QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
