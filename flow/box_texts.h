#pragma once
// The main window's message boxes, with the system's own captions and texts (typos
// included). The window shows them as boxes, the terminal asks them as questions.

#include "box_answer.h"

struct MessageBoxText {
    const char* caption;
    const char* text;
    bool hasCancel;    // OK and Abbrechen, or OK alone
    BoxAnswer goesOn;  // the answer that lets the update go ahead (what --yes picks)
};

// The answer that does not go ahead; for a box with OK alone, OK (it goes on however it
// is closed).
[[nodiscard]] constexpr BoxAnswer Stopping_Answer(const MessageBoxText& box)
{
    if (!box.hasCancel)
        return BoxAnswer::Ok;
    return box.goesOn == BoxAnswer::Ok ? BoxAnswer::Cancel : BoxAnswer::Ok;
}

inline constexpr MessageBoxText ConditionsBox{
    "Wichtige Bedingungen:",
    "Sehr geehrter Kunde,\n\n"
    "Haftung und Gewährleistung kann nicht übernommen werden, wenn:\n"
    "- der VARO-Key nicht ordnungsgemäß im VARO-Adapter eingesteckt ist,\n"
    "- nicht alle anderen Anwendungen geschlossen sind,\n"
    "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) "
    "angeschlossen ist,\n"
    "- der VARO-Key während der Aktualisierung vorzeitig aus dem VARO-Adapter entnommen "
    "wird.\n\n"
    "Bedingungen akzeptieren und weiter mit dem Update: <OK> Abbruch mit: <Abbrechen>",
    true, BoxAnswer::Ok};

// OK ends the program here; Abbrechen goes on without a stick.
inline constexpr MessageBoxText NoStickBox{
    "Softwareupdate:",
    "Fehler: kein VaroStick am System angeschlossen!\n\n"
    "Update abbrechen, Stick anschließen und erneut starten: Taste <OK>\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <Abbrechen>",
    true, BoxAnswer::Cancel};

inline constexpr MessageBoxText NotNewerBox{
    "Softwareupdate:",
    "Warnung: die neue Firmwareversion ist nicht aktueller\n"
    "als die derzeitige auf dem VaroStick!",
    false, BoxAnswer::Ok};

inline constexpr MessageBoxText DownloadModeBox{
    "Softwareupdate:",
    "Fehler: Firmware-Update nicht initialisierbar!\n\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <OK>\n"
    "Update beenden: Taste <Abbrechen>",
    true, BoxAnswer::Ok};
