#pragma once
// The setup both front ends share: the virtual stick of --simulate, the stick library, the
// choice of the converter and the serial backend behind the channel. No Qt here.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front_end_options.h"
#include "frontend/sim_launcher.h"
#include "serial/serial_backend.h"

// Asks the user which of several converters is the VARO-Adapter's: the index of the one
// picked, or nothing when the user cancelled. The windows show a list; the terminal asks
// for --port instead.
using ConverterChooser =
    std::function<std::optional<std::size_t>(const std::vector<ConverterInfo>& converters)>;

class FrontEndSession {
public:
    FrontEndSession() = default;
    FrontEndSession(const FrontEndSession&) = delete;
    FrontEndSession& operator=(const FrontEndSession&) = delete;
    ~FrontEndSession();

    // Starts the virtual stick when asked and loads the stick library; with `serial`, also
    // chooses the converter and makes its backend ready. A stick library that cannot be
    // loaded is not fatal (every query then reports "no stick") and is reported; a
    // converter that cannot be chosen or a backend that cannot be made ready is. With
    // several converters and no --port, `choose` (when given) asks the user.
    [[nodiscard]] bool Open(const FrontEndOptions& options, std::string* error,
                            bool serial = true, const ConverterChooser& choose = {});
    // Stops the virtual stick (its private folder goes with it) and unloads the library.
    void Close();

    // After a failed Open: several converters and no --port; the user must choose.
    bool NeedsChoice() const { return needsChoice_; }
    // After a failed Open: the user cancelled the choice among several converters.
    bool ChoiceCancelled() const { return choiceCancelled_; }
    // No --port, and no converter was found: the backend looks again when a run opens it.
    bool NoConverterFound() const { return noneFound_; }
    // Whether no converter can be found now, after none was found at Open.
    [[nodiscard]] bool ConverterStillMissing() const;
    // Whether the converter that a listing gave at Open (the only one, or the one chosen)
    // is still among those its backend lists now; true for a port named as it stands,
    // which no listing need know.
    [[nodiscard]] bool ConverterStillListed() const;
    // The converter the update runs use: its port and what is behind it, as the serial
    // layer holds it (serial/serial_port.h).
    const ConverterInfo& Converter() const;
    // The converter in words for the status line ("/dev/ttyUSB0 (tty, ...)"): the one
    // chosen, else the port --port named; empty when there is neither.
    [[nodiscard]] std::string Converter_Text() const;
    SimulatorProcess* Simulator() { return simulator_.get(); }

private:
    bool chooseConverter(const SerialBackendOptions& serial, ConverterInfo* chosen,
                         std::string* error, const ConverterChooser& choose);

    std::unique_ptr<SimulatorProcess> simulator_;
    SerialBackendOptions serial_;  // as Open was given them
    bool needsChoice_ = false;
    bool choiceCancelled_ = false;
    bool noneFound_ = false;
};
