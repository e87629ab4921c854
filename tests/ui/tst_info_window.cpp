// The info window: its stick-ID line, how it closes, and its layout.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>

#include "qt_test_main.h"
#include "ui_test_support.h"
#include "user_download_unit.h"
#include "varo_info.h"

Q_DECLARE_METATYPE(Answer)

class InfoWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { windows_ = new TestWindows(); }
    void cleanup() { delete windows_; }

    void showsLayoutCaptionUntilFirstStickId()
    {
        // Four dashes and a blank, unlike the line for a bad length.
        QCOMPARE(FormInfo->SerNbr->text(), QStringLiteral("Stick-ID: ---- "));
        Show_StickId("");
        QCOMPARE(FormInfo->SerNbr->text(), QStringLiteral("Stick-ID: ---"));
    }

    void stickIdLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("short form, 10") << QByteArray("4711000815") << "Stick-ID: 4711000815";
        QTest::newRow("full form, 18") << QByteArray("4711000815 FW-0111") << "Stick-ID: 4711000815 FW-0111";
        for (int length : {0, 9, 11, 17, 19, 28})
            QTest::newRow(qPrintable(QStringLiteral("bad length %1").arg(length)))
                << QByteArray(length, '7') << "Stick-ID: ---";
        // The library's 8-bit text is code page 1252: 0xC4 is Ä, 0x80 the euro sign.
        QTest::newRow("code page 1252") << QByteArray("4711\xC4\x80" "0815") << "Stick-ID: 4711Ä€0815";
    }

    void stickIdLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        Show_StickId(text.constData());
        QCOMPARE(FormInfo->SerNbr->text(), line);
        // The label sizes itself to the new text: nothing of it is cut off.
        QVERIFY(FormInfo->SerNbr->width() >= FormInfo->SerNbr->fontMetrics().horizontalAdvance(line));
    }

    void hiddenWindowKeepsTheLineForTheNextShowingAndClosesEitherWay()
    {
        Show_StickId("4711000815");
        QVERIFY(!FormInfo->isVisible());
        {
            ScriptedUser user({Answer::Back});
            FormInfo->ShowModal();
            QCOMPARE(user.seen.size(), 1);
            QCOMPARE(user.seen[0].caption, QStringLiteral("Varo Info"));
            QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: 4711000815"));
            QVERIFY(user.seen[0].applicationModal);
        }
        QVERIFY(!FormInfo->isVisible());

        // Closed, not destroyed: the close box ends the next showing of the same window.
        Show_StickId("4711000816 FW-0112");
        {
            ScriptedUser user({Answer::CloseBox});
            FormInfo->ShowModal();
            QCOMPARE(user.seen.size(), 1);
            QCOMPARE(user.seen[0].infoLine, QStringLiteral("Stick-ID: 4711000816 FW-0112"));
        }
        QVERIFY(!FormInfo->isVisible());
    }

    // The keyboard closes it as a dialog's: Return on "zurück", which has the focus, and
    // Escape.
    void keysCloseIt_data()
    {
        QTest::addColumn<Answer>("key");
        QTest::newRow("Return on zurück") << Answer::Return;
        QTest::newRow("Escape") << Answer::Escape;
    }

    void keysCloseIt()
    {
        QFETCH(Answer, key);
        ScriptedUser user({key});
        FormInfo->ShowModal();
        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(user.seen[0].caption, QStringLiteral("Varo Info"));
        QVERIFY(!FormInfo->isVisible());
    }

    void layoutAndScreenshot()
    {
        Show_StickId("4711000815 FW-0111");
        QCOMPARE(FormInfo->size(), QSize(369, 192));
        QCOMPARE(FormInfo->ButtonBack->text(), QStringLiteral("zurück"));
        QVERIFY(FormInfo->Label5->text().startsWith(QStringLiteral("Web: ")));
        // ButtonBack is the only control that takes the keyboard focus.
        for (QWidget* child : FormInfo->findChildren<QWidget*>())
            QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == FormInfo->ButtonBack);
        FormInfo->show();
        QVERIFY(QTest::qWaitForWindowExposed(FormInfo));
        const QStringList problems = Layout_Problems(FormInfo);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QVERIFY(!Save_Screenshot(FormInfo, QStringLiteral("info-window")).isEmpty());
        FormInfo->close();
    }

private:
    TestWindows* windows_ = nullptr;
};

VAROKEY_QTEST_MAIN(InfoWindowTest)
#include "tst_info_window.moc"
