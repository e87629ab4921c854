#pragma once
// A text the stick library gave (the text of an exception it threw, the loader's reason)
// as the program shows it: on a terminal and in a box, where a control character could
// clear the screen, move the cursor back over a line or fake one. So every control
// character becomes '?' and the text is cut to a length that fits a message.

#include <cstddef>
#include <string>

inline constexpr std::size_t LibraryTextLimit = 200;  // characters, not bytes

// UTF-8 stays UTF-8; anything else is taken as code page 1252, as the stick's own texts
// are. C0 controls, DEL and the C1 controls become '?'; beyond `LibraryTextLimit`
// characters the text ends in "…".
[[nodiscard]] std::string Library_Text(const std::string& raw);
