#pragma once
// The answer of a message box: OK, or Cancel (Abbrechen, Escape, the close box). The same
// type for the window's boxes and the terminal's questions.

enum class BoxAnswer { Ok, Cancel };
