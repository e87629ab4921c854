// Both forms stand where the shared layout table says (frontend/form_layout.h, which the
// Win32 window reads too): every row's control of its kind, on its parent, at its place,
// in its size (labels size themselves), with its text and font, and only the table's
// controls in the keyboard order, in the table's order. The logos stay sharp on a scaled
// screen: the test runs again at 150 % and 200 % (QT_SCALE_FACTOR), where each logo must
// be drawn from the picture made for that scale, pixel for pixel.

#include <QFontInfo>
#include <QStyle>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "frontend/form_layout.h"
#include "toolkit/picture_box.h"
#include "qt_test_main.h"
#include "ui_test_support.h"
#include "user_download_unit.h"
#include "varo_info.h"

namespace {

const char* kindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::eLabel: return "QLabel";
    case ControlKind::eButton: return "QPushButton";
    case ControlKind::ePicture: return "PictureBox";
    case ControlKind::eProgressBar: return "QProgressBar";
    case ControlKind::eMemo: return "QPlainTextEdit";
    case ControlKind::ePanel: return "QFrame";
    }
    return "";
}

QWidget* formOf(const QString& which)
{
    return which == "Form2" ? static_cast<QWidget*>(Form2) : static_cast<QWidget*>(FormInfo);
}

const FormLayout& layoutOf(const QString& which)
{
    return which == "Form2" ? Form2Layout : FormInfoLayout;
}

// The picture's device pixels as they are on screen: the box grabbed at the screen's
// ratio, cut to where the picture lies.
QImage drawnPicture(PictureBox* box, const QSize& layoutSize)
{
    const QImage grabbed = box->grab().toImage();
    const qreal ratio = grabbed.devicePixelRatio();
    const QRect place = QStyle::alignedRect(box->layoutDirection(), box->alignment(), layoutSize,
                                            box->contentsRect());
    QImage picture = grabbed.copy(QRect(QPoint(static_cast<int>(std::lround(place.x() * ratio)),
                                     static_cast<int>(std::lround(place.y() * ratio))),
                              QSize(static_cast<int>(std::lround(layoutSize.width() * ratio)),
                                    static_cast<int>(std::lround(layoutSize.height() * ratio)))))
                         .convertToFormat(QImage::Format_RGB888);
    picture.setDevicePixelRatio(1);  // compared as pixels
    return picture;
}

}  // namespace

class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() { windows_ = new TestWindows("/d"); }
    void cleanup() { delete windows_; }

    void controlsStandWhereTheTableSays_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("main window") << "Form2";
        QTest::newRow("info window") << "FormInfo";
    }

    void controlsStandWhereTheTableSays()
    {
        QFETCH(QString, form);
        QWidget* window = formOf(form);
        const FormLayout& layout = layoutOf(form);
        QCOMPARE(window->windowTitle(), QString::fromUtf8(layout.caption));
        QCOMPARE(window->size(), QSize(layout.clientWidth, layout.clientHeight));
        QCOMPARE(window->font().pixelSize(), layout.font.pixels);

        QList<QWidget*> focusOrder;
        for (const ControlLayout& row : layout.controls) {
            const QString name = QString::fromUtf8(row.name);
            auto* control = window->findChild<QWidget*>(name);
            QVERIFY2(control, qPrintable(name + " is missing"));
            QVERIFY2(control->inherits(kindName(row.kind)), qPrintable(name + " is no " + kindName(row.kind)));
            QWidget* parent = row.parent < 0
                                  ? window
                                  : window->findChild<QWidget*>(QString::fromUtf8(layout.controls[row.parent].name));
            QCOMPARE(control->parentWidget(), parent);
            QCOMPARE(control->pos(), QPoint(row.left, row.top));
            if (row.kind != ControlKind::eLabel)
                QCOMPARE(control->size(), QSize(row.width, row.height));
            const int pixels = row.font ? row.font->pixels : layout.font.pixels;
            QCOMPARE(QFontInfo(control->font()).pixelSize(), pixels);
            if (auto* label = qobject_cast<QLabel*>(control); label && row.kind == ControlKind::eLabel)
                QCOMPARE(label->text(), QString::fromUtf8(row.text));
            if (auto* button = qobject_cast<QPushButton*>(control))
                QCOMPARE(button->text(), QString::fromUtf8(row.text));
            if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                QCOMPARE(memo->toPlainText(), QString::fromUtf8(row.text));
            QCOMPARE((control->focusPolicy() & Qt::TabFocus) != 0, row.focusOrder > 0);
            if (row.focusOrder > 0) {
                focusOrder.resize(std::max<qsizetype>(focusOrder.size(), row.focusOrder));
                focusOrder[row.focusOrder - 1] = control;
            }
        }
        // Tab goes from one to the next in the table's order.
        for (qsizetype i = 1; i < focusOrder.size(); ++i) {
            QWidget* next = focusOrder[i - 1]->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, focusOrder[i]);
        }
    }

    void logosAreDrawnFromThePictureOfTheScreensScale_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("main window, 50 x 50") << "Form2";
        QTest::newRow("info window, 127 x 101") << "FormInfo";
    }

    void logosAreDrawnFromThePictureOfTheScreensScale()
    {
        QFETCH(QString, form);
        QWidget* window = formOf(form);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* box = window->findChild<PictureBox*>(QStringLiteral("Image1"));
        QVERIFY(box);
        const FormPicture picture = form == "Form2" ? FormPicture::eLogo50 : FormPicture::eLogo127;
        const QList<QImage> sources = PictureBox::Sources_Of(picture);
        QCOMPARE(sources.size(), 3);  // the layout's size, 150 %, 200 %
        const QSize layoutSize = sources.first().size();
        QCOMPARE(layoutSize, picture == FormPicture::eLogo50 ? QSize(50, 50) : QSize(127, 101));

        const qreal ratio = box->devicePixelRatioF();
        qInfo("the screen's scale: %g", ratio);
        const QImage drawn = drawnPicture(box, layoutSize);
        // At 100 %, 150 % and 200 % the screen gets a picture made for it, unscaled.
        const int exact = ratio == 1.0 ? 0 : ratio == 1.5 ? 1 : ratio == 2.0 ? 2 : -1;
        QVERIFY2(exact >= 0, qPrintable(QStringLiteral("an unexpected scale: %1").arg(ratio)));
        QImage made = sources[exact].convertToFormat(QImage::Format_RGB888);
        made.setDevicePixelRatio(1);
        QCOMPARE(drawn.size(), made.size());
        QCOMPARE(drawn, made);
        window->hide();
    }

private:
    TestWindows* windows_ = nullptr;
};

VAROKEY_QTEST_MAIN(FormLayoutTest)
#include "tst_form_layout.moc"
