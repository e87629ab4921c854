/*
 * Places widgets by literal coordinates instead of layouts. Setup_DialogForm prepares the window
 * itself; the Make_ functions then create a child, set its geometry and return a pointer that the
 * Qt parent owns. Labels take only a position: Set_Caption gives them their size, both at creation
 * and on later text changes. No state is kept here between calls.
 */
#include "form_builder.h"

#include <algorithm>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "memo.h"
#include "picture_box.h"

// Call it before the window is shown, as setWindowFlags hides a visible one. The mask keeps the
// window type and drops the other flags.
void Setup_DialogForm(QWidget* form, const QString& caption, int clientWidth, int clientHeight,
                      const QFont& font)
{
    form->setWindowTitle(caption);
    // Customize drops the hints the platform would add by default (minimise, maximise).
    form->setWindowFlags((form->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint);
    form->setFont(font);
    form->setAutoFillBackground(true);
    Set_ClientHeight(form, clientHeight);
    form->setFixedWidth(clientWidth);
}

// Replaces an earlier fixed height and leaves the width alone: the main window is set up 397
// pixels high and cut to 164 when DebugMode is 0.
void Set_ClientHeight(QWidget* form, int clientHeight)
{
    form->setFixedHeight(clientHeight);
}

void Centre_OnScreen(QWidget* form)
{
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first showing the frame is unknown; the window manager then adds it
    // around a client area that is centred, which is near enough.
    const QRect frame = form->frameGeometry();
    const QRect available = screen->availableGeometry();
    // On a free area of 1920 x 1040 at the origin the centre is (959, 519), so a 366 x 164 frame
    // goes to (776, 437).
    QPoint topLeft = available.center() - QPoint(frame.width() / 2, frame.height() / 2);
    // A frame larger than the free area would start at a negative offset; the clamp keeps its
    // title bar reachable.
    topLeft.setX(std::max(topLeft.x(), available.left()));
    topLeft.setY(std::max(topLeft.y(), available.top()));
    form->move(topLeft);
}

QLabel* Make_Label(QWidget* parent, int left, int top, const QString& caption)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setMargin(0);
    label->setIndent(0);
    label->setFocusPolicy(Qt::NoFocus);
    label->move(left, top);
    Set_Caption(label, caption);
    return label;
}

// The label starts empty because its size depends on the font: the caption must follow setFont, or
// the label would be measured in the inherited font.
QLabel* Make_Label(QWidget* parent, int left, int top, const QString& caption, const QFont& font)
{
    QLabel* label = Make_Label(parent, left, top, QString());
    label->setFont(font);
    Set_Caption(label, caption);
    return label;
}

void Set_Caption(QLabel* label, const QString& caption)
{
    label->setText(caption);
    // No layout manages the label, so without this a longer caption would be cut off at the old
    // size.
    label->adjustSize();
}

void Set_FontColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QPushButton* Make_Button(QWidget* parent, int left, int top, int width, int height,
                         const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    // No button is the window's default; a focused button takes Enter and Space, as a
    // focused button does on Windows.
    button->setAutoDefault(true);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(left, top, width, height);
    return button;
}

QFrame* Make_Panel(QWidget* parent, int left, int top, int width, int height)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(left, top, width, height);
    return panel;
}

PictureBox* Make_Picture(QWidget* parent, int left, int top, int width, int height,
                         const QPixmap& picture, Qt::Alignment placement)
{
    auto* box = new PictureBox(picture, placement, parent);
    box->setGeometry(left, top, width, height);
    return box;
}

QPlainTextEdit* Make_Memo(QWidget* parent, int left, int top, int width, int height,
                          const QString& firstLine)
{
    auto* memo = new Memo(parent);
    memo->setPlainText(firstLine);
    memo->setGeometry(left, top, width, height);
    return memo;
}

QProgressBar* Make_ProgressBar(QWidget* parent, int left, int top, int width, int height)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setGeometry(left, top, width, height);
    return bar;
}

void Repaint_Now(QWidget* widget)
{
    // Lets a new caption appear even if the caller then holds the thread; a hidden widget is not
    // painted.
    widget->repaint();
}
