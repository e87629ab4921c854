/*
 * Lists the converters the backends reach, picks one from the user's options, puts converters into
 * words and installs the selected backend's D2XX table. All of it rests on the rows of the backend
 * table: an empty backend name means every row when listing, but the first row when choosing or
 * selecting. Choosing looks only at the candidates it is handed and opens no converter itself.
 */
#include "serial/serial_backend.h"

#include <algorithm>
#include <cstdio>

#include "i18n/translate.h"
#include "serial/backend_table.h"
#include "serial/ftdi_messages.h"
#include "serial/port_names.h"

namespace {

// An error does not discard converters that came with it: the note is added and the list is kept.
// `notes` may be null, `all` may not.
void addListing(const std::string& backend, std::vector<ConverterInfo> found,
                const std::string& error, std::vector<ConverterInfo>* all,
                std::vector<std::string>* notes)
{
    if (!error.empty() && notes)
        notes->push_back(backend + ": " + error);
    for (auto& converter : found) {
        if (converter.backend.empty())
            converter.backend = backend;
        all->push_back(std::move(converter));
    }
}

}  // namespace

std::vector<ConverterInfo> List_FtdiConverters(const SerialBackendOptions& options,
                                               const std::string& backend,
                                               std::vector<std::string>* notes)
{
    std::vector<ConverterInfo> all;
    for (const SerialBackendRow* row : SerialBackend_Rows()) {
        // A name that matches no row yields an empty list and no note.
        if (!backend.empty() && backend != row->name)
            continue;
        std::string error;
        auto found = row->list(options, &error);
        addListing(row->name, std::move(found), error, &all, notes);
    }
    return all;
}

ConverterChoice Choose_Converter(const SerialBackendOptions& options,
                                 const std::vector<ConverterInfo>& candidates,
                                 ConverterInfo* chosen)
{
    const std::string& port = options.port;
    ConverterInfo result;
    // Set before any search, so that `chosen` names a backend even when no converter is picked.
    // front() needs a table with at least one row.
    result.backend = options.backend.empty() ? SerialBackend_Rows().front()->name : options.backend;
    ConverterChoice choice = ConverterChoice::eChosen;
    if (port.empty()) {
        if (candidates.empty())
            choice = ConverterChoice::eNoneFound;
        else if (candidates.size() > 1)
            choice = ConverterChoice::eSeveral;
        else
            result = candidates.front();
    } else if (Port_IsPath(port)) {
        result.port = port;
        // Both the port and its by-id name are compared, so that a link finds the entry with
        // product and serial number; without a match the bare path set above stays.
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            return Ports_Same(c.port, port) || (!c.byId.empty() && Ports_Same(c.byId, port));
        });
        if (it != candidates.end())
            result = *it;
    } else {
        // A USB serial number, or a direct-USB backend's own name for its converter
        // ("usb:1:4"). Only a converter a listing shows is ever chosen: a name that matches
        // none never falls back to whichever converter comes first.
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            // The serial number is compared for every candidate, the port name only when the
            // backend's row is known and does not open listed ports.
            const SerialBackendRow* row = Find_SerialBackend(c.backend);
            return c.serial == port || (row && !row->opensListedPort && c.port == port);
        });
        if (it != candidates.end())
            result = *it;
        else
            choice = ConverterChoice::eUnknownSerial;
    }
    if (chosen)
        *chosen = result;
    return choice;
}

std::string Format_Converters(const std::vector<ConverterInfo>& converters)
{
    std::string text = Tr("BACKEND  PORT            USB SERIAL    PRODUCT / BY-ID NAME\n");
    for (const auto& c : converters) {
        char line[256];
        std::snprintf(line, sizeof line, "%-8s %-15s %-13s %s\n", c.backend.c_str(),
                      c.port.c_str(), c.serial.empty() ? "-" : c.serial.c_str(),
                      c.product.empty() ? "-" : c.product.c_str());
        text += line;
        if (!c.byId.empty())
            text += std::string(38, ' ') + c.byId + "\n";
    }
    return text;
}

std::string Describe_Converter(const ConverterInfo& converter)
{
    // Without a port the serial number leads, and it then appears again in the brackets.
    std::string text = converter.port.empty() ? converter.serial : converter.port;
    text += " (" + converter.backend;
    if (!converter.product.empty())
        text += ", " + converter.product;
    if (!converter.serial.empty())
        text += ", " + FtdiMessage(Tr("USB serial %1"), {converter.serial});
    return text + ")";
}

std::vector<std::string> Available_SerialBackends()
{
    std::vector<std::string> names;
    for (const SerialBackendRow* row : SerialBackend_Rows())
        names.emplace_back(row->name);
    return names;
}

bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error)
{
    const SerialBackendRow* row =
        options.backend.empty() ? SerialBackend_Rows().front() : Find_SerialBackend(options.backend);
    std::string why;
    // An unknown backend and a failed prepare both end with a null table, so one check below
    // serves both; only the source of `why` differs.
    const D2xxTable* table = row ? row->prepare(options, &why) : nullptr;
    if (!row)
        why = SerialBackend_UnknownMessage(options.backend);
    if (!table) {
        if (error)
            *error = why;
        return false;
    }
    // Reached only with a table in hand: after a failure the table installed before stays active.
    Set_D2xxTable(table);
    return true;
}
