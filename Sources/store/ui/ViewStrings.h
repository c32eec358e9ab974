// Replaces the product name "Orvo Studio" by the application's display name in the texts of
// a window's labels. Main thread only.
#pragma once

class QWidget;

// Walks the widget's children depth-first; in every plain QLabel (not a subclass) replaces the
// product name in its text.
void FixViewStrings(QWidget *view);
// Does nothing: window titles already carry the display name.
void FixWindowStrings(QWidget *window);
