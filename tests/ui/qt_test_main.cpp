/*
 * Runs the test object through QTest::qExec with a second text logger added, then reads that log
 * back to choose between exit status 0 and 77. The logger is added only when the caller chose no
 * output and the log's path is usable; otherwise qExec's result is returned unchanged. A nonzero
 * result also goes back as it is, before the log is opened.
 */
#include "qt_test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool choosesItsOwnOutput(int argc, char** argv)
{
    static const char* const outputs[] = {"-o", "-txt", "-csv", "-xml", "-lightxml",
                                          "-junitxml", "-teamcity", "-tap"};
    for (int i = 1; i < argc; ++i) {
        for (const char* output : outputs) {
            if (std::strcmp(argv[i], output) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

int Run_Qt_Tests(QObject& tests, int argc, char** argv)
{
    // A second copy of the plain text output goes to a file, whose closing "Totals:" line
    // says how many test functions skipped; the first goes to standard output as usual.
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("log.txt")).toStdString();
    // Qt Test splits the value of -o at a comma into file and format, so a path with a comma in it
    // would be misread.
    if (choosesItsOwnOutput(argc, argv) || !folder.isValid() || log.find(',') != std::string::npos)
        return QTest::qExec(&tests, argc, argv);
    std::string option = "-o";
    std::string toStandardOutput = "-,txt";
    std::string toLog = log + ",txt";
    std::vector<char*> arguments(argv, argv + argc);
    // Only pointers are stored, so these strings have to outlive qExec. An argc of 1 becomes 5.
    for (std::string* added : {&option, &toStandardOutput, &option, &toLog})
        arguments.push_back(added->data());
    const int failed = QTest::qExec(&tests, static_cast<int>(arguments.size()), arguments.data());
    if (failed != 0)
        return failed;

    QFile file(QString::fromStdString(log));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch totals =
        QRegularExpression(QStringLiteral("^Totals: (\\d+) passed, \\d+ failed, (\\d+) skipped"),
                           QRegularExpression::MultilineOption)
            .match(text);
    // "Totals: 5 passed, 0 failed, 2 skipped" gives 2 here; a log without that line counts as no
    // skips.
    const int skipped = totals.hasMatch() ? totals.captured(2).toInt() : 0;
    if (skipped == 0)
        return 0;
    std::printf("\n%s: %d passed, %d skipped, none failed; reported as skipped (exit status 77):\n",
                tests.metaObject()->className(), totals.captured(1).toInt(), skipped);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("SKIP")))
            std::printf("  %s\n", qPrintable(line));
    }
    std::fflush(stdout);
    return 77;
}
