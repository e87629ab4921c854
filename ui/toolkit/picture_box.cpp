/*
 * Turns a label into a clickable picture: the press handler records a left press, and the release
 * handler checks that record before emitting clicked().
 */
#include "picture_box.h"

#include <QMouseEvent>

PictureBox::PictureBox(const QPixmap& picture, Qt::Alignment placement, QWidget* parent)
    : QLabel(parent)
{
    setPixmap(picture);
    setAlignment(placement);
    setScaledContents(false);
    setFocusPolicy(Qt::NoFocus);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the signal, so a slot opening a modal window leaves no press pending.
    const bool wasPressed = pressed_;
    pressed_ = false;
    event->accept();
    // A press that leaves the picture before the release is no click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
