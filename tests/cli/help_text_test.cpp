// Both front ends' help fits a console 80 columns wide in English and in German, and writes
// an environment variable as the platform's own shell does. Built for Linux and Windows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "frontend/front_end_options.h"
#include "i18n/translate.h"

namespace {

#ifdef _WIN32
constexpr const char* ownNotation = "%VAROKEY_STICK_LIBRARY%";
constexpr const char* otherNotation = "$VAROKEY_STICK_LIBRARY";
#else
constexpr const char* ownNotation = "$VAROKEY_STICK_LIBRARY";
constexpr const char* otherNotation = "%VAROKEY_STICK_LIBRARY%";
#endif

// Characters, not bytes: an umlaut takes one column.
int columnsOf(const std::string& line)
{
    int columns = 0;
    for (const char c : line)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

struct Language {
    const char* lang;
    const char* usageWord;  // proves the catalogue was read
};

std::ostream& operator<<(std::ostream& out, const Language& language)
{
    return out << language.lang;
}

class HelpText : public testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // putenv keeps the strings: they live as long as the program.
        static std::string lang;
        lang = std::string("LANG=") + GetParam().lang;
        static char noLanguage[] = "LANGUAGE=", noAll[] = "LC_ALL=", noMessages[] = "LC_MESSAGES=";
        static char localeDir[] = "VAROKEY_LOCALE_DIR=" VAROKEY_TEST_LOCALE_DIR;
        for (char* setting : {noLanguage, noAll, noMessages, localeDir, lang.data()})
            putenv(setting);
        Init_Translations();
    }
};

TEST_P(HelpText, FitsEightyColumnsAndWritesVariablesAsTheShellDoes)
{
    for (const FrontEnd frontEnd : {FrontEnd::Terminal, FrontEnd::Window}) {
        const std::string usage = FrontEnd_Usage(frontEnd);
        SCOPED_TRACE(usage);
        if (usage.find(GetParam().usageWord) == std::string::npos)
            GTEST_SKIP() << "no catalogue for " << GetParam().lang
                         << " (Linux: the locale is not generated)";
        std::istringstream lines(usage);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(columnsOf(line), FrontEnd_HelpWidth) << line;
        EXPECT_NE(usage.find(ownNotation), std::string::npos);
        EXPECT_EQ(usage.find(otherNotation), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpText,
                         testing::Values(Language{"C.UTF-8", "Usage:"},
                                         Language{"de_DE.UTF-8", "Aufruf:"}),
                         [](const testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.usageWord).starts_with("U")
                                        ? "English"
                                        : "German";
                         });

}  // namespace
