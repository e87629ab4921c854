#pragma once
// The history of updates, one line per update run from either front end, kept like
// fwupd's: under $XDG_STATE_HOME (default ~/.local/state) in varokeyupdate/history. Each
// line holds tab-separated fields: time (UTC), port, the stick's serial number, its
// firmware before the run, the built-in firmware, the outcome and its reason.

#include <cstdio>
#include <string>
#include <vector>

struct UpdateRecord {
    std::string time;           // filled by Append_UpdateHistory when empty
    std::string port;
    std::string stickSerial;    // empty when no stick was found
    std::string stickFirmware;  // the stick's firmware before the run
    std::string newFirmware;
    bool succeeded = false;
    std::string reason;         // why the run failed
};

// The history file; empty when neither XDG_STATE_HOME nor HOME names a folder.
[[nodiscard]] std::string UpdateHistory_Path();

// Appends one line. Never fails the caller: a history that cannot be written is reported
// as a diagnostic and otherwise ignored. Returns whether the line was written.
bool Append_UpdateHistory(UpdateRecord record);

// The records in the file, oldest first; lines that are not ours are skipped.
[[nodiscard]] std::vector<UpdateRecord> Read_UpdateHistory(const std::string& path);

// The history for a person: one line per update. Returns false when there is none.
bool Print_UpdateHistory(std::FILE* out);

// One record as a history line (without the line break), and back.
[[nodiscard]] std::string UpdateRecord_ToLine(const UpdateRecord& record);
[[nodiscard]] bool UpdateRecord_FromLine(const std::string& line, UpdateRecord* record);
