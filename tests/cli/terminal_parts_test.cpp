#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/terminal_outputs.h"
#include "cli/terminal_questions.h"

namespace {

// A FILE* whose contents the test can read back.
class CapturedFile {
public:
    CapturedFile() : file_(open_memstream(&buffer_, &size_)) {}
    ~CapturedFile()
    {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

struct QuestionCase {
    const char* name;
    const MessageBoxText* box;
    bool yes;
    bool interactive;
    const char* typed;
    BoxAnswer expected;
    std::size_t prompts;  // how often the question was put
};

TEST(TerminalQuestions, AnswersByEffectYesAndMissingTerminal)
{
    const QuestionCase cases[] = {
        {"--yes accepts the conditions", &ConditionsBox, true, true, "", BoxAnswer::Ok, 0},
        {"--yes goes on without a stick", &NoStickBox, true, true, "", BoxAnswer::Cancel, 0},
        {"--yes goes on without download mode", &DownloadModeBox, true, true, "", BoxAnswer::Ok, 0},
        // Without a terminal every question stops; at the no-stick box that is OK.
        {"no terminal: conditions are not accepted", &ConditionsBox, false, false, "ok\n",
         BoxAnswer::Cancel, 0},
        {"no terminal: no stick ends the program", &NoStickBox, false, false, "weiter\n",
         BoxAnswer::Ok, 0},
        {"no terminal: download mode question ends", &DownloadModeBox, false, false, "ok\n",
         BoxAnswer::Cancel, 0},
        {"the warning is shown, never asked", &NotNewerBox, false, true, "", BoxAnswer::Ok, 0},
        {"Enter alone asks again", &ConditionsBox, false, true, "\n\n OK \n", BoxAnswer::Ok, 3},
        {"unknown words ask again", &ConditionsBox, false, true, "vielleicht\nja\n",
         BoxAnswer::Ok, 2},
        {"end of input stops", &ConditionsBox, false, true, "\n", BoxAnswer::Cancel, 2},
        {"end of input without a stick stops", &NoStickBox, false, true, "", BoxAnswer::Ok, 1},
        {"weiter goes on without a stick", &NoStickBox, false, true, "weiter\n",
         BoxAnswer::Cancel, 1},
        // The box's text asks for <Abbrechen> to go on, but the word means stop: asked
        // again, with both meanings, and then the word that is meant counts.
        {"abbrechen without a stick is asked again", &NoStickBox, false, true,
         "abbrechen\ncontinue\n", BoxAnswer::Cancel, 2},
        {"ok at the download-mode box goes on", &DownloadModeBox, false, true, "o\n",
         BoxAnswer::Ok, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.typed);
        CapturedFile out;
        TerminalQuestions questions(in, out.file(), c.yes, c.interactive);
        EXPECT_EQ(questions.Ask(*c.box), c.expected);
        const std::string shown = out.text();
        EXPECT_EQ(shown.find(std::string(c.box->caption) + "\n" + c.box->text), 1u) << shown;
        EXPECT_EQ(count(shown, "\n> "), c.prompts) << shown;
    }
}

// "abbrechen" names the Abbrechen button, which the no-stick box's text asks for to go on,
// but the word means stop: no word that means stop ever goes on, and there the button's
// name is asked again with both meanings spelt out.
TEST(TerminalQuestions, NoWordThatMeansStopEverGoesOn)
{
    for (const char* word : {"abbrechen", "Abbrechen", "a", "nein", "n", "ende", "beenden",
                             "stop", "no", "q", "cancel"}) {
        for (const MessageBoxText* box : {&ConditionsBox, &NoStickBox, &DownloadModeBox}) {
            SCOPED_TRACE(std::string(word) + " at " + box->text);
            const auto answer = Interpret_Answer(*box, word);
            EXPECT_EQ(answer.has_value(), !Is_CancelThatGoesOn(*box, word));
            if (answer) {
                EXPECT_NE(*answer, box->goesOn);
            }
        }
        EXPECT_EQ(Interpret_GoAhead(word, GoAhead::Update), GoAhead::End) << word;
    }
    for (const char* word : {"abbrechen", " Abbrechen ", "a", "cancel"})
        EXPECT_TRUE(Is_CancelThatGoesOn(NoStickBox, word)) << word;
    for (const char* word : {"nein", "ende", "ok", "continue"})
        EXPECT_FALSE(Is_CancelThatGoesOn(NoStickBox, word)) << word;
    EXPECT_FALSE(Is_CancelThatGoesOn(DownloadModeBox, "abbrechen"));
    for (const char* word : {"weiter", "ja", "j", "yes"}) {
        for (const MessageBoxText* box : {&ConditionsBox, &NoStickBox, &DownloadModeBox})
            EXPECT_EQ(Interpret_Answer(*box, word), box->goesOn) << word << " at " << box->text;
    }
    // "ok" is the OK button, whose effect the box's own text states.
    EXPECT_EQ(Interpret_Answer(NoStickBox, "ok"), BoxAnswer::Ok);
    EXPECT_EQ(Interpret_Answer(ConditionsBox, "ok"), BoxAnswer::Ok);
    EXPECT_FALSE(Interpret_Answer(ConditionsBox, "okay").has_value());
}

TEST(TerminalQuestions, GoAheadDefaultsAndWords)
{
    struct Case {
        const char* typed;
        GoAhead enterMeans;
        bool yes;
        bool interactive;
        GoAhead expected;
    } const cases[] = {
        {"\n", GoAhead::End, false, true, GoAhead::End},
        {"\n", GoAhead::Update, false, true, GoAhead::Update},
        {"update\n", GoAhead::End, false, true, GoAhead::Update},
        {"was?\nende\n", GoAhead::Update, false, true, GoAhead::End},
        {"", GoAhead::Update, false, true, GoAhead::End},  // end of input
        {"update\n", GoAhead::Update, false, false, GoAhead::End},
        {"", GoAhead::End, true, false, GoAhead::Update},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::istringstream in(c.typed);
        CapturedFile out;
        TerminalQuestions questions(in, out.file(), c.yes, c.interactive);
        EXPECT_EQ(questions.Ask_GoAhead(c.enterMeans), c.expected) << out.text();
    }
}

TEST(TerminalOutputs, ColourFollowsNoColorAndDumbTerminals)
{
    EXPECT_TRUE(Colour_Wanted(nullptr, "xterm-256color"));
    EXPECT_TRUE(Colour_Wanted("", "xterm"));  // set but empty: colour stays
    EXPECT_FALSE(Colour_Wanted("1", "xterm"));
    EXPECT_FALSE(Colour_Wanted(nullptr, "dumb"));
}

TEST(TerminalOutputs, PlainOutputPrintsEachProgressChangeOnceAndNoEscapes)
{
    CapturedFile out;
    {
        TerminalOutputs outputs(out.file(), false, true, false);
        outputs.SetProgress(0);
        outputs.SetProgress(0);
        outputs.SetProgress(1);
        outputs.AppendLogLine("block sent");
        outputs.SetProgress(1);
        outputs.SetProgress(99);
        outputs.SetStatusColour(clBlue);
        outputs.SetStatusText("Datentransfer abgeschlossen");
    }
    EXPECT_EQ(out.text(),
              "Fortschritt: 0%\nFortschritt: 1%\nFortschritt: 99%\n"
              "Status: Datentransfer abgeschlossen\n");
}

TEST(TerminalOutputs, TerminalRedrawsTheBarInPlaceAndColoursTheStatus)
{
    CapturedFile out;
    {
        TerminalOutputs outputs(out.file(), true, true, true);
        outputs.SetStatusColour(clGreen);
        outputs.SetStatusText("Datentransfer läuft");
        outputs.SetProgress(0);
        outputs.SetProgress(50);
        outputs.AppendLogLine("Ackn received");
        outputs.SetProgress(50);
        outputs.SetStatusColour(clRed);
        outputs.SetStatusText("Fehler");
    }
    // Each bar clears what a wider one left on the line.
    const std::string bar50 =
        "\r[" + std::string(25, '#') + std::string(25, '.') + "]  50%\033[K";
    EXPECT_EQ(out.text(),
              "Status: \033[32mDatentransfer läuft\033[0m\n"
              "\r[" + std::string(50, '.') + "]   0%\033[K" + bar50 + "\n"
              "Ackn received\n" + bar50 + "\n"
              "Status: \033[31mFehler\033[0m\n");
}

// The bar never fills the terminal's last column (a full line wraps in some terminals and
// leaves a stale line at every redraw), and leaves its brackets out where no bar fits.
TEST(TerminalOutputs, TheBarFitsTheTerminalsWidth)
{
    const struct {
        int position;
        int columns;
        const char* expected;
    } cases[] = {
        {100, 40, "[################################] 100%"},
        {50, 40, "[################................]  50%"},
        {0, 18, "[..........]   0%"},
        {100, 17, "100%"},
        {7, 5, "  7%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        const std::string bar = Progress_BarText(c.position, c.columns);
        EXPECT_EQ(bar, c.expected);
        EXPECT_LT(static_cast<int>(bar.size()), std::max(c.columns, 5));
    }
    EXPECT_EQ(Progress_BarText(100, 200).size(), std::string("[] 100%").size() + 50);
}

}  // namespace
