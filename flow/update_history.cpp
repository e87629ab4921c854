/*
 * Keeps the history of updates as a text file with one record per line and tabs between the
 * fields. Append_UpdateHistory turns a record into a line and adds it; For_EachUpdateRecord reads
 * the file in pieces and hands each line that parses to a callback, which Read_UpdateHistory and
 * Print_UpdateHistory build on. Writer and parser share the field order and the outcome words, so
 * a change to either has to keep older lines readable.
 */
#include "update_history.h"

#include <cstdio>
#include <cstring>

#include "history_file.h"
#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "plain_text.h"
#include "report/diagnostics.h"
#include "transfer/run_failure.h"

namespace {

// These words are stored in the file and compared when it is read, so they do not go through Tr: a
// history stays readable after a change of language.
constexpr const char* OutcomeDone = "Datentransfer abgeschlossen";
constexpr const char* OutcomeFailed = "Fehler";
constexpr const char* VirtualMark = "virtual";
// The least number of fields in a current line, not the most: UpdateRecord_FromLine accepts longer
// ones.
constexpr std::size_t FieldCount = 10;
// No line of ours comes near this; a longer one is not read into memory.
constexpr std::size_t LongestLine = 64 * 1024;
// The file is read in pieces of this size.
constexpr std::size_t PieceSize = 16 * 1024;

// A field never holds the separators of the file, nor anything a terminal would act on.
std::string field(const std::string& text)
{
    // Line breaks are not kept here: "a\tb\nc" becomes "a b c", so a value cannot add a field or a
    // line.
    return Neutralise_ControlCharacters(text);
}
}  // namespace

// Writes nine tabs for ten fields, whatever is empty, because the parser goes by position. A new
// field belongs at the end. The line break is left to the caller.
std::string UpdateRecord_ToLine(const UpdateRecord& record)
{
    return field(record.time) + '\t' + field(record.port) + '\t' + field(record.stickSerial) +
           '\t' + field(record.stickFirmware) + '\t' + field(record.newFirmware) + '\t' +
           (record.succeeded ? OutcomeDone : OutcomeFailed) + '\t' + field(record.reason) +
           '\t' + (record.virtualStick ? VirtualMark : "") + '\t' +
           field(record.stickSerialAfter) + '\t' + field(record.stickFirmwareAfter);
}

// `record` is overwritten only once the line has been accepted; on false it keeps what it held.
bool UpdateRecord_FromLine(const std::string& line, UpdateRecord* record)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields count: "a\t\tb" gives three, and an empty line gives one, which the count below
    // rejects. Without a further tab, substr takes the rest of the line.
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // Ours never hold a zero byte (a file of zeros is not a history).
    if (line.find('\0') != std::string::npos)
        return false;
    // Seven fields, or eight with the mark (1.12.0.1); ten from then on, the mark's own
    // field empty or the mark. Fields a later version adds after them are left alone.
    const std::size_t count = fields.size();
    // A line with nine fields fits neither form, nor does one with eight whose last is empty.
    const bool released = count == 7 || (count == 8 && fields[7] == VirtualMark);
    const bool current = count >= FieldCount && (fields[7].empty() || fields[7] == VirtualMark);
    // The count is tested first; it guarantees that fields[5] exists.
    if ((!released && !current) || (fields[5] != OutcomeDone && fields[5] != OutcomeFailed))
        return false;
    *record = UpdateRecord{};
    record->time = fields[0];
    record->port = fields[1];
    record->stickSerial = fields[2];
    record->stickFirmware = fields[3];
    record->newFirmware = fields[4];
    record->succeeded = fields[5] == OutcomeDone;
    record->reason = fields[6];
    record->virtualStick = count >= 8 && fields[7] == VirtualMark;
    // For the older forms both values stay empty, and afterRun then adds nothing to the printed
    // line.
    if (current) {
        record->stickSerialAfter = fields[8];
        record->stickFirmwareAfter = fields[9];
    }
    return true;
}

namespace {

// What the stick reported when read again, for a person: another stick by its serial
// number, the same one by its firmware.
std::string afterRun(const UpdateRecord& record)
{
    if (record.stickSerialAfter.empty())
        return {};
    // Without a serial number from before the run there is nothing to compare, so the answer is
    // shown as a plain reading. "A1" before and "B2" after names another stick.
    if (!record.stickSerial.empty() && record.stickSerialAfter != record.stickSerial)
        return "  " + Fill_Message(Tr("(read again: another stick, %1 with%2)"),
                                   {field(record.stickSerialAfter), field(record.stickFirmwareAfter)});
    return "  " + Fill_Message(Tr("(read again:%1)"), {field(record.stickFirmwareAfter)});
}

void reportNotRecorded(const std::string& path, const std::string& reason)
{
    char text[1024];
    std::snprintf(text, sizeof text, Tr("The update was not added to the history %s: %s"),
                  path.c_str(), reason.c_str());
    Report_Diagnostic(text);
}

}  // namespace

// The record is taken by value, so the time filled in here does not reach the caller. A failure is
// reported as a diagnostic and returned; Update_Click ignores the result, so the outcome of the
// run stands.
bool Append_UpdateHistory(UpdateRecord record)
{
    const std::string path = UpdateHistory_Path();
    if (path.empty()) {
        Report_Diagnostic(Tr("The update was not added to the history: neither XDG_STATE_HOME "
                             "nor HOME names a folder to keep it in."));
        return false;
    }
    if (record.time.empty())
        record.time = History_NowUtc();
    std::string reason;
    // The line break goes out with the record. It marks the record as complete: the reader drops a
    // last line that has none.
    if (!Append_HistoryLine(path, UpdateRecord_ToLine(record) + '\n', &reason)) {
        reportNotRecorded(path, reason);
        return false;
    }
    return true;
}

// Returns false only when the file cannot be opened; a read error or a stop request ends the
// reading early and still gives true. `each` runs in file order while the file is open, and its
// record lives only for that call.
bool For_EachUpdateRecord(const std::string& path,
                          const std::function<void(const UpdateRecord&)>& each)
{
    std::FILE* in = Open_HistoryForReading(path);
    if (!in)
        return false;
    std::string line;
    bool tooLong = false;
    std::vector<char> piece(PieceSize);
    while (!Run_StopRequested()) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), in);
        if (got == 0)
            break;  // the end, an error, or a read broken off by a signal
        // A line may span pieces: from "ab\ncd" the record "ab" is parsed and "cd" waits in
        // `line`, until a next piece "e\n" completes it as "cde".
        for (std::size_t start = 0; start < got;) {
            const auto* end = static_cast<const char*>(std::memchr(piece.data() + start, '\n', got - start));
            const std::size_t stop = end ? static_cast<std::size_t>(end - piece.data()) : got;
            if (!tooLong) {
                line.append(piece.data() + start, stop - start);
                // Tested after each append, so `line` holds at most LongestLine plus one piece.
                // The rest of an overlong line is skipped up to its line break, where both `line`
                // and `tooLong` start afresh.
                if (line.size() > LongestLine) {
                    tooLong = true;
                    line.clear();
                }
            }
            if (!end)
                break;
            UpdateRecord record;
            if (!tooLong && UpdateRecord_FromLine(line, &record))
                each(record);
            line.clear();
            tooLong = false;
            start = stop + 1;
        }
    }
    // A last line without its line break is a record cut short: not ours.
    std::fclose(in);
    return true;
}

// A file that cannot be opened gives the same empty list as an empty history. All records are held
// in memory at once, unlike with For_EachUpdateRecord.
std::vector<UpdateRecord> Read_UpdateHistory(const std::string& path)
{
    std::vector<UpdateRecord> records;
    For_EachUpdateRecord(path, [&](const UpdateRecord& record) { records.push_back(record); });
    return records;
}

// One object without a line break. "result" carries a plain word for programs, "status" the stored
// outcome word; "virtual" is a bare boolean, and unknown texts appear as "" rather than being left
// out.
std::string UpdateRecord_ToJson(const UpdateRecord& record)
{
    return "{\"type\":\"history\",\"time\":" + Json_String(record.time) + ",\"port\":" + Json_String(record.port) +
           ",\"stick_serial\":" + Json_String(record.stickSerial) +
           ",\"firmware_before\":" + Json_String(record.stickFirmware) +
           ",\"firmware_new\":" + Json_String(record.newFirmware) +
           ",\"result\":" + Json_String(record.succeeded ? "done" : "failed") +
           ",\"status\":" + Json_String(record.succeeded ? OutcomeDone : OutcomeFailed) +
           ",\"reason\":" + Json_String(record.reason) +
           ",\"virtual\":" + (record.virtualStick ? "true" : "false") +
           ",\"stick_serial_after\":" + Json_String(record.stickSerialAfter) +
           ",\"firmware_after\":" + Json_String(record.stickFirmwareAfter) + "}";
}

// Records are written as they are read, and the result says whether there was at least one.
bool Print_UpdateHistory(const std::function<void(const std::string&)>& write, bool json)
{
    const std::string path = UpdateHistory_Path();
    std::size_t count = 0;
    if (!path.empty()) {
        For_EachUpdateRecord(path, [&](const UpdateRecord& record) {
            ++count;
            if (json) {
                write(UpdateRecord_ToJson(record) + "\n");
                return;
            }
            // Fields read back are neutralised again: the file may come from elsewhere.
            const auto shown = [](const std::string& text) {
                // A dash keeps the place of an empty value, so the columns after it can still be
                // told apart.
                return text.empty() ? std::string("-") : field(text);
            };
            write(field(record.time) + "  " + shown(record.port) + "  " + Tr("stick") + " " +
                  shown(record.stickSerial) + "  " + shown(record.stickFirmware) + " -> " +
                  field(record.newFirmware) + "  " +
                  (record.succeeded ? OutcomeDone : OutcomeFailed) +
                  (record.reason.empty() ? "" : ": ") + field(record.reason) +
                  (record.virtualStick ? Tr("  (virtual stick)") : "") +
                  afterRun(record) + "\n");
        });
    }
    // With `json` an empty history writes nothing, so the output holds objects only; the return
    // value alone tells.
    if (count == 0 && !json) {
        char text[1024];
        std::snprintf(text, sizeof text, Tr("No update has been recorded yet (%s).\n"),
                      path.empty() ? Tr("no history file: neither XDG_STATE_HOME nor HOME is set")
                                   : path.c_str());
        write(text);
    }
    return count > 0;
}
