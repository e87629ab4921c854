#include "form2_outputs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "failure_notice.h"
#include "toolkit/form_builder.h"
#include "user_download_unit.h"

void Form2Outputs::SetStatusColour(StatusColour colour)
{
    Set_FontColour(form_.Label4, QColor::fromRgb(static_cast<QRgb>(colour)));
}

void Form2Outputs::SetStatusText(const char* text)
{
    if (retry_.Ends_AtStatus())
        Notice_Of(form_).Show_Paragraphs({});
    Set_Caption(form_.Label4, QString::fromUtf8(text ? text : ""));
}

void Form2Outputs::RepaintStatus()
{
    Repaint_Now(form_.Label4);
}

void Form2Outputs::SetProgress(int position)
{
    if (retry_.Ends_AtProgress(form_.ProgressBarDownload->value(), position))
        Notice_Of(form_).Show_Paragraphs({});
    form_.ProgressBarDownload->setValue(position);
}

void Form2Outputs::RepaintProgress()
{
    Repaint_Now(form_.ProgressBarDownload);
    answerWindowSystem();
}

void Form2Outputs::RepaintMainWindow()
{
    Repaint_Now(&form_);
    answerWindowSystem();
}

void Form2Outputs::AppendLogLine(const char* text)
{
    // Also while the memo is hidden (normal mode): the lines are kept, never removed.
    form_.Memo1->appendPlainText(QString::fromUtf8(text ? text : ""));
}

// The update run holds the thread for tens of seconds. A desktop that gets no answer to
// its liveness check (_NET_WM_PING) for a few seconds offers to kill the program, which
// would break off a firmware update. So at the run's repaint points every event the window
// system has queued is taken: paint requests and the desktop's housekeeping are answered,
// a request to close reaches the main window (which holds it until the run has ended), and
// the user's clicks and keys are swallowed as they arrive (BusyWindow) rather than left
// in the queue, where they would be carried out after the run, a second run among them.
void Form2Outputs::answerWindowSystem()
{
    if (form_.Run_InProgress())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Form2Outputs::NoteRetry(int packet, int timeouts, int allowed)
{
    Notice_Of(form_).Show_Paragraphs(
        {QString::fromStdString(retry_.Note(packet, timeouts, allowed))});
    Repaint_Now(&form_);
    answerWindowSystem();
}
