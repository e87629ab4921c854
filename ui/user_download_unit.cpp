#include "user_download_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <cstring>
#include <string>
#include <utility>

#include "busy_window.h"
#include "diagnostic_log.h"
#include "failure_notice.h"
#include "flow/run_outcome_text.h"
#include "frontend/run_scope.h"
#include "i18n/translate.h"
#include "form2_outputs.h"
#include "library_wait.h"
#include "press_filter.h"
#include "toolkit/application.h"
#include "toolkit/form_builder.h"
#include "toolkit/message_box.h"
#include "toolkit/picture_box.h"
#include "transfer/run_failure.h"
#include "varo_info.h"

TForm2* Form2 = nullptr;

// The window's side of the update flow: its questions are the message boxes, its
// identity the stick labels and the info window's stick ID.
class TForm2::FlowAnswers final : public FlowFrontEnd {
public:
    explicit FlowAnswers(TForm2& form) : form_(form) {}

    // The download-mode box names why the stick could not be switched, and what the
    // system reported meanwhile, below its own text, as the no-stick box does.
    BoxAnswer Ask_WithReason(const MessageBoxText& box, const std::string& reason) override
    {
        callReturned();
        if (Termination_Requested())
            return Stopping_Answer(box);  // closed while the stick library was called
        QString note = QString::fromStdString(reason);
        const QString reported = Diagnostics_Note();
        if (!reported.isEmpty() && !note.contains(reported))
            note += QStringLiteral("\n\n") + reported;
        return Message_Box(QString::fromUtf8(box.text), QString::fromUtf8(box.caption),
                           box.hasCancel ? BoxButtons::OkCancel : BoxButtons::Ok, note);
    }

    BoxAnswer Ask(const MessageBoxText& box) override
    {
        callReturned();
        if (Termination_Requested())
            return Stopping_Answer(box);  // closed while the stick library was called
        // The no-stick box also names what kept the stick library from loading (or what
        // became of a call that crashed), below its own text, so a desktop user sees why no
        // stick was found; the download-mode box names a switch that crashed.
        const QString note =
            &box == &NoStickBox || &box == &DownloadModeBox ? Diagnostics_Note() : QString();
        return Message_Box(QString::fromUtf8(box.text), QString::fromUtf8(box.caption),
                           box.hasCancel ? BoxButtons::OkCancel : BoxButtons::Ok, note);
    }

    void Show_StickIdentity(const StickIdentity& identity) override
    {
        callReturned();
        Show_StickId(identity.stickIdText.c_str());
        Set_Caption(form_.LabelStickSnr, QString::fromStdString(identity.serialText));
        Set_Caption(form_.LabelStickFw, QString::fromStdString(identity.firmwareText));
    }

    void Show_NewFirmware(const char* version) override
    {
        Set_Caption(form_.LabelFw, QString::fromUtf8(version));
    }

    // Input made during the run is dropped and a close waits for the outcome; the busy
    // cursor shows that the stick is being written.
    void Run_Transfer(const std::function<void()>& run) override
    {
        callReturned();
        RunScope scope(form_.runInProgress_);
        const BusyWindow busy(form_);
        run();
    }

    // The stick library may take its time, or hang. Outside a run the window says that it
    // waits for it and can be ended (LibraryWait). After a run, while the stick is read
    // again, the run's rules hold: input is dropped, and a close waits for the outcome; it
    // also stops the call, so that the outcome comes.
    void While_StickLibraryWaits() override
    {
        if (!form_.runInProgress_) {
            form_.libraryWait_->While_Waiting();
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (form_.closeDeferred_)
            Request_RunStop();
    }

    // The call of the stick library, if one was waiting, has returned.
    void callReturned() { form_.libraryWait_->End(); }

    // Between two readings of the stick after the run: the window paints and says what it
    // waits for; input is swallowed as during the run (BusyWindow), and a close asked for
    // meanwhile ends the wait.
    bool Wait_ForStick(std::chrono::milliseconds interval) override
    {
        Notice_Of(form_).Add_Paragraph(QString::fromStdString(Describe_Rereading()));
        QEventLoop wait;
        QTimer::singleShot(interval, &wait, &QEventLoop::quit);
        wait.exec();
        return !form_.closeDeferred_;
    }

private:
    TForm2& form_;
};

TForm2::TForm2(QObject*, WindowConverter converter)
    : QWidget(nullptr)
    , converter_(std::move(converter))
{
    Setup_DialogForm(this, Form2Layout);
    setWindowIcon(QIcon(QStringLiteral(":/varokey/varokeyupdate.png")));

    // Made in the table's order; the focus goes Update, Ende, then the log.
    const std::vector<QWidget*> controls = Build_FormControls(this, Form2Layout);
    Image1 = Control_Of<PictureBox>(controls, Form2Row::eImage1);
    Label1 = Control_Of<QLabel>(controls, Form2Row::eLabel1);
    LabelStickSnr = Control_Of<QLabel>(controls, Form2Row::eLabelStickSnr);
    Label3 = Control_Of<QLabel>(controls, Form2Row::eLabel3);
    LabelStickFw = Control_Of<QLabel>(controls, Form2Row::eLabelStickFw);
    Label2 = Control_Of<QLabel>(controls, Form2Row::eLabel2);
    LabelFw = Control_Of<QLabel>(controls, Form2Row::eLabelFw);
    ButtonUpgrade = Control_Of<QPushButton>(controls, Form2Row::eButtonUpgrade);
    ButtonCancel = Control_Of<QPushButton>(controls, Form2Row::eButtonCancel);
    ProgressBarDownload = Control_Of<QProgressBar>(controls, Form2Row::eProgressBarDownload);
    Label5 = Control_Of<QLabel>(controls, Form2Row::eLabel5);
    Label4 = Control_Of<QLabel>(controls, Form2Row::eLabel4);
    Memo1 = Control_Of<QPlainTextEdit>(controls, Form2Row::eMemo1);

    press_ = std::make_unique<PressFilter>(*this, *ButtonUpgrade);
    connect(ButtonUpgrade, &QPushButton::clicked, this,
            [this] { runHeld(&TForm2::ButtonUpgradeClick, ButtonUpgrade); });
    connect(ButtonCancel, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonCancelClick(ButtonCancel); }); });
    connect(Image1, &PictureBox::clicked, this, [this] { runHeld(&TForm2::Image1Click, Image1); });
    // The info window by keyboard: F1, as the logo has no place in the focus order.
    auto* info = new QShortcut(QKeySequence(Qt::Key_F1), this);
    info->setAutoRepeat(false);
    connect(info, &QShortcut::activated, this, [this] { runHeld(&TForm2::Image1Click, Image1); });

    outputs_ = std::make_unique<Form2Outputs>(*this);
    answers_ = std::make_unique<FlowAnswers>(*this);
    libraryWait_ = std::make_unique<LibraryWait>(*this);
    flow_ = std::make_unique<UpdateFlow>(*answers_);
    Set_MainWindowOutputs(outputs_.get());

    Check_DebugSwitch();
    if (DebugMode == 0) {
        Memo1->hide();
        Set_ClientHeight(this, NormalModeClientHeight);
    }
}

TForm2::~TForm2()
{
    if (&Main_WindowOutputs() == outputs_.get())
        Set_MainWindowOutputs(nullptr);
}

void TForm2::runHeld(void (TForm2::*method)(QObject*), QObject* sender)
{
    const DeliberatePress::Hold hold(press_->Rules());
    Run_Handler([this, method, sender] { (this->*method)(sender); });
}

bool TForm2::Takes_Presses() const
{
    return press_->Rules().Takes_Presses();
}

void TForm2::Show_AtStartUp()
{
    runHeld(&TForm2::FormShow, this);
    if (Termination_Requested())
        return;
    Centre_OnScreen(this);
    show();
    ButtonUpgrade->setFocus();
}

void TForm2::FormShow(QObject*)
{
    const FlowResult result = flow_->Start_Up();
    libraryWait_->End();
    if (result == FlowResult::EndProgram)
        Request_Termination();
}

void TForm2::ButtonUpgradeClick(QObject*)
{
    // The download-mode box names only what this click's switch reported.
    Forget_RecentDiagnostics();
    // Our own line, before the run's first step sets the status: the converter the update
    // is about to write to, so that a user with several adapters sees which one it is.
    if (!converter_.text.empty()) {
        outputs_->Reset_StatusColour();
        Set_Caption(Label4, QString::asprintf(Tr("Port: %s"), converter_.text.c_str()));
        Repaint_Now(Label4);
    }
    const UpdateOutcome outcome = flow_->Update_Click();
    libraryWait_->End();
    if (outcome.flow == FlowResult::EndProgram) {
        Request_Termination();
        return;
    }
    if (Termination_Requested())
        return;  // closed while the stick library was called: no run, nothing to show
    std::vector<std::string> diagnostics;
    for (const QString& diagnostic : Recent_Diagnostics())
        diagnostics.push_back(diagnostic.toStdString());
    // The reason of a failure and what the stick reports now; a close asked for during the
    // run comes after the outcome.
    Show_RunOutcome(*this, Window_OutcomeParagraphs(outcome, diagnostics, converter_),
                    std::exchange(closeDeferred_, false));
}

void TForm2::ButtonCancelClick(QObject*)
{
    close();
}

void TForm2::Image1Click(QObject*)
{
    // A failed reading says nothing and changes nothing.
    const bool read = flow_->Read_StickAgain();
    libraryWait_->End();
    if (Termination_Requested())
        return;  // closed while the stick library was called
    if (read)
        Repaint_Now(this);
    FormInfo->ShowModal();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Closing in the middle of an update would leave the stick half written: the close
    // waits until the run has ended and the user has seen its outcome.
    if (runInProgress_) {
        closeDeferred_ = true;
        event->ignore();
        return;
    }
    // A call of the stick library under way ends at once, and its helper with it.
    if (libraryWait_->Active())
        Request_RunStop();
    event->accept();
    // Closing the main window ends the program.
    Request_Termination();
}
