#pragma once
// The program's boxes, drawn the way the windows' own toolkit drew its message boxes: the
// text in the windows' font with its own line breaks (the box is as wide as its widest
// line and never re-wraps one), even margins on every side, an optional stop icon, and a
// row of buttons at the bottom. Our own words (why something failed, what fixes it) may
// stand under the text as a note, wrapped at blanks.

#include <QDialog>
#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;

class TextBox : public QDialog {
    Q_OBJECT

public:
    enum class Icon { None, Stop };

    TextBox(const QString& caption, const QString& text, Icon icon, QWidget* owner);

    // `note` is shown under the text, broken into lines no wider than the text or
    // NoteWidth, whichever is wider. An empty note shows nothing.
    void Set_Note(const QString& note);

    // Buttons in the order they are added. The default button takes Enter and has the
    // focus when the box comes up; the escape button is the answer of Escape and of the
    // close box.
    QPushButton* Add_Button(const QString& caption);
    void Set_DefaultButton(QPushButton* button);
    void Set_EscapeButton(QPushButton* button);

    // Shows the box modally to all of the program's windows; returns the button that
    // answered it (the escape button for Escape and the close box).
    QPushButton* Ask();

    QString Text() const { return text_; }
    QString Note() const { return note_; }
    Icon BoxIcon() const { return icon_; }
    const QList<QPushButton*>& Buttons() const { return buttons_; }
    QPushButton* DefaultButton() const { return default_; }
    QLabel* TextLabel() const { return textLabel_; }
    QLabel* NoteLabel() const { return noteLabel_; }

    static constexpr int Margin = 16;
    static constexpr int NoteWidth = 360;

protected:
    void reject() override;

private:
    QString text_;
    QString note_;
    Icon icon_;
    QLabel* textLabel_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    QList<QPushButton*> buttons_;
    QPushButton* default_ = nullptr;
    QPushButton* escape_ = nullptr;
    QPushButton* answer_ = nullptr;
};
