/*
 * Asks the update flow's questions in words and turns the typed line into a button or a go-ahead.
 * Ask and Ask_GoAhead share one pattern: --yes answers at once with the choice that goes on, a
 * missing terminal with the choice that stops, and otherwise the prompt repeats until a word is
 * understood or the input ends. The Interpret functions hold the meaning of the words and do no
 * input or output. The object also keeps the identity texts, the last box and whether a question
 * went unanswered for want of a terminal, for the caller to read later.
 */
#include "terminal_questions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "console.h"
#include "i18n/translate.h"
#include "terminal_outputs.h"

namespace {

// Words for "stop" and "go on", in German and English. "ok" is the OK button, whose
// effect each box states in its own text; the Abbrechen button's own names mean stop too.
constexpr std::array<std::string_view, 3> cancelWords = {"abbrechen", "a", "cancel"};
// The entries in these lists must be lower case, since typed words are lowered before the search.
// The cancel words stand apart because their meaning depends on the box, while these mean stop at
// every box that has a choice.
constexpr std::array<std::string_view, 12> stopWords = {
    "abbruch", "nein", "n", "ende", "e", "beenden", "stop", "stopp", "no", "q", "quit", "exit"};
constexpr std::array<std::string_view, 10> goWords = {
    "weiter", "w", "ja", "j", "fortsetzen", "akzeptieren", "yes", "y", "continue", "go on"};
constexpr std::array<std::string_view, 6> updateWords = {"update", "u", "starten", "start",
                                                         "ja", "j"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& words, const std::string& word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Strips blanks at both ends and lowers the rest, so "  OK " becomes "ok"; blanks inside stay, as
// "go on" needs. A line of blanks becomes empty.
std::string normalised(std::string line)
{
    // The unsigned parameter matters: bytes of UTF-8 text can be negative as char, which
    // std::isspace does not accept.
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
    // Boxes are told apart by address, not by content, so a copy of one of them would get the
    // general prompt at the end.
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

bool Is_CancelThatGoesOn(const MessageBoxText& box, const std::string& typed)
{
    return box.hasCancel && box.goesOn == BoxAnswer::Cancel && isOneOf(cancelWords, normalised(typed));
}

// At the no-stick box, where OK stops and Abbrechen goes on, "nein" gives Ok, "weiter" gives
// Cancel, and "cancel" gives nothing, so the question is repeated. A box without a choice gives Ok
// for any input.
std::optional<BoxAnswer> Interpret_Answer(const MessageBoxText& box, const std::string& typed)
{
    const std::string word = normalised(typed);
    if (!box.hasCancel)
        return BoxAnswer::Ok;
    // Has to come before the stop words: the next test would read "cancel" as stop although the
    // button of that name goes on here.
    if (Is_CancelThatGoesOn(box, word))
        return std::nullopt;
    if (isOneOf(stopWords, word) || isOneOf(cancelWords, word))
        return Stopping_Answer(box);
    if (word == "ok" || word == "o")
        return BoxAnswer::Ok;
    if (isOneOf(goWords, word))
        return box.goesOn;
    return std::nullopt;
}

// An empty line is handled first, as Enter is a real answer here and not a mistake. "ok" is in
// none of the lists used, so it leads to the question being asked again.
std::optional<GoAhead> Interpret_GoAhead(const std::string& typed, GoAhead enterMeans)
{
    const std::string word = normalised(typed);
    if (word.empty())
        return enterMeans;
    if (isOneOf(stopWords, word) || isOneOf(cancelWords, word))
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
    // The prompt ends without a line break and could otherwise still sit in the buffer while the
    // program waits.
    std::fflush(out_);
    std::string line;
    // End of input, or a read broken off by Ctrl+C, answers nothing.
    if (!std::getline(in_, line)) {
        // No Enter was echoed, so the cursor is still behind the prompt; the break puts the next
        // output on its own line.
        Write_Text(out_, "\n");
        return std::nullopt;
    }
    return line;
}

// The order of the cases is the rule: a box with OK alone waits for nobody, --yes comes before the
// terminal check so that it works in scripts, and what is left is asked in a loop.
BoxAnswer TerminalQuestions::Ask(const MessageBoxText& box)
{
    lastBox_ = &box;
    Print_Text(out_, "\n%s\n%s\n", box.caption, box.text);
    // The exchange empties reason_, so a reason is printed with one box and does not turn up again
    // at the next.
    if (!reason_.empty())
        Print_Text(out_, "(%s)\n", std::exchange(reason_, {}).c_str());
    // The box with OK alone is a warning: it goes on however it is closed.
    if (!box.hasCancel) {
        std::fflush(out_);
        return BoxAnswer::Ok;
    }
    if (yes_) {
        Print_Text(out_, "-> %s (--yes)\n", box.goesOn == BoxAnswer::Ok ? "OK" : "Abbrechen");
        std::fflush(out_);
        return box.goesOn;
    }
    // Not simply Cancel: at the no-stick box the button that stops is OK.
    const BoxAnswer stop = Stopping_Answer(box);
    if (!interactive_) {
        withoutTerminal_ = true;
        Print_Text(out_, "-> %s\n", stop == BoxAnswer::Ok ? "OK" : "Abbrechen");
        std::fflush(out_);
        Print_Text(stderr,
                   Tr("varokeyupdate-cli: standard input is not a terminal and --yes was not "
                      "given, so the question \"%s\" is answered with the choice that "
                      "stops\n"),
                   box.caption);
        return stop;
    }
    for (;;) {
        Write_Text(out_, promptFor(box));
        const auto line = readLine();
        // Ended input is answered with stop; asking again would loop forever, as each further read
        // would fail too.
        if (!line)
            return stop;
        if (const auto answer = Interpret_Answer(box, *line))
            return *answer;
        if (Is_CancelThatGoesOn(box, *line)) {
            Write_Text(out_, Tr("Here the box's <Abbrechen> goes on without a stick, as its text "
                                "says, while \"abbrechen\" also means stop. Type \"continue\" to "
                                "go on without a stick, or \"ok\" to end the program.\n"));
            continue;
        }
        Write_Text(out_, Tr("Please type one of the answers shown.\n"));
    }
}

// The reason travels through a member because Ask is the method that prints the box, and it is
// used up there.
BoxAnswer TerminalQuestions::Ask_WithReason(const MessageBoxText& box, const std::string& reason)
{
    reason_ = reason;
    return Ask(box);
}

GoAhead TerminalQuestions::Ask_GoAhead(GoAhead enterMeans)
{
    // This question is no box, so LastBox() must not go on pointing at an earlier one.
    lastBox_ = nullptr;
    if (yes_) {
        Write_Text(out_, "\nUpdate (--yes)\n");
        std::fflush(out_);
        return GoAhead::Update;
    }
    if (!interactive_) {
        withoutTerminal_ = true;
        Write_Text(out_, "\nEnde\n");
        std::fflush(out_);
        Write_Text(stderr, Tr("varokeyupdate-cli: standard input is not a terminal and --yes was "
                              "not given, so the update is not started\n"));
        return GoAhead::End;
    }
    for (;;) {
        Write_Text(out_, enterMeans == GoAhead::Update
                             ? Tr("\nStart the update: update  |  End the program: quit  "
                                  "[Enter = update]\n> ")
                             : Tr("\nStart the update: update  |  End the program: quit  "
                                  "[Enter = quit]\n> "));
        const auto line = readLine();
        // Ended input means End even where Enter would mean Update: an update is started by a line
        // that was typed, not by a closed input.
        if (!line)
            return GoAhead::End;
        if (const auto answer = Interpret_GoAhead(*line, enterMeans))
            return *answer;
        Write_Text(out_, Tr("Please type \"update\" or \"quit\".\n"));
    }
}

// Stores the texts without printing; Show_NewFirmware prints them next to the new version, so a
// fresh identity has to be passed in before that call.
void TerminalQuestions::Show_StickIdentity(const StickIdentity& identity)
{
    serialText_ = identity.serialText;
    firmwareText_ = identity.firmwareText;
}

void TerminalQuestions::Show_NewFirmware(const char* version)
{
    Print_Text(out_, "\nVaroStick Seriennummer: %s\n", serialText_.c_str());
    Print_Text(out_, "Stick-Firmware: %s\n", firmwareText_.c_str());
    Print_Text(out_, "neue Firmware: %s\n", version);
    std::fflush(out_);
}

// Holds the typed input around `run` and releases it in a destructor, so the terminal gets its
// input back also when `run` leaves with an exception.
void TerminalQuestions::Run_Transfer(const std::function<void()>& run)
{
    Hold_TypedInput();
    struct Released {
        TerminalQuestions& questions;
        ~Released()
        {
            // A false result means there is nothing to tell the user, and the note is left out.
            if (!Release_TypedInput())
                return;
            // Ends an open progress bar first, or the note would be written onto the same line.
            // The outputs are optional and may not have been set.
            if (questions.outputs_)
                questions.outputs_->FinishLine();
            Write_Text(questions.out_, Tr("(Keys typed during the update were thrown away, so "
                                          "that they do not reach the shell.)\n"));
        }
    } released{*this};
    run();
}
