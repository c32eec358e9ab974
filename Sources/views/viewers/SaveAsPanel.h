// The viewers' Save As: a save panel opened on the window (no nested event loop) that hands
// the chosen path to save, and the alert a failed save shows. Main thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace SaveAsPanel {

// Opens the panel at start; save(path) runs when the user chose a path.
void run(QWidget *window, const QString &start, std::function<void(const QString &)> save);
// Reports a failed save of path in a sheet on window; nothing when it succeeded.
void report(bool saved, const QString &path, QWidget *window);

} // namespace SaveAsPanel
