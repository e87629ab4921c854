#pragma once
// The steps around an update that every front end shares, written once: the start-up
// sequence (conditions, stick query, identity, the not-newer check), reading the stick
// again, and the update click (the download-mode switch, the update run, and the stick
// read again once the boot loader holds the new image). A front end asks the questions
// and shows the identity through FlowFrontEnd: the windows with their message boxes and
// labels, the terminal with prompts and lines. No Qt here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "box_texts.h"
#include "transfer/run_failure.h"

// 1 once a stick query has succeeded, at start-up or on a later reading; nothing sets it
// back to 0. It decides whether the update first switches the stick into download mode.
extern std::uint8_t StickFound;

// The stick's identity as the labels show it, in UTF-8.
struct StickIdentity {
    std::string serialText;    // SnrLead and StickSnr
    std::string firmwareText;  // StickFw
    std::string stickIdText;   // from StickSnr on, for the info window (code page 1252)
};

class FlowFrontEnd {
public:
    virtual ~FlowFrontEnd() = default;
    // Shows one of the boxes and returns the user's answer.
    virtual BoxAnswer Ask(const MessageBoxText& box) = 0;
    // The same with our own words on why the box came (below its text); by default the
    // box alone.
    virtual BoxAnswer Ask_WithReason(const MessageBoxText& box, const std::string& reason)
    {
        (void)reason;
        return Ask(box);
    }
    // A stick query succeeded: fill the stick labels and the info window's stick ID.
    virtual void Show_StickIdentity(const StickIdentity& identity) = 0;
    // The embedded firmware's version label, " FW-0112".
    virtual void Show_NewFirmware(const char* version) = 0;
    // Runs the update run; a front end wraps it (the window holds its input meanwhile).
    virtual void Run_Transfer(const std::function<void()>& run) { run(); }
    // Called every few milliseconds while a call of the stick library is under way, which
    // may take as long as the library likes: the window paints meanwhile (user input waits
    // in the queue); the terminal has nothing to do.
    virtual void While_StickLibraryWaits() {}
    // Waits `interval` between two readings of the stick after an update, while it comes
    // back from its restart (within Run_Transfer): the windows paint and drop input
    // meanwhile, the terminal sleeps. Returns false to stop reading (the window was asked
    // to close).
    virtual bool Wait_ForStick(std::chrono::milliseconds interval);
};

enum class FlowResult { GoOn, EndProgram };

// How long a stick may take to come back from its restart after an update, and how often
// it is asked meanwhile.
inline constexpr std::chrono::milliseconds RereadLimit{10000};
inline constexpr std::chrono::milliseconds RereadInterval{250};

// What the stick reported when read again after an update.
enum class StickReading {
    eNotAttempted,   // the run did not leave the new image in the boot loader
    eNewFirmware,    // it reports the built-in firmware
    eOtherFirmware,  // it reports other firmware, to the end of the wait
    eNotRead,        // no answer within RereadLimit
    eNoLibrary,      // no stick library is loaded, so nothing could ask it
    eOtherStick,     // a stick with another serial number answered: not the one written
};

struct AfterReading {
    StickReading result = StickReading::eNotAttempted;
    std::string firmwareText;  // what it reported last, UTF-8
    std::string serialText{};    // the serial number it reported last, UTF-8
    std::string serialBefore{};  // the one the stick had before the run; empty when unknown
};

// What an update click ended in, for the front ends and the bench to act on.
struct UpdateOutcome {
    FlowResult flow = FlowResult::GoOn;  // EndProgram: ended at the download-mode box, no run
    bool ran = false;                    // the update run was started
    bool done = false;                   // it ended in "Datentransfer abgeschlossen"
    RunFailure failure;                  // why it ended in "Fehler"
    AfterReading after;                  // the stick read again after the run
};

class UpdateFlow {
public:
    explicit UpdateFlow(FlowFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    // The window's FormShow: conditions, stick query, identity (or the no-stick box), the
    // embedded version and the comparison, which may show the not-newer box.
    [[nodiscard]] FlowResult Start_Up();
    // The same without the conditions box and without any question: what --info shows.
    // Returns whether a stick answered.
    bool Show_Identity();
    // Reads the stick again (a click on the logo): on success the labels fill and
    // StickFound is set; on failure nothing changes and nothing is said.
    bool Read_StickAgain();
    // The update click: the port is held first, then the download-mode switch when a
    // stick was found (and its box when the switch fails, with the reason below it), then
    // the update run, and what it ended in. A port that cannot be held, or a stop request
    // (Ctrl+C, SIGTERM) made before the run, ends the click in "Fehler" before anything is
    // written. After "Datentransfer abgeschlossen", and after a failure that left the
    // whole, verified image in the boot loader, the stick is read again until it reports
    // the built-in firmware or RereadLimit has passed; each reading fills the labels. A
    // stick that answers with another serial number than the one read at this click ends
    // the reading at once: it is not the stick that was written. The history records the
    // stick as read at this click and as read again after the run.
    [[nodiscard]] UpdateOutcome Update_Click();

    // True after Start_Up or Show_Identity found the embedded firmware not newer.
    bool NotNewer() const { return notNewer_; }

private:
    bool queryStick();
    // Ends the click in "Fehler" without an update run, recording why.
    RunOutcome failWithoutRun(const RunFailure& failure);
    void compareVersions();
    AfterReading readAfterRun(const std::string& serialBefore);

    FlowFrontEnd& frontEnd_;
    bool notNewer_ = false;
    StickIdentity lastIdentity_;  // of the last successful query
};

// An update that ended before the stick was asked anything, because the port it was to
// write through could not be opened (`reason`, the backend's words): recorded in the
// history as a failed update on that port, as a run that cannot open it is.
void Record_PortNotOpened(const std::string& reason);
