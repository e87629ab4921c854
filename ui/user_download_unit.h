#pragma once
// The main window: the stick's identity, the embedded firmware's version, the Update and
// Ende buttons, the status line, the progress bar and the log shown in debug mode.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "flow/update_flow.h"
#include "frontend/window_arguments.h"
#include "frontend/window_converter.h"

class Form2Outputs;
class LibraryWait;
class PictureBox;
class PressFilter;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// CmdLineArgs, DebugMode and Check_DebugSwitch are the windows' alike
// (frontend/window_arguments.h); StickFound belongs to the update flow.

// Client height in normal mode. On X11 a program cannot set the outer height (the window
// manager decides the frame), so the client area is cut just below the status line, with
// nothing of the log area showing.
inline constexpr int NormalModeClientHeight = 164;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // `converter`: the converter the update runs write to, which "Update" names in the
    // status line, and whose absence after a run is explained in the window's words; as
    // the Win32 window receives it.
    explicit TForm2(QObject* owner = nullptr, WindowConverter converter = {});
    ~TForm2() override;

    QPushButton* ButtonUpgrade = nullptr;
    QPushButton* ButtonCancel = nullptr;
    PictureBox* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelStickSnr = nullptr;
    QLabel* LabelFw = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelStickFw = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* ProgressBarDownload = nullptr;
    QLabel* Label5 = nullptr;

    void ButtonCancelClick(QObject* sender);
    void ButtonUpgradeClick(QObject* sender);
    void FormShow(QObject* sender);
    void Image1Click(QObject* sender);

    // Start-up's showing of the window: FormShow first, then the window reaches the
    // screen, unless FormShow asked to end the program.
    void Show_AtStartUp();

    // True while an update run holds the thread.
    bool Run_InProgress() const { return runInProgress_; }
    // Whether a press of "Update" that begins now may start an update
    // (frontend/deliberate_press.h).
    [[nodiscard]] bool Takes_Presses() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class FlowAnswers;

    WindowConverter converter_;
    // Runs an event method with the window held: no press counts meanwhile.
    void runHeld(void (TForm2::*method)(QObject*), QObject* sender);

    std::unique_ptr<Form2Outputs> outputs_;
    std::unique_ptr<FlowAnswers> answers_;
    std::unique_ptr<UpdateFlow> flow_;
    std::unique_ptr<PressFilter> press_;
    std::unique_ptr<LibraryWait> libraryWait_;
    bool runInProgress_ = false;
    bool closeDeferred_ = false;
};

extern TForm2* Form2;
