/*
 * Keeps one shared pair of open and reveal functions, made on first use from the platform's
 * Workspace calls, which setActions replaces as a whole.
 */
#include "export/shared/ExportWorkspace.h"

#include "platform/Workspace.h"

namespace ExportWorkspace {

namespace {

Actions &current()
{
    static Actions actions{[](const QUrl &url) { return Workspace::openURL(url); },
                           [](const QString &path) { return Workspace::revealFile(path); }};
    return actions;
}

} // namespace

void setActions(Actions actions)
{
    current() = std::move(actions);
}

const Actions &actions()
{
    return current();
}

} // namespace ExportWorkspace
