#include "memo.h"

#include <QEvent>
#include <QPainter>

Memo::Memo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(false);
    setFocusPolicy(Qt::StrongFocus);
    // The log takes no tab characters.
    setTabChangesFocus(true);
    // Every appended line would otherwise also go onto the undo stack, which grows with
    // each update of a session (about 36 KB per update) and undoes nothing anyone needs.
    setUndoRedoEnabled(false);
}

bool Memo::event(QEvent* event)
{
    // The frame belongs to the edit itself (the text to its viewport): drawn over once
    // the frame has been painted.
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Active, QPalette::Highlight));
        const QRect outer = rect().adjusted(0, 0, -1, -1);
        painter.drawRect(outer);
        painter.drawRect(outer.adjusted(1, 1, -1, -1));
    }
    return handled;
}

void Memo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    update();
}

void Memo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    update();
}
