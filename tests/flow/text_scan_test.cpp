// Text from outside the program is read one way everywhere: the terminal's and the
// history's filter, the JSON strings and the stick library's texts agree on what is a
// UTF-8 character and what is a control character.

#include <gtest/gtest.h>

#include <string>

#include "flow/plain_text.h"
#include "report/text_scan.h"
#include "stick/library_text.h"

namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    bool utf8;         // valid UTF-8 as a whole
    std::string shown;  // what the terminal's filter makes of it
};

TEST(TextScan, EveryFilterTakesTheSameBytesForUtf8AndTheSameCharactersForControls)
{
    const TextCase cases[] = {
        {"ASCII", "ab", true, "ab"},
        {"two-byte umlaut", "\xc3\xbc", true, "\xc3\xbc"},
        {"no-break space is no control", "\xc2\xa0", true, "\xc2\xa0"},
        {"four-byte character", "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
        {"C1 control (CSI)", "a\xc2\x9b" "b", true, "a?b"},
        {"last C1 control", "\xc2\x9f", true, "?"},
        {"escape and DEL", "\x1b\x7f", true, "??"},
        {"lone continuation byte", "a\x80", false, "a?"},
        {"overlong two-byte form", "\xc0\xaf", false, "??"},
        {"overlong three-byte form", "\xe0\x80\xaf", false, "???"},
        {"surrogate", "\xed\xa0\x80", false, "???"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, "????"},
        {"cut short", "\xe2\x82", false, "??"},
        {"lead byte F5", "\xf5\x80\x80\x80", false, "????"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Is_Utf8(c.bytes), c.utf8);
        EXPECT_EQ(Neutralise_ControlCharacters(c.bytes), c.shown);
        // The library's texts keep UTF-8 as it is and read anything else as code page
        // 1252: it agrees with the terminal's filter exactly where both see UTF-8.
        if (c.utf8)
            EXPECT_EQ(Library_Text(c.bytes), c.shown);
        else
            EXPECT_NE(Library_Text(c.bytes), c.shown);
        const std::string json = Json_String(c.bytes);
        EXPECT_EQ(json.find("\\ufffd") != std::string::npos, !c.utf8) << json;
        EXPECT_TRUE(Is_Utf8(json)) << json;
    }
}

}  // namespace
