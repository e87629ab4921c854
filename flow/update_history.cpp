#include "update_history.h"

#include <fstream>
#include <sstream>

#include "history_file.h"
#include "i18n/translate.h"
#include "stick/diagnostics.h"

namespace {

constexpr const char* OutcomeDone = "Datentransfer abgeschlossen";
constexpr const char* OutcomeFailed = "Fehler";

// A field never holds the separators of the file.
std::string field(std::string text)
{
    for (auto& c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

}  // namespace

std::string UpdateRecord_ToLine(const UpdateRecord& record)
{
    return field(record.time) + '\t' + field(record.port) + '\t' + field(record.stickSerial) +
           '\t' + field(record.stickFirmware) + '\t' + field(record.newFirmware) + '\t' +
           (record.succeeded ? OutcomeDone : OutcomeFailed) + '\t' + field(record.reason);
}

bool UpdateRecord_FromLine(const std::string& line, UpdateRecord* record)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 7 || (fields[5] != OutcomeDone && fields[5] != OutcomeFailed))
        return false;
    record->time = fields[0];
    record->port = fields[1];
    record->stickSerial = fields[2];
    record->stickFirmware = fields[3];
    record->newFirmware = fields[4];
    record->succeeded = fields[5] == OutcomeDone;
    record->reason = fields[6];
    return true;
}

bool Append_UpdateHistory(UpdateRecord record)
{
    const std::string path = UpdateHistory_Path();
    if (path.empty())
        return false;
    if (record.time.empty())
        record.time = History_NowUtc();
    std::string reason;
    if (Append_HistoryLine(path, UpdateRecord_ToLine(record) + '\n', &reason))
        return true;
    char text[1024];
    std::snprintf(text, sizeof text, Tr("The update was not added to the history %s: %s"),
                  path.c_str(), reason.c_str());
    Report_Diagnostic(text);
    return false;
}

std::vector<UpdateRecord> Read_UpdateHistory(const std::string& path)
{
    std::vector<UpdateRecord> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        UpdateRecord record;
        if (UpdateRecord_FromLine(line, &record))
            records.push_back(std::move(record));
    }
    return records;
}

bool Print_UpdateHistory(std::FILE* out)
{
    const std::string path = UpdateHistory_Path();
    const auto records = path.empty() ? std::vector<UpdateRecord>{} : Read_UpdateHistory(path);
    if (records.empty()) {
        std::fprintf(out, Tr("No update has been recorded yet (%s).\n"),
                     path.empty() ? Tr("no history file: neither XDG_STATE_HOME nor HOME is set")
                                  : path.c_str());
        return false;
    }
    for (const auto& record : records) {
        std::fprintf(out, "%s  %s  %s %s  %s -> %s  %s%s%s\n", record.time.c_str(),
                     record.port.empty() ? "-" : record.port.c_str(), Tr("stick"),
                     record.stickSerial.empty() ? "-" : record.stickSerial.c_str(),
                     record.stickFirmware.empty() ? "-" : record.stickFirmware.c_str(),
                     record.newFirmware.c_str(),
                     record.succeeded ? OutcomeDone : OutcomeFailed,
                     record.reason.empty() ? "" : ": ", record.reason.c_str());
    }
    return true;
}
