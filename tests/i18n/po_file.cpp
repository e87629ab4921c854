/*
 * Builds one entry at a time from the lines and stores it when a blank line, the start of the next
 * entry or the end of the file closes it; quoted continuation lines are joined to the string read
 * last.
 */
#include "po_file.h"

#include <fstream>
#include <stdexcept>

namespace {

// The text between the first and the last double quote of `line`, unescaped.
std::string stringValue(const std::string& line)
{
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    std::string text;
    // A lone quote gives last == first and so an empty text.
    if (first == std::string::npos || last <= first)
        return text;
    for (std::size_t i = first + 1; i < last; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < last) {
            c = line[++i];
            // Other escapes keep just the character after the backslash: \" gives a plain quote.
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        }
        text += c;
    }
    return text;
}

}  // namespace

std::vector<PoEntry> Read_PoFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::vector<PoEntry> entries;
    PoEntry entry;
    std::string* continued = nullptr;
    bool hasId = false;
    const auto finish = [&] {
        // Tested only here because a long msgid may start as "" and get its text from the lines
        // below.
        if (hasId && !entry.msgid.empty())
            entries.push_back(entry);
        entry = PoEntry{};
        hasId = false;
        continued = nullptr;
    };
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("#,", 0) == 0) {
            // With an id already read, this comment belongs to the next entry, even without a
            // blank line between.
            if (hasId)
                finish();
            entry.fuzzy = entry.fuzzy || line.find("fuzzy") != std::string::npos;
        } else if (line.rfind("#:", 0) == 0) {
            if (hasId)
                finish();
            if (entry.where.empty())
                entry.where = line.substr(3);
        } else if (line.rfind("msgid ", 0) == 0) {
            if (hasId)
                finish();
            hasId = true;
            entry.msgid = stringValue(line);
            continued = &entry.msgid;
        } else if (line.rfind("msgstr ", 0) == 0) {
            entry.msgstr = stringValue(line);
            continued = &entry.msgstr;
        } else if (line.rfind('"', 0) == 0 && continued) {
            *continued += stringValue(line);
        } else if (line.empty()) {
            finish();
        }
    }
    // The last entry may have no blank line after it.
    finish();
    return entries;
}
