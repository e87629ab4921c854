#pragma once
// Our own words under the main window's controls, for a user who has no terminal and no
// log in view: why the last update ended in "Fehler" and what usually fixes it, and what
// the system reported that the user must know (a stick library that could not be loaded,
// a converter that is missing). The window grows by the notice's height below its last
// control and shrinks back when the notice is empty; no control of the window moves,
// and nothing covers one.

#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class TForm2;

class FailureNotice final : public QWidget {
    Q_OBJECT

public:
    // `baseHeight`: the window's client height without a notice.
    FailureNotice(QWidget* form, int baseHeight);

    // One paragraph each, in the user's language; nothing hides the notice.
    void Show_Paragraphs(const QStringList& paragraphs);
    // Adds one paragraph under those shown, unless it is shown already.
    void Add_Paragraph(const QString& paragraph);
    // The paragraphs as shown, one blank line between two.
    QString Text() const;
    // The label that shows them, broken into lines at blanks.
    QLabel* TextLabel() const { return label_; }

    static constexpr int Left = 16;
    static constexpr int Width = 337;

private:
    QWidget* form_;
    int baseHeight_;
    QStringList paragraphs_;
    QLabel* label_ = nullptr;
};

// The main window's notice, made on first use below the window's controls as they stand.
FailureNotice& Notice_Of(TForm2& form);

// After an update click: its paragraphs (the reason of a failure, what the system reported
// during the run, what the stick reported when read again) into the notice. When the
// window was asked to close during the run, the outcome is shown in a box first and the
// window closes after it.
void Show_RunOutcome(TForm2& form, const std::vector<std::string>& paragraphs,
                     bool closeRequested);
