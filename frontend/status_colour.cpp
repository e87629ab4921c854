#include "status_colour.h"

#include <cmath>

namespace {

// The relative luminance of WCAG 2: what the eye takes for a colour's lightness.
double luminance(StatusColour colour)
{
    const auto channel = [colour](int shift) {
        const double c = ((colour >> shift) & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

}  // namespace

bool Status_TakesSchemeColour(StatusColour background, StatusColour text, bool highContrast)
{
    return highContrast || luminance(background) < luminance(text);
}

StatusColour Status_PaintColour(std::optional<StatusColour> wanted, StatusColour background,
                                StatusColour text, bool highContrast)
{
    if (!wanted || Status_TakesSchemeColour(background, text, highContrast))
        return text;
    return *wanted;
}
