#include "form_layout.h"

#include <array>

namespace {

constexpr DesignedFont ArialLarge{"Arial", 13};  // 10 points
constexpr DesignedFont ArialSmall{"Arial", 11};  // 8 points

constexpr std::array<ControlLayout, static_cast<std::size_t>(Form2Row::eCount)> Form2Controls{{
    {.name = "Image1", .kind = ControlKind::ePicture, .left = 296, .top = 8, .width = 57,
     .height = 57, .picture = FormPicture::eLogo50, .centred = true},
    {.name = "Label1", .kind = ControlKind::eLabel, .left = 16, .top = 16, .width = 123,
     .height = 13, .text = "VaroStick Seriennummer:"},
    {.name = "LabelStickSnr", .kind = ControlKind::eLabel, .left = 168, .top = 16, .width = 12,
     .height = 13, .text = " ---"},
    {.name = "Label3", .kind = ControlKind::eLabel, .left = 16, .top = 40, .width = 72,
     .height = 13, .text = "Stick-Firmware:"},
    {.name = "LabelStickFw", .kind = ControlKind::eLabel, .left = 168, .top = 40, .width = 12,
     .height = 13, .text = " ---"},
    {.name = "Label2", .kind = ControlKind::eLabel, .left = 16, .top = 64, .width = 72,
     .height = 13, .text = "neue Firmware:"},
    {.name = "LabelFw", .kind = ControlKind::eLabel, .left = 168, .top = 64, .width = 12,
     .height = 13, .text = " ---"},
    {.name = "ButtonUpgrade", .kind = ControlKind::eButton, .left = 32, .top = 88, .width = 75,
     .height = 25, .text = "Update", .focusOrder = 1},
    {.name = "ButtonCancel", .kind = ControlKind::eButton, .left = 264, .top = 88, .width = 75,
     .height = 25, .text = "Ende", .focusOrder = 2},
    {.name = "ProgressBarDownload", .kind = ControlKind::eProgressBar, .left = 16, .top = 120,
     .width = 337, .height = 16},
    {.name = "Label5", .kind = ControlKind::eLabel, .left = 16, .top = 144, .width = 33,
     .height = 13, .text = "Status:"},
    {.name = "Label4", .kind = ControlKind::eLabel, .left = 56, .top = 144, .width = 9,
     .height = 13, .text = "---"},
    {.name = "Memo1", .kind = ControlKind::eMemo, .left = 16, .top = 168, .width = 337,
     .height = 217, .text = "Memo1", .focusOrder = 3},
}};

// The maker is fictional; the address and the web address under .example are too.
constexpr int OnPanel = static_cast<int>(FormInfoRow::ePanelInfo);
constexpr std::array<ControlLayout, static_cast<std::size_t>(FormInfoRow::eCount)> FormInfoControls{{
    {.name = "PanelInfo", .kind = ControlKind::ePanel, .left = 8, .top = 8, .width = 353,
     .height = 177},
    {.name = "Label1", .kind = ControlKind::eLabel, .left = 16, .top = 16, .width = 153,
     .height = 16, .text = "KORVA Systemtechnik", .font = &ArialLarge, .parent = OnPanel},
    {.name = "ButtonBack", .kind = ControlKind::eButton, .left = 240, .top = 136, .width = 75,
     .height = 25, .text = "zurück", .focusOrder = 1, .parent = OnPanel},
    {.name = "Image1", .kind = ControlKind::ePicture, .left = 208, .top = 16, .width = 129,
     .height = 105, .picture = FormPicture::eLogo127, .parent = OnPanel},
    {.name = "Label2", .kind = ControlKind::eLabel, .left = 16, .top = 32, .width = 118,
     .height = 16, .text = "GmbH & Co. KG", .font = &ArialLarge, .parent = OnPanel},
    {.name = "Label3", .kind = ControlKind::eLabel, .left = 16, .top = 56, .width = 142,
     .height = 16, .text = "Am Beispielhafen 17", .font = &ArialLarge, .parent = OnPanel},
    {.name = "Label4", .kind = ControlKind::eLabel, .left = 16, .top = 80, .width = 87,
     .height = 16, .text = "12345 Musterstadt", .font = &ArialLarge, .parent = OnPanel},
    {.name = "Label5", .kind = ControlKind::eLabel, .left = 16, .top = 104, .width = 146,
     .height = 16, .text = "Web: www.korva.example", .font = &ArialLarge, .parent = OnPanel},
    // Until the first successful stick query: four dashes and a blank, unlike the three
    // dashes that Show_StickId writes for a text of a bad length.
    {.name = "SerNbr", .kind = ControlKind::eLabel, .left = 16, .top = 144, .width = 61,
     .height = 14, .text = "Stick-ID: ---- ", .font = &ArialSmall, .parent = OnPanel},
}};

}  // namespace

const FormLayout Form2Layout{"VARO-Key-Update", 366, 397, {"MS Sans Serif", 11}, Form2Controls};
const FormLayout FormInfoLayout{"Varo Info", 369, 192, {"MS Sans Serif", 11}, FormInfoControls};

const ControlLayout& Form2_Control(Form2Row row)
{
    return Form2Controls[static_cast<std::size_t>(row)];
}

const ControlLayout& FormInfo_Control(FormInfoRow row)
{
    return FormInfoControls[static_cast<std::size_t>(row)];
}
