// With several FTDI converters and no --port the window asks which one is the
// VARO-Adapter's: a box lists them (port, description, USB serial number), the keyboard
// picks one, and the setup goes on with it; Escape cancels and nothing goes on. The
// converters come from the tty backend's own listing, over a sysfs tree laid out as the
// kernel lays it out.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "converter_chooser.h"
#include "failure_notice.h"
#include "frontend/front_end_session.h"
#include "frontend/window_converter.h"
#include "qt_test_main.h"
#include "serial/tty_port_discovery.h"
#include "ui_test_support.h"
#include "user_download_unit.h"

namespace fs = std::filesystem;

namespace {

// FTDI converters, ttyUSB0, ttyUSB1, ..., with their products and USB serial numbers.
void converters(const fs::path& root, int count)
{
    const char* const serials[] = {"A10KZ3BD", "FT7Q2N5X"};
    for (int i = 0; i < count; ++i) {
        const std::string name = "ttyUSB" + std::to_string(i);
        const fs::path usb = root / "devices" / "pci0000:00" / "usb1" / ("1-" + std::to_string(i + 1));
        const fs::path port = usb / (usb.filename().string() + ":1.0") / name;
        fs::create_directories(port);
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "product") << "FT232R USB UART\n";
        std::ofstream(usb / "serial") << serials[i] << "\n";
        const fs::path link = root / "class" / "tty" / name;
        fs::create_directories(link);
        fs::create_directory_symlink(fs::relative(port, link), link / "device");
    }
}

// What the user saw in the box and did there.
struct Chooser {
    QStringList rows;
    bool seen = false;
    bool active = false;
};

// Answers the box with `keys` on its list (the list has the focus) once it is up.
void answerWith(Chooser& chooser, QList<int> keys, const QString& screenshot = QString())
{
    auto* timer = new QTimer;
    auto* ticks = new int(0);
    QObject::connect(timer, &QTimer::timeout, [&chooser, keys, screenshot, timer, ticks] {
        auto* box = qobject_cast<ConverterChooserBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The window system activates a window it has shown a moment later: a second is
        // given to it, not more.
        if (!box->isActiveWindow() && ++*ticks < 100)
            return;
        delete ticks;
        timer->stop();
        timer->deleteLater();
        chooser.seen = true;
        for (int i = 0; i < box->List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = box->List()->topLevelItem(i);
            chooser.rows << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
        }
        if (!screenshot.isEmpty())
            Save_Screenshot(box, screenshot);
        // It opens active, where the keyboard goes, though no window of the program is up.
        chooser.active = box->isActiveWindow();
        QCOMPARE_EQ(box->focusWidget(), box->List());
        for (const int key : keys)
            QTest::keyClick(box->focusWidget(), static_cast<Qt::Key>(key));
    });
    timer->start(10);
}

}  // namespace

class ConverterChooserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sysfs_.isValid() && byId_.isValid());
        converters(sysfs_.path().toStdString(), 2);
        Set_TtySysfsRoot(sysfs_.path().toStdString());
        Set_TtyByIdDir(byId_.path().toStdString());
    }

    void cleanupTestCase()
    {
        Set_TtySysfsRoot("/sys");
        Set_TtyByIdDir("/dev/serial/by-id");
    }

    void theKeyboardPicksOneOrCancels_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("chosen");  // empty: cancelled
        QTest::newRow("Return takes the first") << QList<int>{Qt::Key_Return} << "/dev/ttyUSB0";
        QTest::newRow("Down, Return takes the second")
            << QList<int>{Qt::Key_Down, Qt::Key_Return} << "/dev/ttyUSB1";
        QTest::newRow("Escape cancels") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << QString();
    }

    void theKeyboardPicksOneOrCancels()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, chosen);
        FrontEndOptions options;
        options.stickLibrary = "/nonexistent/varokey-test/libkorva.so";
        FrontEndSession session;
        std::string error;
        Chooser chooser;
        answerWith(chooser, keys,
                   QTest::currentDataTag() == QByteArray("Return takes the first")
                       ? QStringLiteral("converter-chooser")
                       : QString());
        const bool opened = session.Open(options, &error, /*serial=*/true, Ask_ForConverter);

        QVERIFY(chooser.seen);
        QVERIFY(chooser.active);
        QCOMPARE(chooser.rows,
                 QStringList({"/dev/ttyUSB0 | FT232R USB UART | A10KZ3BD",
                              "/dev/ttyUSB1 | FT232R USB UART | FT7Q2N5X"}));
        QCOMPARE(opened, !chosen.isEmpty());
        QCOMPARE(session.ChoiceCancelled(), chosen.isEmpty());
        if (chosen.isEmpty())
            return;
        QCOMPARE(QString::fromStdString(session.Converter().port), chosen);
        // The status line names it before the run.
        const std::string text = Window_Converter(session).text;
        QVERIFY2(text.starts_with(chosen.toStdString() + " (tty, FT232R USB UART"), text.c_str());
    }

    // What the chooser says a converter is: its product as the device or Windows names it,
    // without the port that Windows's name repeats and without the backend's code name.
    void descriptionsInAUsersWords_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("described");
        QTest::newRow("Windows's name for a COM port")
            << "com" << "COM3" << "USB Serial Port (COM3)" << "USB Serial Port";
        QTest::newRow("a name that names another port") << "com" << "COM3" << "USB Serial Port (COM4)"
                                                         << "USB Serial Port (COM4)";
        QTest::newRow("the USB product string") << "tty" << "/dev/ttyUSB0" << "FT232R USB UART"
                                                << "FT232R USB UART";
        QTest::newRow("no product") << "libftdi" << "usb:1:4" << "" << "FTDI converter";
        QTest::newRow("a control character from the device")
            << "tty" << "/dev/ttyUSB0" << "FT232R\x1b[2J" << "FT232R?[2J";
    }

    void descriptionsInAUsersWords()
    {
        QFETCH(QString, backend);
        QFETCH(QString, port);
        QFETCH(QString, product);
        QFETCH(QString, described);
        const ConverterInfo converter{backend.toStdString(), port.toStdString(), {},
                                      product.toStdString(), "A10KZ3BD"};
        const auto row = Converter_ChooserRow(converter);
        QCOMPARE(QString::fromStdString(row[0]), port);
        QCOMPARE(QString::fromStdString(row[1]), described);
        QCOMPARE(QString::fromStdString(row[2]), QStringLiteral("A10KZ3BD"));
    }

    // A port named with --port is taken as it stands: nothing is asked.
    void aNamedPortAsksNothing()
    {
        FrontEndOptions options;
        options.stickLibrary = "/nonexistent/varokey-test/libkorva.so";
        options.serial.port = "FT7Q2N5X";
        FrontEndSession session;
        std::string error;
        bool asked = false;
        QVERIFY2(session.Open(options, &error, true,
                              [&asked](const std::vector<ConverterInfo>&) {
                                  asked = true;
                                  return std::optional<std::size_t>{};
                              }),
                 error.c_str());
        QVERIFY(!asked);
        QCOMPARE(session.Converter().port, std::string("/dev/ttyUSB1"));
    }

    // The one converter found at start-up cannot be opened: while the system still lists it,
    // the window shows the backend's reason with its commands in plain quotes; once it is
    // unplugged, the window's own words, which send nobody to a terminal.
    void aConverterThatIsNotThereInTheWindowsWords_data()
    {
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<QString>("said");
        QTest::newRow("still listed") << false << "Cannot open the serial port /dev/ttyUSB0";
        QTest::newRow("unplugged") << true << "The converter the update writes to, /dev/ttyUSB0, is not there any more";
    }

    void aConverterThatIsNotThereInTheWindowsWords()
    {
        QFETCH(bool, unplugged);
        QFETCH(QString, said);
        QTemporaryDir sysfs;
        converters(sysfs.path().toStdString(), 1);
        Set_TtySysfsRoot(sysfs.path().toStdString());
        FrontEndOptions options;
        options.stickLibrary = "/nonexistent/varokey-test/libkorva.so";
        FrontEndSession session;
        std::string error;
        QVERIFY2(session.Open(options, &error, true, Ask_ForConverter), error.c_str());
        QCOMPARE(session.Converter().port, std::string("/dev/ttyUSB0"));

        TestStick::Load();
        TestStick::Answer_Query(0, TestStick::Full_Form());
        TestWindows windows("", Window_Converter(session));
        {
            ScriptedUser user({Answer::Ok});
            Form2->Show_AtStartUp();
        }
        if (unplugged)
            fs::remove_all(sysfs.path().toStdString() + "/class/tty/ttyUSB0");
        TestStick::Answer_Init(0);
        {
            NoPauseClock clock;
            ScriptedUser none({});
            Form2->ButtonUpgradeClick(Form2->ButtonUpgrade);
            QCOMPARE(none.seen.size(), 0);
        }
        QCOMPARE(Form2->Label4->text(), QStringLiteral("Fehler"));
        const QString notice = Notice_Of(*Form2).Text();
        QVERIFY2(notice.contains(said), qPrintable(notice));
        QVERIFY2(!notice.contains(u'`'), qPrintable(notice));
        if (unplugged)
            QVERIFY2(!notice.contains(QStringLiteral("ls /dev")) && !notice.contains(QStringLiteral("dmesg")),
                     qPrintable(notice));
        Set_TtySysfsRoot(sysfs_.path().toStdString());
    }

private:
    QTemporaryDir sysfs_;
    QTemporaryDir byId_;
};

VAROKEY_QTEST_MAIN(ConverterChooserTest)
#include "tst_converter_chooser.moc"
