#include "varo_info.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <string>

#include "stick/stick_info.h"
#include "toolkit/application.h"
#include "toolkit/designed_font.h"
#include "toolkit/form_builder.h"
#include "toolkit/picture_box.h"

TFormInfo* FormInfo = nullptr;

namespace {

// The maker is fictional; the address and the web address under .example are too.
constexpr const char* MakerNameLine1 = "KORVA Systemtechnik";
constexpr const char* MakerNameLine2 = "GmbH & Co. KG";
constexpr const char* MakerStreet = "Am Beispielhafen 17";
constexpr const char* MakerTown = "12345 Musterstadt";
constexpr const char* MakerWeb = "Web: www.korva.example";

// Until the first successful stick query; four dashes and a blank, unlike the three dashes
// that Show_StickId writes for a text of a bad length.
constexpr const char* InitialStickIdLine = "Stick-ID: ---- ";
constexpr const char* UnknownStickIdLine = "Stick-ID: ---";

}  // namespace

TFormInfo::TFormInfo(QWidget* owner)
    : QDialog(owner)
{
    Setup_DialogForm(this, QStringLiteral("Varo Info"), 369, 192, Designed_Font(SmallFontPixels));

    const QFont large = Designed_Font(LargeFontPixels);
    PanelInfo = Make_Panel(this, 8, 8, 353, 177);
    Label1 = Make_Label(PanelInfo, 16, 16, QString::fromUtf8(MakerNameLine1), large);
    ButtonBack = Make_Button(PanelInfo, 240, 136, 75, 25, QStringLiteral("zurück"));
    Image1 = Make_Picture(PanelInfo, 208, 16, 129, 105, QPixmap(QStringLiteral(":/varokey/logo-127x101.png")),
                          Qt::AlignLeft | Qt::AlignTop);
    Label2 = Make_Label(PanelInfo, 16, 32, QString::fromUtf8(MakerNameLine2), large);
    Label3 = Make_Label(PanelInfo, 16, 56, QString::fromUtf8(MakerStreet), large);
    Label4 = Make_Label(PanelInfo, 16, 80, QString::fromUtf8(MakerTown), large);
    Label5 = Make_Label(PanelInfo, 16, 104, QString::fromUtf8(MakerWeb), large);
    SerNbr = Make_Label(PanelInfo, 16, 144, QString::fromUtf8(InitialStickIdLine),
                        Designed_Font(SmallFontPixels));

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
