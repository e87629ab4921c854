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

class TerminalOutputs;

// What a typed word means at `box`: the button it stands for, or nothing when the word is
// not one of the box's answers. Words that mean stop always give the stopping answer,
// also where OK is the button that stops (the no-stick box). The button's own name
// ("abbrechen", "cancel") at a box whose Abbrechen goes on (the no-stick box, whose text
// says so) is taken for neither: see Is_CancelThatGoesOn.
[[nodiscard]] std::optional<BoxAnswer> Interpret_Answer(const MessageBoxText& box,
                                                        const std::string& typed);
// Whether `typed` names the Abbrechen button of a box where that button goes on: the box's
// text asks for it, but the word means stop, so the question is asked again with both
// meanings spelt out rather than guessed.
[[nodiscard]] bool Is_CancelThatGoesOn(const MessageBoxText& box, const std::string& typed);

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
    // What is typed during the run is held and thrown away after it (and the reading of
    // the stick that follows), with a line saying so.
    void Run_Transfer(const std::function<void()>& run) override;

    // The window's choice between "Update" and "Ende", asked in words.
    [[nodiscard]] GoAhead Ask_GoAhead(GoAhead enterMeans);

    const std::string& SerialText() const { return serialText_; }
    const std::string& FirmwareText() const { return firmwareText_; }
    // The outputs whose progress bar line ends before a note of the questions'.
    void Set_Outputs(TerminalOutputs* outputs) { outputs_ = outputs; }
    // The box asked last, and whether it was answered for want of a terminal.
    const MessageBoxText* LastBox() const { return lastBox_; }
    bool AnsweredWithoutTerminal() const { return withoutTerminal_; }

private:
    std::optional<std::string> readLine();

    std::istream& in_;
    std::FILE* out_;
    bool yes_;
    bool interactive_;
    std::string reason_;  // printed below the next box's text
    TerminalOutputs* outputs_ = nullptr;
    const MessageBoxText* lastBox_ = nullptr;
    bool withoutTerminal_ = false;
    // The stick labels start as " ---" and keep the texts of the last successful query.
    std::string serialText_ = " ---";
    std::string firmwareText_ = " ---";
};
