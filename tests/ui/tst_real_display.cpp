// The main window on a real X display (an Xvfb of the test's own, Qt's xcb platform), with
// keys and clicks sent through the X server, whose key repeat makes a held key repeat as
// a user's keyboard does: only a deliberate press starts an update. A key held on the
// conditions box, a key typed ahead, a key held or stuck on "Update", and clicks and keys
// queued while the stick is switched or written start nothing; one press, by keyboard or
// mouse, starts exactly one update. Each update here switches the stick (the test stick
// library counts it) and ends at once in "Fehler" on a port that fails its first setting.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "real_display.h"
#include "serial/d2xx_table.h"
#include "toolkit/application.h"
#include "toolkit/text_box.h"
#include "ui_test_support.h"
#include "user_download_unit.h"

using namespace std::chrono_literals;

namespace {

// The key presses that reach a control, repeats among them.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(QWidget* control) { control->installEventFilter(this); }
    int presses = 0;
    int repeats = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
            if (static_cast<QKeyEvent*>(event)->isAutoRepeat())
                ++repeats;
        }
        return false;
    }
};

// What a window manager does: a window that comes up gets the keyboard. Xvfb has none.
class Activator : public QObject {
public:
    explicit Activator(std::function<void()> onBox = {})
        : onBox_(std::move(onBox))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* box = QApplication::activeModalWidget();
            QWidget* window = box ? box : (Form2 && Form2->isVisible() ? Form2 : nullptr);
            if (window && !window->isActiveWindow())
                window->activateWindow();
            if (box && box->isActiveWindow() && onBox_)
                std::exchange(onBox_, {})();
        });
        timer_.start(5);
    }

private:
    std::function<void()> onBox_;
    QTimer timer_;
};

}  // namespace

class RealDisplayTest : public QObject {
    Q_OBJECT

private:
    // The window as start-up shows it, the conditions accepted, active and taking presses.
    void showWindow()
    {
        windows_ = std::make_unique<TestWindows>();
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        Activator activator;
        QTRY_VERIFY(Form2->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form2->ButtonUpgrade));
        QVERIFY(Wait_ForPresses());
    }

    // Lets whatever the X server still holds for the window arrive and be handled.
    static void settle() { QTest::qWait(500); }

private slots:
    void initTestCase()
    {
        const FakeInput input;
        if (!input.Ready())
            QSKIP(qPrintable(QString::fromStdString(input.Why())));
        TestStick::Load();
    }

    void init()
    {
        TestStick::Reset();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        Install_PortThatOpens();
    }

    void cleanup()
    {
        windows_.reset();
        Set_D2xxTable(nullptr);
        TestStick::Hang_OnInit(false);
    }

    // Return on the conditions box answers it at its press; what follows reaches "Update",
    // which has the focus once the window is shown: the held key's repeats, or a second
    // press typed before the user has seen the stick's identity.
    void keysFromTheConditionsBoxStartNothing_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("Return held for 1.2 s") << true;
        QTest::newRow("Return pressed again at once") << false;
    }

    void keysFromTheConditionsBoxStartNothing()
    {
        QFETCH(bool, held);
        NoPauseClock clock;
        windows_ = std::make_unique<TestWindows>();
        KeyCounter counter(Form2->ButtonUpgrade);
        std::unique_ptr<InputScript> script;
        Activator activator([&] {
            if (held) {
                script = std::make_unique<InputScript>(std::vector<InputScript::Step>{
                    {0ms, [](FakeInput& in) { in.Key(XkReturn, true); }},
                    {1200ms, [](FakeInput& in) { in.Key(XkReturn, false); }}});
            } else {
                script = std::make_unique<InputScript>(std::vector<InputScript::Step>{
                    {0ms, [](FakeInput& in) { in.Tap(XkReturn); }},
                    {150ms, [](FakeInput& in) { in.Tap(XkReturn); }}});
            }
        });
        // A Return that never reached the box must not hang the test: the box is then
        // left with Escape, and the window never comes.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Escape);
        });
        giveUp.start(10000);
        Form2->Show_AtStartUp();
        QVERIFY(Form2->isVisible());
        QTest::qWait(held ? 1300 : 300);
        script.reset();
        settle();
        // The keys did reach "Update", and nothing came of them.
        QVERIFY2(held ? counter.repeats > 0 : counter.presses > 0,
                 qPrintable(QStringLiteral("%1 presses, %2 repeats").arg(counter.presses).arg(counter.repeats)));
        QCOMPARE(TestStick::Inits(), 0);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("---"));
        QVERIFY(!Form2->ButtonUpgrade->isDown());
    }

    // A key held down on "Update" repeats; a stuck one repeats on and on, and nothing may
    // come of it while it does, nor when it comes loose at last. Neither is a press.
    void aKeyHeldOrStuckOnUpdateStartsNothing_data()
    {
        QTest::addColumn<unsigned long>("key");
        QTest::addColumn<bool>("stuck");
        QTest::newRow("Return held 1.5 s") << XkReturn << false;
        QTest::newRow("Space held 1.5 s") << XkSpace << false;
        QTest::newRow("Return stuck") << XkReturn << true;
    }

    void aKeyHeldOrStuckOnUpdateStartsNothing()
    {
        QFETCH(unsigned long, key);
        QFETCH(bool, stuck);
        NoPauseClock clock;
        showWindow();
        KeyCounter counter(Form2->ButtonUpgrade);
        FakeInput input;
        input.Key(key, true);
        QTest::qWait(stuck ? 4000 : 1500);
        if (stuck) {
            QVERIFY2(counter.repeats > 50, qPrintable(QString::number(counter.repeats)));
            QCOMPARE(TestStick::Inits(), 0);
        }
        input.Key(key, false);
        settle();
        QVERIFY2(counter.repeats > 5, qPrintable(QString::number(counter.repeats)));
        QCOMPARE(TestStick::Inits(), 0);
        QCOMPARE(Form2->Label4->text(), QStringLiteral("---"));
        QVERIFY(!Form2->ButtonUpgrade->isDown());
    }

    // One press and its release, by keyboard or mouse: one update, and the next press
    // another.
    void onePressStartsExactlyOneUpdate_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Space") << QStringLiteral("Space");
        QTest::newRow("click") << QStringLiteral("click");
    }

    void onePressStartsExactlyOneUpdate()
    {
        QFETCH(QString, press);
        NoPauseClock clock;
        showWindow();
        FakeInput input;
        for (int updates = 1; updates <= 2; ++updates) {
            QVERIFY(Wait_ForPresses());
            if (press == QStringLiteral("click"))
                input.Click(Middle_Of(Form2->ButtonUpgrade));
            else
                input.Tap(press == QStringLiteral("Space") ? XkSpace : XkReturn);
            QTRY_COMPARE(TestStick::Inits(), updates);
            QCOMPARE(Form2->Label4->text(), QStringLiteral("Fehler"));
            settle();
            QCOMPARE(TestStick::Inits(), updates);
        }
    }

    // A second click on "Update" and Return, made while the stick is switched into
    // download mode (its library takes 600 ms), or these and a click on "Ende" while it is
    // written (the run's pause before its first packet): dropped, not carried out after it.
    void inputQueuedDuringTheUpdateIsDropped_data()
    {
        QTest::addColumn<bool>("duringTheSwitch");
        QTest::newRow("during the switch") << true;
        QTest::newRow("during the run") << false;
    }

    void inputQueuedDuringTheUpdateIsDropped()
    {
        QFETCH(bool, duringTheSwitch);
        // The run's real pause of 1000 ms, or none while the switch takes its time.
        std::unique_ptr<NoPauseClock> clock;
        if (duringTheSwitch) {
            clock = std::make_unique<NoPauseClock>();
            TestStick::Hang_OnInit(true);
        }
        showWindow();
        const QPoint update = Middle_Of(Form2->ButtonUpgrade);
        const QPoint ende = Middle_Of(Form2->ButtonCancel);
        std::vector<InputScript::Step> steps{
            {0ms, [update](FakeInput& in) { in.Click(update); }},
            {300ms, [update](FakeInput& in) { in.Click(update); }},
            {400ms, [](FakeInput& in) { in.Tap(XkReturn); }},
            {600ms, [](FakeInput&) { TestStick::Hang_OnInit(false); }}};
        // "Ende" while the stick library is called ends the program (tst_library_wait).
        if (!duringTheSwitch)
            steps.push_back({500ms, [ende](FakeInput& in) { in.Click(ende); }});
        {
            InputScript script(std::move(steps));
            QTRY_COMPARE(TestStick::Inits(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(Form2->Label4->text(), QStringLiteral("Fehler"), 5000);
        }
        settle();
        QCOMPARE(TestStick::Inits(), 1);
        QVERIFY(Form2->isVisible());
        QVERIFY(!Termination_Requested());
    }

private:
    std::unique_ptr<TestWindows> windows_;
};

int main(int argc, char** argv)
{
    // A display of the test's own, before Qt looks for one.
    const VirtualDisplay display;
    if (!display.Started()) {
        std::printf("SKIP: %s\n", display.Why().c_str());
        return 77;
    }
    QApplication application(argc, argv);
    RealDisplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_real_display.moc"
