#include "user_download_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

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
#include "toolkit/application.h"
#include "toolkit/form_builder.h"
#include "toolkit/message_box.h"
#include "toolkit/picture_box.h"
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
        QString note = QString::fromStdString(reason);
        const QString reported = Diagnostics_Note();
        if (!reported.isEmpty() && !note.contains(reported))
            note += QStringLiteral("\n\n") + reported;
        return Message_Box(QString::fromUtf8(box.text), QString::fromUtf8(box.caption),
                           box.hasCancel ? BoxButtons::OkCancel : BoxButtons::Ok, note);
    }

    BoxAnswer Ask(const MessageBoxText& box) override
    {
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
        RunScope scope(form_.runInProgress_);
        const BusyWindow busy(form_);
        run();
    }

    // The stick library may take its time: the windows keep painting and answering the
    // desktop meanwhile; clicks and keys wait in the queue, as they would while the call
    // held the thread.
    void While_StickLibraryWaits() override
    {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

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

    connect(ButtonUpgrade, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonUpgradeClick(ButtonUpgrade); }); });
    connect(ButtonCancel, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonCancelClick(ButtonCancel); }); });
    connect(Image1, &PictureBox::clicked, this,
            [this] { Run_Handler([this] { Image1Click(Image1); }); });

    outputs_ = std::make_unique<Form2Outputs>(*this);
    answers_ = std::make_unique<FlowAnswers>(*this);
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

void TForm2::Show_AtStartUp()
{
    Run_Handler([this] { FormShow(this); });
    if (Termination_Requested())
        return;
    Centre_OnScreen(this);
    show();
    ButtonUpgrade->setFocus();
}

void TForm2::FormShow(QObject*)
{
    if (flow_->Start_Up() == FlowResult::EndProgram)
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
    if (outcome.flow == FlowResult::EndProgram) {
        Request_Termination();
        return;
    }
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
    if (flow_->Read_StickAgain())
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
    event->accept();
    // Closing the main window ends the program.
    Request_Termination();
}
