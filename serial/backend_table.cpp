/*
 * Finds serial backends in the table of rows made by the build. A name must match exactly, case
 * included; for one without a row the caller gets nullptr and can show a message listing the names
 * on offer.
 */
#include "serial/backend_table.h"

#include "i18n/translate.h"
#include "serial/ftdi_messages.h"

// Made by the build from the backends it compiles (serial/CMakeLists.txt).
extern const std::span<const SerialBackendRow* const> BuiltSerialBackendRows;

std::span<const SerialBackendRow* const> SerialBackend_Rows()
{
    return BuiltSerialBackendRows;
}

const SerialBackendRow* Find_SerialBackend(std::string_view name)
{
    for (const SerialBackendRow* row : SerialBackend_Rows()) {
        if (name == row->name)
            return row;
    }
    return nullptr;
}

std::string SerialBackend_UnknownMessage(const std::string& name)
{
    std::string offered;
    // A space precedes each name but the first: "tty", "d2xx" give "tty d2xx".
    for (const SerialBackendRow* row : SerialBackend_Rows())
        offered += (offered.empty() ? "" : " ") + std::string(row->name);
    return FtdiMessage(Tr("unknown serial backend \"%1\"; this build offers: %2"),
                       {name, offered});
}
