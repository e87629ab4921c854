#pragma once
// The terminal form of the main window's two event handlers: FormShow (conditions, stick
// query, identity, version comparison) and ButtonUpgradeClick (download-mode switch, then
// the update run). The window's state that decides the flow lives here, as in the window.

#include <cstdint>
#include <cstdio>
#include <string>

#include "terminal_questions.h"

class TerminalMainWindow {
public:
    TerminalMainWindow(TerminalQuestions& questions, std::FILE* out);

    // false: the user ended the program at one of the questions.
    [[nodiscard]] bool FormShow();
    // false: the user ended the program at the download-mode question; true: the update
    // run has taken place (its outcome is in DownloadState).
    [[nodiscard]] bool ButtonUpgradeClick();

private:
    void printIdentity();

    TerminalQuestions& questions_;
    std::FILE* out_;
    // 1 once a stick query has succeeded; nothing sets it back. It decides whether the
    // update switches the stick into download mode first.
    std::uint8_t StickFound = 0;
    // The stick labels start as " ---" and keep the texts of the last successful query.
    std::string labelStickSnr_ = " ---";
    std::string labelStickFw_ = " ---";
};
