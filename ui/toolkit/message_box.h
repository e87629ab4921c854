#pragma once
// The program's message boxes: no icon, OK the default button, modal to all of the
// program's windows. Escape and the close box answer Cancel; a box with OK alone goes on
// however it is closed.

#include <QString>

#include "flow/box_answer.h"

enum class BoxButtons { Ok, OkCancel };

// `note`: our own words under the box's text, in the user's language (why the box came,
// e.g. the stick library that could not be loaded); empty for none.
BoxAnswer Message_Box(const QString& text, const QString& caption, BoxButtons buttons,
                      const QString& note = QString());

// Button captions of the German system the texts address.
inline constexpr const char* OkCaption = "OK";
inline constexpr const char* CancelCaption = "Abbrechen";
