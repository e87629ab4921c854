#include "translate.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The German catalogue (po/de.po compiled by msgfmt), built into the program: a Windows
// user gets one .exe, with nothing to install beside it.
extern const unsigned char GermanCatalogue[];
extern const std::size_t GermanCatalogue_Size;

namespace {

bool german = false;

std::uint32_t word(std::size_t offset)
{
    if (offset + 4 > GermanCatalogue_Size)
        return 0;
    std::uint32_t value;
    std::memcpy(&value, GermanCatalogue + offset, 4);  // msgfmt writes the host's order
    return value;
}

// Binary search of the catalogue's sorted originals, as gettext does.
const char* lookUp(const char* english)
{
    if (word(0) != 0x950412deu)
        return nullptr;
    const std::uint32_t count = word(8);
    const std::uint32_t originals = word(12);
    const std::uint32_t translations = word(16);
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        const std::uint32_t offset = word(originals + 8 * middle + 4);
        if (offset >= GermanCatalogue_Size)
            return nullptr;
        const int order = std::strcmp(english, reinterpret_cast<const char*>(GermanCatalogue) + offset);
        if (order == 0) {
            const std::uint32_t at = word(translations + 8 * middle + 4);
            const std::uint32_t length = word(translations + 8 * middle);
            if (at >= GermanCatalogue_Size || length == 0)
                return nullptr;
            return reinterpret_cast<const char*>(GermanCatalogue) + at;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The language a POSIX-style variable names ("de_DE.UTF-8", "C"), when one is set: people
// and tests who set LANG under Windows mean it. Otherwise `fallback`.
bool germanWanted(bool fallback)
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::strncmp(value, "de", 2) == 0;
    }
    return fallback;
}

}  // namespace

const char* Tr(const char* english)
{
    if (!german)
        return english;
    const char* translated = lookUp(english);
    return translated ? translated : english;
}

std::string Catalogue_Folder()
{
    return {};  // built in
}

// The terminal's texts are mostly ours: Windows's display language.
void Init_Translations()
{
    german = germanWanted(PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN);
}

// A German Windows and an English one alike: the window's own texts are German, and an
// English Windows is often only what the computer came with.
void Init_WindowTranslations()
{
    german = germanWanted(true);
}
