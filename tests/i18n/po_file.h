#pragma once
// Reads the entries of a gettext catalogue source (.po) or template (.pot).

#include <string>
#include <vector>

struct PoEntry {
    std::string msgid;
    std::string msgstr;
    bool fuzzy = false;
    std::string where;  // the first "#:" reference, for messages
};

// The entries in file order, the header (empty msgid) and obsolete ones left out. Throws
// std::runtime_error when the file cannot be read.
[[nodiscard]] std::vector<PoEntry> Read_PoFile(const std::string& path);
