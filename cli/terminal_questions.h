#pragma once
// Asks the main window's questions on a terminal. With --yes each is answered with the
// choice that goes on; without a terminal to ask on, each is answered with Abbrechen, as
// closing the box would, so that a script never hangs waiting for input.

#include <cstdio>
#include <istream>

#include "message_texts.h"

class TerminalQuestions {
public:
    TerminalQuestions(std::istream& in, std::FILE* out, bool yes, bool interactive);

    BoxAnswer Ask(const MessageBoxText& box);

private:
    BoxAnswer readAnswer(const MessageBoxText& box);

    std::istream& in_;
    std::FILE* out_;
    bool yes_;
    bool interactive_;
};
