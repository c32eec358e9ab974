/*
 * Ties a movie's path to a MovieWindow and copies the file for Save As. The document holds no
 * movie bytes, so a save reads the file from disk again at that moment. readFromFile has to come
 * before makeWindowControllers, which passes the stored path on.
 */
#include "views/viewers/MovieDocument.h"

#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "views/viewers/MovieWindow.h"
#include "views/viewers/SaveAsPanel.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

bool MovieDocument::readFromFile(const QString &path)
{
    filePath = QFileInfo(path).absoluteFilePath();
    return true;
}

MovieWindow *MovieDocument::makeWindowControllers()
{
    if (_window)
        return _window;
    _window = new MovieWindow;
    setParent(_window);
    auto *saveAs = new QAction(LocalizedString(QStringLiteral("SaveAs")), _window);
    saveAs->setShortcut(QKeySequence::SaveAs);
    connect(saveAs, &QAction::triggered, this, &MovieDocument::runSaveAsPanel);
    auto *close = new QAction(LocalizedString(QStringLiteral("Close")), _window);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, _window, &QWidget::close);
    _window->addActions({saveAs, close});
    _window->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Loads the movie at once. A failure there only beeps, so the caller gets a window in that
    // case too.
    _window->setFilePath(filePath);
    return _window;
}

bool MovieDocument::copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    WholeFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    // Copies 1 MiB (1 << 20 bytes) at a time, so a long movie is never held in memory whole.
    while (!(chunk = source.read(1 << 20)).isEmpty())
        if (target.write(chunk) != chunk.size())
            return false;
    // An empty chunk ends the loop at the end of the file and on a read error alike. The two must
    // be told apart before commit, or a cut-short copy would take the target's place.
    if (source.error() != QFileDevice::NoError)
        return false;
    return target.commit();
}

bool MovieDocument::writeToFile(const QString &path) const
{
    return !filePath.isEmpty() && copyFile(filePath, path);
}

void MovieDocument::runSaveAsPanel()
{
    SaveAsPanel::run(_window, filePath, [this](const QString &path) { saveTo(path); });
}

void MovieDocument::saveTo(const QString &path)
{
    SaveAsPanel::report(writeToFile(path), path, _window);
}
