#pragma once
// Our own messages (diagnostics, hints, our boxes and the terminal's questions) in the
// user's language: English in the code, German from the catalogue under a German locale.
// The original tool's own texts are never passed through here; they stay German in every
// locale.

#include <string>

// The message in the language of the current locale; the English text when the catalogue
// has none. The result lives as long as the program.
[[nodiscard]] const char* Tr(const char* english);

// Marks a text for the catalogue where it is translated later (tables of messages).
#define N_(text) text

// Takes the locale from the environment and binds the catalogue; once, at start-up.
void Init_Translations();

// The same for a window, whose own texts (the conditions, the boxes, the labels, the
// status) are German in every language: where the system's language is only the one it was
// installed with (Windows's display language), our messages in the window are German too,
// unless the environment names a language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), so that
// the window speaks one language. Where the locale is the user's own choice (Linux), as
// Init_Translations.
void Init_WindowTranslations();

// The folder the catalogue is read from: $VAROKEY_LOCALE_DIR when set, else share/locale
// beside the program's bin/ folder when there is one, else the installation's folder.
[[nodiscard]] std::string Catalogue_Folder();
