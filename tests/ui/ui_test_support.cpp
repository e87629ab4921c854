#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "frontend/sim_launcher.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"
#include "stick/stick_library.h"
#include "toolkit/application.h"
#include "toolkit/text_box.h"
#include "transfer/platform_clock.h"
#include "user_download_unit.h"
#include "varo_info.h"

ScriptedUser::ScriptedUser(QList<Answer> answers)
    : answers_(std::move(answers))
{
    // The timer fires only while an event loop runs. The modal box's loop provides one while the
    // test itself is stuck in the call that opened the box.
    connect(&timer_, &QTimer::timeout, this, &ScriptedUser::poll);
    timer_.start(10);
}

ScriptedUser::~ScriptedUser() = default;

// Handles at most one window per tick: it works out the window's kind by casts, records what it
// shows, takes the next answer and carries it out. A tick without a visible modal window uses up
// no answer.
void ScriptedUser::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;

    SeenBox box;
    box.caption = modal->windowTitle();
    box.applicationModal = modal->windowModality() == Qt::ApplicationModal;
    // Form2 is null once TestWindows is gone, and a box may still be up without it.
    box.mainWindowVisible = Form2 && Form2->isVisible();
    auto* message = qobject_cast<QMessageBox*>(modal);
    auto* textBox = qobject_cast<TextBox*>(modal);
    auto* info = qobject_cast<TFormInfo*>(modal);
    QList<QAbstractButton*> buttons;
    if (textBox) {
        box.text = textBox->Text();
        box.note = textBox->Note();
        box.icon = textBox->BoxIcon() == TextBox::Icon::Stop ? QMessageBox::Critical
                                                              : QMessageBox::NoIcon;
        for (QAbstractButton* button : textBox->Buttons()) {
            buttons << button;
            box.buttons << button->text();
        }
        if (textBox->DefaultButton())
            box.defaultButton = textBox->DefaultButton()->text();
    } else if (message) {
        box.text = message->text();
        box.icon = message->icon();
        buttons = message->buttons();
        for (QAbstractButton* button : buttons)
            box.buttons << button->text();
        if (message->defaultButton())
            box.defaultButton = message->defaultButton()->text();
    } else if (info) {
        box.infoWindow = true;
        box.infoLine = info->SerNbr->text();
    }
    // Recorded before the answer is acted on, so the entry exists whatever the click sets off, and
    // an unexpected box is recorded too.
    seen << box;

    // With the script used up, the box gets Escape so that the test cannot hang. With the answers
    // Ok and Cancel, a third box is left by Escape and unexpected becomes 1.
    Answer answer = Answer::Escape;
    if (answers_.isEmpty())
        ++unexpected;
    else
        answer = answers_.takeFirst();

    // A box without the button asked for counts as unexpected and is left with Escape:
    // nothing may be thrown through the event loop that runs this.
    auto clickButton = [this, &buttons, modal](const QString& caption) {
        for (QAbstractButton* button : buttons) {
            // The caption must match exactly, so the script depends on the wording of the buttons.
            if (button->text() == caption) {
                button->click();
                return;
            }
        }
        ++unexpected;
        QTest::keyClick(modal, Qt::Key_Escape);
    };

    // Ok and Cancel press something only in message and text boxes, Back only in the information
    // window. With the wrong kind, nothing is pressed and the next tick records the same window
    // again with the next answer, so a script must fit the windows in their order.
    switch (answer) {
    case Answer::Ok:
        if (message || textBox)
            clickButton(QStringLiteral("OK"));
        break;
    case Answer::Cancel:
        if (message || textBox)
            clickButton(QStringLiteral("Abbrechen"));
        break;
    case Answer::Escape:
        QTest::keyClick(modal, Qt::Key_Escape);
        break;
    case Answer::CloseBox:
        modal->close();
        break;
    case Answer::Back:
        if (info)
            info->ButtonBack->click();
        break;
    case Answer::Return:
    {
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused widget only if that lies inside the modal window; otherwise
        // the window itself gets it, so that a control elsewhere is never pressed.
        QTest::keyClick(focus && (focus == modal || modal->isAncestorOf(focus)) ? focus : modal,
                        Qt::Key_Return);
        break;
    }
    }
    // An answer that did not end the window must not be taken for a second window: the
    // window is closed here so that the test goes on.
    if (modal->isVisible() && info && (answer == Answer::Escape || answer == Answer::Return)) {
        // Marks the entry, so that a test comparing the caption notices that the key did not close
        // the window.
        seen.last().caption += QStringLiteral(" (still open)");
        modal->close();
    }
}

namespace TestStick {
namespace {

void* library()
{
    // Loaded and bound once per process, on first use; later calls return the same handle.
    static void* handle = nullptr;
    if (!handle) {
        // The binding runs the library in its helper process; this process loads it too,
        // for its control functions, and both share its state through this file.
        const QString stateFile = QDir::temp().filePath(
            QStringLiteral("varokey-test-stick-%1").arg(QCoreApplication::applicationPid()));
        // A process id can come round again, so a file left by an earlier run is removed before it
        // could be read as state.
        QFile::remove(stateFile);
        // Being static, this keeps the path until the process exits and then deletes the file.
        static const struct StateFile {
            std::string path;
            ~StateFile() { std::remove(path.c_str()); }
        } removedAtExit{stateFile.toStdString()};
        // Set before the library is loaded here and bound below, so that both find the same path.
        setenv("VAROKEY_TEST_STICK_STATE", removedAtExit.path.c_str(), 1);
        handle = dlopen(TEST_STICK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("test stick library not loaded: ") + dlerror());
        reinterpret_cast<void (*)()>(dlsym(handle, "teststick_reset"))();
        std::string diagnostic;
        if (!Load_StickLibrary(TEST_STICK_LIBRARY_PATH, &diagnostic))
            throw std::runtime_error(diagnostic);
    }
    return handle;
}

// Looks up an exported control function, loading the library first if need be. The cast is
// unchecked: the type given must match the exported signature exactly.
template <typename Function>
Function control(const char* name)
{
    void* symbol = dlsym(library(), name);
    if (!symbol)
        throw std::runtime_error(std::string("test stick library lacks ") + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

void Load()
{
    library();
}

// Binds the library again after a test has bound another or unloaded it; library() alone does so
// only on its first call.
void Bind()
{
    library();
    std::string diagnostic;
    if (!Load_StickLibrary(TEST_STICK_LIBRARY_PATH, &diagnostic))
        throw std::runtime_error(diagnostic);
}

void Reset()
{
    control<void (*)()>("teststick_reset")();
}

void Answer_Query(int result, const std::string& bytes)
{
    // The length goes along because the bytes may contain a zero, as those from Full_Form do.
    control<void (*)(int, const char*, int)>("teststick_set_query")(
        result, bytes.data(), static_cast<int>(bytes.size()));
}

void Answer_Init(int result)
{
    control<void (*)(int)>("teststick_set_init")(result);
}

void Throw_OnQuery(bool yes)
{
    control<void (*)(int)>("teststick_throw_on_query")(yes ? 1 : 0);
}

void Crash_OnQuery(bool yes)
{
    control<void (*)(int)>("teststick_crash_on_query")(yes ? 1 : 0);
}

void Crash_OnInit(bool yes)
{
    control<void (*)(int)>("teststick_crash_on_init")(yes ? 1 : 0);
}

void Hang_OnQuery(bool yes)
{
    control<void (*)(int)>("teststick_hang_on_query")(yes ? 1 : 0);
}

void Hang_OnInit(bool yes)
{
    control<void (*)(int)>("teststick_hang_on_init")(yes ? 1 : 0);
}

int Queries()
{
    return control<int (*)()>("teststick_queries")();
}

int Inits()
{
    return control<int (*)()>("teststick_inits")();
}

std::string Full_Form(const std::string& firmware)
{
    // The final zero is added as a one-character string, since appending the literal "\0" would
    // add nothing. Without firmware the form is 20 characters plus the zero, 21 bytes, which is
    // what Short_Form returns.
    return std::string("VKEY-HEAD#4711000815") + firmware + std::string(1, '\0');
}

std::string Short_Form()
{
    return std::string("VKEY-HEAD#4711000815") + std::string(1, '\0');
}

}  // namespace TestStick

namespace {

// A port that opens (so that the update click can hold it) and then fails at its first
// setting, so that a run ends at once without a line to write to.
FT_STATUS openPort(int, FT_HANDLE* handle)
{
    // Only its address matters: a non-null handle that stays valid after the call.
    static int device;
    *handle = &device;
    return FT_OK;
}
FT_STATUS closePort(FT_HANDLE) { return FT_OK; }
FT_STATUS failHandle(FT_HANDLE) { return FT_IO_ERROR; }
FT_STATUS failIo(FT_HANDLE, void*, std::uint32_t, std::uint32_t* moved)
{
    // The count is cleared when the caller passes one, so that a failed transfer does not leave an
    // old count behind.
    if (moved)
        *moved = 0;
    return FT_IO_ERROR;
}
FT_STATUS failValue(FT_HANDLE, std::uint32_t) { return FT_IO_ERROR; }
FT_STATUS failData(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) { return FT_IO_ERROR; }
FT_STATUS failFlow(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) { return FT_IO_ERROR; }
FT_STATUS failTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) { return FT_IO_ERROR; }

// Filled by position, so the order must follow the members of D2xxTable. Entries of the same
// signature could be swapped without a compile error.
const D2xxTable portThatOpens{openPort,  closePort, failIo,   failIo,       failHandle,
                              failValue, failData,  failFlow, failValue,    failTimeouts};

FT_STATUS heldPort(int, FT_HANDLE*)
{
    return FT_DEVICE_NOT_OPENED;
}

// Differs from portThatOpens only in the first entry: opening itself fails and the handle is left
// untouched.
const D2xxTable portThatIsHeld{heldPort,  closePort, failIo,   failIo,       failHandle,
                               failValue, failData,  failFlow, failValue,    failTimeouts};

}  // namespace

void Install_PortThatOpens()
{
    Set_D2xxTable(&portThatOpens);
}

void Install_PortThatIsHeld()
{
    Set_D2xxTable(&portThatIsHeld);
}

// Starts the simulator first, because the serial backend needs the path of its pseudo-terminal. If
// either step fails the result is null, and a simulator already started is destroyed on return.
// The caller owns the result and must keep it as long as the port is in use.
std::unique_ptr<SimulatorProcess> Start_VirtualStick(std::vector<std::string> extraArgs,
                                                     bool downloadMode, std::string* error)
{
    auto simulator = std::make_unique<SimulatorProcess>();
    SimulatorLaunch launch;
    launch.extraArgs = std::move(extraArgs);
    launch.downloadMode = downloadMode;
    if (!simulator->Start(launch, error))
        return nullptr;
    SerialBackendOptions serial;
    serial.backend = "tty";
    serial.port = simulator->PtyPath();
    if (!Select_SerialBackend(serial, error))
        return nullptr;
    return simulator;
}

TestWindows::TestWindows(const char* argumentText, WindowConverter converter)
    : arguments_(argumentText)
{
    CmdLineArgs = arguments_.c_str();
    StickFound = 0;
    DebugMode = 0;
    std::memset(StickInfo, 0, StickInfoSize);
    Clear_TerminationRequest();
    Set_ApplicationTitle();
    QApplication::setQuitOnLastWindowClosed(false);
    Form2 = new TForm2(QCoreApplication::instance(), std::move(converter));
    FormInfo = new TFormInfo();
}

TestWindows::~TestWindows()
{
    delete FormInfo;
    FormInfo = nullptr;
    delete Form2;
    Form2 = nullptr;
    CmdLineArgs = "";
    // A termination posted by the test must not end a later test's message loop.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    Clear_TerminationRequest();
}

namespace {

void noSleep(std::uint32_t) {}

// Ticks come from the real clock and only sleeping is skipped, so a time limit measured in ticks
// still takes its real time.
const PlatformClock noPauseClock{[] { return System_Clock().tick(); }, noSleep};

}  // namespace

NoPauseClock::NoPauseClock()
{
    Set_PlatformClock(&noPauseClock);
}

// Sets null, not the clock that was there before, so of two nested guards the inner one ends the
// effect of both.
NoPauseClock::~NoPauseClock()
{
    Set_PlatformClock(nullptr);
}

bool Wait_ForPresses()
{
    QElapsedTimer waited;
    waited.start();
    while (!(Form2 && Form2->Takes_Presses())) {
        if (waited.elapsed() > 5000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool Click_Update()
{
    if (!Wait_ForPresses())
        return false;
    QTest::mouseClick(Form2->ButtonUpgrade, Qt::LeftButton);
    return true;
}

QString Save_Screenshot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(VAROKEY_SCREENSHOT_DIR));
    const QString path = QStringLiteral(VAROKEY_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    // The widget is rendered directly, so other windows lying over it do not appear in the
    // picture.
    widget->grab().save(path);
    return path;
}

QStringList Layout_Problems(QWidget* window)
{
    QStringList problems;
    // A lambda cannot name itself, so it receives itself as an argument; the stated return type is
    // what allows the recursive call.
    const auto check = [&problems](QWidget* parent, auto& self) -> void {
        QList<QWidget*> children;
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // Visibility is asked relative to the parent, so children count even when the window
            // is not shown. Separate windows that merely have this parent are left out.
            if (child && child->isVisibleTo(parent) && !child->isWindow())
                children << child;
        }
        for (int i = 0; i < children.size(); ++i) {
            QWidget* a = children[i];
            if (auto* label = qobject_cast<QLabel*>(a); label && label->pixmap().isNull()) {
                const int needed = label->fontMetrics().horizontalAdvance(label->text());
                // Only labels without a picture are measured. A text 80 pixels wide is reported in
                // a label of 79 but not in one of 80.
                if (label->width() < needed)
                    problems << QStringLiteral("%1 \"%2\" is cut").arg(a->objectName(), label->text());
            }
            if (!parent->rect().contains(a->geometry()))
                problems << QStringLiteral("\"%1\" sticks out of its window")
                                .arg(a->property("text").toString());
            // Starting at i + 1 compares each pair once. Touching edges do not count: a control at
            // x 0 with width 50 ends at pixel 49, so a neighbour at x 50 is free of it.
            for (int j = i + 1; j < children.size(); ++j) {
                if (a->geometry().intersects(children[j]->geometry()))
                    problems << QStringLiteral("\"%1\" overlaps \"%2\"")
                                    .arg(a->property("text").toString(),
                                         children[j]->property("text").toString());
            }
            // Into the panels that carry controls, not into the controls' own parts.
            if (QByteArray(a->metaObject()->className()) == "QFrame")
                self(a, self);
        }
    };
    check(window, check);
    return problems;
}
