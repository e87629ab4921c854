#pragma once
// The terminal's side of the update flow: the boxes become questions on standard output,
// answered by words that name their effect, and the identity becomes three lines. With
// --yes each question is answered with the choice that goes on; without a terminal to
// ask on, with the choice that stops, so that a script never hangs and never flashes by
// accident.

#include <cstdio>
#include <istream>
#include <optional>
#include <string>

#include "flow/update_flow.h"

// What a typed word means at `box`: the button it stands for, or nothing when the word is
// not one of the box's answers. Words that mean stop always give the stopping answer,
// also where OK is the button that stops (the no-stick box).
[[nodiscard]] std::optional<BoxAnswer> Interpret_Answer(const MessageBoxText& box,
                                                        const std::string& typed);

enum class GoAhead { Update, End };
// The go-ahead's words: "update" or "ende" (and their synonyms); Enter alone is
// `enterMeans`.
[[nodiscard]] std::optional<GoAhead> Interpret_GoAhead(const std::string& typed,
                                                       GoAhead enterMeans);

class TerminalQuestions final : public FlowFrontEnd {
public:
    TerminalQuestions(std::istream& in, std::FILE* out, bool yes, bool interactive);

    BoxAnswer Ask(const MessageBoxText& box) override;
    BoxAnswer Ask_WithReason(const MessageBoxText& box, const std::string& reason) override;
    void Show_StickIdentity(const StickIdentity& identity) override;
    void Show_NewFirmware(const char* version) override;

    // The window's choice between "Update" and "Ende", asked in words.
    [[nodiscard]] GoAhead Ask_GoAhead(GoAhead enterMeans);

    const std::string& SerialText() const { return serialText_; }
    const std::string& FirmwareText() const { return firmwareText_; }

private:
    std::optional<std::string> readLine();

    std::istream& in_;
    std::FILE* out_;
    bool yes_;
    bool interactive_;
    std::string reason_;  // printed below the next box's text
    // The stick labels start as " ---" and keep the texts of the last successful query.
    std::string serialText_ = " ---";
    std::string firmwareText_ = " ---";
};
