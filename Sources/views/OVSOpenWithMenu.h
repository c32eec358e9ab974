// The "Open With" submenu of the browser's context menu: the applications that declare they
// open the file's type, sorted by their desktop entry names (case-sensitive), each once; an
// entry opens the file with that application (an argument list, never a shell). Made for one
// file at each pop-up and owned by the context menu. Main thread only.
#pragma once

#include "platform/Workspace.h"

#include <QMenu>
#include <QStringList>
#include <functional>

class OVSOpenWithMenu : public QMenu
{
    Q_OBJECT
public:
    explicit OVSOpenWithMenu(QWidget *parent = nullptr);
    // Builds the entries at once; an empty path lists the applications of a small JPEG.
    void initForFile(const QString &path);
    // Without a file, the file an entry opens is asked from here when chosen.
    void setCurrentFileSource(std::function<QString()> source) { currentFile = std::move(source); }

    QString fileToOpen() const { return _strFileToOpen; }
    // The applications' desktop entry names, in menu order; an entry's data is its index.
    const QStringList &applications() const { return _arrayOpenWithApps; }
    // The sort of the entries: by name, as plain strings.
    static bool nameSort(const QString &a, const QString &b);
    // The applications in menu order, each desktop entry name once: (name, title) pairs.
    struct Entry
    {
        QString name;
        QString title;
    };
    static QList<Entry> orderedEntries(QList<Workspace::Application> apps);
    // Opens the file with the application at that index; false when it could not start.
    bool openWith(int index);

private:
    void createOpenWithMenu();

    QString _strFileToOpen;
    QStringList _arrayOpenWithApps;
    std::function<QString()> currentFile;
};
