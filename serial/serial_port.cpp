#include "serial/serial_port.h"

#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "report/main_window_outputs.h"
#include "serial/ftdi_messages.h"

namespace {

// What the channel is connected to: the chosen converter, its ways, and the calls of the
// way in use (of the last open, or before any the last way's).
struct Connection {
    ChosenPort chosen;
    std::vector<PortWay> ways;
    const D2xxTable* calls = nullptr;
    const D2xxTable* front = nullptr;  // the benchmarks' counting calls
    std::string wayTaken;
};

Connection connection;

}  // namespace

void Set_D2xxTable(const D2xxTable* table)
{
    connection.ways.clear();
    connection.calls = table;
}

const D2xxTable& Active_D2xxTable()
{
    return connection.front ? *connection.front : ChosenPort_Calls();
}

const D2xxTable& ChosenPort_Calls()
{
    return connection.calls ? *connection.calls : NoDevice_D2xxTable();
}

void Set_FrontCalls(const D2xxTable* front)
{
    connection.front = front;
}

const ChosenPort& Chosen_Port()
{
    return connection.chosen;
}

std::string ChosenPort_Name()
{
    const ConverterInfo& converter = connection.chosen.converter;
    return converter.port.empty() ? converter.serial : converter.port;
}

std::string ChosenPort_WayTaken()
{
    return connection.wayTaken;
}

void Bind_ChosenPort(const ChosenPort& chosen, std::vector<PortWay> ways)
{
    connection.chosen = chosen;
    connection.ways = std::move(ways);
    connection.calls = connection.ways.empty() ? nullptr : connection.ways.back().bound.calls;
    connection.wayTaken.clear();
}

FT_STATUS Open_ChosenPort(FT_HANDLE* handle)
{
    if (connection.ways.empty())
        return Active_D2xxTable().FT_Open(0, handle);
    const std::string name = ChosenPort_Name();
    for (const PortWay& way : connection.ways) {
        std::string notMine = way.unusable;
        if (way.bound.calls) {
            notMine.clear();
            const FT_STATUS status = way.bound.open(way.bound.converter, handle, &notMine);
            if (status == FT_OK) {
                connection.calls = way.bound.calls;
                connection.wayTaken = way.row->name;
                if (connection.ways.size() > 1)
                    Log_Line(FtdiMessage(Tr("%1 through the %2 backend"),
                                         {name.empty() ? Tr("The converter") : name,
                                          way.row->name})
                                 .c_str());
                return FT_OK;
            }
            if (notMine.empty())
                return status;  // the backend has said why
        }
        if (&way == &connection.ways.back()) {
            Report_Diagnostic(notMine);
            return FT_DEVICE_NOT_FOUND;
        }
        // The next way may reach it; the log keeps why this one did not.
        Log_Line(FtdiMessage(Tr("Not through the %1 backend: %2"), {way.row->name, notMine})
                     .c_str());
    }
    return FT_DEVICE_NOT_FOUND;
}
