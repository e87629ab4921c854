#pragma once
// The control identifiers of the two windows, shared with the test program that reads the
// live windows back. A form's control has the id of its row in the form's layout table
// (frontend/form_layout.h), counted from the form's first id; the table, not these
// numbers, gives the focus order.

#include "frontend/form_layout.h"

inline constexpr int Form2FirstId = 101;
inline constexpr int FormInfoFirstId = 201;

constexpr int Form2_Id(Form2Row row)
{
    return Form2FirstId + static_cast<int>(row);
}

constexpr int FormInfo_Id(FormInfoRow row)
{
    return FormInfoFirstId + static_cast<int>(row);
}

enum Form2Control : int {
    IdImage1 = Form2_Id(Form2Row::eImage1),
    IdLabel1 = Form2_Id(Form2Row::eLabel1),
    IdLabelStickSnr = Form2_Id(Form2Row::eLabelStickSnr),
    IdLabel3 = Form2_Id(Form2Row::eLabel3),
    IdLabelStickFw = Form2_Id(Form2Row::eLabelStickFw),
    IdLabel2 = Form2_Id(Form2Row::eLabel2),
    IdLabelFw = Form2_Id(Form2Row::eLabelFw),
    IdButtonUpgrade = Form2_Id(Form2Row::eButtonUpgrade),
    IdButtonCancel = Form2_Id(Form2Row::eButtonCancel),
    IdProgressBarDownload = Form2_Id(Form2Row::eProgressBarDownload),
    IdLabel5 = Form2_Id(Form2Row::eLabel5),
    IdLabel4 = Form2_Id(Form2Row::eLabel4),
    IdMemo1 = Form2_Id(Form2Row::eMemo1),
    IdNoticeRule = Form2_Id(Form2Row::eCount),  // our own: the line above the notice
    IdNotice,                                    // our own: the reason after "Fehler", below the original controls
};

enum FormInfoControl : int {
    IdPanelInfo = FormInfo_Id(FormInfoRow::ePanelInfo),
    IdInfoLabel1 = FormInfo_Id(FormInfoRow::eLabel1),
    IdButtonBack = FormInfo_Id(FormInfoRow::eButtonBack),
    IdInfoImage1 = FormInfo_Id(FormInfoRow::eImage1),
    IdInfoLabel2 = FormInfo_Id(FormInfoRow::eLabel2),
    IdInfoLabel3 = FormInfo_Id(FormInfoRow::eLabel3),
    IdInfoLabel4 = FormInfo_Id(FormInfoRow::eLabel4),
    IdInfoLabel5 = FormInfo_Id(FormInfoRow::eLabel5),
    IdSerNbr = FormInfo_Id(FormInfoRow::eSerNbr),
};

// The small dialogs of our own (their captions are translated; the probe finds them by
// these controls).
enum DialogControl : int {
    IdChooserQuestion = 401,  // the converter chooser's question
    IdChooserList,            // its list of converters: port, description, USB serial
    IdHelpText = 411,         // the help box's text
};

// The window classes, for FindWindow.
#define VAROKEY_FORM2_CLASS L"VAROKeyUpdate.TForm2"
#define VAROKEY_FORMINFO_CLASS L"VAROKeyUpdate.TFormInfo"

#include "resources/picture_ids.h"
