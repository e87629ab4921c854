#include "text_wrap.h"

#include <algorithm>
#include <vector>

namespace {

// The bytes of the escape sequence that begins at `at` (ESC [, its parameters and the
// final byte), or 0 when none begins there.
std::size_t escapeLength(std::string_view text, std::size_t at)
{
    if (text[at] != '\033' || at + 1 >= text.size() || text[at + 1] != '[')
        return 0;
    std::size_t end = at + 2;
    while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
        ++end;
    return std::min(end + 1, text.size()) - at;
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// One piece of a line: a character (all its UTF-8 bytes) or an escape sequence.
struct Piece {
    std::string_view bytes;
    int columns;
};

std::vector<Piece> piecesOf(std::string_view text)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t escape = escapeLength(text, at)) {
            pieces.push_back({text.substr(at, escape), 0});
            at += escape;
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && isContinuation(text[end]))
            ++end;
        pieces.push_back({text.substr(at, end - at), 1});
        at = end;
    }
    return pieces;
}

int columnsOf(const std::vector<Piece>& pieces, std::size_t from, std::size_t to)
{
    int columns = 0;
    for (std::size_t i = from; i < to; ++i)
        columns += pieces[i].columns;
    return columns;
}

bool isBlank(const Piece& piece)
{
    return piece.bytes == " ";
}

// Where a broken line goes on (see text_wrap.h), for a line that starts at column 0.
int hangingIndent(const std::vector<Piece>& line, int width)
{
    std::size_t lead = 0;
    while (lead < line.size() && isBlank(line[lead]))
        ++lead;
    std::size_t indent = lead;
    const auto startsWith = [&](std::size_t at, std::string_view a, std::string_view b) {
        return at + 1 < line.size() && line[at].bytes == a && line[at + 1].bytes == b;
    };
    if (startsWith(lead, "-", " ") || startsWith(lead, "*", " ")) {
        indent = lead + 2;
    } else {
        for (std::size_t i = lead; i + 1 < line.size(); ++i) {
            if (!isBlank(line[i]) || !isBlank(line[i + 1]))
                continue;
            std::size_t next = i;
            while (next < line.size() && isBlank(line[next]))
                ++next;
            if (next < line.size())
                indent = next;
            break;
        }
    }
    int columns = columnsOf(line, 0, indent);
    if (columns > width / 2)
        columns = std::min(columnsOf(line, 0, lead), width / 2);
    return columns;
}

// One line, without its line end, from `*column` on.
void wrapLine(std::string_view text, int width, int* column, std::string* out)
{
    const std::vector<Piece> line = piecesOf(text);
    const int indent = *column == 0 ? hangingIndent(line, width) : 0;
    const auto newLine = [&] {
        *out += '\n';
        out->append(static_cast<std::size_t>(indent), ' ');
        *column = indent;
    };
    std::size_t at = 0;
    // The line's own indentation, as it is.
    while (at < line.size() && isBlank(line[at]) && *column < width) {
        *out += ' ';
        ++*column;
        ++at;
    }
    while (at < line.size()) {
        std::size_t gapEnd = at;
        while (gapEnd < line.size() && isBlank(line[gapEnd]))
            ++gapEnd;
        std::size_t wordEnd = gapEnd;
        while (wordEnd < line.size() && !isBlank(line[wordEnd]))
            ++wordEnd;
        const int gap = static_cast<int>(gapEnd - at);
        const int word = columnsOf(line, gapEnd, wordEnd);
        if (*column + gap + word <= width) {
            out->append(static_cast<std::size_t>(gap), ' ');
            *column += gap;
        } else if (wordEnd == gapEnd) {
            // Blanks at the end that do not fit: the line ends before them.
            break;
        } else if (*column > indent) {
            newLine();
        } else {
            out->append(static_cast<std::size_t>(std::min(gap, width - *column)), ' ');
            *column = std::min(*column + gap, width);
        }
        // The word, cut where it is wider than a whole line.
        for (std::size_t i = gapEnd; i < wordEnd; ++i) {
            if (*column + line[i].columns > width)
                newLine();
            out->append(line[i].bytes);
            *column += line[i].columns;
        }
        at = wordEnd;
    }
}

}  // namespace

std::string Wrap_Text(std::string_view text, int width, int* column)
{
    if (width < 1)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        wrapLine(line, width, column, &out);
        if (end == std::string_view::npos)
            break;
        out += text[end];
        *column = 0;
        start = end + 1;
    }
    return out;
}
