#pragma once
// The converter the update runs write to, as the setup chose it, and the ways to it: the
// one place that holds the port's name. Select_SerialBackend (serial_backend.h) binds it;
// the channel's open hands it to the backends, which open it by that name; the flow and the
// front ends read it here.
//
// One way is one backend's calls bound to the converter. With --backend there is that one;
// without it the default backend's, after the backend its row tries first (on Windows FTDI's
// library, then the COM port). A way that answers "not my device" passes the converter on to
// the next one, with its reason in the log; a way that fails ends the open.

#include <string>
#include <vector>

#include "serial/backend_table.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

struct ChosenPort {
    // As its backend lists it; or only the port or serial number --port named; or nothing,
    // and the backend opens the first converter it finds.
    ConverterInfo converter;
    bool virtualStick = false;  // the virtual stick of --simulate
};

// The converter the update runs write to; empty until a backend is selected.
[[nodiscard]] const ChosenPort& Chosen_Port();
// Its name as the history and the texts give it: the port, else the USB serial number;
// empty when the backend takes its first converter.
[[nodiscard]] std::string ChosenPort_Name();
// The backend whose open reached the converter last ("d2xx", "com"); empty before.
[[nodiscard]] std::string ChosenPort_WayTaken();

// One way to the chosen converter: a backend's calls bound to it, or, for a way of the
// default that cannot be used at all (FTDI's library is missing), why not.
struct PortWay {
    const SerialBackendRow* row = nullptr;
    BoundTable bound;       // bound.calls == nullptr: not usable, see `unusable`
    std::string unusable;
};

// Binds the chosen converter with its ways, tried in this order; the last one is usable.
// The last way's calls become the active table until an open takes another one.
void Bind_ChosenPort(const ChosenPort& chosen, std::vector<PortWay> ways);

// The calls of the way in use: of the last open, before any the last way's; a table
// installed with Set_D2xxTable.
[[nodiscard]] const D2xxTable& ChosenPort_Calls();
// Calls put in front of the ways' calls: the channel calls them, and they pass each call on
// to ChosenPort_Calls() (the benchmarks count the bytes on the wire so). nullptr takes them
// away again.
void Set_FrontCalls(const D2xxTable* front);

// The channel's open: the ways in order, each given the chosen converter, until one opens
// it (its calls become the active table) or fails. A table installed with Set_D2xxTable
// has no converter bound, and its device 0 is opened, as D2XX numbers them.
[[nodiscard]] FT_STATUS Open_ChosenPort(FT_HANDLE* handle);
