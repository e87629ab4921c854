/*
 * Turns the result of an update run into translated sentences. Describe_AfterReading words the
 * reading after the run, and Outcome_Paragraphs puts it behind the failure and its diagnostics;
 * Closed_DuringUpdate_Text joins such a list into one message. RetryNotice alone keeps state: one
 * flag that Note sets and the two Ends_ methods clear.
 */
#include "run_outcome_text.h"

#include <algorithm>
#include <cstdio>

#include "failure_reason.h"
#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "transfer/firmware_payload.h"

namespace {

// A pattern with a single %s leaves `more` unused, which snprintf allows. A translation has to
// keep the number, type and order of the conversions, and the result is cut at 1023 bytes.
std::string filled(const char* pattern, const char* text, const char* more = "")
{
    char line[1024];
    std::snprintf(line, sizeof line, pattern, text, more);
    return line;
}

// For patterns whose one conversion is %d; the argument's type picks this overload.
std::string filled(const char* pattern, int number)
{
    char line[1024];
    std::snprintf(line, sizeof line, pattern, number);
    return line;
}

// Whole seconds: 10000 ms gives 10, and a fraction of a second would be dropped.
constexpr int RereadLimitSeconds = static_cast<int>(RereadLimit.count() / 1000);

}  // namespace

std::string Describe_AfterReading(const AfterReading& reading, ReadAgainBy by)
{
    const bool terminal = by == ReadAgainBy::eInfoOption;
    const char* firmware = reading.firmwareText.c_str();
    switch (reading.result) {
    // The empty text makes Outcome_Paragraphs leave the paragraph out.
    case StickReading::eNotAttempted:
        return {};
    case StickReading::eNewFirmware:
        return filled(Tr("The stick now reports the new firmware:%s"), firmware);
    // No blank stands before %s because the version label brings its own, as in " FW-0112". The
    // reported firmware comes first, the built-in one second, in both wordings.
    case StickReading::eOtherFirmware:
        return filled(terminal ? Tr("The stick reports the firmware%s, not the new%s. Unplug the "
                                    "VARO-Key, plug it in again and check with --info.")
                               : Tr("The stick reports the firmware%s, not the new%s. Unplug the "
                                    "VARO-Key, plug it in again and click the logo to read it "
                                    "again."),
                      firmware, FirmwareVersion);
    case StickReading::eNotRead:
        return filled(terminal ? Tr("The stick could not be read again within %d s; check it "
                                    "with --info once it has restarted.")
                               : Tr("The stick could not be read again within %d s; click the "
                                    "logo to read it once it has restarted."),
                      RereadLimitSeconds);
    case StickReading::eOtherStick:
        // The list fills the numbered places in order: serial number before the run, serial number
        // that answered, its firmware.
        return Fill_Message(terminal ? Tr("Another stick answered when the stick was read again: "
                                          "the stick written had the serial number %1, the one "
                                          "that answers has %2 (firmware%3). Leave only the "
                                          "VARO-Adapter with the VARO-Key that was written "
                                          "plugged in and check it with --info.")
                                     : Tr("Another stick answered when the stick was read again: "
                                          "the stick written had the serial number %1, the one "
                                          "that answers has %2 (firmware%3). Leave only the "
                                          "VARO-Adapter with the VARO-Key that was written "
                                          "plugged in and click the logo to read it again."),
                            {reading.serialBefore, reading.serialText, reading.firmwareText});
    case StickReading::eNoLibrary:
        return terminal ? Tr("The stick could not be read again: the stick maker's library is "
                             "not loaded, so which firmware the stick runs now is unknown. "
                             "Check it with --info once the library is in place.")
                        : Tr("The stick could not be read again: the stick maker's library is "
                             "not loaded, so which firmware the stick runs now is unknown.");
    }
    return {};
}

// The order is fixed: failure, diagnostics in the order given, then the reading. The reading is
// added after a failure too, because a run that failed with its whole image in the boot loader is
// also read again.
std::vector<std::string> Outcome_Paragraphs(const UpdateOutcome& outcome,
                                            const std::vector<std::string>& diagnostics,
                                            ReadAgainBy by)
{
    std::vector<std::string> paragraphs;
    // Drops empty texts and exact repeats, so a diagnostic equal to the failure's sentence shows
    // once. One that differs by a single character stays.
    const auto add = [&paragraphs](const std::string& paragraph) {
        if (!paragraph.empty() &&
            std::find(paragraphs.begin(), paragraphs.end(), paragraph) == paragraphs.end())
            paragraphs.push_back(paragraph);
    };
    // Diagnostics are shown only next to a failure; after a completed run they are left out.
    if (!outcome.done && outcome.failure.kind != RunFailureKind::eNone) {
        add(Describe_RunFailure(outcome.failure));
        for (const std::string& diagnostic : diagnostics)
            add(diagnostic);
    }
    add(Describe_AfterReading(outcome.after, by));
    return paragraphs;
}

// Only the sentence with `status` passes through the fixed buffer of filled(). The paragraphs are
// appended afterwards, each behind a blank line, and so may be of any length.
std::string Closed_DuringUpdate_Text(const std::string& status,
                                     const std::vector<std::string>& paragraphs)
{
    std::string text = filled(Tr("The window was asked to close during the update. The update "
                                 "has ended with \"%s\"."),
                              status.c_str());
    for (const std::string& paragraph : paragraphs)
        text += "\n\n" + paragraph;
    return text + "\n\n" + Tr("The program ends when you close this message.");
}

std::string Describe_Rereading()
{
    return filled(Tr("The stick restarts with its new firmware; reading it again (up to %d s)."),
                  RereadLimitSeconds);
}

std::string RetryNotice::Note(int packet, int timeouts, int allowed)
{
    standing_ = true;
    return Describe_Retry(packet, timeouts, allowed);
}

// The order of the two tests matters: an unchanged position must not reach Ends_AtStatus, which
// would clear the flag. With a notice standing, 40 to 40 gives false and leaves it; 40 to 41 gives
// true, and 41 to 42 false again.
bool RetryNotice::Ends_AtProgress(int shownPosition, int newPosition)
{
    return newPosition != shownPosition && Ends_AtStatus();
}

// Reads and clears in one step, so each notice is reported as ended once, whichever of the two
// methods sees it first.
bool RetryNotice::Ends_AtStatus()
{
    const bool stood = standing_;
    standing_ = false;
    return stood;
}
