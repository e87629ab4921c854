#pragma once
// Breaks our own messages (a reason, a hint) into lines for a box or the main window's
// notice. Lines break at blanks; a word wider than the line (a long path) breaks after a
// '/', '-', '_' or '.' inside it, and only when it has none of these anywhere. Line
// breaks already in the text are kept.

#include <QFontMetrics>
#include <QString>

[[nodiscard]] QString Wrap_Text(const QString& text, const QFontMetrics& metrics, int width);
