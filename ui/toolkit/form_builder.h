#pragma once
// Builds the windows from their layout tables: absolute positions and sizes in pixels within
// the client area, fixed-size dialog-style frames, and the few control operations the
// windows use (set a caption, set a font colour, repaint now).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

#include "frontend/form_layout.h"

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
// The same for a form of the shared layout tables: its caption, client size and font.
void Setup_DialogForm(QWidget* form, const FormLayout& layout);

// The form's controls as its layout table gives them, one per row and in the table's
// order, on the form or on the panel their row names: each at its place, with its first
// text, font and picture, the table's name as its object name, and the keyboard order as
// the table's focus order.
std::vector<QWidget*> Build_FormControls(QWidget* form, const FormLayout& layout);

// The control made for `row` (Form2Row, FormInfoRow) as the kind its row says it is.
template <typename Control, typename Row>
Control* Control_Of(const std::vector<QWidget*>& controls, Row row)
{
    return qobject_cast<Control*>(controls.at(static_cast<std::size_t>(row)));
}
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
// `sources`: the picture at its layout size, then larger ones for scaled screens.
PictureBox* Make_Picture(QWidget* parent, int left, int top, int width, int height,
                         const QList<QImage>& sources, Qt::Alignment placement);
// Multi-line edit (Memo): long lines wrap, a vertical scroll bar, editable; Tab leaves it.
QPlainTextEdit* Make_Memo(QWidget* parent, int left, int top, int width, int height,
                          const QString& firstLine);
// 0..100, a smooth bar without a percentage text, never takes the keyboard focus.
QProgressBar* Make_ProgressBar(QWidget* parent, int left, int top, int width, int height);

// Paints the widget now instead of marking it for the next pass of the message loop.
void Repaint_Now(QWidget* widget);
