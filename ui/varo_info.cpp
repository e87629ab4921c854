#include "varo_info.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <string>

#include "stick/stick_info.h"
#include "toolkit/application.h"
#include "toolkit/form_builder.h"
#include "toolkit/picture_box.h"

TFormInfo* FormInfo = nullptr;

namespace {

// Written for a text of a bad length; unlike the layout's first caption (four dashes and
// a blank), three dashes and nothing after them.
constexpr const char* UnknownStickIdLine = "Stick-ID: ---";

}  // namespace

TFormInfo::TFormInfo(QWidget* owner)
    : QDialog(owner)
{
    Setup_DialogForm(this, FormInfoLayout);

    // Made in the table's order, every control on the panel.
    const std::vector<QWidget*> controls = Build_FormControls(this, FormInfoLayout);
    PanelInfo = Control_Of<QFrame>(controls, FormInfoRow::ePanelInfo);
    Label1 = Control_Of<QLabel>(controls, FormInfoRow::eLabel1);
    ButtonBack = Control_Of<QPushButton>(controls, FormInfoRow::eButtonBack);
    Image1 = Control_Of<PictureBox>(controls, FormInfoRow::eImage1);
    Label2 = Control_Of<QLabel>(controls, FormInfoRow::eLabel2);
    Label3 = Control_Of<QLabel>(controls, FormInfoRow::eLabel3);
    Label4 = Control_Of<QLabel>(controls, FormInfoRow::eLabel4);
    Label5 = Control_Of<QLabel>(controls, FormInfoRow::eLabel5);
    SerNbr = Control_Of<QLabel>(controls, FormInfoRow::eSerNbr);

    connect(ButtonBack, &QPushButton::clicked, this,
            [this] { Run_Handler([this] { ButtonBackClick(ButtonBack); }); });
}

void TFormInfo::ButtonBackClick(QObject*)
{
    // Hidden, not destroyed: the next logo click shows the same window again.
    close();
}

int TFormInfo::ShowModal()
{
    Centre_OnScreen(this);
    return exec();
}

void Show_StickId(const char* text)
{
    if (!FormInfo)
        return;
    const std::size_t length = text ? std::strlen(text) : 0;
    QString line = QString::fromUtf8(UnknownStickIdLine);
    if (length == 18 || length == 10)
        line = QStringLiteral("Stick-ID: ") + QString::fromStdString(Cp1252_ToUtf8(text));
    Set_Caption(FormInfo->SerNbr, line);
    Repaint_Now(FormInfo->SerNbr);
}
