#pragma once
// What the stick library prints on its standard output and error, passed on to the
// program's standard error in measure: line by line, each line made harmless and cut as
// the library's other texts are (library_text.h), and at most LibraryOutputLines lines
// for a call; what is left out is counted and said in one line at the call's end. A
// library that prints without pause costs the program nothing but the reading.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::size_t LibraryOutputLines = 20;

class LibraryOutput {
public:
    // `write`: where a finished line goes (with its line break); by default the program's
    // standard error.
    explicit LibraryOutput(std::function<void(const std::string&)> write = {});

    // Bytes as the library printed them, in any pieces.
    void Take(std::string_view bytes);
    // The call `call` has ended: its last line without a line break is passed on, and what
    // was left out is said. The next call may print its own lines again.
    void End_Call(const char* call);

private:
    void endLine();

    std::function<void(const std::string&)> write_;
    std::string line_;            // at most a line's worth of bytes
    bool lineCut_ = false;        // bytes of the line were left out
    std::size_t lines_ = 0;       // lines passed on in this call
    std::size_t leftOut_ = 0;     // bytes not passed on in this call
};
