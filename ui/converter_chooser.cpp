/*
 * Asks the user to pick one converter from a list in a modal dialog and returns its index in the
 * caller's vector. The constructor fills the list in vector order, sizes it to its content and
 * wires the buttons; Ask_ForConverter then centres the box, runs it and turns the current row into
 * the result. An empty result means that the dialog was cancelled or had no current row.
 */
#include "converter_chooser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "frontend/window_converter.h"
#include "toolkit/designed_font.h"
#include "toolkit/form_builder.h"
#include "toolkit/message_box.h"

namespace {

constexpr int Margin = 16;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

QPushButton* button(QWidget* parent, const char* caption)
{
    auto* made = new QPushButton(QString::fromUtf8(caption), parent);
    made->setAutoDefault(true);
    made->setFixedSize(ButtonWidth, ButtonHeight);
    return made;
}

}  // namespace

ConverterChooserBox::ConverterChooserBox(const std::vector<ConverterInfo>& converters, QWidget* owner)
    : QDialog(owner)
{
    const ConverterChooserTexts texts = Converter_ChooserTexts();
    setWindowTitle(QString::fromStdString(texts.caption));
    setWindowModality(Qt::ApplicationModal);
    setFont(Designed_Font(SmallFontPixels));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(Margin / 2);
    auto* question = new QLabel(QString::fromStdString(texts.question), this);
    // Plain text keeps Qt from reading anything in the question as markup.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(question);

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QString::fromStdString(texts.headings[0]),
                            QString::fromStdString(texts.headings[1]),
                            QString::fromStdString(texts.headings[2])});
    for (const ConverterInfo& converter : converters) {
        const auto row = Converter_ChooserRow(converter);
        list_->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromStdString(row[0]), QString::fromStdString(row[1]),
             QString::fromStdString(row[2])}));
    }
    // The first row starts as current, so accepting at once yields index 0; an empty list has no
    // current item.
    list_->setCurrentItem(list_->topLevelItem(0));
    // As high as its rows (eight at most, then it scrolls) and as wide as its columns.
    list_->ensurePolished();
    // One converter still gets the height of two rows, five get five, and twelve get eight and a
    // scroll bar.
    const int rows = std::clamp<int>(static_cast<int>(converters.size()), 2, 8);
    // sizeHintForRow gives -1 when there is no row; the font height then takes over.
    const int rowHeight = std::max(list_->sizeHintForRow(0), list_->fontMetrics().height() + 4);
    int width = 0;
    for (int column = 0; column < 3; ++column) {
        list_->resizeColumnToContents(column);
        const int wanted = std::max(list_->columnWidth(column), list_->header()->sectionSizeHint(column)) + 8;
        list_->setColumnWidth(column, wanted);
        width += wanted;
    }
    // With three rows of 20 pixels, the rows take 60 and the slack below them 14, plus header and
    // frame.
    list_->setFixedSize(width + 2 * list_->frameWidth(),
                        list_->header()->sizeHint().height() + rows * rowHeight +
                            2 * list_->frameWidth() + rowHeight / 2 + 4);
    layout->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = button(this, OkCaption);
    cancel_ = button(this, CancelCaption);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The list has the focus, so the arrow keys choose; Return takes the row chosen.
    ok_->setDefault(true);
    list_->setFocus();
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemActivated, this, &QDialog::accept);
}

std::optional<std::size_t> Ask_ForConverter(const std::vector<ConverterInfo>& converters)
{
    ConverterChooserBox chooser(converters);
    // The size must be settled first, as centring depends on it.
    chooser.adjustSize();
    Centre_OnScreen(&chooser);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    const int row = chooser.List()->indexOfTopLevelItem(chooser.List()->currentItem());
    if (row < 0)
        return std::nullopt;
    // Rows are added in vector order and never sorted, so the row number is the index into
    // converters.
    return static_cast<std::size_t>(row);
}
