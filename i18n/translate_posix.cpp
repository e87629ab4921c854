#include "translate.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#ifndef VAROKEY_TEXT_DOMAIN
#define VAROKEY_TEXT_DOMAIN "varokeyupdate"
#endif
#ifndef VAROKEY_LOCALE_DIR
#define VAROKEY_LOCALE_DIR "/usr/share/locale"
#endif

namespace {

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// share/locale beside the program's bin/ folder. The build tree mirrors the installation
// (bin/, share/locale/), so a program run from the build tree finds the catalogue built
// with it, and an installed one finds the installed catalogue, whatever the prefix.
std::string besideProgram()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t binSlash = program.rfind('/');
    if (binSlash == std::string::npos)
        return {};
    const std::size_t prefixSlash = program.rfind('/', binSlash == 0 ? 0 : binSlash - 1);
    if (prefixSlash == std::string::npos || program.compare(prefixSlash, binSlash - prefixSlash, "/bin") != 0)
        return {};
    return program.substr(0, prefixSlash) + "/share/locale";
}

}  // namespace

const char* Tr(const char* english)
{
    return dgettext(VAROKEY_TEXT_DOMAIN, english);
}

std::string Catalogue_Folder()
{
    // The tests, which do not live in a bin/ folder, name the build tree's catalogue.
    if (const char* named = std::getenv("VAROKEY_LOCALE_DIR"); named && *named)
        return named;
    if (std::string beside = besideProgram(); !beside.empty() && isDirectory(beside))
        return beside;
    return VAROKEY_LOCALE_DIR;
}

void Init_Translations()
{
    std::setlocale(LC_ALL, "");
    bindtextdomain(VAROKEY_TEXT_DOMAIN, Catalogue_Folder().c_str());
    bind_textdomain_codeset(VAROKEY_TEXT_DOMAIN, "UTF-8");
}

// A Linux session's locale is the user's choice, made for every program alike.
void Init_WindowTranslations()
{
    Init_Translations();
}
