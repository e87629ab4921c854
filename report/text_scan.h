#pragma once
// The one reading of text from outside the program (the command line, the stick's record,
// the stick library's words, a backend's reason): where a UTF-8 character ends, and which
// characters would steer a terminal. Whatever makes such text harmless, for a terminal, a
// box, a history line or a JSON string, goes by these, so that all of them agree on what
// is a character and what is a control.

#include <cstddef>
#include <string_view>

// The length (1 to 4) of the valid UTF-8 sequence that begins at `at`, or 0 when none
// does: a stray continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point past U+10FFFF.
[[nodiscard]] std::size_t Utf8_SequenceLength(std::string_view text, std::size_t at);

// Whether the whole of `text` is valid UTF-8.
[[nodiscard]] bool Is_Utf8(std::string_view text);

// Whether the character of `length` bytes at `at` is a control character: C0 (line breaks
// and tabs included), DEL, or C1 (U+0080 to U+009F, which a terminal may take as CSI).
[[nodiscard]] bool Is_ControlCharacter(std::string_view text, std::size_t at, std::size_t length);
