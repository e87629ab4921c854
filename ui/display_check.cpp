#include "display_check.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "i18n/translate.h"

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    std::string file;
    std::string function;
    int line;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>& heldMessages()
{
    static std::vector<HeldMessage> messages;
    return messages;
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// What the window system said first (e.g. "could not connect to display :5"); when no
// display is named at all, that is the reason.
std::string systemReason()
{
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM"))
        return Tr("neither DISPLAY nor WAYLAND_DISPLAY is set");
    for (const HeldMessage& message : heldMessages()) {
        if (message.category.rfind("qt.qpa", 0) == 0) {
            QString text = message.text.trimmed();
            while (text.endsWith(u'.'))
                text.chop(1);
            return text.toStdString();
        }
    }
    return {};
}

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        heldMessages().push_back({type, context.category ? context.category : "",
                                  context.file ? context.file : "",
                                  context.function ? context.function : "", context.line, text});
        return;
    }
    const std::string message = No_DisplayMessage(systemReason());
    std::fprintf(stderr, "%s", message.c_str());
    std::fflush(stderr);
    // Qt would abort after this handler returns; nothing has been started yet that
    // needs tidying (the virtual stick and the libraries come after the display).
    std::_Exit(1);
}

}  // namespace

std::string No_DisplayMessage(const std::string& reason)
{
    std::string message = "varokeyupdate: ";
    message += Tr("The window cannot be shown: there is no display to show it on.");
    message += '\n';
    if (!reason.empty()) {
        char line[1024];
        std::snprintf(line, sizeof line, Tr("The system reports: %s."), reason.c_str());
        message += line;
        message += '\n';
    }
    message += Tr("Start varokeyupdate in a desktop session, or on a virtual display with "
                  "\"xvfb-run -a varokeyupdate\", or use the terminal front end "
                  "varokeyupdate-cli, which needs no display.");
    message += '\n';
    return message;
}

void Watch_DisplayStart()
{
    heldMessages().clear();
    previousHandler = qInstallMessageHandler(holdOrEnd);
}

void Display_Opened()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : std::exchange(heldMessages(), {})) {
        const QMessageLogContext context(held.file.c_str(), held.line, held.function.c_str(),
                                         held.category.c_str());
        qt_message_output(held.type, context, held.text);
    }
}
