/*
 * Maps a backend name to its Prepare function and installs the table that function returns.
 * Set_D2xxTable is reached only with a non-null table; on failure the explanation goes to the
 * caller instead, if it passed a place for one.
 */
#include "serial_backend.h"

#include "serial_backends_internal.h"

std::vector<std::string> Available_SerialBackends()
{
    std::vector<std::string> names{"tty"};
#ifdef VAROKEY_HAVE_LIBFTDI
    names.push_back("libftdi");
#endif
#ifdef VAROKEY_HAVE_D2XX_BACKEND
    names.push_back("d2xx");
#endif
    return names;
}

bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error)
{
    const D2xxTable* table = nullptr;
    std::string why;
    if (options.backend.empty() || options.backend == "tty") {
        table = Prepare_TtyBackend(options, &why);
#ifdef VAROKEY_HAVE_LIBFTDI
    } else if (options.backend == "libftdi") {
        table = Prepare_LibftdiBackend(options, &why);
#endif
#ifdef VAROKEY_HAVE_D2XX_BACKEND
    } else if (options.backend == "d2xx") {
        table = Prepare_D2xxBackend(options, &why);
#endif
    } else {
        // A backend left out at compile time ends here too: without VAROKEY_HAVE_LIBFTDI,
        // "libftdi" counts as unknown.
        why = "unknown serial backend \"" + options.backend + "\"; this build offers:";
        for (const auto& name : Available_SerialBackends())
            why += " " + name;
    }
    if (!table) {
        if (error)
            *error = why;
        return false;
    }
    Set_D2xxTable(table);
    return true;
}
