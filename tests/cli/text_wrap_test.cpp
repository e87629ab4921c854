// Lines broken for a terminal's width at word ends only, going on under their own words.

#include <gtest/gtest.h>

#include <string>

#include "frontend/text_wrap.h"

namespace {

struct WrapCase {
    const char* what;
    const char* text;
    int width;
    int startColumn;
    const char* wrapped;
    int endColumn;
};

TEST(TextWrap, BreaksAtWordEndsUnderTheLinesOwnWords)
{
    const WrapCase cases[] = {
        {"a line that fits stays as it is", "Status: Datentransfer läuft\n", 79, 0,
         "Status: Datentransfer läuft\n", 0},
        {"a list item goes on after its dash",
         "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) "
         "angeschlossen ist,\n",
         40, 0,
         "- Ihr PC oder Notebook nicht an einer\n"
         "  permaneten Stromquelle (!! kein Akku\n"
         "  !!) angeschlossen ist,\n",
         0},
        {"the same line in a wide terminal stays whole",
         "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) "
         "angeschlossen ist,\n",
         119, 0,
         "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) "
         "angeschlossen ist,\n",
         0},
        {"a help line goes on under its description",
         "  -p, --port PORT        the VARO-Adapter's converter: its COM port\n", 50, 0,
         "  -p, --port PORT        the VARO-Adapter's\n"
         "                         converter: its COM port\n",
         0},
        {"an exit status goes on under its text",
         "  130  stopped with Ctrl+C or by closing the window\n", 30, 0,
         "  130  stopped with Ctrl+C or\n"
         "       by closing the window\n",
         0},
        {"a description too far right goes on under the line's indentation",
         "  --stick-library PATH   the stick maker's library\n", 30, 0,
         "  --stick-library PATH   the\n"
         "  stick maker's library\n",
         0},
        {"each line of a text by itself", "ab cd ef\n  gh ij kl\n", 5, 0,
         "ab cd\nef\n  gh\n  ij\n  kl\n", 0},
        {"an umlaut is one column", "Größe über Länge", 10, 0, "Größe über\nLänge", 5},
        {"colours take no column", "Status: \033[32mDatentransfer läuft\033[0m\n", 27, 0,
         "Status: \033[32mDatentransfer läuft\033[0m\n", 0},
        {"a word wider than the line is cut", "abcdefghij", 4, 0, "abcd\nefgh\nij", 2},
        {"a text goes on where the last one ended", "Datentransfer abgeschlossen\n", 79, 70,
         "\nDatentransfer abgeschlossen\n", 0},
        {"a carriage return starts the line again", "\r[#####.....]  50%\033[K", 20, 12,
         "\r[#####.....]  50%\033[K", 17},
        {"a prompt keeps the blank after it", "Please type one:\n> ", 79, 0,
         "Please type one:\n> ", 2},
        {"blanks that do not fit end the line", "abc   ", 4, 0, "abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int column = c.startColumn;
        EXPECT_EQ(Wrap_Text(c.text, c.width, &column), c.wrapped);
        EXPECT_EQ(column, c.endColumn);
    }
}

}  // namespace
