#pragma once
// Text broken into lines at word ends, for a terminal or a console of a known width: the
// terminal itself would break a long line wherever its last column falls, inside a word
// ("a" / "ngeschlossen").

#include <string>
#include <string_view>

// `text` with every line longer than `width` columns broken at the blanks between words
// (the blank at a break is dropped); a word wider than a whole line is cut. `column` is
// where the text starts, as a text written in pieces goes on where the last one ended, and
// is left where it ends; a line break or a carriage return starts again at 0.
//
// A broken line goes on under the start of its words: under the column after the first
// run of two or more blanks (the description of a help line "  --port PORT    the ..."),
// after a list item's "- ", under its own indentation otherwise; never further right than
// half the width. Escape sequences (ESC [ ... a letter: colours, clearing the line) take no
// column; every other character takes one.
[[nodiscard]] std::string Wrap_Text(std::string_view text, int width, int* column);
