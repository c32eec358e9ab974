/*
 * Stores the four listed values unchecked: the constructor accepts an unsafe name, and the name is
 * judged only when isSafeName is asked.
 */
#include "publish/ftp/RemoteFileInfo.h"

RemoteFileInfo::RemoteFileInfo(const QString &name, qint32 type, qint64 size, const QString &time)
    : name(name), type(type), size(size), modified(time)
{
}

bool RemoteFileInfo::isSafeName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\0' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}
