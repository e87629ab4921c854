// Draws the pictures the windows carry: the maker's logo in the two sizes the windows use,
// each also at 150 % and 200 % for scaled screens (logo-50@1.5x.png, logo-50@2x.png, ...),
// drawn at that size rather than scaled, so that it stays sharp; and the application icon.
// Run once after a change of design; the PNGs it writes are committed and compiled into
// the program, which reads no file at run time (ui_win32/resources/png_to_bmp.py makes the
// Win32 window's bitmaps of them).
//
//   varokey_draw_pictures <output folder>      (QT_QPA_PLATFORM=offscreen works)

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <utility>

namespace {

const QColor Ink(0x17, 0x3f, 0x6b);      // the maker's dark blue
const QColor Accent(0x2e, 0x9c, 0x5a);   // green, the colour of "running"

// The maker's emblem: a ring with a stylised K whose upper arm ends in an arrow head.
void drawEmblem(QPainter& painter, const QRectF& box)
{
    const qreal size = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    const qreal ring = size * 0.085;

    painter.setPen(QPen(Ink, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, size / 2 - ring / 2 - 0.5, size / 2 - ring / 2 - 0.5);

    const qreal stroke = size * 0.13;
    const qreal left = centre.x() - size * 0.17;
    const qreal top = centre.y() - size * 0.26;
    const qreal bottom = centre.y() + size * 0.26;
    painter.setPen(QPen(Ink, stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(left, top), QPointF(left, bottom));
    painter.drawLine(QPointF(left + stroke * 0.3, centre.y() + size * 0.02),
                     QPointF(centre.x() + size * 0.2, bottom));

    // The upper arm in the accent colour, pointing up and to the right: an update.
    const QPointF armStart(left + stroke * 0.3, centre.y() + size * 0.02);
    const QPointF armEnd(centre.x() + size * 0.14, top + size * 0.1);
    painter.setPen(QPen(Accent, stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(armStart, armEnd);
    QPainterPath head;
    const qreal h = size * 0.17;
    head.moveTo(armEnd + QPointF(h * 0.55, -h * 0.55));
    head.lineTo(armEnd + QPointF(-h * 0.55, -h * 0.35));
    head.lineTo(armEnd + QPointF(h * 0.35, h * 0.55));
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Accent);
    painter.drawPath(head);
}

// `width` x `height` is the layout's size; the picture is drawn `scale` times as large (a
// half pixel rounded up, as Windows scales a length for the screen).
QImage logo(int width, int height, bool withName, qreal scale)
{
    // 24-bit colour without alpha, on white, like the bitmap the windows were designed for.
    QImage image(static_cast<int>(width * scale + 0.5), static_cast<int>(height * scale + 0.5),
                 QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    if (!withName) {
        drawEmblem(painter, QRectF(1, 1, width - 2, height - 2));
        return image;
    }
    drawEmblem(painter, QRectF(width / 2.0 - 31, 4, 62, 62));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    painter.setFont(font);
    painter.setPen(Ink);
    painter.drawText(QRectF(0, 66, width, 22), Qt::AlignCenter, QStringLiteral("KORVA"));
    font.setPixelSize(9);
    font.setBold(false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    painter.setFont(font);
    painter.setPen(Accent.darker(120));
    painter.drawText(QRectF(0, 87, width, 12), Qt::AlignCenter, QStringLiteral("SYSTEMTECHNIK"));
    return image;
}

// The application icon: a VARO-Key with an arrow that writes into it.
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 256.0;
    painter.scale(s, s);

    QLinearGradient background(0, 0, 0, 256);
    background.setColorAt(0, Ink.lighter(135));
    background.setColorAt(1, Ink);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The stick: a body and its connector, lying across the icon.
    painter.setBrush(QColor(0xf2, 0xf4, 0xf7));
    painter.drawRoundedRect(QRectF(40, 100, 128, 68), 14, 14);
    painter.setBrush(QColor(0xb8, 0xc2, 0xcc));
    painter.drawRect(QRectF(168, 112, 44, 44));
    painter.setBrush(Ink);
    painter.drawRect(QRectF(180, 122, 10, 8));
    painter.drawRect(QRectF(180, 138, 10, 8));
    painter.drawRect(QRectF(194, 122, 10, 8));
    painter.drawRect(QRectF(194, 138, 10, 8));
    painter.setBrush(Ink.lighter(160));
    painter.drawRoundedRect(QRectF(58, 118, 30, 32), 6, 6);

    // The arrow going into the stick.
    painter.setBrush(Accent);
    QPainterPath arrow;
    arrow.moveTo(112, 48);
    arrow.lineTo(140, 48);
    arrow.lineTo(140, 82);
    arrow.lineTo(160, 82);
    arrow.lineTo(126, 122);
    arrow.lineTo(92, 82);
    arrow.lineTo(112, 82);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0xf2, 0xf4, 0xf7), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);

    // Progress under the stick.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawRoundedRect(QRectF(40, 190, 172, 16), 8, 8);
    painter.setBrush(Accent);
    painter.drawRoundedRect(QRectF(40, 190, 118, 16), 8, 8);
    return image;
}

bool save(const QImage& image, const QString& path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool written = save(icon(256), folder + "/varokeyupdate.png")
        // The icon's small sizes drawn at their own size, sharper than the 256 scaled down
        // (packaging/windows/make_icon.py puts them into the Windows icon).
        && save(icon(48), folder + "/varokeyupdate-48.png")
        && save(icon(32), folder + "/varokeyupdate-32.png")
        && save(icon(16), folder + "/varokeyupdate-16.png");
    for (const auto& [scale, suffix] : {std::pair{1.0, ""}, std::pair{1.5, "@1.5x"}, std::pair{2.0, "@2x"}}) {
        written = written && save(logo(127, 101, true, scale), folder + "/logo-127x101" + suffix + ".png")
                  && save(logo(50, 50, false, scale), folder + "/logo-50" + suffix + ".png");
    }
    return written ? 0 : 1;
}
