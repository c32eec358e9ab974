/*
 * Each menu action carries only an index into the stored list of entry names, so the actions and
 * that list are rebuilt together. The file to open is settled when an entry is chosen, not when
 * the menu is built.
 */
#include "views/OVSOpenWithMenu.h"

#include "platform/Resources.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QFileInfo>
#include <algorithm>

OVSOpenWithMenu::OVSOpenWithMenu(QWidget *parent) : QMenu(parent) {}

void OVSOpenWithMenu::initForFile(const QString &path)
{
    _strFileToOpen = path;
    createOpenWithMenu();
}

bool OVSOpenWithMenu::nameSort(const QString &a, const QString &b)
{
    return QFileInfo(a).fileName() < QFileInfo(b).fileName();
}

void OVSOpenWithMenu::createOpenWithMenu()
{
    clear();
    _arrayOpenWithApps.clear();
    QString file = _strFileToOpen;
    // The sample only selects which applications are listed; _strFileToOpen stays empty, so
    // openWith still asks the source for the real file.
    if (file.isEmpty())
        file = Resources::path(QStringLiteral("images/jpeg.jpg"));
    for (const Entry &entry : orderedEntries(Workspace::applicationsForFile(file))) {
        const int index = int(_arrayOpenWithApps.size());
        _arrayOpenWithApps.append(entry.name);
        QAction *action = addAction(entry.title);
        action->setData(index);
        connect(action, &QAction::triggered, this, [this, index] { openWith(index); });
    }
}

QList<OVSOpenWithMenu::Entry> OVSOpenWithMenu::orderedEntries(QList<Workspace::Application> apps)
{
    // An application without an id goes by its program's file name: /usr/bin/viewer gives
    // "viewer".
    auto entryName = [](const Workspace::Application &app) {
        return app.id.isEmpty() ? QFileInfo(app.executable).fileName() : app.id;
    };
    // The stable sort keeps equal names in their incoming order, so the loop below retains the
    // first of any duplicates.
    std::stable_sort(apps.begin(), apps.end(), [&](const auto &a, const auto &b) {
        return nameSort(entryName(a), entryName(b));
    });
    QList<Entry> entries;
    QStringList seen;
    for (const Workspace::Application &app : apps) {
        const QString name = entryName(app);
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.append(name);
        // Without a name of its own, "org.example.Viewer.desktop" is titled "org.example.Viewer".
        entries.append({name, app.name.isEmpty() ? QFileInfo(name).completeBaseName() : app.name});
    }
    return entries;
}

bool OVSOpenWithMenu::openWith(int index)
{
    if (index < 0 || index >= _arrayOpenWithApps.size())
        return false;
    QString file = _strFileToOpen;
    if (file.isEmpty() && currentFile)
        file = currentFile();
    if (file.isEmpty())
        return false;
    return Workspace::openFileWithApplication(file, _arrayOpenWithApps.at(index));
}
