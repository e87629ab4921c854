#pragma once
// What the window tests share: a scripted user who answers the modal boxes, the test
// stick library's controls, the two windows as start-up creates them, and screenshots.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "frontend/window_converter.h"

class SimulatorProcess;

class QWidget;

// How the user ends a modal box (or the info window); Return goes to the focused control.
enum class Answer { Ok, Cancel, Escape, CloseBox, Back, Return };

struct SeenBox {
    QString caption;
    QString text;
    QString note;                    // our own words under the text (a box of ours)
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool applicationModal = false;
    bool mainWindowVisible = false;  // was the main window on screen when the box came up?
    bool infoWindow = false;         // the info window rather than a message box
    QString infoLine;                // its stick-ID line when it came up
};

// Polls for the active modal window and answers it with the next scripted answer. A box
// beyond the script is recorded and answered with Escape, so that a test never hangs.
class ScriptedUser : public QObject {
public:
    explicit ScriptedUser(QList<Answer> answers);
    ~ScriptedUser() override;

    QList<SeenBox> seen;
    int unexpected = 0;

private:
    void poll();

    QList<Answer> answers_;
    QTimer timer_;
};

// The test stick library, loaded through Load_StickLibrary.
namespace TestStick {
void Load();
// Loads it through the binding again, after a test that loaded another library.
void Bind();
void Reset();
// `bytes` is copied into StickInfo as it stands, zero bytes included.
void Answer_Query(int result, const std::string& bytes = std::string());
void Answer_Init(int result);
void Throw_OnQuery(bool yes);
// The query dies of SIGSEGV, or waits until told otherwise (or stopped).
void Crash_OnQuery(bool yes);
void Hang_OnQuery(bool yes);
// The switch into download mode dies of SIGSEGV, or waits until told otherwise.
void Crash_OnInit(bool yes);
void Hang_OnInit(bool yes);
int Queries();
int Inits();

// A record of the full form: Head, SnrLead '#', the serial number, the firmware text.
std::string Full_Form(const std::string& firmware = " FW-0111");
// The short form: Head, SnrLead and the serial number only.
std::string Short_Form();
}  // namespace TestStick

// The update click holds the port before it switches the stick; without a serial backend
// no port opens. This one opens and then fails at its first setting, so that a run ends
// at once with "Fehler" (Set_D2xxTable(nullptr) takes it away again).
void Install_PortThatOpens();
// A port that another program holds: it does not open at all.
void Install_PortThatIsHeld();

// A fresh virtual stick (varokey-stick-sim with `extraArgs`, in download mode from the
// start with `downloadMode`), its pseudo-terminal the port the tty backend writes to.
// Nothing on failure, with `error` saying why.
std::unique_ptr<SimulatorProcess> Start_VirtualStick(std::vector<std::string> extraArgs,
                                                     bool downloadMode, std::string* error);

// Form2 and FormInfo as start-up creates them, for the given argument text and converter;
// the program's state (StickFound, StickInfo, a termination request) starts afresh.
class TestWindows {
public:
    explicit TestWindows(const char* argumentText = "", WindowConverter converter = {});
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

private:
    std::string arguments_;
};

// An update run pauses 1000 ms before it starts; the window tests that only need to know
// that a run took place skip the pause.
class NoPauseClock {
public:
    NoPauseClock();
    ~NoPauseClock();
};

// Waits (up to 5 s) until a press of "Update" counts: after the window was shown, and after
// each of its handlers, presses count only once a moment has passed.
[[nodiscard]] bool Wait_ForPresses();
// A deliberate click on "Update": once presses count, the left button pressed and released
// on it. Returns false when presses did not come to count.
[[nodiscard]] bool Click_Update();

// Saves the widget's picture as <build>/tests/ui/screenshots/<name>.png and returns the path.
QString Save_Screenshot(QWidget* widget, const QString& name);

// Pairs of visible sibling controls that overlap, and labels whose text does not fit them:
// empty when the window is laid out cleanly.
QStringList Layout_Problems(QWidget* window);
