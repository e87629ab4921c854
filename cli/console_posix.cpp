#include "console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "frontend/text_wrap.h"

namespace {

// The first reason a write to standard output or error failed.
std::string& writeFailure(std::FILE* out)
{
    static std::string reasons[2];
    return reasons[out == stderr ? 1 : 0];
}

void writeBytes(std::FILE* out, std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) {
        if (out == stdout || out == stderr) {
            std::string& reason = writeFailure(out);
            if (reason.empty())
                reason = std::strerror(errno != 0 ? errno : EIO);
        }
    }
}

// The width of the terminal `out` writes to, or 0 when it is none. errno stays as it was:
// it may still hold why an earlier write failed, which the program reports.
int terminalWidth(std::FILE* out)
{
    const int saved = errno;
    const int columns = isatty(fileno(out)) == 1 ? Output_Columns(out) : 0;
    errno = saved;
    return columns;
}

// Where the cursor of the terminal stands after what the program wrote: standard output
// and error, where both are terminals, are the same one.
int terminalColumn = 0;

// The terminal's settings while typed input is held, to be put back.
struct HeldTerminal {
    bool held = false;
    termios saved{};
};
HeldTerminal heldTerminal;

// Changes the terminal's settings also while the program runs in the background (Ctrl+Z,
// then bg), which would otherwise stop it with SIGTTOU, in the middle of an update.
bool setTerminal(int when, const termios& settings)
{
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    const bool done = tcsetattr(STDIN_FILENO, when, &settings) == 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return done;
}

void restoreTerminal()
{
    if (heldTerminal.held)
        setTerminal(TCSANOW, heldTerminal.saved);
}

}  // namespace

void Setup_Console() {}

void Write_Verbatim(std::FILE* out, std::string_view text)
{
    // The cursor moves on all the same.
    if (terminalWidth(out) > 0)
        (void)Wrap_Text(text, std::numeric_limits<int>::max(), &terminalColumn);
    writeBytes(out, text);
}

void Write_Text(std::FILE* out, std::string_view text)
{
    // A terminal breaks a long line at its last column, inside a word: the text is broken
    // at word ends before that, for the width the terminal has now (one column less, so
    // that a full line never leaves the cursor in the next one).
    const int columns = terminalWidth(out);
    if (columns < 2) {
        Write_Verbatim(out, text);
        return;
    }
    writeBytes(out, Wrap_Text(text, columns - 1, &terminalColumn));
}

bool Output_Failed(std::FILE* out, std::string* reason)
{
    if (std::fflush(out) != 0 && writeFailure(out).empty())
        writeFailure(out) = std::strerror(errno != 0 ? errno : EIO);
    if (!std::ferror(out))
        return false;
    *reason = writeFailure(out).empty() ? std::strerror(EIO) : writeFailure(out);
    return true;
}

void Hold_TypedInput()
{
    // Only the foreground program owns the terminal's input.
    if (heldTerminal.held || isatty(STDIN_FILENO) != 1 || tcgetpgrp(STDIN_FILENO) != getpgrp() ||
        tcgetattr(STDIN_FILENO, &heldTerminal.saved) != 0)
        return;
    termios quiet = heldTerminal.saved;
    // Without ICANON every key typed counts as waiting input, also a line not yet ended.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    if (!setTerminal(TCSANOW, quiet))
        return;
    heldTerminal.held = true;
    static const bool atExit = [] { return std::atexit(restoreTerminal) == 0; }();
    (void)atExit;
}

bool Release_TypedInput()
{
    if (!heldTerminal.held)
        return false;
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0)
        waiting = 0;
    // TCSAFLUSH throws away what was typed and not read.
    setTerminal(TCSAFLUSH, heldTerminal.saved);
    heldTerminal.held = false;
    return waiting > 0;
}

bool Output_IsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool Input_IsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool Colour_Possible()
{
    return true;
}

int Output_Columns(std::FILE* out)
{
    winsize size {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

std::FILE* Open_Discard()
{
    return std::fopen("/dev/null", "we");
}
