#include "message_box.h"

#include <QApplication>
#include <QPushButton>

#include "text_box.h"

BoxAnswer Message_Box(const QString& text, const QString& caption, BoxButtons buttons,
                      const QString& note)
{
    // Over the active window when there is one, so that the window manager keeps the box
    // above it; before the main window is shown the box stands alone, centred.
    TextBox box(caption, text, TextBox::Icon::None, QApplication::activeWindow());
    box.Set_Note(note);
    QPushButton* ok = box.Add_Button(QString::fromUtf8(OkCaption));
    QPushButton* cancel = nullptr;
    if (buttons == BoxButtons::OkCancel)
        cancel = box.Add_Button(QString::fromUtf8(CancelCaption));
    box.Set_DefaultButton(ok);
    // Escape and the close box act as this button; with OK alone they act as OK.
    box.Set_EscapeButton(cancel ? cancel : ok);
    return box.Ask() == ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
}
