#pragma once
// The control identifiers of the two windows, shared with the test program that reads the
// live windows back. The order of creation, not these numbers, gives the focus order.

enum Form2Control : int {
    IdImage1 = 101,
    IdLabel1,
    IdLabelStickSnr,
    IdLabel3,
    IdLabelStickFw,
    IdLabel2,
    IdLabelFw,
    IdButtonUpgrade,
    IdButtonCancel,
    IdProgressBarDownload,
    IdLabel5,
    IdLabel4,
    IdMemo1,
    IdNoticeRule,   // our own: the line above the notice
    IdNotice,       // our own: the reason after "Fehler", below the original controls
};

enum FormInfoControl : int {
    IdPanelInfo = 201,
    IdInfoLabel1,
    IdButtonBack,
    IdInfoImage1,
    IdInfoLabel2,
    IdInfoLabel3,
    IdInfoLabel4,
    IdInfoLabel5,
    IdSerNbr,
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
