#pragma once
// Only a deliberate press starts an update: the rules both windows keep for their "Update"
// button. A click or a key (Return, Enter, Space) counts only as a press and its release
// that both reach the button while the window shows the stick's identity and nothing else
// holds it:
// - a key counts at its release, when its press came while the window was ready, it did
//   not repeat (a key held down, or stuck, repeats; so does one that was already down when
//   the window got the keyboard, from a box before) and it was let go within HeldLimit;
//   the button shows it pressed meanwhile;
// - a click counts when its press came while the window was ready; the button itself then
//   decides whether the release was on it;
// - while a handler holds the window (the stick library, the boxes, the update run, the
//   info window) nothing counts, and neither does anything for Settle after it, or after
//   the window was shown: input that waited in the queue meanwhile, or was typed before
//   the user could see what the window shows, does nothing.
// Each window hands this the input that reaches its button and does what it answers; time
// is a steady clock's.

#include <chrono>
#include <functional>

class DeliberatePress {
public:
    using Clock = std::chrono::steady_clock;
    // About the shortest time in which a user sees what the window now shows.
    static constexpr std::chrono::milliseconds Settle{300};
    // A key held longer than this is not pressed but leant on.
    static constexpr std::chrono::milliseconds HeldLimit{1000};

    struct Button {
        std::function<bool()> windowReady;  // shown, enabled, no box over it
        std::function<void(bool down)> showDown;
        std::function<void()> click;  // carries out the press: the update's handler
    };

    explicit DeliberatePress(Button button);

    // Each returns whether the input is taken here, to go no further (to the button, or
    // to the dialog keyboard, which would press the button at every repeat of Return).
    // `key` is any code the window uses for a key that presses a focused button.
    bool Key_Down(int key, bool repeated);
    bool Key_Up(int key);
    bool Mouse_Down();
    bool Mouse_Up();
    // The keyboard left the button, or the window was hidden or made inactive.
    void Forget();

    // The window came on the screen.
    void Window_Shown();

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
    [[nodiscard]] bool Key_IsDown() const { return keyDown_; }

private:
    void settle();

    Button button_;
    int holds_ = 0;
    bool shown_ = false;
    Clock::time_point settledFrom_{};
    bool keyDown_ = false;  // a key whose press counts at its release
    int key_ = 0;
    Clock::time_point keyPressedAt_{};
    bool mouseDown_ = false;  // a press of the left button that counts at its release
};
