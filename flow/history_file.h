#pragma once
// Where the history of updates lives and how a line is added to it: what differs between
// the platforms (history_file_posix.cpp for Linux, history_file_windows.cpp for Windows).

#include <cstdio>
#include <string>

// The current time in UTC as "2026-12-15T14:00:00Z".
[[nodiscard]] std::string History_NowUtc();

// Appends `line` (with its line break) to the file at `path` in one write, making its
// folders private to the user first. On failure `reason` holds the system's reason.
[[nodiscard]] bool Append_HistoryLine(const std::string& path, const std::string& line,
                                      std::string* reason);

// Opens the history for reading, or nullptr.
[[nodiscard]] std::FILE* Open_HistoryForReading(const std::string& path);
