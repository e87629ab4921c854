#include "picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

PictureBox::PictureBox(QList<QImage> sources, Qt::Alignment placement, QWidget* parent)
    : QLabel(parent)
    , sources_(std::move(sources))
{
    // The label keeps the layout-size picture, so that it is known as a picture (its size,
    // its place); painting is our own.
    if (!sources_.isEmpty())
        setPixmap(QPixmap::fromImage(sources_.first()));
    setAlignment(placement);
    setScaledContents(false);
    setFocusPolicy(Qt::NoFocus);
}

QList<QImage> PictureBox::Sources_Of(FormPicture picture)
{
    const char* name = picture == FormPicture::eLogo50 ? "logo-50"
                       : picture == FormPicture::eLogo127 ? "logo-127x101"
                                                          : nullptr;
    if (!name)
        return {};
    QList<QImage> sources;
    for (const char* scale : {"", "@1.5x", "@2x"}) {
        QImage image(QStringLiteral(":/varokey/%1%2.png").arg(QLatin1String(name), QLatin1String(scale)));
        if (!image.isNull())
            sources << image;
    }
    return sources;
}

QPixmap PictureBox::Drawn_At(qreal devicePixelRatio) const
{
    if (sources_.isEmpty())
        return {};
    const QSize layout = sources_.first().size();
    const QSize wanted(static_cast<int>(std::lround(layout.width() * devicePixelRatio)),
                       static_cast<int>(std::lround(layout.height() * devicePixelRatio)));
    if (!drawn_.isNull() && drawn_.size() == wanted)
        return drawn_;
    // The smallest source at least as large as the screen wants; the largest otherwise.
    const QImage* from = &sources_.last();
    for (const QImage& source : sources_) {
        if (source.width() >= wanted.width() && source.height() >= wanted.height()) {
            from = &source;
            break;
        }
    }
    QImage image = from->size() == wanted
                       ? *from
                       : from->scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    drawn_ = QPixmap::fromImage(image);
    drawn_.setDevicePixelRatio(devicePixelRatio);
    return drawn_;
}

void PictureBox::paintEvent(QPaintEvent*)
{
    const QPixmap picture = Drawn_At(devicePixelRatioF());
    if (picture.isNull())
        return;
    QPainter painter(this);
    const QSize layout = sources_.first().size();
    const QRect place = QStyle::alignedRect(layoutDirection(), alignment(), layout, contentsRect());
    painter.drawPixmap(place.topLeft(), picture);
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
