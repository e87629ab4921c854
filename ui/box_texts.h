/*
 * Holds the wording as compile-time UTF-8 strings, each body one literal joined from adjacent
 * parts, so a line breaks only where \n stands. Three of the bodies also tell the user what each
 * button does, which ties them to the code that evaluates the answer.
 */
#pragma once
// The main window's message boxes: captions and texts, exactly as the German system shows
// them (typos included).

inline constexpr const char* ConditionsCaption = "Wichtige Bedingungen:";
inline constexpr const char* UpdateCaption = "Softwareupdate:";

inline constexpr const char* ConditionsText =
    "Sehr geehrter Kunde,\n\n"
    "Haftung und Gewährleistung kann nicht übernommen werden, wenn:\n"
    "- der VARO-Key nicht ordnungsgemäß im VARO-Adapter eingesteckt ist,\n"
    "- nicht alle anderen Anwendungen geschlossen sind,\n"
    "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) angeschlossen ist,\n"
    "- der VARO-Key während der Aktualisierung vorzeitig aus dem VARO-Adapter entnommen wird.\n\n"
    "Bedingungen akzeptieren und weiter mit dem Update: <OK> Abbruch mit: <Abbrechen>";

// Here <OK> gives up and <Abbrechen> goes on, the reverse of ConditionsText and DownloadModeText,
// so this answer cannot be evaluated like theirs.
inline constexpr const char* NoStickText =
    "Fehler: kein VaroStick am System angeschlossen!\n\n"
    "Update abbrechen, Stick anschließen und erneut starten: Taste <OK>\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <Abbrechen>";

inline constexpr const char* NotNewerText =
    "Warnung: die neue Firmwareversion ist nicht aktueller\n"
    "als die derzeitige auf dem VaroStick!";

inline constexpr const char* DownloadModeText =
    "Fehler: Firmware-Update nicht initialisierbar!\n\n"
    "Diese Meldung ignorieren und Update fortsetzten: Taste <OK>\n"
    "Update beenden: Taste <Abbrechen>";
