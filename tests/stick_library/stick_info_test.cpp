// The readers of the StickInfo record and the version number rule.

#include <iconv.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "stick/stick_info.h"
#include "stick/stick_library.h"

namespace {

// A 100-byte record holding `text` and zeros after it, on the heap so that the ASan build
// catches a read past its end.
std::unique_ptr<char[]> record(const std::string& text)
{
    auto bytes = std::make_unique<char[]>(StickInfoSize);  // zero-filled
    text.copy(bytes.get(), std::min(text.size(), StickInfoSize));
    return bytes;
}

struct RecordCase {
    const char* name;
    std::string text;
    std::string serial;
    std::string firmware;
    std::string stickId;
    std::int32_t version;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class StickInfoReaders : public ::testing::TestWithParam<RecordCase> {};

TEST_P(StickInfoReaders, ReadFieldsUpToTheZeroByte)
{
    const RecordCase& c = GetParam();
    const auto info = record(c.text);
    EXPECT_EQ(StickInfo_SerialText(info.get(), StickInfoSize), c.serial);
    EXPECT_EQ(StickInfo_FirmwareText(info.get(), StickInfoSize), c.firmware);
    EXPECT_EQ(StickInfo_StickIdText(info.get(), StickInfoSize), c.stickId);
    EXPECT_EQ(StickInfo_Version(info.get(), StickInfoSize), c.version);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StickInfoReaders,
    ::testing::Values(
        // The serial number stops at offset 19 although StickSnr runs into StickFw.
        RecordCase{"Full", "KORVA-001S1234567890 FW-0111", "S1234567890", " FW-0111",
                   "1234567890 FW-0111", 111},
        RecordCase{"Short", "KORVA-001S1234567890", "S1234567890", "", "1234567890", 0},
        RecordCase{"AllZero", "", "", "", "", 0},
        RecordCase{"NineCharacters", "KORVA-001", "", "", "", 0},
        RecordCase{"TenCharacters", "KORVA-001S", "S", "", "", 0},
        RecordCase{"EndsInsideStickSnr", "KORVA-001S12345", "S12345", "", "12345", 0},
        RecordCase{"EndsAt24", "KORVA-001S1234567890 FW-", "S1234567890", " FW-",
                   "1234567890 FW-", 0},
        RecordCase{"EndsAt25", "KORVA-001S1234567890 FW-7", "S1234567890", " FW-7",
                   "1234567890 FW-7", 7},
        // A longer text than either form: read up to its zero byte.
        RecordCase{"LongerThanFull", "KORVA-001S1234567890 FW-0113abc", "S1234567890",
                   " FW-0113abc", "1234567890 FW-0113abc", 113}),
    [](const auto& info) { return std::string(info.param.name); });

// Control characters could clear a terminal, fake a line or hide the status: every
// reader returns them as '?', one for one, so lengths (and the stick ID's check) stay.
TEST(StickInfoReaders, ControlCharactersComeBackAsQuestionMarks)
{
    const struct {
        const char* name;
        char control;
    } controls[] = {{"ESC", '\x1B'}, {"CR", '\r'},      {"BS", '\b'},      {"DEL", '\x7F'},
                    {"0x81", '\x81'}, {"0x8D", '\x8D'}, {"0x8F", '\x8F'}, {"0x90", '\x90'},
                    {"0x9D", '\x9D'}, {"TAB", '\t'},    {"0x01", '\x01'}};
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        // One in SnrLead, one in StickSnr, one in StickFw.
        std::string text = "KORVA-001S1234567890 FW-0111";
        text[9] = c.control;
        text[12] = c.control;
        text[21] = c.control;
        const auto info = record(text);
        EXPECT_EQ(StickInfo_SerialText(info.get(), StickInfoSize), "?12?4567890");
        EXPECT_EQ(StickInfo_FirmwareText(info.get(), StickInfoSize), " ?W-0111");
        EXPECT_EQ(StickInfo_StickIdText(info.get(), StickInfoSize), "12?4567890 ?W-0111");
    }
    // Printable characters of code page 1252 in the same range stay as they are.
    const auto euro = record("KORVA-001\x80\x8A" "234567890 FW-0111");
    EXPECT_EQ(Cp1252_ToUtf8(StickInfo_SerialText(euro.get(), StickInfoSize)),
              "\u20AC\u0160234567890");
}

TEST(StickInfoReaders, FirmwareDigitsAgainstTheEmbeddedVersion)
{
    const struct {
        const char* digits;
        std::int32_t version;
    } cases[] = {{"0111", 111}, {"0112", 112}, {"0113", 113}, {"A112", 112}, {"1112", 1112}};
    const std::int32_t embedded = Read_VersionNumber(" FW-0112", 4);
    EXPECT_EQ(embedded, 112);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        const auto info = record(std::string("KORVA-001S1234567890 FW-") + c.digits);
        EXPECT_EQ(StickInfo_Version(info.get(), StickInfoSize), c.version);
    }
}

// No zero byte within the record: each text ends where the record ends. A record of
// digits also drives the version past the 32-bit range.
TEST(StickInfoReaders, RecordWithoutZeroByteEndsAtItsSize)
{
    auto info = std::make_unique<char[]>(StickInfoSize);
    std::fill_n(info.get(), StickInfoSize, '9');
    EXPECT_EQ(StickInfo_SerialText(info.get(), StickInfoSize), std::string(11, '9'));
    EXPECT_EQ(StickInfo_FirmwareText(info.get(), StickInfoSize), std::string(80, '9'));
    EXPECT_EQ(StickInfo_StickIdText(info.get(), StickInfoSize), std::string(90, '9'));
    EXPECT_EQ(StickInfo_Version(info.get(), StickInfoSize), std::numeric_limits<std::int32_t>::max());

    // A smaller size is a bound too.
    EXPECT_EQ(StickInfo_FirmwareText(info.get(), 22), "99");
    EXPECT_EQ(StickInfo_SerialText(info.get(), 15), "999999");
    EXPECT_EQ(StickInfo_Version(info.get(), 24), 0);
}

TEST(ReadVersionNumber, ReadingRule)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::string text;
        std::size_t pos;
        std::int32_t expected;
    } cases[] = {
        {" FW-0112", 4, 112},
        {" FW-0112", 3, 112},  // the '-' is the one skipped non-digit, not a sign
        {"x -42", 0, -42},
        {"x\t +7z", 0, 7},
        {"ab12", 0, 0},  // only one character is skipped
        {"x- 5", 0, 0},  // white space comes before the sign, not after
        {"x--5", 0, 0},
        {"x", 0, 0},
        {"", 0, 0},
        {"12", 2, 0},
        {"12", 7, 0},
        {"x2147483647", 0, max},
        {"x2147483648", 0, max},
        {"99999999999999999999999", 0, max},
        {"x-2147483648", 0, min},
        {"x-99999999999999999999999", 0, min},
        {std::string("x1\0" "2", 4), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" at " + std::to_string(c.pos));
        EXPECT_EQ(Read_VersionNumber(c.text, c.pos), c.expected);
    }
}

TEST(Cp1252ToUtf8, GermanTextAndEuro)
{
    EXPECT_EQ(Cp1252_ToUtf8("Gr\xFC\xDF" "e \x80 \xC4\xD6\xDC"), "Grüße € ÄÖÜ");
    EXPECT_EQ(Cp1252_ToUtf8("plain ASCII"), "plain ASCII");
}

// Every byte against the C library's own code page 1252 converter; the five bytes the
// code page leaves undefined become U+FFFD.
TEST(Cp1252ToUtf8, EveryByteMatchesTheCLibrary)
{
    iconv_t converter = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP1252 converter";
    std::string undefinedBytes;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        const bool defined = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft)
            != static_cast<std::size_t>(-1);
        if (!defined)
            undefinedBytes += in[0];
        const std::string expected = defined ? std::string(out, outPtr) : "\xEF\xBF\xBD";
        EXPECT_EQ(Cp1252_ToUtf8(std::string(1, in[0])), expected);
    }
    iconv_close(converter);
    EXPECT_EQ(undefinedBytes, "\x81\x8D\x8F\x90\x9D");
}

}  // namespace
