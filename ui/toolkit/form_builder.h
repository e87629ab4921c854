#pragma once
// Builds the windows from their layout tables: absolute positions and sizes in pixels within
// the client area, fixed-size dialog-style frames, and the few control operations the
// windows use (set a caption, set a font colour, repaint now).

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class PictureBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// A window with a title bar and a close box but no minimise or maximise box, whose client
// area cannot be resized by the user.
void Setup_DialogForm(QWidget* form, const QString& caption, int clientWidth, int clientHeight,
                      const QFont& font);
void Set_ClientHeight(QWidget* form, int clientHeight);
// Centres the window, frame included where the window system has told us its size.
void Centre_OnScreen(QWidget* form);

// A label that sizes itself to its text; the text is plain, never markup.
QLabel* Make_Label(QWidget* parent, int left, int top, const QString& caption);
QLabel* Make_Label(QWidget* parent, int left, int top, const QString& caption, const QFont& font);
void Set_Caption(QLabel* label, const QString& caption);
void Set_FontColour(QLabel* label, const QColor& colour);

QPushButton* Make_Button(QWidget* parent, int left, int top, int width, int height,
                         const QString& caption);
// A raised panel without a caption, carrying other controls.
QFrame* Make_Panel(QWidget* parent, int left, int top, int width, int height);
PictureBox* Make_Picture(QWidget* parent, int left, int top, int width, int height,
                         const QPixmap& picture, Qt::Alignment placement);
// Multi-line edit (Memo): long lines wrap, a vertical scroll bar, editable; Tab leaves it.
QPlainTextEdit* Make_Memo(QWidget* parent, int left, int top, int width, int height,
                          const QString& firstLine);
// 0..100, a smooth bar without a percentage text, never takes the keyboard focus.
QProgressBar* Make_ProgressBar(QWidget* parent, int left, int top, int width, int height);

// Paints the widget now instead of marking it for the next pass of the message loop.
void Repaint_Now(QWidget* widget);
