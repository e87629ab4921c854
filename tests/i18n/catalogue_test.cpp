// Every message of ours has an English form (in the code) and a German one (po/de.po),
// the compiled catalogue is the one the program reads, and the locale chooses between
// them: German under a German locale, English under any other.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "i18n/translate.h"
#include "po_file.h"

namespace {

// The printf conversions of a message in their order: the German form must take the
// same arguments.
std::vector<std::string> conversions(const std::string& text)
{
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z)?[diouxXeEfgcsp%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

bool germanLocaleAvailable()
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool available = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return available;
}

// The program's locale as a user's environment sets it.
void useLocale(const char* lang)
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", lang, 1);
    Init_Translations();
}

}  // namespace

TEST(Catalogue, EveryMarkedMessageHasItsGermanForm)
{
    const std::vector<PoEntry> marked = Read_PoFile(MESSAGE_TEMPLATE);
    std::map<std::string, PoEntry> german;
    for (const PoEntry& entry : Read_PoFile(GERMAN_PO))
        german[entry.msgid] = entry;
    ASSERT_FALSE(marked.empty()) << "no message marked with Tr() or N_() in the sources";

    // Each failure names the message first, then what is wrong with its German form.
    for (const PoEntry& message : marked) {
        const std::string which = message.where + ": \"" + message.msgid + "\"";
        const auto found = german.find(message.msgid);
        if (found == german.end()) {
            ADD_FAILURE() << which << "\n  is not in po/de.po: build the update-po target, "
                                      "then write its German form there";
            continue;
        }
        const PoEntry& entry = found->second;
        if (entry.msgstr.empty())
            ADD_FAILURE() << which << "\n  has no German form in po/de.po";
        else if (entry.fuzzy)
            ADD_FAILURE() << which << "\n  has a German form marked fuzzy in po/de.po (the "
                                      "English changed): check it, then remove the mark";
        else if (entry.msgstr == message.msgid)
            ADD_FAILURE() << which << "\n  has its English text as its German form in po/de.po";
        else if (conversions(entry.msgstr) != conversions(message.msgid))
            ADD_FAILURE() << which << "\n  takes other arguments (printf conversions) in its "
                                      "German form in po/de.po: \"" << entry.msgstr << "\"";
    }
}

TEST(Catalogue, GermanUnderAGermanLocaleEnglishOtherwise)
{
    if (!germanLocaleAvailable())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine (Debian: "
                        "locales, de_DE.UTF-8 in /etc/locale.gen, locale-gen)";
    const std::vector<PoEntry> german = Read_PoFile(GERMAN_PO);
    ASSERT_FALSE(german.empty());

    useLocale("de_DE.UTF-8");
    for (const PoEntry& entry : german)
        EXPECT_EQ(std::string(Tr(entry.msgid.c_str())), entry.msgstr) << entry.msgid;
    for (const char* lang : {"C", "C.UTF-8", "en_US.UTF-8"}) {
        useLocale(lang);
        for (const PoEntry& entry : german)
            EXPECT_EQ(std::string(Tr(entry.msgid.c_str())), entry.msgid) << lang << ": " << entry.msgid;
    }
    useLocale("C");
}

#if defined(VAROKEYUPDATE_PATH) || defined(VAROKEYUPDATE_CLI_PATH)
namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// `command` run by the shell with standard error joined to standard output.
ProgramRun runCommand(const std::string& command)
{
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, read);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace
#endif

#ifdef VAROKEYUPDATE_PATH
namespace {

// The window started as a desktop entry would start it, but with no display at all, under
// `lang`; standard error is what the user is told.
ProgramRun runWithoutDisplay(const std::string& lang)
{
    return runCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VAROKEY_LOCALE_DIR -u LANGUAGE "
        "-u LC_ALL -u LC_MESSAGES LANG=" + lang + " '" VAROKEYUPDATE_PATH "' 2>&1");
}

}  // namespace

TEST(Catalogue, WindowWithoutDisplaySaysSoInTheUsersLanguage)
{
    const ProgramRun english = runWithoutDisplay("C");
    EXPECT_EQ(english.exitCode, 1) << english.output;
    EXPECT_NE(english.output.find("varokeyupdate: The window cannot be shown: there is no display"),
              std::string::npos) << english.output;
    EXPECT_NE(english.output.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos)
        << english.output;
    EXPECT_NE(english.output.find("xvfb-run -a varokeyupdate"), std::string::npos) << english.output;
    EXPECT_NE(english.output.find("varokeyupdate-cli"), std::string::npos) << english.output;
    EXPECT_EQ(english.output.find("Reinstalling"), std::string::npos) << english.output;

    if (!germanLocaleAvailable())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine";
    const ProgramRun german = runWithoutDisplay("de_DE.UTF-8");
    EXPECT_EQ(german.exitCode, 1) << german.output;
    EXPECT_NE(german.output.find("varokeyupdate: Das Fenster kann nicht angezeigt werden: Es gibt "
                                 "keine Anzeige"),
              std::string::npos) << german.output;
    EXPECT_NE(german.output.find("weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"), std::string::npos)
        << german.output;
    EXPECT_NE(german.output.find("xvfb-run -a varokeyupdate"), std::string::npos) << german.output;
    EXPECT_NE(german.output.find("Terminal-Variante varokeyupdate-cli"), std::string::npos)
        << german.output;
}
#endif

#ifdef VAROKEYUPDATE_CLI_PATH
// The terminal front end reads the same catalogue as the window: a port that is no serial
// port is reported as a whole sentence in the user's language, the system's reason and the
// usual fix included, and the status word "Fehler" stays German in both.
TEST(Catalogue, TerminalFailureLineInTheUsersLanguage)
{
    struct Case {
        const char* lang;
        const char* sentence;
        const char* fix;
    } const cases[] = {
        {"C", "varokeyupdate-cli: Cannot open the serial port /dev/null: ",
         "It is not a serial port; name the converter's port with --port"},
        {"de_DE.UTF-8", "varokeyupdate-cli: Der serielle Port /dev/null lässt sich nicht öffnen: ",
         "Das ist kein serieller Port; nennen Sie den Port des Wandlers mit --port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        if (std::string(c.lang) != "C" && !germanLocaleAvailable())
            GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine";
        const ProgramRun run = runCommand(
            std::string("env -u VAROKEY_LOCALE_DIR -u LANGUAGE -u LC_ALL -u LC_MESSAGES "
                        "-u VAROKEY_STICK_LIBRARY XDG_STATE_HOME='") + ::testing::TempDir() + "' LANG=" +
            c.lang + " '" VAROKEYUPDATE_CLI_PATH "' --port /dev/null --yes "
            "--stick-library /nonexistent/libkorva.so 2>&1 </dev/null");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.sentence), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.fix), std::string::npos) << run.output;
        // The port named is tried before the first question: the program ends there, with
        // the reason said once, and never reaches the conditions or the run.
        EXPECT_EQ(run.output.find(c.sentence), run.output.rfind(c.sentence)) << run.output;
        EXPECT_EQ(run.output.find("Wichtige Bedingungen"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Status:"), std::string::npos) << run.output;
    }
}
#endif
