#pragma once
// The multi-line edit of the windows: long lines wrap, a vertical scroll bar, editable.
// Tab moves on to the next control as from every other control, and while it has the
// focus its frame is drawn in the highlight colour, so that the user sees where the
// keyboard is; the platform's own frame shows no focus.

#include <QPlainTextEdit>

class Memo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit Memo(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
