/*
 * Joins a name to a folder only once it passes the component test; the folder itself is taken as
 * given.
 */
#include "store/FileNames.h"

bool IsSinglePathComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString JoinSinglePathComponent(const QString &folder, const QString &name)
{
    if (!IsSinglePathComponent(name))
        return {};
    return folder + QLatin1Char('/') + name;
}
