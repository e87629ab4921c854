#pragma once
// A picture on a form, drawn at its own size (never stretched), that reports a click the
// way a form designer's image does: a press and a release of the left button on it.

#include <QLabel>
#include <QPixmap>

class PictureBox : public QLabel {
    Q_OBJECT

public:
    PictureBox(const QPixmap& picture, Qt::Alignment placement, QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};
