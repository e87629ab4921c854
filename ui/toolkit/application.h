#pragma once
// The application object's part of the toolkit: the program's title, the request to end
// the program, and the error box that shows an exception instead of letting it cross the
// event loop (Qt cannot unwind through its own event dispatch).

#include <QString>

#include <exception>

// "VAROKeyUpdate": the caption of the error box and the name the desktop groups the
// program's windows under.
QString Application_Title();
// Sets the title on the running QApplication. The window captions stay as the windows set
// them: the title is deliberately not made the display name, which Qt would append to
// every caption.
void Set_ApplicationTitle();

// Ends the program once control is back in the message loop. The quit is posted, not
// called: a request made before the loop runs (while the main window is being shown)
// must still end it, and a direct quit() outside the loop would be lost.
void Request_Termination();
bool Termination_Requested();
// A new start-up begins without a pending request (the tests start several in a row).
void Clear_TerminationRequest();

// The error box: the exception's message, a stop icon, the application title as caption,
// in the style of the program's message boxes.
void Show_Exception(const QString& message);
// The error box's text for an exception that carries no message.
QString Unknown_Error();

// Runs an event handler; an exception it raises is shown in the error box and the
// program goes on, as the form toolkit on Windows did.
template <typename Handler>
void Run_Handler(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        Show_Exception(QString::fromUtf8(error.what()));
    } catch (...) {
        Show_Exception(Unknown_Error());
    }
}
