#pragma once
// The colour the windows paint the status line in. An update run asks for red, green or
// blue (clRed, clGreen, clBlue), colours made for the light button face of a normal colour
// scheme, where the windows show them exactly (also on the grey face of Windows's classic
// scheme). Under a high-contrast scheme, and under a dark one, where blue on black reads
// 2.4:1 and green 4.1:1, the status takes the scheme's own text colour instead: its words
// say what the colour said.

#include <optional>

#include "report/main_window_outputs.h"

// Whether the status takes the scheme's text colour: under a high-contrast scheme, and
// where the scheme's `background` is darker than its `text` (both 0xRRGGBB). One rule for
// all three colours, so that the status never shows one of the run's colours beside the
// scheme's.
[[nodiscard]] bool Status_TakesSchemeColour(StatusColour background, StatusColour text,
                                            bool highContrast);

// The colour to paint the status in: `wanted` (one of the run's three; nothing: the
// window-text colour the status starts in), or the scheme's `text` colour where
// Status_TakesSchemeColour says so.
[[nodiscard]] StatusColour Status_PaintColour(std::optional<StatusColour> wanted,
                                              StatusColour background, StatusColour text,
                                              bool highContrast);
