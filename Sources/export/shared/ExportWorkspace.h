// Where the export's sheets and alerts open a page and show a delivered file: the desktop's
// applications by default, a recorder in tests. Main thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace ExportWorkspace {

struct Actions
{
    std::function<bool(const QUrl &url)> openURL;
    std::function<bool(const QString &path)> revealFile;
};
void setActions(Actions actions);
const Actions &actions();

} // namespace ExportWorkspace
