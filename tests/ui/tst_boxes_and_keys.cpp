// The boxes as the user sees them (every line of a text kept as written, the windows' font,
// even margins, our own error box in the same style), our own words broken only at blanks,
// and the keyboard: Return presses the focused button, Escape does nothing in the main
// window, Tab follows the form's order (and leaves the log in debug mode), the focused
// control shows it, and "Update" takes only a deliberate press (the same on a real display,
// with the X server's key repeat: tst_real_display).

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>

#include "flow/box_texts.h"
#include "frontend/deliberate_press.h"
#include "qt_test_main.h"
#include "serial/d2xx_table.h"
#include "toolkit/application.h"
#include "toolkit/designed_font.h"
#include "toolkit/message_box.h"
#include "toolkit/text_box.h"
#include "toolkit/text_wrap.h"
#include "ui_test_support.h"
#include "user_download_unit.h"

namespace {

// How a box was laid out when it came up.
struct BoxLook {
    bool seen = false;
    QString text;         // as the text label shows it
    int lines = 0;        // lines of that text
    int labelHeight = 0;
    int lineSpacing = 0;
    int lineHeight = 0;
    int widestLine = 0;   // advance of the widest line
    int labelWidth = 0;
    QString labelFamily;
    int labelPixels = 0;
    QString buttonFamily;
    QSize okSize;
    int left = 0, right = 0, top = 0, bottom = 0;  // margins around the contents
    bool fitsScreen = false;
    bool hasIcon = false;
    int widestNoteLine = 0;
    int noteWidth = 0;
};

BoxLook lookOf(TextBox* box)
{
    BoxLook look;
    look.seen = true;
    QLabel* label = box->TextLabel();
    const QFontMetrics metrics = label->fontMetrics();
    look.text = label->text();
    const QStringList lines = look.text.split(u'\n');
    look.lines = lines.size();
    for (const QString& line : lines)
        look.widestLine = std::max(look.widestLine, metrics.horizontalAdvance(line));
    look.labelHeight = label->height();
    look.labelWidth = label->contentsRect().width();
    look.lineSpacing = metrics.lineSpacing();
    look.lineHeight = metrics.height();
    look.labelFamily = QFontInfo(label->font()).family();
    look.labelPixels = QFontInfo(label->font()).pixelSize();
    if (box->NoteLabel()->isVisible()) {
        for (const QString& line : box->NoteLabel()->text().split(u'\n'))
            look.widestNoteLine = std::max(look.widestNoteLine, metrics.horizontalAdvance(line));
        look.noteWidth = box->NoteLabel()->contentsRect().width();
    }
    look.buttonFamily = QFontInfo(box->Buttons().first()->font()).family();
    look.okSize = box->Buttons().first()->size();
    QRect contents;
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            contents |= child->geometry();
        if (auto* picture = qobject_cast<QLabel*>(child); picture && !picture->pixmap().isNull())
            look.hasIcon = true;
    }
    look.left = contents.left();
    look.right = box->width() - contents.right() - 1;
    look.top = contents.top();
    look.bottom = box->height() - contents.bottom() - 1;
    look.fitsScreen = box->screen()->availableGeometry().width() >= box->frameGeometry().width();
    return look;
}

// Looks at the next box of ours that comes up (and keeps its picture under `screenshot`),
// then ends it with Escape.
class BoxWatcher : public QObject {
public:
    explicit BoxWatcher(const QString& screenshot = QString())
    {
        connect(&timer_, &QTimer::timeout, this, [this, screenshot] {
            auto* box = qobject_cast<TextBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || look.seen)
                return;
            look = lookOf(box);
            if (!screenshot.isEmpty())
                Save_Screenshot(box, screenshot);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        timer_.start(10);
    }
    BoxLook look;

private:
    QTimer timer_;
};

// The control's outer frame, two pixels wide: where a focus frame is drawn, and away from
// the text cursor of the log, which blinks.
QList<QRgb> frameOf(QWidget* control)
{
    const QImage image = control->grab().toImage();
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (x < 2 || y < 2 || x >= image.width() - 2 || y >= image.height() - 2)
                pixels << image.pixel(x, y);
        }
    }
    return pixels;
}

void checkLook(const BoxLook& look)
{
    QVERIFY(look.seen);
    // Every line stands on one line of the box: nothing re-wrapped, nothing cut.
    QVERIFY2(look.widestLine <= look.labelWidth,
             qPrintable(QStringLiteral("widest line %1 px, label %2 px").arg(look.widestLine).arg(look.labelWidth)));
    QVERIFY2(look.labelHeight < (look.lines + 1) * look.lineSpacing
                 && look.labelHeight >= look.lines * look.lineHeight - look.lines,
             qPrintable(QStringLiteral("%1 lines in %2 px").arg(look.lines).arg(look.labelHeight)));
    QVERIFY(look.widestNoteLine <= look.noteWidth);
    QVERIFY(look.fitsScreen);
    // The windows' font, for the text and the buttons.
    const QFontInfo windows(Designed_Font(SmallFontPixels));
    QCOMPARE(look.labelFamily, windows.family());
    QCOMPARE(look.labelPixels, windows.pixelSize());
    QCOMPARE(look.buttonFamily, windows.family());
    // Even margins.
    QCOMPARE(look.left, look.right);
    QCOMPARE(look.top, look.bottom);
    QVERIFY(look.left > 0);
}

}  // namespace

class BoxesAndKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestStick::Load(); }
    void init() { TestStick::Reset(); }

    void boxesKeepEveryLineAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("conditions") << QString::fromUtf8(ConditionsBox.text) << int(BoxButtons::OkCancel)
                                    << QString() << "box-conditions";
        QTest::newRow("no stick") << QString::fromUtf8(NoStickBox.text) << int(BoxButtons::OkCancel)
                                  << QString() << QString();
        // The reason the stick library gave, under the box's own text.
        QTest::newRow("no stick, library missing")
            << QString::fromUtf8(NoStickBox.text) << int(BoxButtons::OkCancel)
            << QStringLiteral("The stick library could not be loaded, so no stick can be found. Tried "
                              "\"libkorva.so\" (the default): libkorva.so: cannot open shared object "
                              "file: No such file or directory. Install the stick maker's library, "
                              "or name it with --stick-library PATH or the environment variable "
                              "VAROKEY_STICK_LIBRARY.")
            << "box-no-stick-library-missing";
        QTest::newRow("not newer") << QString::fromUtf8(NotNewerBox.text) << int(BoxButtons::Ok)
                                   << QString() << QString();
        QTest::newRow("download mode") << QString::fromUtf8(DownloadModeBox.text) << int(BoxButtons::OkCancel)
                                       << QString() << QString();
    }

    void boxesKeepEveryLineAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QFETCH(QString, note);
        QFETCH(QString, screenshot);
        BoxWatcher watcher(screenshot);
        Message_Box(text, QStringLiteral("Softwareupdate:"), static_cast<BoxButtons>(buttons), note);
        checkLook(watcher.look);
        QCOMPARE(watcher.look.text, text);
        QCOMPARE(watcher.look.okSize, QSize(75, 25));
        QVERIFY(!watcher.look.hasIcon);
    }

    void ourErrorBoxLooksLikeTheOthers()
    {
        // The virtual stick could not start: a message of ours with a long path in it.
        const QString message = QStringLiteral(
            "the virtual stick could not be started: cannot create its control socket "
            "/run/user/1000/varokey-stick-sim.Xq3bZ1/control.sock: Permission denied");
        BoxWatcher watcher(QStringLiteral("box-error"));
        Show_Exception(message);
        checkLook(watcher.look);
        QVERIFY(watcher.look.hasIcon);
        QCOMPARE(watcher.look.okSize, QSize(75, 25));
        // Broken into lines at blanks only, and starting with a capital.
        QVERIFY(watcher.look.lines > 1);
        QString joined = watcher.look.text;
        joined.replace(u'\n', u' ');
        QCOMPARE(joined, QStringLiteral("T") + message.mid(1));
        QVERIFY(watcher.look.text.contains(QStringLiteral("/run/user/1000/varokey-stick-sim.Xq3bZ1/control.sock")));
    }

    void ourWordsBreakAtBlanks_data()
    {
        // `fitting`: the widest text that fits the line, so that the cases do not depend
        // on the font's exact advances.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fitting");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "Plug it in again." << "Plug it in again." << QStringList{"Plug it in again."};
        QTest::newRow("own breaks kept") << "One.\n\nTwo." << "One. Two." << QStringList{"One.", "", "Two."};
        QTest::newRow("at blanks") << "aaaa bbbb cccc" << "aaaa bbbb" << QStringList{"aaaa bbbb", "cccc"};
        // A path wider than the line breaks after one of its slashes, not inside a name.
        QTest::newRow("long path") << "port /dev/serial/by-id/usb-FTDI-if00" << "/dev/serial/by-id/"
                                   << QStringList{"port", "/dev/serial/by-id/", "usb-FTDI-if00"};
        QTest::newRow("nowhere to break") << "abcdefghijklmnop" << "abcdefgh"
                                          << QStringList{"abcdefgh", "ijklmnop"};
    }

    void ourWordsBreakAtBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, fitting);
        QFETCH(QStringList, lines);
        const QFontMetrics metrics(Designed_Font(SmallFontPixels));
        QCOMPARE(Wrap_Text(text, metrics, metrics.horizontalAdvance(fitting)).split(u'\n'), lines);
    }

    // Keyboard only, from the start-up on: the conditions accepted with Return, then keys
    // on whatever has the focus. Each update click switches the stick and runs; the port
    // here opens and fails at once, so a run ends in "Fehler" without waiting.
    void keyboardFromTheStartUp_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("updates");
        QTest::addColumn<bool>("ended");
        QTest::newRow("Return on Update") << QList<int>{Qt::Key_Return} << 1 << false;
        QTest::newRow("Space on Update") << QList<int>{Qt::Key_Space} << 1 << false;
        QTest::newRow("Tab, Return on Ende") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << 0 << true;
        QTest::newRow("Tab twice, back on Update")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << 1 << false;
        QTest::newRow("Escape: no cancel button") << QList<int>{Qt::Key_Escape} << 0 << false;
    }

    void keyboardFromTheStartUp()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, updates);
        QFETCH(bool, ended);
        TestWindows windows;
        NoPauseClock clock;
        Install_PortThatOpens();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Return});
            Form2->Show_AtStartUp();
            QCOMPARE(user.seen.size(), 1);
            QCOMPARE(user.seen[0].caption, QStringLiteral("Wichtige Bedingungen:"));
        }
        QApplication::setActiveWindow(Form2);
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QCOMPARE(QApplication::focusWidget(), Form2->ButtonUpgrade);
        QVERIFY(Wait_ForPresses());
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        QCOMPARE(TestStick::Inits(), updates);
        QCOMPARE(Form2->Label4->text(), updates > 0 ? QStringLiteral("Fehler") : QStringLiteral("---"));
        QCOMPARE(Termination_Requested(), ended);
        QCOMPARE(Form2->isVisible(), !ended);
        Set_D2xxTable(nullptr);
    }

    // The rules of a deliberate press, with the events as the window system would deliver
    // them: a key counts at its release, when it neither repeated nor was held long; a press
    // that comes just after the window was shown counts as made before it.
    void onlyADeliberatePressStartsAnUpdate_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("waitFirst");
        QTest::addColumn<int>("updates");
        // p: press, r: repeated press, u: release, w: a wait past the held limit,
        // m/M: the left button down and up.
        QTest::newRow("Return pressed and let go") << "p u" << true << 1;
        QTest::newRow("Space pressed and let go") << "P U" << true << 1;
        QTest::newRow("a click") << "m M" << true << 1;
        QTest::newRow("Return repeats before its release") << "p r r u" << true << 0;
        QTest::newRow("only repeats and a release: held from a box") << "r r r u" << true << 0;
        QTest::newRow("Return held past the limit") << "p w u" << true << 0;
        QTest::newRow("Return at once after the window came") << "p u" << false << 0;
        QTest::newRow("a click at once after the window came") << "m M" << false << 0;
        QTest::newRow("a release alone") << "u" << true << 0;
    }

    void onlyADeliberatePressStartsAnUpdate()
    {
        QFETCH(QString, events);
        QFETCH(bool, waitFirst);
        QFETCH(int, updates);
        TestWindows windows;
        NoPauseClock clock;
        Install_PortThatOpens();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        QApplication::setActiveWindow(Form2);
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        if (waitFirst)
            QVERIFY(Wait_ForPresses());
        QPushButton* update = Form2->ButtonUpgrade;
        const auto key = [update](QEvent::Type type, int code, bool repeat) {
            QKeyEvent event(type, code, Qt::NoModifier, code == Qt::Key_Space ? " " : "\r", repeat);
            QApplication::sendEvent(update, &event);
        };
        for (const QString& step : events.split(u' ')) {
            const QChar c = step.at(0);
            const int code = c.isUpper() ? Qt::Key_Space : Qt::Key_Return;
            switch (c.toLower().unicode()) {
            case 'p': key(QEvent::KeyPress, code, false); break;
            case 'r': key(QEvent::KeyPress, code, true); break;
            case 'u': key(QEvent::KeyRelease, code, false); break;
            case 'w': QTest::qWait(int(DeliberatePress::HeldLimit.count()) + 100); break;
            case 'm':
                if (c.isLower())
                    QTest::mousePress(update, Qt::LeftButton);
                else
                    QTest::mouseRelease(update, Qt::LeftButton);
                break;
            }
        }
        QCOMPARE(TestStick::Inits(), updates);
        QVERIFY(!update->isDown());
        Set_D2xxTable(nullptr);
    }

    void tabLeavesTheLogInDebugMode_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab from the log") << "log" << false << "Update";
        QTest::newRow("Shift+Tab from the log") << "log" << true << "Ende";
        QTest::newRow("Tab from Update") << "Update" << false << "Ende";
        QTest::newRow("Tab from Ende") << "Ende" << false << "log";
    }

    void tabLeavesTheLogInDebugMode()
    {
        QFETCH(QString, from);
        QFETCH(bool, backwards);
        QFETCH(QString, to);
        TestWindows windows("/d");
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        QApplication::setActiveWindow(Form2);
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        const QMap<QString, QWidget*> controls{{"log", Form2->Memo1},
                                               {"Update", Form2->ButtonUpgrade},
                                               {"Ende", Form2->ButtonCancel}};
        controls[from]->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), controls[from]);
        const QString log = Form2->Memo1->toPlainText();

        QTest::keyClick(controls[from], backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), controls[to]);
        QCOMPARE(Form2->Memo1->toPlainText(), log);
    }

    void theFocusedControlShowsIt()
    {
        TestWindows windows("/d");
        TestStick::Answer_Query(0, TestStick::Full_Form());
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        QApplication::setActiveWindow(Form2);
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        const QList<QWidget*> controls{Form2->ButtonUpgrade, Form2->ButtonCancel, Form2->Memo1};
        for (QWidget* control : controls) {
            // The same control's frame drawn without and with the focus must differ.
            QWidget* other = control == Form2->ButtonCancel ? Form2->ButtonUpgrade : Form2->ButtonCancel;
            other->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), other);
            const QList<QRgb> without = frameOf(control);
            control->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), control);
            const QList<QRgb> with = frameOf(control);
            QVERIFY2(with != without, qPrintable(control->objectName() + QStringLiteral(" ")
                                                 + control->metaObject()->className()));
        }
        QVERIFY(!Save_Screenshot(Form2, QStringLiteral("main-window-debug-focus")).isEmpty());
    }
};

VAROKEY_QTEST_MAIN(BoxesAndKeysTest)
#include "tst_boxes_and_keys.moc"
