#include "library_output.h"

#include <cstdio>

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "library_text.h"

namespace {

// Library_Text cuts a line after LibraryTextLimit characters of up to four bytes; more of
// a line than that is not kept.
constexpr std::size_t LineBytes = 4 * LibraryTextLimit + 4;

void toStandardError(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

LibraryOutput::LibraryOutput(std::function<void(const std::string&)> write)
    : write_(write ? std::move(write) : toStandardError)
{
}

void LibraryOutput::Take(std::string_view bytes)
{
    for (const char c : bytes) {
        if (lines_ >= LibraryOutputLines) {
            ++leftOut_;
            continue;
        }
        if (c == '\n') {
            endLine();
            continue;
        }
        if (line_.size() < LineBytes)
            line_ += c;
        else
            lineCut_ = true;
    }
}

void LibraryOutput::endLine()
{
    std::string shown = Library_Text(line_);
    if (lineCut_ && !shown.ends_with("…"))
        shown += "…";
    write_(Fill_Message(Tr("stick library: %1"), {shown}) + "\n");
    ++lines_;
    line_.clear();
    lineCut_ = false;
}

void LibraryOutput::End_Call(const char* call)
{
    if (!line_.empty() && lines_ < LibraryOutputLines)
        endLine();
    if (leftOut_ > 0)
        write_(Fill_Message(Tr("stick library: %1 more bytes that it printed in %2 are not "
                               "shown."),
                            {std::to_string(leftOut_), call}) +
               "\n");
    line_.clear();
    lineCut_ = false;
    lines_ = 0;
    leftOut_ = 0;
}
