#include "text_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "designed_font.h"
#include "form_builder.h"
#include "text_wrap.h"

namespace {

constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 8;
constexpr int ButtonPadding = 8;
constexpr int IconSize = 32;

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // the texts contain "<OK>": never markup
    // The text keeps its own line breaks; the box grows to the widest line instead.
    label->setWordWrap(false);
    label->setMargin(0);
    label->setIndent(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

}  // namespace

TextBox::TextBox(const QString& caption, const QString& text, Icon icon, QWidget* owner)
    : QDialog(owner)
    , text_(text)
    , icon_(icon)
{
    setWindowTitle(caption);
    setWindowFlags((windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    // The windows' font, for the text and the buttons alike.
    setFont(Designed_Font(SmallFontPixels));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Margin, Margin, Margin, Margin);
    grid->setHorizontalSpacing(Margin);
    grid->setVerticalSpacing(Margin);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Without an icon the text starts at the margin: no empty icon column.
    const int textColumn = icon == Icon::Stop ? 1 : 0;
    if (icon == Icon::Stop) {
        auto* iconLabel = new QLabel(this);
        const QIcon stop = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
        iconLabel->setPixmap(stop.pixmap(IconSize, IconSize));
        iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    }
    textLabel_ = plainLabel(this);
    textLabel_->setText(text);
    grid->addWidget(textLabel_, 0, textColumn);

    noteLabel_ = plainLabel(this);
    noteLabel_->hide();
    grid->addWidget(noteLabel_, 1, textColumn);

    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(ButtonGap);
    buttonRow_->addStretch(1);
    grid->addLayout(buttonRow_, 2, 0, 1, textColumn + 1);
}

void TextBox::Set_Note(const QString& note)
{
    note_ = note;
    if (note.trimmed().isEmpty()) {
        noteLabel_->hide();
        return;
    }
    const int width = std::max(textLabel_->sizeHint().width(), NoteWidth);
    noteLabel_->setText(Wrap_Text(note, noteLabel_->fontMetrics(), width));
    noteLabel_->show();
}

QPushButton* TextBox::Add_Button(const QString& caption)
{
    auto* button = new QPushButton(caption, this);
    // A focused button takes Enter, as on the system the boxes come from.
    button->setAutoDefault(true);
    // The size of the windows' buttons, wider only for a caption that needs it.
    const int needed = button->fontMetrics().horizontalAdvance(caption) + 2 * ButtonPadding;
    button->setFixedSize(std::max(ButtonWidth, needed), ButtonHeight);
    button->setFocusPolicy(Qt::StrongFocus);
    buttonRow_->addWidget(button);
    buttons_ << button;
    connect(button, &QPushButton::clicked, this, [this, button] {
        answer_ = button;
        accept();
    });
    return button;
}

void TextBox::Set_DefaultButton(QPushButton* button)
{
    if (default_)
        default_->setDefault(false);
    default_ = button;
    if (button) {
        button->setDefault(true);
        button->setFocus();
    }
}

void TextBox::Set_EscapeButton(QPushButton* button)
{
    escape_ = button;
}

void TextBox::reject()
{
    // Escape and the close box give the escape button's answer.
    answer_ = escape_;
    QDialog::reject();
}

QPushButton* TextBox::Ask()
{
    answer_ = nullptr;
    adjustSize();
    // Over the window that asks, or in the middle of the screen before the main window
    // is shown.
    if (!parentWidget())
        Centre_OnScreen(this);
    exec();
    // A box ended without a button (the loop was told to quit) counts as its close box.
    return answer_ ? answer_ : escape_;
}
