#include "user_download_unit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>
#include <string>
#include <utility>

#include "box_texts.h"
#include "busy_window.h"
#include "diagnostic_log.h"
#include "failure_notice.h"
#include "form2_outputs.h"
#include "stick/stick_info.h"
#include "stick/stick_library.h"
#include "toolkit/application.h"
#include "toolkit/designed_font.h"
#include "toolkit/form_builder.h"
#include "toolkit/message_box.h"
#include "toolkit/picture_box.h"
#include "transfer/firmware_payload.h"
#include "transfer/update_run.h"
#include "varo_info.h"

const char* CmdLineArgs = "";
std::int32_t DebugMode = 0;
std::uint8_t StickFound = 0;
TForm2* Form2 = nullptr;

namespace {

constexpr int ClientWidth = 366;
constexpr int DebugModeClientHeight = 397;

// Where the stick's version digits stand in the embedded firmware's label " FW-0112".
constexpr std::size_t FirmwareVersionDigits = 4;

QString fromCp1252(const std::string& text)
{
    return QString::fromStdString(Cp1252_ToUtf8(text));
}

// Holds the run flag for the length of an update run, also when the run throws.
class RunScope {
public:
    explicit RunScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunScope() { flag_ = false; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

void Check_DebugSwitch()
{
    // A plain search: "/debug" switches debug mode on, "-d" does not.
    const char* text = CmdLineArgs ? CmdLineArgs : "";
    if (std::strstr(text, "/d"))
        DebugMode = 1;
    else if (std::strstr(text, "/D"))
        DebugMode = 1;
    else
        DebugMode = 0;
}

TForm2::TForm2(QObject*)
    : QWidget(nullptr)
{
    Setup_DialogForm(this, QStringLiteral("VARO-Key-Update"), ClientWidth, DebugModeClientHeight,
                     Designed_Font(SmallFontPixels));
    setWindowIcon(QIcon(QStringLiteral(":/varokey/varokeyupdate.png")));

    // Created in the focus order: Update, Ende, then the log.
    Image1 = Make_Picture(this, 296, 8, 57, 57, QPixmap(QStringLiteral(":/varokey/logo-50.png")),
                          Qt::AlignCenter);
    Label1 = Make_Label(this, 16, 16, QStringLiteral("VaroStick Seriennummer:"));
    LabelStickSnr = Make_Label(this, 168, 16, QStringLiteral(" ---"));
    Label3 = Make_Label(this, 16, 40, QStringLiteral("Stick-Firmware:"));
    LabelStickFw = Make_Label(this, 168, 40, QStringLiteral(" ---"));
    Label2 = Make_Label(this, 16, 64, QStringLiteral("neue Firmware:"));
    LabelFw = Make_Label(this, 168, 64, QStringLiteral(" ---"));
    ButtonUpgrade = Make_Button(this, 32, 88, 75, 25, QStringLiteral("Update"));
    ButtonCancel = Make_Button(this, 264, 88, 75, 25, QStringLiteral("Ende"));
    ProgressBarDownload = Make_ProgressBar(this, 16, 120, 337, 16);
    Label5 = Make_Label(this, 16, 144, QStringLiteral("Status:"));
    Label4 = Make_Label(this, 56, 144, QStringLiteral("---"));
    Memo1 = Make_Memo(this, 16, 168, 337, 217, QStringLiteral("Memo1"));
    setTabOrder(ButtonUpgrade, ButtonCancel);
    setTabOrder(ButtonCancel, Memo1);

    connect(ButtonUpgrade, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonUpgradeClick(ButtonUpgrade); }); });
    connect(ButtonCancel, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonCancelClick(ButtonCancel); }); });
    connect(Image1, &PictureBox::clicked, this,
            [this] { Run_Handler([this] { Image1Click(Image1); }); });

    outputs_ = std::make_unique<Form2Outputs>(*this);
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
    if (Message_Box(QString::fromUtf8(ConditionsText), QString::fromUtf8(ConditionsCaption),
                    BoxButtons::OkCancel) == BoxAnswer::Cancel) {
        Request_Termination();
        return;
    }

    if (getSerialNumber(StickInfo) == 0) {
        StickFound = 1;
        showStickIdentity();
    } else if (Message_Box(QString::fromUtf8(NoStickText), QString::fromUtf8(UpdateCaption),
                           BoxButtons::OkCancel, Diagnostics_Note()) == BoxAnswer::Ok) {
        Request_Termination();
        return;
    }

    Set_Caption(LabelFw, QString::fromUtf8(FirmwareVersion));

    // Equal counts as not newer. The comparison reads the record whatever the query
    // answered: after a failed query it still holds its zeros, and the stick's number is 0.
    const std::int32_t newVersion = Read_VersionNumber(FirmwareVersion, FirmwareVersionDigits);
    const std::int32_t stickVersion = StickInfo_Version(StickInfo, StickInfoSize);
    if (stickVersion >= newVersion)
        Message_Box(QString::fromUtf8(NotNewerText), QString::fromUtf8(UpdateCaption), BoxButtons::Ok);
}

void TForm2::ButtonUpgradeClick(QObject*)
{
    if (StickFound == 1 && initSwDownLoad() != 0) {
        if (Message_Box(QString::fromUtf8(DownloadModeText), QString::fromUtf8(UpdateCaption),
                        BoxButtons::OkCancel) == BoxAnswer::Cancel) {
            Request_Termination();
            return;
        }
    }

    {
        RunScope scope(runInProgress_);
        const BusyWindow busy(*this);
        Run_Update();
    }
    // The reason of a failure; a close asked for during the run comes after the outcome.
    Show_RunOutcome(*this, std::exchange(closeDeferred_, false));
}

void TForm2::ButtonCancelClick(QObject*)
{
    close();
}

void TForm2::Image1Click(QObject*)
{
    if (getSerialNumber(StickInfo) == 0) {
        StickFound = 1;
        showStickIdentity();
        Repaint_Now(this);
    }
    FormInfo->ShowModal();
}

void TForm2::showStickIdentity()
{
    // The readers stop at the text's zero byte and at the end of the record, also when a
    // library left no zero byte at all.
    const std::string stickId = StickInfo_StickIdText(StickInfo, StickInfoSize);
    Show_StickId(stickId.c_str());
    Set_Caption(LabelStickSnr, fromCp1252(StickInfo_SerialText(StickInfo, StickInfoSize)));
    Set_Caption(LabelStickFw, fromCp1252(StickInfo_FirmwareText(StickInfo, StickInfoSize)));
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
