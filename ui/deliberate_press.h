#pragma once
// Only a deliberate press starts an update. "Update" takes a click or a key (Return, Enter,
// Space) only as a press and its release that both reach the main window while it shows
// the stick's identity and nothing else holds it:
// - a key counts at its release, when its press came while the window was ready, it did
//   not repeat (a key held down, or stuck, repeats) and it was let go within HeldLimit;
//   the button shows it pressed meanwhile;
// - a click counts when its press came while the window was ready;
// - while a handler holds the window (the stick library, the boxes, the update run, the
//   info window) nothing counts, and for Settle after it, and after the window was shown,
//   nothing counts either: input that waited in the queue meanwhile, and a key still held
//   from a box before, do nothing.
// The keys that merely repeat the press of a box before ("Wichtige Bedingungen:" answered
// with a held Return) reach "Update" as repeats and do nothing too.

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QAbstractButton;
class QWidget;

class DeliberatePress final : public QObject {
public:
    // How long after the window was shown, or after a handler returned, a press is taken
    // for one made before: about the shortest time in which a user sees what the window
    // now shows.
    static constexpr std::chrono::milliseconds Settle{300};
    // A key held longer than this is not pressed but leant on.
    static constexpr std::chrono::milliseconds HeldLimit{1000};

    DeliberatePress(QWidget& window, QAbstractButton& button);
    ~DeliberatePress() override;
    DeliberatePress(const DeliberatePress&) = delete;
    DeliberatePress& operator=(const DeliberatePress&) = delete;

    // Held for the length of an event handler of the window.
    class Hold {
    public:
        explicit Hold(DeliberatePress& press);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DeliberatePress& press_;
    };

    // Whether a press that begins now may start an update.
    [[nodiscard]] bool Takes_Presses() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool buttonEvent(QEvent* event);
    void forget();
    void settle();

    QWidget& window_;
    QAbstractButton& button_;
    int holds_ = 0;
    QElapsedTimer settling_;  // since the window was shown or a handler returned
    int keyDown_ = 0;         // the key whose press counts at its release, or 0
    QElapsedTimer keyHeld_;
    bool mouseDown_ = false;  // a press of the left button that counts at its release
};
