#include "terminal_questions.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

const char* answerName(BoxAnswer answer)
{
    return answer == BoxAnswer::Ok ? "OK" : "Abbrechen";
}

std::string normalised(std::string line)
{
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), isBlank));
    line.erase(std::find_if_not(line.rbegin(), line.rend(), isBlank).base(), line.end());
    for (auto& c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return line;
}

}  // namespace

TerminalQuestions::TerminalQuestions(std::istream& in, std::FILE* out, bool yes,
                                     bool interactive)
    : in_(in), out_(out), yes_(yes), interactive_(interactive)
{
}

BoxAnswer TerminalQuestions::Ask(const MessageBoxText& box)
{
    std::fprintf(out_, "\n%s\n%s\n", box.caption, box.text);
    BoxAnswer answer;
    if (yes_) {
        answer = box.goesOn;
        std::fprintf(out_, "-> %s (--yes)\n", answerName(answer));
    } else if (!interactive_) {
        // The box with OK alone goes on however it is closed.
        answer = box.hasCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
        std::fprintf(out_, "-> %s\n", answerName(answer));
        if (box.hasCancel) {
            std::fprintf(stderr,
                         "varokeyupdate-cli: standard input is not a terminal and --yes was "
                         "not given, so the question \"%s\" is answered with Abbrechen\n",
                         box.caption);
        }
    } else {
        answer = readAnswer(box);
    }
    std::fflush(out_);
    return answer;
}

// Enter alone answers nothing where there is a choice: accepting the conditions or
// flashing without download mode must be typed out. End of input counts as Abbrechen,
// as the Escape key does in the window.
BoxAnswer TerminalQuestions::readAnswer(const MessageBoxText& box)
{
    for (;;) {
        if (box.hasCancel)
            std::fprintf(out_, "<OK> oder <Abbrechen>? [ok/abbrechen] ");
        else
            std::fprintf(out_, "<OK> [Enter] ");
        std::fflush(out_);

        std::string line;
        if (!std::getline(in_, line)) {
            std::fputc('\n', out_);
            return box.hasCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
        }
        if (!box.hasCancel)
            return BoxAnswer::Ok;
        const std::string word = normalised(line);
        if (word == "ok" || word == "o")
            return BoxAnswer::Ok;
        if (word == "abbrechen" || word == "a")
            return BoxAnswer::Cancel;
        std::fprintf(out_, "Bitte \"ok\" oder \"abbrechen\" eingeben.\n");
    }
}
