#pragma once
// Text from outside the program (the command line, the stick's record, a backend's words)
// made harmless before it reaches a terminal or a file: no control character of it can
// move the cursor, clear the screen or split a history line.

#include <string>
#include <string_view>

// Line breaks and tabs become blanks (line breaks are kept with `keepLineBreaks`); every
// other control character (C0, DEL, and the C1 range U+0080..U+009F) and every byte that
// is not part of valid UTF-8 becomes "?".
[[nodiscard]] std::string Neutralise_ControlCharacters(std::string_view text,
                                                       bool keepLineBreaks = false);

// `text` as a JSON string, quotes included; control characters are escaped and bytes that
// are not valid UTF-8 become U+FFFD, so that every line printed parses.
[[nodiscard]] std::string Json_String(std::string_view text);
