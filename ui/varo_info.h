#pragma once
// The info window: the stick maker's name, address and logo, and the ID of the stick read
// last. Shown modally from the main window's logo.

#include <QDialog>

class PictureBox;
class QFrame;
class QLabel;
class QPushButton;

class TFormInfo : public QDialog {
    Q_OBJECT

public:
    explicit TFormInfo(QWidget* owner = nullptr);

    QFrame* PanelInfo = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ButtonBack = nullptr;
    PictureBox* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* SerNbr = nullptr;

    void ButtonBackClick(QObject* sender);

    // Centred, modal to all of the program's windows; returns when it has been closed:
    // with "zurück" (a click, or Return or Space while it has the focus), the close box,
    // or Escape, as a dialog closes.
    int ShowModal();
};

// The one info window, created at start-up right after the main window.
extern TFormInfo* FormInfo;

// Writes the stick-ID line: "Stick-ID: " and the text when it is 10 characters (the serial
// number alone) or 18 (serial number and firmware text) long, else "Stick-ID: ---".
// `text` is 8-bit code page 1252, zero-terminated.
void Show_StickId(const char* text);
