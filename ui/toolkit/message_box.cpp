#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

BoxAnswer Message_Box(const QString& text, const QString& caption, BoxButtons buttons)
{
    // Over the active window when there is one, so that the window manager keeps the box
    // above it; before the main window is shown the box stands alone, centred.
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(caption);
    // The texts contain "<OK>" and "<Abbrechen>": plain text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);

    QPushButton* ok = box.addButton(QString::fromUtf8(OkCaption), QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (buttons == BoxButtons::OkCancel)
        cancel = box.addButton(QString::fromUtf8(CancelCaption), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape and the close box act as this button; with OK alone they act as OK.
    box.setEscapeButton(cancel ? cancel : ok);

    box.exec();
    if (buttons == BoxButtons::Ok)
        return BoxAnswer::Ok;
    // A box ended without a button (the loop was told to quit) counts as Cancel, like
    // its close box.
    return box.clickedButton() == ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
}
