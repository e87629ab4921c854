#pragma once
// The windows were laid out for "MS Sans Serif" and "Arial" at fixed pixel heights. Neither
// exists on Linux; Liberation Sans is metric-compatible with Arial, so the designed label
// widths and the button captions fit as they did.

#include <QFont>

inline constexpr int SmallFontPixels = 11;   // "MS Sans Serif" 8 pt, "Arial" 8 pt
inline constexpr int LargeFontPixels = 13;   // "Arial" 10 pt

QFont Designed_Font(int pixelSize);
