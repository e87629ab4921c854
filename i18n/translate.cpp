/*
 * Fetches messages from one gettext domain; Tr gives the English text until Init_Translations has
 * set the locale and bound the catalogue's folder and UTF-8 output.
 */
#include "translate.h"

#include <libintl.h>

#include <clocale>

#ifndef VAROKEY_TEXT_DOMAIN
#define VAROKEY_TEXT_DOMAIN "varokeyupdate"
#endif
#ifndef VAROKEY_LOCALE_DIR
#define VAROKEY_LOCALE_DIR "/usr/share/locale"
#endif

const char* Tr(const char* english)
{
    return dgettext(VAROKEY_TEXT_DOMAIN, english);
}

void Init_Translations()
{
    std::setlocale(LC_ALL, "");
    bindtextdomain(VAROKEY_TEXT_DOMAIN, VAROKEY_LOCALE_DIR);
    bind_textdomain_codeset(VAROKEY_TEXT_DOMAIN, "UTF-8");
}
