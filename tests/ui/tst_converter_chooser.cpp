// With several FTDI converters and no --port the window asks which one is the
// VARO-Adapter's: a box lists them (port, description, USB serial number), the keyboard
// picks one, and the setup goes on with it; Escape cancels and nothing goes on. The
// converters come from the tty backend's own listing, over a sysfs tree laid out as the
// kernel lays it out.

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "converter_chooser.h"
#include "frontend/front_end_session.h"
#include "frontend/window_converter.h"
#include "qt_test_main.h"
#include "serial/tty_port_discovery.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;

namespace {

// Two FTDI converters, ttyUSB0 and ttyUSB1, with their products and USB serial numbers.
void twoConverters(const fs::path& root)
{
    const char* const serials[] = {"A10KZ3BD", "FT7Q2N5X"};
    for (int i = 0; i < 2; ++i) {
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
};

// Answers the box with `keys` on its list (the list has the focus) once it is up.
void answerWith(Chooser& chooser, QList<int> keys, const QString& screenshot = QString())
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&chooser, keys, screenshot, timer] {
        auto* box = qobject_cast<ConverterChooserBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        chooser.seen = true;
        for (int i = 0; i < box->List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = box->List()->topLevelItem(i);
            chooser.rows << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
        }
        if (!screenshot.isEmpty())
            Save_Screenshot(box, screenshot);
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
        twoConverters(sysfs_.path().toStdString());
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
        QCOMPARE(chooser.rows,
                 QStringList({"/dev/ttyUSB0 | FT232R USB UART (tty) | A10KZ3BD",
                              "/dev/ttyUSB1 | FT232R USB UART (tty) | FT7Q2N5X"}));
        QCOMPARE(opened, !chosen.isEmpty());
        QCOMPARE(session.ChoiceCancelled(), chosen.isEmpty());
        if (chosen.isEmpty())
            return;
        QCOMPARE(QString::fromStdString(session.Converter().port), chosen);
        // The status line names it before the run.
        const std::string text = Window_Converter(session).text;
        QVERIFY2(text.starts_with(chosen.toStdString() + " (tty, FT232R USB UART"), text.c_str());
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

private:
    QTemporaryDir sysfs_;
    QTemporaryDir byId_;
};

VAROKEY_QTEST_MAIN(ConverterChooserTest)
#include "tst_converter_chooser.moc"
