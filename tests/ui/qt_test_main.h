#pragma once
// The main function of our Qt Test programs. Qt Test ends with status 0 when a test
// function skipped (QSKIP), so CTest would show a test that could not run what it is for
// as Passed: this one ends with 77 instead, which the tests' SKIP_RETURN_CODE makes CTest
// show as Skipped, when something skipped and nothing failed, and repeats why at the end.

#include <QApplication>
#include <QCoreApplication>
#include <QObject>

// Runs the test functions of `tests` with the arguments given, as QTest::qExec does, and
// returns the program's exit status: the number of failures, else 77 when something
// skipped, else 0. With an output of the caller's own choice (-o, -txt, -xml ...) the
// skips are not looked at.
int Run_Qt_Tests(QObject& tests, int argc, char** argv);

// As QTEST_MAIN (a QApplication) and QTEST_GUILESS_MAIN (a QCoreApplication) set up.
#define VAROKEY_QTEST_MAIN_WITH(ApplicationClass, TestClass)    \
    int main(int argc, char** argv)                             \
    {                                                           \
        ApplicationClass application(argc, argv);               \
        application.setAttribute(Qt::AA_Use96Dpi, true);        \
        TestClass tests;                                        \
        return Run_Qt_Tests(tests, argc, argv);                 \
    }
#define VAROKEY_QTEST_MAIN(TestClass) VAROKEY_QTEST_MAIN_WITH(QApplication, TestClass)
#define VAROKEY_QTEST_GUILESS_MAIN(TestClass) VAROKEY_QTEST_MAIN_WITH(QCoreApplication, TestClass)
