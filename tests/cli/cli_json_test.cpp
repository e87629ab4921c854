// What scripts read: --json prints one JSON object per line on standard output (parsed
// here by a real JSON parser), --quiet only the outcome, and the exit status tells a stick
// that reports other firmware after a success apart.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

// Every line of `out` as a JSON object; a line that does not parse fails the test.
std::vector<QJsonObject> jsonLines(const ProgramRun& run)
{
    std::vector<QJsonObject> objects;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line << "\n" << report(run);
        EXPECT_TRUE(document.isObject()) << line;
        EXPECT_TRUE(document.object().contains("type")) << line;
        objects.push_back(document.object());
    }
    return objects;
}

std::vector<QJsonObject> ofType(const std::vector<QJsonObject>& objects, const char* type)
{
    std::vector<QJsonObject> found;
    for (const auto& object : objects) {
        if (object.value("type").toString() == QLatin1String(type))
            found.push_back(object);
    }
    return found;
}

std::string text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString().toStdString();
}

// A whole update against the virtual stick, then --info and --history, all as JSON.
TEST(CliJson, UpdateInfoAndHistoryParse)
{
    auto options = isolated();
    const auto update = Run_Program({cli, "--simulate", "--yes", "--json"}, options);
    EXPECT_EQ(update.exitCode, 0) << report(update);
    const auto objects = jsonLines(update);
    EXPECT_GE(ofType(objects, "progress").size(), 50u) << report(update);
    const auto results = ofType(objects, "result");
    ASSERT_EQ(results.size(), 1u) << report(update);
    EXPECT_EQ(text(results[0], "result"), "done");
    EXPECT_EQ(text(results[0], "status"), "Datentransfer abgeschlossen");
    EXPECT_EQ(text(results[0], "after"), "new_firmware");
    EXPECT_EQ(text(results[0], "firmware_after"), " FW-0112");
    EXPECT_EQ(results[0].value("exit").toInt(-1), 0);
    EXPECT_EQ(text(objects.back(), "type"), "result") << "the result comes last";

    const auto info = Run_Program({cli, "--simulate", "--info", "--json"}, options);
    EXPECT_EQ(info.exitCode, 0) << report(info);
    const auto infos = ofType(jsonLines(info), "info");
    ASSERT_EQ(infos.size(), 1u) << report(info);
    EXPECT_TRUE(infos[0].value("stick_found").toBool());
    EXPECT_EQ(text(infos[0], "firmware"), " FW-0111");  // a new virtual stick each run
    EXPECT_EQ(text(infos[0], "firmware_new"), " FW-0112");
    EXPECT_TRUE(infos[0].value("newer").toBool());

    const auto history = Run_Program({cli, "--history", "--json"}, options);
    EXPECT_EQ(history.exitCode, 0) << report(history);
    const auto records = jsonLines(history);
    ASSERT_EQ(records.size(), 1u) << report(history);
    EXPECT_EQ(text(records[0], "type"), "history");
    EXPECT_EQ(text(records[0], "result"), "done");
    EXPECT_EQ(text(records[0], "firmware_before"), " FW-0111");
    EXPECT_TRUE(records[0].value("virtual").toBool());
}

// A failed update: the result names the case and the reason; nothing but JSON is printed
// on standard output, also the errors.
TEST(CliJson, AFailedUpdateNamesItsCase)
{
    VirtualStick stick({"--no-pacing", "--reject-all"}, /*downloadMode=*/true);
    ASSERT_TRUE(stick.started()) << stick.error();
    const auto run = Run_Program(
        {cli, "--yes", "--json", "--port", stick.pty(), "--stick-library", missingLibrary},
        isolated());
    EXPECT_EQ(run.exitCode, 1) << report(run);
    const auto objects = jsonLines(run);
    const auto results = ofType(objects, "result");
    ASSERT_EQ(results.size(), 1u) << report(run);
    EXPECT_EQ(text(results[0], "result"), "failed");
    EXPECT_EQ(text(results[0], "status"), "Fehler");
    EXPECT_EQ(text(results[0], "failure"), "block_refused");
    EXPECT_EQ(results[0].value("packet").toInt(), 1);
    EXPECT_TRUE(contains(text(results[0], "reason"), "refused data block 1")) << report(run);
    // The missing stick library is a warning: the update went on without it.
    const auto warnings = ofType(objects, "warning");
    ASSERT_FALSE(warnings.empty()) << report(run);
    EXPECT_TRUE(contains(text(warnings[0], "message"), missingLibrary));
    EXPECT_TRUE(ofType(objects, "error").empty()) << report(run);
}

// --list: each line parses; either converters were found or the answer is an error with
// exit 1.
TEST(CliJson, ListParsesAndNothingFoundIsExit1)
{
    const auto run = Run_Program({cli, "--list", "--json", "--backend", "tty"}, isolated());
    const auto objects = jsonLines(run);
    const auto converters = ofType(objects, "converter");
    if (run.exitCode == 0) {
        EXPECT_FALSE(converters.empty()) << report(run);
    } else {
        EXPECT_EQ(run.exitCode, 1) << report(run);
        EXPECT_TRUE(converters.empty());
        const auto errors = ofType(objects, "error");
        ASSERT_EQ(errors.size(), 1u) << report(run);
        EXPECT_TRUE(contains(text(errors[0], "message"), "lsusb"));
    }
}

// An update that ends before it runs (here: without --yes and without a terminal, at the
// conditions) still ends its JSON with a result that says where and why, and exit 1.
TEST(CliJson, AnUpdateThatDoesNotRunSaysWhereItEnded)
{
    const auto run = Run_Program({cli, "--simulate", "--json"}, isolated());
    EXPECT_EQ(run.exitCode, 1) << report(run);
    const auto objects = jsonLines(run);
    ASSERT_FALSE(objects.empty()) << report(run);
    const QJsonObject& result = objects.back();
    EXPECT_EQ(text(result, "type"), "result") << report(run);
    EXPECT_EQ(text(result, "result"), "not_started");
    EXPECT_EQ(text(result, "ended_at"), "conditions");
    EXPECT_TRUE(contains(text(result, "reason"), "--yes")) << report(run);
    EXPECT_EQ(result.value("exit").toInt(-1), 1);
}

// A script that asked for JSON learns how every non-zero exit came about from the last
// object, an "error" or a "result", with the status the program exits with; and a port
// that cannot be opened is an update that failed, so the history keeps it.
TEST(CliJson, EveryNonZeroExitEndsWithAnErrorOrAResult)
{
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* says;  // in the last object's message or reason
    };
    const Case cases[] = {
        {{"--json", "--bogus"}, 2, "unknown option \"--bogus\""},
        {{"--js", "--port"}, 2, "--port"},
        {{"--yes", "--json", "--port", "/dev/ttyUSB-varokey-missing"}, 1,
         "Cannot open the serial port /dev/ttyUSB-varokey-missing"},
        {{"--json", "--info"}, 1, "kein VaroStick"},
        {{"--json", "--backend", "d2xx", "--d2xx-library", "/nonexistent/varokey-test/libftd2xx.so",
          "--list"},
         1, ""},
    };
    const auto options = isolated();
    for (const Case& c : cases) {
        std::vector<std::string> args{cli, "--stick-library", missingLibrary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Run_Program(args, options);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run.exitCode, c.exit) << report(run);
        const auto objects = jsonLines(run);
        ASSERT_FALSE(objects.empty()) << report(run);
        const QJsonObject& last = objects.back();
        const std::string type = text(last, "type");
        EXPECT_TRUE(type == "error" || type == "result") << report(run);
        EXPECT_TRUE(contains(text(last, type == "error" ? "message" : "reason"), c.says))
            << report(run);
        if (last.contains("exit")) {
            EXPECT_EQ(last.value("exit").toInt(), c.exit) << report(run);
        }
    }
    const auto history = Run_Program({cli, "--history", "--json"}, options);
    const auto records = ofType(jsonLines(history), "history");
    ASSERT_EQ(records.size(), 1u) << report(history);
    EXPECT_EQ(text(records[0], "port"), "/dev/ttyUSB-varokey-missing");
    EXPECT_EQ(text(records[0], "result"), "failed");
    EXPECT_TRUE(contains(text(records[0], "reason"), "No such file or directory")) << report(history);
}

// --quiet keeps what a run is for: the identity for --info.
TEST(CliQuiet, InfoShowsTheIdentity)
{
    const auto run = Run_Program({cli, "--simulate", "--info", "-q"}, isolated());
    EXPECT_EQ(run.exitCode, 0) << report(run);
    EXPECT_TRUE(contains(run.out, "Stick-Firmware:  FW-0111\nneue Firmware:  FW-0112\n"))
        << report(run);
    EXPECT_FALSE(contains(run.out, "Wichtige Bedingungen")) << report(run);
}

// --quiet prints the outcome and the reading after it, nothing else.
TEST(CliQuiet, OnlyTheOutcome)
{
    const auto run = Run_Program({cli, "--simulate", "-y", "-q"}, isolated());
    EXPECT_EQ(run.exitCode, 0) << report(run);
    EXPECT_EQ(run.out,
              "Status: Datentransfer abgeschlossen\n"
              "The stick now reports the new firmware: FW-0112\n")
        << report(run);
}

// A success after which the stick reports other firmware than the new one (the stick
// library here always reports FW-0113): exit 3, and the line says which firmware.
TEST(CliProgram, OtherFirmwareAfterASuccessIsExit3)
{
    VirtualStick stick({"--no-pacing"}, /*downloadMode=*/true);
    ASSERT_TRUE(stick.started()) << stick.error();
    const auto run = Run_Program(
        {cli, "--yes", "--port", stick.pty(), "--stick-library", REFUSING_STICK_LIBRARY},
        isolated());
    EXPECT_EQ(run.exitCode, 3) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer abgeschlossen\n")) << report(run);
    EXPECT_TRUE(contains(run.out, "reports the firmware FW-0113, not the new FW-0112"))
        << report(run);
}

// Another stick answers when the stick is read again after a success: exit 4, both serial
// numbers said on standard error and in the JSON result, and the history keeps both.
TEST(CliProgram, AnotherStickAfterASuccessIsExit4AndRecorded)
{
    // The library here switches nothing: the virtual stick waits in its boot loader for
    // both runs.
    VirtualStick stick({"--no-pacing", "--stay-in-download-mode"});
    ASSERT_TRUE(stick.started()) << stick.error();
    const auto options = isolated();
    const auto run = Run_Program(
        {cli, "--yes", "--port", stick.pty(), "--stick-library", OTHER_STICK_LIBRARY}, options);
    EXPECT_EQ(run.exitCode, 4) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer abgeschlossen\n")) << report(run);
    EXPECT_TRUE(contains(run.err, "the stick written had the serial number #0123456789, the one "
                                  "that answers has #9999999999 (firmware FW-0112)"))
        << report(run);
    EXPECT_FALSE(contains(run.out, "now reports the new firmware")) << report(run);

    const auto json = Run_Program({cli, "--yes", "--json", "--port", stick.pty(),
                                   "--stick-library", OTHER_STICK_LIBRARY},
                                  options);
    EXPECT_EQ(json.exitCode, 4) << report(json);
    const auto results = ofType(jsonLines(json), "result");
    ASSERT_EQ(results.size(), 1u) << report(json);
    EXPECT_EQ(text(results[0], "result"), "done");
    EXPECT_EQ(text(results[0], "after"), "other_stick");
    EXPECT_EQ(text(results[0], "serial_before"), "#0123456789");
    EXPECT_EQ(text(results[0], "serial_after"), "#9999999999");
    EXPECT_EQ(results[0].value("exit").toInt(), 4);

    const auto shownHistory = Run_Program({cli, "--history"}, options);
    EXPECT_TRUE(contains(shownHistory.out, "(read again: another stick, #9999999999 with FW-0112)"))
        << report(shownHistory);
    const auto history = Run_Program({cli, "--history", "--json"}, options);
    const auto records = ofType(jsonLines(history), "history");
    ASSERT_EQ(records.size(), 2u) << report(history);
    for (const auto& record : records) {
        EXPECT_EQ(text(record, "stick_serial"), "#0123456789");
        EXPECT_EQ(text(record, "stick_serial_after"), "#9999999999");
        EXPECT_EQ(text(record, "firmware_after"), " FW-0112");
    }
}

}  // namespace
