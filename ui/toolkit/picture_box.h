#pragma once
// A picture on a form, drawn at its own size (never stretched), that reports a click the
// way a form designer's image does: a press and a release of the left button on it.
//
// A picture comes in several sizes of one design (the size of the layout, and larger ones
// for screens scaled to 150 % and 200 %): on a scaled screen it is drawn from the source
// made for that scale, or scaled down from the next larger one, never scaled up from the
// layout's, so that it stays sharp.

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>

#include "frontend/form_layout.h"

class PictureBox : public QLabel {
    Q_OBJECT

public:
    // `sources`: the design at its layout size first, then larger ones.
    PictureBox(QList<QImage> sources, Qt::Alignment placement, QWidget* parent);

    // The maker's logo of the layout tables in every size the program carries.
    static QList<QImage> Sources_Of(FormPicture picture);

    // The picture as it is drawn at `devicePixelRatio`: the source of that size, or the
    // next larger one scaled down to it.
    QPixmap Drawn_At(qreal devicePixelRatio) const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QImage> sources_;
    mutable QPixmap drawn_;  // the last picture drawn, for the ratio it was drawn at
    bool pressed_ = false;
};
