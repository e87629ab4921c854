#include "deliberate_press.h"

#include <utility>

DeliberatePress::DeliberatePress(Button button)
    : button_(std::move(button))
{
}

DeliberatePress::Hold::Hold(DeliberatePress& press)
    : press_(press)
{
    ++press_.holds_;
    press_.Forget();
}

DeliberatePress::Hold::~Hold()
{
    --press_.holds_;
    press_.settle();
}

void DeliberatePress::Window_Shown()
{
    shown_ = true;
    settle();
}

bool DeliberatePress::Takes_Presses() const
{
    return holds_ == 0 && shown_ && Clock::now() >= settledFrom_ && button_.windowReady();
}

void DeliberatePress::Forget()
{
    if (keyDown_)
        button_.showDown(false);
    keyDown_ = false;
    mouseDown_ = false;
}

void DeliberatePress::settle()
{
    Forget();
    settledFrom_ = Clock::now() + Settle;
}

bool DeliberatePress::Key_Down(int key, bool repeated)
{
    // A key that repeats is held down: whatever its press began is forgotten.
    if (repeated) {
        if (keyDown_ && key_ == key)
            Forget();
        return true;
    }
    if (!keyDown_ && !mouseDown_ && Takes_Presses()) {
        keyDown_ = true;
        key_ = key;
        keyPressedAt_ = Clock::now();
        button_.showDown(true);
    }
    return true;
}

bool DeliberatePress::Key_Up(int key)
{
    if (!keyDown_ || key_ != key)
        return true;
    const bool counts = Clock::now() - keyPressedAt_ < HeldLimit && Takes_Presses();
    Forget();
    if (counts)
        button_.click();
    return true;
}

bool DeliberatePress::Mouse_Down()
{
    if (keyDown_ || !Takes_Presses())
        return true;
    mouseDown_ = true;
    return false;
}

bool DeliberatePress::Mouse_Up()
{
    if (!mouseDown_)
        return true;
    mouseDown_ = false;
    return false;
}
