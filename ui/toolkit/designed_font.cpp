#include "designed_font.h"

QFont Designed_Font(int pixelSize)
{
    QFont font(QStringLiteral("Liberation Sans"));
    // Should Liberation Sans be missing, fontconfig's nearest sans serif is better than
    // the platform default, which may be a much wider face.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}
