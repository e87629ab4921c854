// What the program shows of a text the stick library gave: nothing in it can steer the
// terminal, it is UTF-8, and it is not longer than a message can carry.

#include <gtest/gtest.h>

#include <string>

#include "stick/library_text.h"

namespace {

struct Case {
    const char* name;
    std::string raw;
    std::string shown;
};

TEST(LibraryText, ControlsBecomeQuestionMarksAndOtherTextStays)
{
    const Case cases[] = {
        {"plain", "no stick", "no stick"},
        {"clear screen and carriage return", "A\x1b[2J\rB", "A?[2J?B"},
        {"line feed, tab, bell, DEL", "a\nb\tc\ad\x7f", "a?b?c?d?"},
        {"UTF-8 stays", "Zugriff verweigert: Schlüssel", "Zugriff verweigert: Schlüssel"},
        {"C1 control in UTF-8 (CSI)", "a\xc2\x9b" "2Jb", "a?2Jb"},
        {"code page 1252 becomes UTF-8", "Schl\xfcssel \x80", "Schlüssel €"},
        {"undefined in code page 1252", "a\x81z", "a\xef\xbf\xbdz"},
        {"a lone CSI byte is code page 1252", "a\x9b" "2J", "a›2J"},
        {"overlong form is no UTF-8", "\xc0\xaf", "À¯"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Library_Text(c.raw), c.shown);
    }
}

TEST(LibraryText, LongTextEndsAfterTheLimitOnACharacterBoundary)
{
    EXPECT_EQ(Library_Text(std::string(LibraryTextLimit, 'x')), std::string(LibraryTextLimit, 'x'));
    EXPECT_EQ(Library_Text(std::string(5000, 'x')), std::string(LibraryTextLimit, 'x') + "…");
    std::string umlauts;
    for (std::size_t i = 0; i < LibraryTextLimit + 10; ++i)
        umlauts += "ü";
    std::string expected;
    for (std::size_t i = 0; i < LibraryTextLimit; ++i)
        expected += "ü";
    EXPECT_EQ(Library_Text(umlauts), expected + "…");
}

}  // namespace
