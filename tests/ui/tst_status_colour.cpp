// The status line's colour under the desktop's colour schemes: the run's red, green and
// blue exactly where the scheme is a light one (the toolkit's own, Windows's classic grey,
// white), the scheme's text colour where it is dark (a dark or a high-contrast black
// palette, where blue reads 2.4:1). The palette is the application's, as the desktop sets
// it, and a change of it while the window is open is followed.

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <cstdlib>

#include "report/main_window_outputs.h"
#include "qt_test_main.h"
#include "ui_test_support.h"
#include "user_download_unit.h"

namespace {

QPalette scheme(QColor face, QColor text)
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

// Whether the status label shows `colour` on screen: the text is smoothed at its edges,
// and its full strokes come out within a step or two of the colour.
bool painted(QColor colour, int within = 6)
{
    const QImage image = Form2->Label4->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) <= within && std::abs(seen.green() - colour.green()) <= within &&
                std::abs(seen.blue() - colour.blue()) <= within)
                return true;
        }
    }
    return false;
}

}  // namespace

class StatusColourTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void theRunsColoursOnLightSchemesTheSchemesOnDarkOnes_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<StatusColour>("asked");
        QTest::addColumn<bool>("schemeColour");
        const QPalette standard = QApplication::style()->standardPalette();
        QTest::newRow("the toolkit's own, blue") << standard << clBlue << false;
        QTest::newRow("Windows classic grey, red") << scheme(QColor(0xD4D0C8), Qt::black) << clRed << false;
        QTest::newRow("white, green") << scheme(Qt::white, Qt::black) << clGreen << false;
        QTest::newRow("high contrast black, blue") << scheme(Qt::black, Qt::white) << clBlue << true;
        QTest::newRow("high contrast black, red") << scheme(Qt::black, Qt::white) << clRed << true;
        QTest::newRow("dark grey, green") << scheme(QColor(0x353535), QColor(0xEEEEEE)) << clGreen << true;
    }

    void theRunsColoursOnLightSchemesTheSchemesOnDarkOnes()
    {
        QFETCH(QPalette, palette);
        QFETCH(StatusColour, asked);
        QFETCH(bool, schemeColour);
        QApplication::setPalette(palette);
        TestWindows windows;
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        Main_WindowOutputs().SetStatusColour(asked);
        Main_WindowOutputs().SetStatusText("Datentransfer abgeschlossen");

        const QColor text = palette.color(QPalette::WindowText);
        const QColor wanted = schemeColour ? text : QColor::fromRgb(asked);
        QCOMPARE(Form2->Label4->palette().color(QPalette::WindowText), wanted);
        QVERIFY(painted(wanted));
        if (schemeColour)
            QVERIFY(!painted(QColor::fromRgb(asked), 60));
    }

    // The scheme switched while the status shows "Fehler": dark, then light again.
    void aChangeOfSchemeIsFollowed()
    {
        TestWindows windows;
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        Main_WindowOutputs().SetStatusColour(clRed);
        Main_WindowOutputs().SetStatusText("Fehler");
        QCOMPARE(Form2->Label4->palette().color(QPalette::WindowText), QColor::fromRgb(clRed));

        QApplication::setPalette(scheme(Qt::black, Qt::white));
        QTRY_COMPARE(Form2->Label4->palette().color(QPalette::WindowText), QColor(Qt::white));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QTRY_COMPARE(Form2->Label4->palette().color(QPalette::WindowText), QColor::fromRgb(clRed));
    }
};

VAROKEY_QTEST_MAIN(StatusColourTest)
#include "tst_status_colour.moc"
