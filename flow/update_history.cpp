#include "update_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "i18n/translate.h"
#include "report/diagnostics.h"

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

std::string nowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string stateHome()
{
    // An XDG variable that is empty or relative is ignored, as the XDG base directory
    // rules have it.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state";
    return {};
}

// mkdir -p, private to the user for the folders it creates.
bool makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

std::string UpdateHistory_Path()
{
    const std::string home = stateHome();
    return home.empty() ? std::string() : home + "/varokeyupdate/history";
}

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
        record.time = nowUtc();
    const std::string line = UpdateRecord_ToLine(record) + '\n';

    const std::string folder = path.substr(0, path.rfind('/'));
    int fd = -1;
    if (makeFolders(folder))
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // One write of the whole line, so that two programs appending at once do not mix
    // their lines.
    const bool written = fd >= 0 && write(fd, line.data(), line.size()) ==
                                        static_cast<ssize_t>(line.size());
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (!written) {
        char text[1024];
        std::snprintf(text, sizeof text, Tr("The update was not added to the history %s: %s"),
                      path.c_str(), std::strerror(error));
        Report_Diagnostic(text);
    }
    return written;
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
