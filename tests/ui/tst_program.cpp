// The program varokeyupdate itself: what it answers before it needs a display.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "qt_test_main.h"

// Runs the built program as a child process and checks its exit code, standard output and standard
// error for version, help and wrong options. Each test goes through run(), which starts a fresh
// process without display settings and hands back a Result, so the tests share no state. The
// _data() slots supply the rows that Qt Test feeds one by one to the slot of the same name.
class ProgramTest : public QObject {
    Q_OBJECT

private:
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Result run(const QStringList& arguments,
                      const QString& program = QStringLiteral(VAROKEYUPDATE_PATH))
    {
        QProcess process;
        // No display at all: these answers must not need one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only this copy of the environment changes, not the test's own. QT_QPA_PLATFORM goes too,
        // since an inherited value such as "offscreen" would let the program open a GUI without a
        // display and hide that it needed one.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(10000)) {
            // After 10 seconds the child is killed, and the second wait lets its end be registered
            // before the exit status is read below.
            process.kill();
            process.waitForFinished();
        }
        Result result;
        // A crashed or killed child gives -1, which matches neither the 0 nor the 2 the tests
        // expect.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private slots:
    void version()
    {
        const Result result = run({QStringLiteral("--version")});
        QCOMPARE(result.exitCode, 0);
        // The whole output is compared, so a new version number must be entered here as well.
        QCOMPARE(result.out, QStringLiteral("varokeyupdate 1.12.0.1\nVaro Key FirmwareUpdate\n"));
    }

    // /?, -h and --help, under the name the program was called by.
    void help_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("/?") << QStringLiteral("/?");
        QTest::newRow("-h") << QStringLiteral("-h");
        QTest::newRow("--help") << QStringLiteral("--help");
    }

    void help()
    {
        QFETCH(QString, flag);
        QTemporaryDir folder;
        const QString called = folder.filePath(QStringLiteral("VAROKeyUpdate"));
        QVERIFY(QFile::link(QStringLiteral(VAROKEYUPDATE_PATH), called));
        for (const QString& program : {QStringLiteral(VAROKEYUPDATE_PATH), called}) {
            // The flag comes after "/d", so help must win even when another option precedes it.
            const Result result = run({QStringLiteral("/d"), flag}, program);
            QCOMPARE(result.exitCode, 0);
            const QString name = program == called ? QStringLiteral("VAROKeyUpdate")
                                                   : QStringLiteral("varokeyupdate");
            QVERIFY2(result.out.startsWith(QStringLiteral("Usage: ") + name + QStringLiteral(" [OPTION]")),
                     qPrintable(result.out));
            QVERIFY(result.out.contains(QStringLiteral("--simulate")));
            QVERIFY(result.out.contains(QStringLiteral("/? or -h shows this help")));
            QVERIFY(!result.out.contains(QStringLiteral("--yes")));
        }
    }

    void terminalOptionsAreUsageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--yes") << QStringList{QStringLiteral("--yes")};
        QTest::newRow("--verbose") << QStringList{QStringLiteral("/d"), QStringLiteral("--verbose")};
        QTest::newRow("--port without a value") << QStringList{QStringLiteral("--port")};
    }

    void terminalOptionsAreUsageErrors()
    {
        QFETCH(QStringList, arguments);
        const Result result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.startsWith(QStringLiteral("varokeyupdate: ")));
        QVERIFY(result.err.contains(QStringLiteral("--help")));
    }
};

VAROKEY_QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
