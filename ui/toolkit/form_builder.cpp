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

#include "designed_font.h"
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

void Setup_DialogForm(QWidget* form, const FormLayout& layout)
{
    Setup_DialogForm(form, QString::fromUtf8(layout.caption), layout.clientWidth,
                     layout.clientHeight, Designed_Font(layout.font.pixels));
}

namespace {

QWidget* makeControl(QWidget* parent, const ControlLayout& row)
{
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
    case ControlKind::eLabel:
        return row.font ? Make_Label(parent, row.left, row.top, text, Designed_Font(row.font->pixels))
                        : Make_Label(parent, row.left, row.top, text);
    case ControlKind::eButton:
        return Make_Button(parent, row.left, row.top, row.width, row.height, text);
    case ControlKind::ePicture:
        return Make_Picture(parent, row.left, row.top, row.width, row.height,
                            PictureBox::Sources_Of(row.picture),
                            row.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    case ControlKind::eProgressBar:
        return Make_ProgressBar(parent, row.left, row.top, row.width, row.height);
    case ControlKind::eMemo:
        return Make_Memo(parent, row.left, row.top, row.width, row.height, text);
    case ControlKind::ePanel:
        return Make_Panel(parent, row.left, row.top, row.width, row.height);
    }
    return nullptr;
}

}  // namespace

std::vector<QWidget*> Build_FormControls(QWidget* form, const FormLayout& layout)
{
    std::vector<QWidget*> controls;
    for (const ControlLayout& row : layout.controls) {
        QWidget* parent = row.parent < 0 ? form : controls.at(static_cast<std::size_t>(row.parent));
        QWidget* control = makeControl(parent, row);
        control->setObjectName(QString::fromUtf8(row.name));
        if (row.font && row.kind != ControlKind::eLabel)
            control->setFont(Designed_Font(row.font->pixels));
        controls.push_back(control);
    }
    // The keyboard order as the table numbers it, whatever the order of the rows.
    std::vector<QWidget*> focusable;
    for (int rank = 1;; ++rank) {
        const auto found = std::find_if(layout.controls.begin(), layout.controls.end(),
                                        [rank](const ControlLayout& row) { return row.focusOrder == rank; });
        if (found == layout.controls.end())
            break;
        focusable.push_back(controls[static_cast<std::size_t>(found - layout.controls.begin())]);
    }
    for (std::size_t i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1], focusable[i]);
    return controls;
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
                         const QList<QImage>& sources, Qt::Alignment placement)
{
    auto* box = new PictureBox(sources, placement, parent);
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
