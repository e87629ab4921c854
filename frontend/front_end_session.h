#pragma once
// The setup both front ends share: the virtual stick of --simulate, the stick library, the
// choice of the converter and the serial backend behind the channel. No Qt here.

#include <memory>
#include <string>

#include "front_end_options.h"
#include "frontend/sim_launcher.h"
#include "serial/serial_backend.h"

class FrontEndSession {
public:
    FrontEndSession() = default;
    FrontEndSession(const FrontEndSession&) = delete;
    FrontEndSession& operator=(const FrontEndSession&) = delete;
    ~FrontEndSession();

    // Starts the virtual stick when asked and loads the stick library; with `serial`, also
    // chooses the converter and makes its backend ready. A stick library that cannot be
    // loaded is not fatal (every query then reports "no stick") and is reported; a
    // converter that cannot be chosen or a backend that cannot be made ready is.
    [[nodiscard]] bool Open(const FrontEndOptions& options, std::string* error,
                            bool serial = true);
    // Stops the virtual stick (its private folder goes with it) and unloads the library.
    void Close();

    // After a failed Open: several converters and no --port; the user must choose.
    bool NeedsChoice() const { return needsChoice_; }
    // The converter the update runs use: its port and what is behind it.
    const ConverterInfo& Converter() const { return converter_; }
    SimulatorProcess* Simulator() { return simulator_.get(); }

private:
    bool chooseConverter(SerialBackendOptions* serial, std::string* error);

    std::unique_ptr<SimulatorProcess> simulator_;
    ConverterInfo converter_;
    bool needsChoice_ = false;
};
