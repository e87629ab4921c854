#include "form2_outputs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <functional>
#include <utility>

#include "failure_notice.h"
#include "frontend/status_colour.h"
#include "toolkit/form_builder.h"
#include "user_download_unit.h"

namespace {

// Calls `changed` when the window's palette changes (the desktop's colour scheme, or the
// application's palette set anew).
class PaletteWatch final : public QObject {
public:
    PaletteWatch(QWidget& window, std::function<void()> changed)
        : changed_(std::move(changed))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            changed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

StatusColour rgbOf(const QColor& colour)
{
    return static_cast<StatusColour>(colour.rgb() & 0xFFFFFF);
}

}  // namespace

Form2Outputs::Form2Outputs(TForm2& form)
    : form_(form)
    , paletteWatch_(std::make_unique<PaletteWatch>(form, [this] { applyStatusColour(); }))
{
}

Form2Outputs::~Form2Outputs() = default;

void Form2Outputs::SetStatusColour(StatusColour colour)
{
    statusColour_ = colour;
    applyStatusColour();
}

void Form2Outputs::Reset_StatusColour()
{
    statusColour_.reset();
    applyStatusColour();
}

void Form2Outputs::applyStatusColour()
{
    // The label lies on the window: the window's palette is the scheme it is read against.
    const QPalette& scheme = form_.palette();
    const StatusColour shown = Status_PaintColour(statusColour_, rgbOf(scheme.color(QPalette::Window)),
                                                  rgbOf(scheme.color(QPalette::WindowText)),
                                                  /*highContrast=*/false);
    if (form_.Label4 && form_.Label4->palette().color(QPalette::WindowText) != QColor::fromRgb(shown))
        Set_FontColour(form_.Label4, QColor::fromRgb(static_cast<QRgb>(shown)));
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
