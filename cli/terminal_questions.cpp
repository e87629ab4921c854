#include "terminal_questions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "i18n/translate.h"

namespace {

// Words for "stop" and "go on", in German and English. "ok" is the OK button, whose
// effect each box states in its own text.
constexpr std::array<std::string_view, 15> stopWords = {
    "abbrechen", "a", "abbruch", "nein", "n", "ende", "e", "beenden",
    "stop", "stopp", "no", "q", "quit", "exit", "cancel"};
constexpr std::array<std::string_view, 10> goWords = {
    "weiter", "w", "ja", "j", "fortsetzen", "akzeptieren", "yes", "y", "continue", "go on"};
constexpr std::array<std::string_view, 6> updateWords = {"update", "u", "starten", "start",
                                                         "ja", "j"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& words, const std::string& word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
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

// Each prompt names the answers by what they do, with the word that gives it.
const char* promptFor(const MessageBoxText& box)
{
    if (&box == &ConditionsBox)
        return Tr("Accept the conditions and go on: ok  |  End the program: cancel\n> ");
    if (&box == &NoStickBox)
        return Tr("End the program (plug the stick in and start again): ok  |  "
                  "go on without a stick: continue\n> ");
    if (&box == &DownloadModeBox)
        return Tr("Go on anyway: ok  |  End the update: cancel\n> ");
    return Tr("ok | cancel\n> ");
}

}  // namespace

std::optional<BoxAnswer> Interpret_Answer(const MessageBoxText& box, const std::string& typed)
{
    const std::string word = normalised(typed);
    if (!box.hasCancel)
        return BoxAnswer::Ok;
    if (isOneOf(stopWords, word))
        return Stopping_Answer(box);
    if (word == "ok" || word == "o")
        return BoxAnswer::Ok;
    if (isOneOf(goWords, word))
        return box.goesOn;
    return std::nullopt;
}

std::optional<GoAhead> Interpret_GoAhead(const std::string& typed, GoAhead enterMeans)
{
    const std::string word = normalised(typed);
    if (word.empty())
        return enterMeans;
    if (isOneOf(stopWords, word))
        return GoAhead::End;
    if (isOneOf(updateWords, word))
        return GoAhead::Update;
    return std::nullopt;
}

TerminalQuestions::TerminalQuestions(std::istream& in, std::FILE* out, bool yes,
                                     bool interactive)
    : in_(in), out_(out), yes_(yes), interactive_(interactive)
{
}

std::optional<std::string> TerminalQuestions::readLine()
{
    std::fflush(out_);
    std::string line;
    // End of input, or a read broken off by Ctrl+C, answers nothing.
    if (!std::getline(in_, line)) {
        std::fputc('\n', out_);
        return std::nullopt;
    }
    return line;
}

BoxAnswer TerminalQuestions::Ask(const MessageBoxText& box)
{
    std::fprintf(out_, "\n%s\n%s\n", box.caption, box.text);
    if (!reason_.empty())
        std::fprintf(out_, "(%s)\n", std::exchange(reason_, {}).c_str());
    // The box with OK alone is a warning: it goes on however it is closed.
    if (!box.hasCancel) {
        std::fflush(out_);
        return BoxAnswer::Ok;
    }
    if (yes_) {
        std::fprintf(out_, "-> %s (--yes)\n", box.goesOn == BoxAnswer::Ok ? "OK" : "Abbrechen");
        std::fflush(out_);
        return box.goesOn;
    }
    const BoxAnswer stop = Stopping_Answer(box);
    if (!interactive_) {
        std::fprintf(out_, "-> %s\n", stop == BoxAnswer::Ok ? "OK" : "Abbrechen");
        std::fflush(out_);
        std::fprintf(stderr,
                     Tr("varokeyupdate-cli: standard input is not a terminal and --yes was not "
                        "given, so the question \"%s\" is answered with the choice that "
                        "stops\n"),
                     box.caption);
        return stop;
    }
    for (;;) {
        std::fputs(promptFor(box), out_);
        const auto line = readLine();
        if (!line)
            return stop;
        if (const auto answer = Interpret_Answer(box, *line))
            return *answer;
        std::fputs(Tr("Please type one of the answers shown.\n"), out_);
    }
}

BoxAnswer TerminalQuestions::Ask_WithReason(const MessageBoxText& box, const std::string& reason)
{
    reason_ = reason;
    return Ask(box);
}

GoAhead TerminalQuestions::Ask_GoAhead(GoAhead enterMeans)
{
    if (yes_) {
        std::fputs("\nUpdate (--yes)\n", out_);
        std::fflush(out_);
        return GoAhead::Update;
    }
    if (!interactive_) {
        std::fputs("\nEnde\n", out_);
        std::fflush(out_);
        std::fputs(Tr("varokeyupdate-cli: standard input is not a terminal and --yes was not "
                      "given, so the update is not started\n"),
                   stderr);
        return GoAhead::End;
    }
    for (;;) {
        std::fputs(enterMeans == GoAhead::Update
                       ? Tr("\nStart the update: update  |  End the program: quit  "
                            "[Enter = update]\n> ")
                       : Tr("\nStart the update: update  |  End the program: quit  "
                            "[Enter = quit]\n> "),
                   out_);
        const auto line = readLine();
        if (!line)
            return GoAhead::End;
        if (const auto answer = Interpret_GoAhead(*line, enterMeans))
            return *answer;
        std::fputs(Tr("Please type \"update\" or \"quit\".\n"), out_);
    }
}

void TerminalQuestions::Show_StickIdentity(const StickIdentity& identity)
{
    serialText_ = identity.serialText;
    firmwareText_ = identity.firmwareText;
}

void TerminalQuestions::Show_NewFirmware(const char* version)
{
    std::fprintf(out_, "\nVaroStick Seriennummer: %s\n", serialText_.c_str());
    std::fprintf(out_, "Stick-Firmware: %s\n", firmwareText_.c_str());
    std::fprintf(out_, "neue Firmware: %s\n", version);
    std::fflush(out_);
}
