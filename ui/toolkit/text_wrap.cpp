/*
 * Fills lines greedily, measured in pixels. Wrap_Text splits the text at its line breaks;
 * wrapParagraph adds words to a line while they fit and hands a word that does not to cutWord. The
 * lines of all paragraphs gather in one list, joined at the end.
 */
#include "text_wrap.h"

#include <QStringList>

namespace {

bool isBreakAfter(QChar c)
{
    return c == u'/' || c == u'-' || c == u'_' || c == u'.';
}

// Cuts a word that is wider than the line into pieces that fit, at the break characters
// where it has them, else wherever the line is full.
QStringList cutWord(const QString& word, const QFontMetrics& metrics, int width)
{
    QStringList pieces;
    QString rest = word;
    while (metrics.horizontalAdvance(rest) > width) {
        // One character is taken even if it is too wide, so the loop ends for any width from zero
        // up.
        int fits = 1;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
            ++fits;
        int cut = fits;
        // With room for ten characters, "/usr/lib/varo.so" is cut after its third slash, into
        // "/usr/lib/" and "varo.so".
        for (int i = fits; i > 0; --i) {
            if (isBreakAfter(rest[i - 1])) {
                cut = i;
                break;
            }
        }
        pieces << rest.left(cut);
        rest = rest.mid(cut);
    }
    if (!rest.isEmpty())
        pieces << rest;
    return pieces;
}

void wrapParagraph(const QString& paragraph, const QFontMetrics& metrics, int width, QStringList& lines)
{
    QString line;
    for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        if (metrics.horizontalAdvance(candidate) <= width) {
            line = candidate;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        const QStringList pieces = cutWord(word, metrics, width);
        for (int i = 0; i + 1 < pieces.size(); ++i)
            lines << pieces[i];
        line = pieces.isEmpty() ? QString() : pieces.last();
    }
    // Also reached for an empty paragraph, which keeps blank lines.
    lines << line;
}

}  // namespace

QString Wrap_Text(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n'))
        wrapParagraph(paragraph, metrics, width, lines);
    return lines.join(u'\n');
}
