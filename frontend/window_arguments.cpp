/*
 * Joins arguments into one text and derives the debug flag from such a text. CmdLineArgs has to be
 * set before Check_DebugSwitch runs, and the text it points to must stay alive.
 */
#include "window_arguments.h"

#include <cstring>

const char* CmdLineArgs = "";
std::int32_t DebugMode = 0;

void Check_DebugSwitch()
{
    // A plain search: "/debug" switches debug mode on, "-d" does not.
    const char* text = CmdLineArgs ? CmdLineArgs : "";
    // The match may sit anywhere, also at the start of a longer word such as "/display".
    if (std::strstr(text, "/d"))
        DebugMode = 1;
    else if (std::strstr(text, "/D"))
        DebugMode = 1;
    else
        DebugMode = 0;
}

std::string Argument_Text(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) {
        // The blank depends on the text so far, so an empty first argument leaves none in front.
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}
