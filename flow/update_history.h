#pragma once
// The history of updates, one line per update run from either front end, kept like
// fwupd's: under $XDG_STATE_HOME (default ~/.local/state) in varokeyupdate/history. Each
// line holds ten tab-separated fields: time (UTC), port, the stick's serial number and its
// firmware before the run, the built-in firmware, the outcome, its reason, the word
// "virtual" for a run against the virtual stick of --simulate (else empty), and the serial
// number and firmware the stick reported when read again after the run (empty when it was
// not). Lines of version 1.12.0.1 have seven fields, or eight with "virtual", and are read
// as they are. Every field is kept free of control characters.

#include <functional>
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
    bool virtualStick = false;  // the run wrote the virtual stick of --simulate
    std::string stickSerialAfter{};    // what the stick reported when read again after
    std::string stickFirmwareAfter{};  // the run; empty when it was not read again
};

// The history file; empty when neither XDG_STATE_HOME nor HOME names a folder.
[[nodiscard]] std::string UpdateHistory_Path();

// Appends one line, whole or not at all: a write that stops short (a full disk) is taken
// back. The line is always a line of its own: after a file whose last line has no line
// break (a line cut short by another program), a line break comes first. Never fails the caller: a history that cannot be written, or that has no place
// because neither XDG_STATE_HOME nor HOME is set, is reported as a diagnostic and
// otherwise ignored. Returns whether the line was written.
bool Append_UpdateHistory(UpdateRecord record);

// Calls `each` for the records in the file, oldest first, reading it in pieces of a fixed
// size with one line in memory at a time; lines that are not ours (or longer than any
// line of ours) are skipped. A stop request (Ctrl+C, SIGTERM) ends the reading at the
// next piece, also of a history that never ends (a link to a device). Returns false when
// the file cannot be read.
bool For_EachUpdateRecord(const std::string& path,
                          const std::function<void(const UpdateRecord&)>& each);
// The records in the file, oldest first.
[[nodiscard]] std::vector<UpdateRecord> Read_UpdateHistory(const std::string& path);

// The history for a person (one line per update) or, with `json`, one JSON object per
// line, each handed to `write` with its line break. Returns false when there is none.
bool Print_UpdateHistory(const std::function<void(const std::string&)>& write, bool json = false);
// One record as a JSON object on one line (without the line break).
[[nodiscard]] std::string UpdateRecord_ToJson(const UpdateRecord& record);

// One record as a history line (without the line break), and back.
[[nodiscard]] std::string UpdateRecord_ToLine(const UpdateRecord& record);
[[nodiscard]] bool UpdateRecord_FromLine(const std::string& line, UpdateRecord* record);
