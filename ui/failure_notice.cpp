#include "failure_notice.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "flow/run_outcome_text.h"
#include "frontend/window_converter.h"
#include "toolkit/application.h"
#include "toolkit/form_builder.h"
#include "toolkit/message_box.h"
#include "toolkit/text_box.h"
#include "toolkit/text_wrap.h"
#include "user_download_unit.h"

namespace {

constexpr int RuleGap = 8;     // between the line above the notice and its text
constexpr int BottomGap = 12;  // below the text, as the window's own margin

}  // namespace

FailureNotice::FailureNotice(QWidget* form, int baseHeight)
    : QWidget(form)
    , form_(form)
    , baseHeight_(baseHeight)
{
    setObjectName(QStringLiteral("FailureNotice"));
    setFocusPolicy(Qt::NoFocus);
    auto* rule = new QFrame(this);
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    rule->setGeometry(0, 0, Width, 2);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);  // broken at blanks here, never inside a path
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->move(0, RuleGap);
    hide();
}

void FailureNotice::Show_Paragraphs(const QStringList& paragraphs)
{
    // The core's messages as the window words them (a terminal's quotes made plain).
    paragraphs_.clear();
    for (const QString& paragraph : paragraphs)
        paragraphs_ << QString::fromStdString(Window_Words(paragraph.toStdString()));
    if (paragraphs.isEmpty()) {
        hide();
        Set_ClientHeight(form_, baseHeight_);
        return;
    }
    label_->setText(Wrap_Text(Text(), label_->fontMetrics(), Width));
    label_->adjustSize();
    const int height = RuleGap + label_->height();
    setGeometry(Left, baseHeight_, Width, height);
    Set_ClientHeight(form_, baseHeight_ + height + BottomGap);
    show();
}

void FailureNotice::Add_Paragraph(const QString& paragraph)
{
    const QString worded = QString::fromStdString(Window_Words(paragraph.toStdString()));
    if (worded.isEmpty() || paragraphs_.contains(worded))
        return;
    Show_Paragraphs(paragraphs_ + QStringList{worded});
}

QString FailureNotice::Text() const
{
    return paragraphs_.join(QStringLiteral("\n\n"));
}

FailureNotice& Notice_Of(TForm2& form)
{
    if (auto* notice = form.findChild<FailureNotice*>(QStringLiteral("FailureNotice")))
        return *notice;
    return *new FailureNotice(&form, form.height());
}

void Show_RunOutcome(TForm2& form, const std::vector<std::string>& paragraphs,
                     bool closeRequested)
{
    QStringList shown;
    for (const std::string& paragraph : paragraphs)
        shown << QString::fromStdString(paragraph);
    Notice_Of(form).Show_Paragraphs(shown);
    if (!closeRequested)
        return;

    // The window was asked to close while the stick was being written. It closes now,
    // but only once the user has seen how the update ended.
    const QString text = QString::fromStdString(
        Closed_DuringUpdate_Text(form.Label4->text().toStdString(), paragraphs));
    TextBox box(Application_Title(), Wrap_Text(text, QFontMetrics(form.font()), TextBox::NoteWidth),
                TextBox::Icon::None, &form);
    QPushButton* ok = box.Add_Button(QString::fromUtf8(OkCaption));
    box.Set_DefaultButton(ok);
    box.Set_EscapeButton(ok);
    box.Ask();
    form.close();
}
