// The history's line format, the same on every platform: the README's field order
// against lines written by hand, and lines as version 1.12.0.1 wrote them.

#include <gtest/gtest.h>

#include <string>

#include "flow/update_history.h"

namespace {

struct HistoryLine {
    const char* name;
    std::string line;
    bool ours;
    UpdateRecord record;  // when ours
};

// The fields in the order the README gives them, against lines written by hand: a swap
// of two fields in both the writer and the reader passes a round trip, but not this.
TEST(HistoryFormat, LinesInTheReadmesFieldOrder)
{
    UpdateRecord otherStick{"2026-03-01T10:00:00Z", "/dev/ttyUSB0", "#0123456789", " FW-0111",
                            " FW-0112", true, ""};
    otherStick.stickSerialAfter = "#9999999999";
    otherStick.stickFirmwareAfter = " FW-0112";
    UpdateRecord failedVirtual{"2026-03-02T11:00:00Z", "/dev/pts/3", "#4711000815", " FW-0111",
                               " FW-0112", false, "no answer"};
    failedVirtual.virtualStick = true;
    const HistoryLine lines[] = {
        {"a success, read again as another stick",
         "2026-03-01T10:00:00Z\t/dev/ttyUSB0\t#0123456789\t FW-0111\t FW-0112\t"
         "Datentransfer abgeschlossen\t\t\t#9999999999\t FW-0112",
         true, otherStick},
        {"a failure on the virtual stick, not read again",
         "2026-03-02T11:00:00Z\t/dev/pts/3\t#4711000815\t FW-0111\t FW-0112\tFehler\tno answer\t"
         "virtual\t\t",
         true, failedVirtual},
        {"nine fields", "t\tp\ts\tf\tn\tFehler\tr\t\ts", false, {}},
        {"another word where the mark goes", "t\tp\ts\tf\tn\tFehler\tr\tvirtuell\t\t", false, {}},
        {"another word for the outcome", "t\tp\ts\tf\tn\tdone\tr\t\t\t", false, {}},
        {"six fields", "t\tp\ts\tf\tn\tFehler", false, {}},
    };
    for (const HistoryLine& l : lines) {
        SCOPED_TRACE(l.name);
        UpdateRecord read;
        ASSERT_EQ(UpdateRecord_FromLine(l.line, &read), l.ours);
        if (!l.ours)
            continue;
        EXPECT_EQ(UpdateRecord_ToLine(l.record), l.line);
        EXPECT_EQ(read.time, l.record.time);
        EXPECT_EQ(read.port, l.record.port);
        EXPECT_EQ(read.stickSerial, l.record.stickSerial);
        EXPECT_EQ(read.stickFirmware, l.record.stickFirmware);
        EXPECT_EQ(read.newFirmware, l.record.newFirmware);
        EXPECT_EQ(read.succeeded, l.record.succeeded);
        EXPECT_EQ(read.reason, l.record.reason);
        EXPECT_EQ(read.virtualStick, l.record.virtualStick);
        EXPECT_EQ(read.stickSerialAfter, l.record.stickSerialAfter);
        EXPECT_EQ(read.stickFirmwareAfter, l.record.stickFirmwareAfter);
    }
}

// Lines as version 1.12.0.1 wrote them (seven fields, eight with the mark) are read as
// they were meant, and shown with the fields where they belong.
TEST(HistoryFormat, LinesOfTheReleasedVersionAreRead)
{
    const auto records = Read_UpdateHistory(RELEASED_HISTORY);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].time, "2027-01-04T02:19:51Z");
    EXPECT_EQ(records[0].port, "/dev/pts/0");
    EXPECT_EQ(records[0].stickSerial, "#4711000815");
    EXPECT_EQ(records[0].stickFirmware, " FW-0111");
    EXPECT_EQ(records[0].newFirmware, " FW-0112");
    EXPECT_FALSE(records[0].succeeded);
    EXPECT_TRUE(records[0].reason.starts_with("The stick's boot loader refused data block 1"))
        << records[0].reason;
    EXPECT_FALSE(records[0].virtualStick);
    EXPECT_EQ(records[1].time, "2027-01-04T02:17:27Z");
    EXPECT_TRUE(records[1].succeeded);
    EXPECT_EQ(records[1].reason, "");
    EXPECT_TRUE(records[1].virtualStick);
    EXPECT_EQ(records[1].stickSerialAfter, "");
    EXPECT_EQ(UpdateRecord_ToJson(records[1]),
              "{\"type\":\"history\",\"time\":\"2027-01-04T02:17:27Z\",\"port\":\"/dev/pts/0\","
              "\"stick_serial\":\"#4711000815\",\"firmware_before\":\" FW-0111\","
              "\"firmware_new\":\" FW-0112\",\"result\":\"done\",\"status\":\"Datentransfer "
              "abgeschlossen\",\"reason\":\"\",\"virtual\":true,\"stick_serial_after\":\"\","
              "\"firmware_after\":\"\"}");
}

}  // namespace
