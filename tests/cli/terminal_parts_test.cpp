#include <gtest/gtest.h>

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

TEST(TerminalQuestions, AnswersByChoiceYesAndMissingTerminal)
{
    const QuestionCase cases[] = {
        {"--yes accepts the conditions", &ConditionsBox, true, true, "", BoxAnswer::Ok, 0},
        {"--yes goes on without a stick", &NoStickBox, true, true, "", BoxAnswer::Cancel, 0},
        {"--yes goes on after the warning", &NotNewerBox, true, true, "", BoxAnswer::Ok, 0},
        {"--yes goes on without download mode", &DownloadModeBox, true, true, "", BoxAnswer::Ok, 0},
        {"no terminal: conditions are not accepted", &ConditionsBox, false, false, "ok\n",
         BoxAnswer::Cancel, 0},
        {"no terminal: download mode question ends", &DownloadModeBox, false, false, "ok\n",
         BoxAnswer::Cancel, 0},
        {"no terminal: the warning goes on", &NotNewerBox, false, false, "", BoxAnswer::Ok, 0},
        {"Enter alone asks again", &ConditionsBox, false, true, "\n\n OK \n", BoxAnswer::Ok, 3},
        {"o is OK", &DownloadModeBox, false, true, "o\n", BoxAnswer::Ok, 1},
        {"unknown words ask again, a is Abbrechen", &ConditionsBox, false, true, "ja\na\n",
         BoxAnswer::Cancel, 2},
        {"Abbrechen spelled out", &NoStickBox, false, true, "Abbrechen\n", BoxAnswer::Cancel, 1},
        {"end of input is Abbrechen", &ConditionsBox, false, true, "\n", BoxAnswer::Cancel, 2},
        {"the warning goes on with Enter", &NotNewerBox, false, true, "\n", BoxAnswer::Ok, 1},
        {"the warning goes on at end of input", &NotNewerBox, false, true, "", BoxAnswer::Ok, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.typed);
        CapturedFile out;
        TerminalQuestions questions(in, out.file(), c.yes, c.interactive);
        EXPECT_EQ(questions.Ask(*c.box), c.expected);
        const std::string shown = out.text();
        EXPECT_EQ(shown.find(std::string(c.box->caption) + "\n" + c.box->text), 1u) << shown;
        EXPECT_EQ(count(shown, "<OK> oder <Abbrechen>?") + count(shown, "<OK> [Enter]"),
                  c.prompts)
            << shown;
    }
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
    const std::string bar50 = "\r[" + std::string(25, '#') + std::string(25, '.') + "]  50%";
    EXPECT_EQ(out.text(),
              "Status: \033[32mDatentransfer läuft\033[0m\n"
              "\r[" + std::string(50, '.') + "]   0%" + bar50 + "\n"
              "Ackn received\n" + bar50 + "\n"
              "Status: \033[31mFehler\033[0m\n");
}

}  // namespace
